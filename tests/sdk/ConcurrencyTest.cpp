// Several programs on one drive at once: `sva` processes started together with
// fixed seeds, and an operation that finds the drive in use by another one.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "FatToolChecks.h"
#include "SdkFixture.h"
#include "TestHost.h"
#include "emulator/DriveLayout.h"
#include "platform/Platform.h"

namespace {

class ConcurrencyTest : public OnSimulatedOnly<SdkFixture> {
protected:
    using Arguments = std::vector<std::string>;
    // Starts every loop at once, each running its `sva` commands in a row with
    // `input` on standard input, and waits for all; the exit statuses of all rounds.
    std::vector<int> RunTogether(const std::vector<std::vector<Arguments>>& loops,
                                 const std::string& input = "") {
        testhost::SetEnv("SVA_SIM", (root_ / "machine").string());
        std::mutex mutex;
        std::vector<int> statuses;
        std::vector<std::thread> running;
        for (const auto& rounds : loops) {
            running.emplace_back([&, rounds] {
                for (const Arguments& args : rounds) {
                    Arguments argv{SVA_CLI_PATH};
                    argv.insert(argv.end(), args.begin(), args.end());
                    const int status = testhost::Run(argv, input).status;
                    std::lock_guard<std::mutex> lock(mutex);
                    statuses.push_back(status);
                }
            });
        }
        for (std::thread& t : running) t.join();
        testhost::UnsetEnv("SVA_SIM");
        return statuses;
    }
    int Submitted(const std::filesystem::path& trace) {
        std::ifstream in(trace);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find("cdb 0E 00 00 55 AA") != std::string::npos) ++n;
        }
        return n;
    }
};

// Resizes to sizes drawn with fixed seeds, three processes at once: each either
// runs whole or finds the drive in use, and both file systems fit the layout the
// drive ends with.
TEST_F(ConcurrencyTest, ResizesNeverInterleave) {
    if (!FatToolsAvailable()) GTEST_SKIP() << "fsck.fat not installed";
    AddDrive("RACE0007", 7, {'E', 'F'}, 1u << 18, 2048);
    const int sizes[] = {16, 48, 96};
    std::vector<std::vector<Arguments>> loops;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        std::vector<Arguments> rounds;
        for (int i = 0; i < 6; ++i) {
            const int mb = sizes[random() % 3];
            rounds.push_back({"resize", "E", "--yes", "--public-mb", std::to_string(mb)});
        }
        loops.push_back(rounds);
    }
    const std::vector<int> statuses = RunTogether(loops);
    ASSERT_EQ(statuses.size(), 18u);
    int done = 0;
    for (int s : statuses) {
        EXPECT_TRUE(s == SVA_OK || s == SVA_ERR_DEVICE_BUSY) << s;
        done += s == SVA_OK ? 1 : 0;
    }
    EXPECT_GT(done, 0);
    const emu::DriveState state = State("RACE0007");
    EXPECT_EQ(state.publicSectors % (16 * 2048), 0u);
    const emu::DriveLayout layout(state);
    ExpectCleanUnit(Export("RACE0007", "public"), "PUBLIC",
                    static_cast<std::uint32_t>(layout.Partition("public").count));
    ExpectCleanUnit(Export("RACE0007", "secure"), "SECURE",
                    static_cast<std::uint32_t>(layout.Partition("secure").count));
    EXPECT_EQ(HeldLocks(), 0);
}

// Processes guessing wrong passwords at once: every wrong password the drive
// checked is counted, and none is checked after the sixth.
TEST_F(ConcurrencyTest, EveryWrongPasswordIsCountedAndTheSixthEndsTheGuessing) {
    AddDrive("RACE0008", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    SetPassword('E', "right-one", 0xA1);
    const auto trace = root_ / "guesses.log";
    struct Round {
        int processes, guesses;
    };
    for (const Round round : {Round{2, 2}, Round{4, 3}, Round{3, 2}}) {
        SCOPED_TRACE(std::to_string(round.processes) + " x " + std::to_string(round.guesses));
        Modify("RACE0008", [](emu::DriveState& s) { s.attemptCounter = 0; });
        std::filesystem::remove(trace);
        std::vector<std::vector<Arguments>> loops(
            round.processes, std::vector<Arguments>(round.guesses, {"--password-stdin", "--trace",
                                                                    trace.string(), "login", "E"}));
        const std::vector<int> statuses = RunTogether(loops, "wrong\n");
        ASSERT_EQ(statuses.size(), static_cast<std::size_t>(round.processes * round.guesses));
        int wrong = 0;
        for (int s : statuses) {
            EXPECT_TRUE(s == SVA_ERR_WRONG_PWD || s == SVA_ERR_MAX_ATTEMPTS ||
                        s == SVA_ERR_DEVICE_BUSY)
                << s;
            wrong += s == SVA_ERR_WRONG_PWD ? 1 : 0;
        }
        const int checked = Submitted(trace);
        EXPECT_EQ(checked, wrong);
        EXPECT_LE(checked, SVA_MAX_ATTEMPTS);
        EXPECT_EQ(State("RACE0008").attemptCounter, wrong);
    }
}

// A drive another program is working on: the operation waits a bounded time,
// then reports the drive in use without sending it anything.
TEST_F(ConcurrencyTest, ADriveInUseIsReportedBusyWithoutACommand) {
    AddDrive("BUSY0007", 7, {'E', 'F'});
    ASSERT_EQ(List(), SVA_OK);
    SetPassword('E', "right-one", 0xA1);
    platform::Sync& sync = platform::Get().sync();
    const platform::MutexHandle other = sync.CreateNamedMutex("StrongboxDrive-BUSY0007");
    ASSERT_TRUE(other.Valid());
    bool taken = false;
    std::thread holder(
        [&] { taken = sync.WaitForMutex(other, 0) == platform::WaitResult::kSignaled; });
    holder.join();  // a thread that ends holding the mutex keeps it, as another process would
    ASSERT_TRUE(taken);

    ClearTrace();
    EXPECT_EQ(SVA_Login('E', "right-one", 9), SVA_ERR_DEVICE_BUSY);
    EXPECT_EQ(SVA_ResetPassword('F', "SECURE", 1), SVA_ERR_DEVICE_BUSY);
    EXPECT_EQ(SVA_ResizePublicPartition('E', 20 * 2048, "PUBLIC", "SECURE", 1),
              SVA_ERR_DEVICE_BUSY);
    EXPECT_TRUE(Trace().empty());
    sync.CloseMutex(other);
}

}  // namespace
