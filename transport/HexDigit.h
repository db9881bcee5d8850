// Hexadecimal digits in text the devices and the system hand over (descriptor
// strings, device IDs), in either case.
#pragma once

// The digit's value, or -1 when `c` is not a hexadecimal digit.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
