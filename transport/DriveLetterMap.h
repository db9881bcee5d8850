// Drive letters and logical units of a drive known by its USB identity and
// serial number, found without opening the drive for I/O: the storage device
// interfaces tell each unit's parent identity, serial and LUN, and the storage
// device numbers tie the mounted letters to those interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kLunSlots = 8;
inline constexpr int kStorageEntries = 32;

struct DriveLetterRequest {
    std::uint16_t vid = 0;  // in
    std::uint16_t pid = 0;  // in
    char serial[128] = {};  // in
    // Out: the letter per LUN ('?' for a unit without a mounted volume, 0 where
    // no unit was found), the LUN at its own index, and the number of units.
    char letters[kLunSlots] = {};
    std::uint8_t luns[kLunSlots] = {};
    std::uint8_t count = 0;
};

// Fills the request's letters, LUNs and count. Always 0; a drive with no
// matching unit leaves count 0.
int getSN_LUN_from_PartitionPath(DriveLetterRequest* request);

// What SplitInterfacePath answers.
enum SplitResult : int {
    kSplitDone = 0,
    kSplitNullArgument = 1,  // no path, serial or LUN to fill, or no room for the serial
    kSplitNotFourParts = 2,  // the path does not have four '#'-separated parts
    kSplitNoLun = 4,         // the third part carries no "&LUN"
};

// Splits a device interface path of four '#'-separated parts: its third part
// reads "SERIAL&LUN". A SplitResult. The serial gets at most serialSize - 1
// characters.
int SplitInterfacePath(const char* path, std::size_t length, char* serial, std::size_t serialSize,
                       std::uint8_t* lun);
