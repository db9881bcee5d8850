// Serial comparison of the HID side: serial numbers reach the program in
// different cases from the device's strings and from the system's paths.
#pragma once

class HidDevice {
public:
    // 0 when the two serials are equal, ignoring case, over the length of the
    // shorter one; 1 when they differ. A null or empty serial on either side
    // never matches. Prints its comparison to standard output.
    static int strcmp_NoCast(const char* str1, const char* str2);
};
