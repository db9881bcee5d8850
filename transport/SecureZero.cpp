#include "transport/SecureZero.h"

#include <atomic>

void SecureZero(void* data, std::size_t length) {
    if (data == nullptr) return;
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i) p[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}
