// The main of the test programs without a Qt application of their own.
#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "TestHost.h"

int main(int argc, char** argv) {
    // A child process a test started runs its part and nothing else.
    if (auto status = testhost::RunChildIfAsked(argc, argv)) return *status;
    UseTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
