// The secure drive's programming interface.
//
// Every entry point (C linkage) returns an int result code: 0 for success, otherwise one of
// the SVA_ERR_ codes below (SVA_ResultText gives the English text of any code).
// Outputs go through pointer arguments. Drive letters are single alphabetic
// characters; sizes are counts of 512-byte sectors. Entry points return
// SVA_ERR_PARAM for bad arguments before any I/O and SVA_ERR_NOT_INIT before
// SVA_InitAPI. Call them from one thread at a time: the SDK keeps no lock.
//
// Passwords are 1 to 16 bytes of printable ASCII (33 to 126); hints 0 to 32
// bytes. The SDK hands them to the drive and keeps no copy.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- result codes

inline constexpr int SVA_OK = 0;
inline constexpr int SVA_ERR_NO_DRIVE = 19;
inline constexpr int SVA_ERR_PARAM = 20;
inline constexpr int SVA_ERR_DRIVE_INFO = 21;
inline constexpr int SVA_ERR_CAPACITY = 23;
inline constexpr int SVA_ERR_DEVICE = 34;
inline constexpr int SVA_ERR_PWD_EXISTS = 49;
inline constexpr int SVA_ERR_DEVICE_BUSY = 50;
inline constexpr int SVA_ERR_LOGOUT = 51;
inline constexpr int SVA_ERR_SET_PWD = 52;
inline constexpr int SVA_ERR_NO_PWD = 53;
inline constexpr int SVA_ERR_ALREADY_LOGIN = 54;
inline constexpr int SVA_ERR_ALREADY_LOGOUT = 55;
inline constexpr int SVA_ERR_WRONG_PWD = 56;
inline constexpr int SVA_ERR_MAX_ATTEMPTS = 57;
inline constexpr int SVA_ERR_LOGIN = 58;
inline constexpr int SVA_ERR_CHANGE_PWD = 59;
inline constexpr int SVA_ERR_NOT_INIT = 75;
inline constexpr int SVA_ERR_ALREADY_INIT = 76;
inline constexpr int SVA_ERR_CLOSED = 77;
inline constexpr int SVA_ERR_SET_PARTITION = 78;
inline constexpr int SVA_ERR_ERASE = 81;
inline constexpr int SVA_ERR_WRITE_PROTECT = 84;
inline constexpr int SVA_ERR_HARDWARE = 85;
inline constexpr int SVA_ERR_UNREADY = 93;
inline constexpr int SVA_ERR_NO_MEDIA = 101;

// The English text of a result code (19 to 93), or null for a code without
// text of its own (0, the internal codes 1 to 5, 48, 101 and every unlisted code).
extern "C" const char* SVA_ResultText(int code);

// The SDK version SVA_InitAPI reports.
inline constexpr std::int32_t SVA_SDK_VERSION = 0x20150921;

// Wrong passwords the drive counts before only a reset helps.
inline constexpr std::int32_t SVA_MAX_ATTEMPTS = 6;

inline constexpr std::uint32_t SVA_MAX_PASSWORD_LENGTH = 16;
inline constexpr std::uint32_t SVA_MAX_HINT_LENGTH = 32;

// ---------------------------------------------------------------- records

#pragma pack(push, 1)

// One drive found by SVA_ListTokens. The caller sets `size` in every element.
struct TokenListInfo {
    std::uint32_t size;  // must be sizeof(TokenListInfo) = 19
    char letters[8];     // the drive's letters by unit slot; letterCount bytes written
    std::int32_t letterCount;
    char publicLetter;  // unchanged when the drive has no such partition
    char extraLetter;
    char secureLetter;
};

