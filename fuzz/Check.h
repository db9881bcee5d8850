// What every target holds the code under test to beyond "no crash": a broken
// promise aborts, so the fuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

// A text field of `size` bytes ends inside its field.
#define FUZZ_CHECK_TEXT(field) FUZZ_CHECK(strnlen(field, sizeof(field)) < sizeof(field))
