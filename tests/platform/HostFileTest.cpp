// The host file services the simulated machine stands on, on this system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "TestHost.h"
#include "hostio/HostFile.h"

namespace {

namespace fs = std::filesystem;
using hostio::File;
using hostio::OpenMode;

// Checks locking, sparse files, appends, replacing and mapping against real files. Each test works
// in a temporary directory of its own, and several open the same path twice to stand for two
// independent users of one file. Cleanup takes an error_code, so a directory that cannot be
// removed does not throw out of TearDown.
class HostFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testhost::MakeTempDir("hostfile-");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(HostFileTest, LockExcludesEveryOtherOpenFileUntilUnlockedOrClosed) {
    // The order matters: kCreate makes the file, and kReadWrite opens only what exists, as the
    // missing file at the end shows. The lock belongs to the open File and not to the process, so
    // two of them in one process exclude each other.
    File a(dir_ / "lock", OpenMode::kCreate), b(dir_ / "lock", OpenMode::kReadWrite);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_TRUE(a.TryLock());
    EXPECT_FALSE(b.TryLock());
    // The lock keeps no one from the data.
    const char byte = '1';
    EXPECT_TRUE(b.WriteAt(&byte, 1, 0));
    char back = 0;
    EXPECT_EQ(a.ReadAt(&back, 1, 0), 1);
    EXPECT_EQ(back, '1');
    ASSERT_TRUE(a.Unlock());
    ASSERT_TRUE(b.TryLock());
    // Closed while still holding the lock, without an Unlock before it.
    b.Close();
    EXPECT_TRUE(a.TryLock());

    File missing(dir_ / "none", OpenMode::kReadWrite);
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.OpenError().empty());
}

TEST_F(HostFileTest, SparseFileReportsItsWrittenRangesAndReadsZerosElsewhere) {
    constexpr std::uint64_t kSize = 64ull << 20, kFar = 40ull << 20;
    File f(dir_ / "image", OpenMode::kCreate);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.MakeSparse());
    ASSERT_TRUE(f.Resize(kSize));
    const std::vector<std::uint8_t> data(4096, 0xAB);
    ASSERT_TRUE(f.WriteAt(data.data(), data.size(), 0));
    ASSERT_TRUE(f.WriteAt(data.data(), data.size(), kFar));

    const auto ranges = f.AllocatedRanges(0, kSize);
    // Ranges are half open: the byte at offset + length is no longer part of the range.
    auto covered = [&](std::uint64_t at) {
        for (const auto& r : ranges)
            if (at >= r.offset && at < r.offset + r.length) return true;
        return false;
    };
    // Only the written bytes are required to be covered. A file system may allocate in larger
    // units, so the test does not ask for exact ranges, only that none runs past the end of the
    // file.
    EXPECT_TRUE(covered(0) && covered(kFar + 4095));
    for (const auto& r : ranges) EXPECT_LE(r.offset + r.length, kSize);

    // Filled with 1 so that the zeros expected from the hole just before kFar must come from the
    // read itself.
    std::vector<std::uint8_t> back(4096, 1);
    EXPECT_EQ(f.ReadAt(back.data(), back.size(), kFar - 4096), 4096);
    EXPECT_EQ(back, std::vector<std::uint8_t>(4096, 0));
    EXPECT_EQ(f.ReadAt(back.data(), back.size(), kSize - 100), 100) << "stops where the file ends";

    // The contents are checked only where the call succeeds, so a file system without this service
    // still passes. Zeroing must not change the file's size, which is checked next.
    if (f.ZeroRange(kFar, 4096)) {
        EXPECT_EQ(f.ReadAt(back.data(), back.size(), kFar), 4096);
        EXPECT_EQ(back, std::vector<std::uint8_t>(4096, 0));
    }
    std::uint64_t size = 0;
    ASSERT_TRUE(f.Size(&size));
    EXPECT_EQ(size, kSize);
}

TEST_F(HostFileTest, AppendsOfManyThreadsKeepEveryLineWhole) {
    const fs::path file = dir_ / "trace";
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; file may be
        // captured by reference because the threads are joined before it goes away.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                hostio::AppendLocked(file, std::string(40, static_cast<char>('a' + t)) + "\n");
            }
        });
    }
    for (auto& w : writers) w.join();
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        // A torn or mixed line would differ from 40 copies of its first letter. An empty line is
        // compared with 40 question marks, so it fails without line[0] being read.
        ASSERT_EQ(line, std::string(40, line.empty() ? '?' : line[0])) << "line " << lines;
    }
    EXPECT_EQ(lines, 800);
}

// The machine's readers take no lock: a reader that has a file open when a
// writer replaces it must neither make the replace fail nor lose the version
// it is reading.
TEST_F(HostFileTest, RenameOverReplacesAFileAReaderHasOpen) {
    const fs::path file = dir_ / "table", side = dir_ / "table.new";
    std::ofstream(file) << "old";
    std::ofstream(side) << "new!";
    File reader(file, OpenMode::kRead);
    ASSERT_TRUE(reader.ok());
    bool replaced = false;
    int error = 0;
    // The replace runs on its own thread so that, if it has to wait for the reader, the main
    // thread can still read and close the file.
    std::thread writer([&] {
        replaced = hostio::RenameOver(side, file);
        // errno belongs to the thread, so it must be saved here to be of use in the message below.
        error = errno;
    });
    // Eight bytes are asked for and "old" has three, so the text shrinks to 3. A negative result
    // from a failed read is clamped to 0 before it becomes a size.
    std::string text(8, '?');
    text.resize(
        static_cast<std::size_t>(std::max<std::int64_t>(0, reader.ReadAt(text.data(), 8, 0))));
    // Must come before the join, or a writer waiting for this file to close would never finish.
    reader.Close();
    writer.join();
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(replaced) << std::strerror(error);
    EXPECT_FALSE(fs::exists(side));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new!");
}

TEST_F(HostFileTest, SharedMappingsAndIdentityFollowTheFile) {
    File a(dir_ / "word", OpenMode::kCreate), b(dir_ / "word", OpenMode::kReadWrite);
    // The file must have its eight bytes before they are mapped.
    ASSERT_TRUE(a.Resize(8));
    hostio::SharedMapping ma(a, 8), mb(b, 8);
    ASSERT_TRUE(ma.data() != nullptr && mb.data() != nullptr);
    const std::uint64_t value = 0x1122334455667788ull;
    std::memcpy(ma.data(), &value, 8);
    std::uint64_t seen = 0;
    std::memcpy(&seen, mb.data(), 8);
    EXPECT_EQ(seen, value);

    // Identity is the same whether asked by path or through an open File, and it differs for
    // another file in the same directory.
    const auto before = hostio::IdentityOf(dir_ / "word");
    EXPECT_TRUE(before.exists);
    EXPECT_EQ(before, a.Identity());
    std::ofstream(dir_ / "other") << "replacement";
    EXPECT_NE(hostio::IdentityOf(dir_ / "other"), before);
    EXPECT_FALSE(hostio::IdentityOf(dir_ / "none").exists);
}

}  // namespace