// What SVA_GetDeviceInfo tells about a drive. The caller zeroes it and sets `size`.
struct SVA_DeviceInfo {
    std::uint32_t size;    // must be sizeof(SVA_DeviceInfo) = 299
    char vendorIdText[5];  // USB vendor id, four upper-case hex digits
    char productIdText[5];
    char serial[129];
    char manufacturer[25];  // the descriptor's UTF-16 bytes, as the drive stores them
    char product[25];
    std::uint32_t identityA;
    std::uint32_t identityB;
    std::uint8_t reserved201;
    std::uint8_t identityBytes[16];
    std::uint8_t reserved218;
    std::uint32_t identityC;
    std::uint8_t reserved223;
    char firmwareVersion[9];   // "XX.XX.XX"
    std::uint32_t publicSize;  // sectors
    std::uint32_t extraSize;
    std::uint32_t secureSize;
    std::uint32_t hiddenSize;
    std::uint32_t reserved249;
    std::int32_t mode;
    std::uint32_t controllerCode;
    std::int32_t havePassword;  // 1 when set; otherwise left as the caller set it
    std::int32_t logon;
    std::int32_t maxAttempts;
    std::int32_t attempts;
    std::uint32_t reserved277;
    std::uint32_t reserved281;  // left as the caller set it
    std::uint32_t reserved285;
    std::uint32_t reserved289;
    std::uint32_t reserved293;
    std::uint16_t oemCode;
};

#pragma pack(pop)

static_assert(sizeof(TokenListInfo) == 19);
static_assert(offsetof(TokenListInfo, size) == 0);
static_assert(offsetof(TokenListInfo, letters) == 4);
static_assert(offsetof(TokenListInfo, letterCount) == 12);
static_assert(offsetof(TokenListInfo, publicLetter) == 16);
static_assert(offsetof(TokenListInfo, extraLetter) == 17);
static_assert(offsetof(TokenListInfo, secureLetter) == 18);

static_assert(sizeof(SVA_DeviceInfo) == 299);
static_assert(offsetof(SVA_DeviceInfo, vendorIdText) == 4);
static_assert(offsetof(SVA_DeviceInfo, productIdText) == 9);
static_assert(offsetof(SVA_DeviceInfo, serial) == 14);
static_assert(offsetof(SVA_DeviceInfo, manufacturer) == 143);
static_assert(offsetof(SVA_DeviceInfo, product) == 168);
static_assert(offsetof(SVA_DeviceInfo, identityA) == 193);
static_assert(offsetof(SVA_DeviceInfo, identityB) == 197);
static_assert(offsetof(SVA_DeviceInfo, reserved201) == 201);
static_assert(offsetof(SVA_DeviceInfo, identityBytes) == 202);
static_assert(offsetof(SVA_DeviceInfo, reserved218) == 218);
static_assert(offsetof(SVA_DeviceInfo, identityC) == 219);
static_assert(offsetof(SVA_DeviceInfo, reserved223) == 223);
static_assert(offsetof(SVA_DeviceInfo, firmwareVersion) == 224);
static_assert(offsetof(SVA_DeviceInfo, publicSize) == 233);
static_assert(offsetof(SVA_DeviceInfo, extraSize) == 237);
static_assert(offsetof(SVA_DeviceInfo, secureSize) == 241);
static_assert(offsetof(SVA_DeviceInfo, hiddenSize) == 245);
static_assert(offsetof(SVA_DeviceInfo, reserved249) == 249);
static_assert(offsetof(SVA_DeviceInfo, mode) == 253);
static_assert(offsetof(SVA_DeviceInfo, controllerCode) == 257);
static_assert(offsetof(SVA_DeviceInfo, havePassword) == 261);
static_assert(offsetof(SVA_DeviceInfo, logon) == 265);
static_assert(offsetof(SVA_DeviceInfo, maxAttempts) == 269);
static_assert(offsetof(SVA_DeviceInfo, attempts) == 273);
static_assert(offsetof(SVA_DeviceInfo, reserved277) == 277);
static_assert(offsetof(SVA_DeviceInfo, reserved281) == 281);
static_assert(offsetof(SVA_DeviceInfo, reserved285) == 285);
static_assert(offsetof(SVA_DeviceInfo, reserved289) == 289);
static_assert(offsetof(SVA_DeviceInfo, reserved293) == 293);
static_assert(offsetof(SVA_DeviceInfo, oemCode) == 297);

