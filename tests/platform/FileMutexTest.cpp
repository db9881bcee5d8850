// The named mutex behind both the simulated machine and the Linux backend,
// between threads of one process.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestHost.h"
#include "platform/FileMutex.h"

namespace {

using platform::FileMutex;
using platform::WaitResult;

// A thread that releases the mutex and at once asks for it again must queue
// behind a thread already waiting, as waiters on a kernel mutex do; otherwise
// two threads taking turns for long can keep one out until its wait runs out.
TEST(FileMutexTest, AThreadAlreadyWaitingComesBeforeTheOwnerAskingAgain) {
    const auto dir = testhost::MakeTempDir("sva-mutex-");
    ASSERT_FALSE(dir.empty());
    {
        FileMutex mine(dir / "lock");
        ASSERT_EQ(mine.Wait(0), WaitResult::kSignaled);

        WaitResult theirs = WaitResult::kFailed;
        std::atomic<bool> looked{false};
        std::thread other([&] {
            FileMutex same(dir / "lock");
            theirs = same.Wait(platform::kInfiniteWait);
            while (!looked) std::this_thread::yield();  // held until the owner asked again
            if (theirs == WaitResult::kSignaled) same.Release();
        });
        while (mine.Waiting() == 0) std::this_thread::yield();
        EXPECT_TRUE(mine.Release());
        const WaitResult again = mine.Wait(0);
        looked = true;
        if (again == WaitResult::kSignaled) mine.Release();
        EXPECT_EQ(again, WaitResult::kTimeout);  // the other thread's turn
        other.join();
        EXPECT_EQ(theirs, WaitResult::kSignaled);
        EXPECT_EQ(mine.Wait(0), WaitResult::kSignaled);  // free again after its turn
        EXPECT_TRUE(mine.Release());
    }  // closed: Windows removes no open file
    std::filesystem::remove_all(dir);
}

}  // namespace
