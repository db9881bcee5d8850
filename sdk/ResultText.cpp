/*
 * Maps an SDK result code to a fixed English message. One constant table holds the pairs and a
 * single lookup walks it from the top, so supporting another code takes only another row. Nothing
 * is allocated or changed, and a code without a row gives null rather than a fallback text.
 */
#include <utility>

#include "sdk/sva.h"

namespace {

// The codes run from 19 to 93 with gaps at 48, 63 to 69 and 79, so a code cannot serve as an index
// here. Texts are not unique: 21 and 22 read the same, so a message cannot be traced back to one
// code.
const std::pair<int, const char*> kTexts[] = {
    {19, "Drive Letter not found"},
    {20, "Input parameter error"},
    {21, "Get drive info error"},
    {22, "Get drive info error"},
    {23, "Get Capacity error"},
    {24, "No hidden area"},
    {25, "Index is out of compass"},
    {26, "Out of compass Count"},
    {27, "Accessing is out of compass"},
    {28, "Error in reading hidden area"},
    {29, "Error in writing data to the buf"},
    {30, "Incorrect hidden area password"},
    {31, "Current NOA is equal to Max NOA"},
    {32, "Error in writing hidden area"},
    {33, "Error in reading data from the buf"},
    {34, "Device Error"},
    {35, "CD is already locked."},
    {36, "CD lock error."},
    {37, "Verify CD key error."},
    {38, "CD Owner\u2019s Security Session is not opened."},
    {39, "CD unlock error."},
    {40, "Open secure session error."},
    {41, "CD is not locked yet."},
    {42, "Error Terminate Secure Session"},
    {43, "Out of compass for access CD"},
    {44, "Write CD buffer error"},
    {45, "Read CD buffer error"},
    {46, "Read buffer error"},
    {47, "Write buffer error"},
    {49, "Password was existed"},
    {50, "The device had been used by another program"},
    {51, "Logout error"},
    {52, "Set password error"},
    {53, "Password was not existed"},
    {54, "Partition is already login"},
    {55, "Partition is already logout"},
    {56, "Wrong password"},
    {57, "Exceeded max NOA(Number of Attempts)"},
    {58, "Login error"},
    {59, "Change Password error"},
    {60, "Unblock Password error"},
    {61, "Encrypt buffer error"},
    {62, "Decrypt buffer error"},
    {70, "Login device secure mechanism error"},
    {71, "Logout device secure mechanism error"},
    {72, "Password was not existed for device secure mechanism"},
    {73, "Wrong password for device secure mechanism"},
    {74, "veer secure session type error"},
    {75, "SDK had not been initiated yet"},
    {76, "SDK had been initiated already"},
    {77, "SDK had been closed"},
    {78, "set device partition error"},
    {80, "Host's Public Key does not match the CD Owner's Public Key"},
    {81, "Erase partition data error"},
    {82, "Receive key from smart card error"},
    {83, "set device information error"},
    {84, "The partition is write-protected"},
    {85, "Hardware problem during the operation \n(the status of accessed page is unknown)"},
    {86, "CD_ROM imag had been existed in CDROM Disk"},
    {87, "Open file error"},
    {88, "Invalid file size"},
    {89, "Read file error"},
    {90, "Write file error"},
    {91, "No MBR in partition"},
    {92, "No FAT in partition"},
    {93, "The device is unready"},
};

}  // namespace

// The result points to a string literal: it stays valid for the whole run and must not be freed.
const char* SVA_ResultText(int code) {
    // The first match wins, so a second row with the same code would never be reached.
    for (const auto& [c, text] : kTexts) {
        if (c == code) return text;
    }
    // 0 has no row, nor have the internal volume codes 240 to 243, so callers must test for null
    // before using the text.
    return nullptr;
}