// ---------------------------------------------------------------- frame

// C linkage: the entry points keep their plain names in the Windows DLL, whose
// users may build with another compiler.
extern "C" {

// Starts the SDK and writes SVA_SDK_VERSION to *versionOut (which may be null).
int SVA_InitAPI(std::int32_t* versionOut);
int SVA_CloseAPI();

// ---------------------------------------------------------------- device list

// Lists the reachable drives into `tokens`. *tokenCount is the number of
// elements on input and the number of drives on output. With idCount above 0
// (at most 256) only drives whose USB vendor and product ids form one of the
// given pairs are listed.
int SVA_ListTokens(TokenListInfo* tokens, std::uint32_t* tokenCount, const std::int32_t* vendorIds,
                   const std::int32_t* productIds, std::int32_t idCount);

// ---------------------------------------------------------------- queries

// *hid = 1 when the process must reach drives through their HID interface.
int SVA_isHID(std::int32_t* hid);
// *ready = 1 when every listed drive in HID mode is ready for commands.
int SVA_isReady_HIDmode(std::int32_t* ready);
int SVA_GetDeviceInfo(char letter, SVA_DeviceInfo* info);
int SVA_GetWriteProtect(char letter, std::uint8_t* flag);
// The partition-size unit in sectors.
int SVA_GetUnitSize(char letter, std::uint32_t* unitSize);
// *state: 1 logged in, 2 no password (state A3h), 0 otherwise; attempts so far
// and the maximum.
int SVA_GetStatus(char letter, std::uint8_t* state, std::int32_t* attempts,
                  std::int32_t* maxAttempts);
// 0 and "X:" in `text` (3 chars) when the volume is mounted with a file system;
// SVA_ERR_NO_MEDIA otherwise. Needs neither SVA_InitAPI nor a listed drive.
int SVA_CheckMounted(char letter, char* text);

// ---------------------------------------------------------------- passwords

int SVA_Login(char letter, const char* password, std::int32_t length);
// `password` may be null (length 0) on drives that log out without one (mode 8,
// or SVA_Support_Logout_NonPW). keepVolumeMounted 0 locks and dismounts the
// secure volume around the command.
int SVA_Logout(char letter, const char* password, std::int32_t length,
               std::uint8_t keepVolumeMounted);
int SVA_Support_Logout_NonPW(char letter, std::uint8_t* supported);
// eraseFirst 1 erases the secure area first and, with fsKind 1, formats it
// with `volumeLabel`.
int SVA_SetPassword_Hint(char letter, const char* password, std::int32_t length, const char* hint,
                         std::int32_t hintLength, std::uint8_t eraseFirst, const char* volumeLabel,
                         std::uint8_t fsKind);
int SVA_ChangePassword_Hint(char letter, const char* oldPassword, std::int32_t oldLength,
                            const char* newPassword, std::int32_t newLength, const char* hint,
                            std::int32_t hintLength);
int SVA_DisablePassword(char letter, const char* password, std::int32_t length);
// Copies `length` (1 to 32) bytes of the stored hint.
int SVA_GetPassword_Hint(char letter, char* buffer, std::int32_t length);
// Erases the secure area without a password; with fsKind 1 the drive is left
// without password and with a fresh file system labelled `volumeLabel`.
int SVA_ResetPassword(char letter, const char* volumeLabel, std::uint8_t fsKind);

// ---------------------------------------------------------------- partitions

// Moves the boundary between the public and the secure partition (modes 7 and
// 8, no password set) and lays down fresh file systems (fsKind 1) on both.
// The public size is rounded up to the drive's unit.
int SVA_ResizePublicPartition(char letter, std::uint32_t publicSectors, const char* publicLabel,
                              const char* secureLabel, std::uint8_t fsKind);

}  // extern "C"
