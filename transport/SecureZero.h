// Wipes memory in a way the optimiser may not drop, for buffers that held
// passwords, hints or commands.
#pragma once

#include <cstddef>

void SecureZero(void* data, std::size_t length);
