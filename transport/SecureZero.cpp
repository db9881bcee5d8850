#include "transport/SecureZero.h"

#include <cstring>

void SecureZero(void* data, std::size_t length) {
    if (data == nullptr || length == 0) return;
    std::memset(data, 0, length);
    // Tells the optimiser the zeroed memory is still read, so the memset of a
    // buffer that is about to die is not dropped as a dead store.
    __asm__ __volatile__("" : : "r"(data) : "memory");
}
