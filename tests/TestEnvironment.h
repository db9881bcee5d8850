// Every test program runs alike however it is started, by CTest or by hand with a
// --gtest_filter: simulated waits take no time and Qt draws without a display,
// unless the caller chose otherwise. Set in main, before any test or static of a
// test reads them; the programs and tools a test starts inherit them.
#pragma once

#include <cstdlib>
#include <utility>

#include "TestHost.h"

inline void UseTestEnvironment() {
    for (const auto& [name, value] :
         {std::pair{"SVA_SIM_TIMESCALE", "0"}, std::pair{"QT_QPA_PLATFORM", "offscreen"}}) {
        const char* set = std::getenv(name);
        if (set == nullptr || *set == '\0') testhost::SetEnv(name, value);
    }
}
