/*
 * Formats volumes into a writer held in memory, then checks both the bytes stored and the order
 * and size of the write commands. Expected offsets come from the same layout the writer was given,
 * so most tests build a layout, run the format and read sectors back by address. The order
 * matters: FATs and root directory come first, then the boot area, and the partition table last.
 * Further tests cover zero areas cleared by the device's fill command, and a write that fails
 * partway.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MemorySectorWriter.h"
#include "sdk/FatWriter.h"

using sva::FatLayout;
using sva::FatType;

namespace {

// Stored byte by byte in this order, so reading it back as a little-endian number gives
// 0x78563412.
const sva::VolumeSerial kSerial = {0x12, 0x34, 0x56, 0x78};

// Dereferences the result unchecked, so the unit must be of a size ComputeFatLayout accepts.
FatLayout Layout(std::uint32_t unit) {
    return *sva::ComputeFatLayout(unit, {0x00, 8192});
}

// Returns 32 bits so that Le32 can shift the upper half by 16 without overflowing a signed int.
std::uint32_t Le16(const std::uint8_t* p) {
    return p[0] | p[1] << 8;
}
std::uint32_t Le32(const std::uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}
// The explicit length keeps zero bytes and needs no terminator, as on-disk fields have none.
std::string Text(const std::uint8_t* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(FatWriter, PartitionTableOfAFat16Unit) {
    const auto t = sva::BuildPartitionTable(Layout(1000000));
    EXPECT_EQ(t[446], 0x80);
    EXPECT_EQ(t[447], 12);  // start head: (8064 / 32) mod 16
    EXPECT_EQ(t[448], 1);   // start sector
    EXPECT_EQ(t[449], 15);  // start cylinder: 8064 / 512
    EXPECT_EQ(t[450], 0x06);
    // End of the unit: 1953 cylinders, head 15, sector 32, cylinder bits 8-9 in 452.
    EXPECT_EQ(t[451], 15);
    // 1952 is 0x7A0. Its bits 8-9 are both set and land in the top two bits as 0xC0. The mask also
    // lets through bit 5, which sector 32 sets anyway, so the byte is 0xE0.
    EXPECT_EQ(t[452], ((1952 / 4) & 0xE0) | 0x20);
    EXPECT_EQ(t[453], 1952 & 0xFF);
    EXPECT_EQ(Le32(&t[454]), 8064u);
    EXPECT_EQ(Le32(&t[458]), 1000000u - 8064);
    // The three other 16-byte entries stay unused.
    for (int i = 462; i < 510; ++i) EXPECT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[510], 0x55);
    EXPECT_EQ(t[511], 0xAA);
}

TEST(FatWriter, PartitionTableOfAFat32UnitEndsAtThePartitionSize) {
    const auto t = sva::BuildPartitionTable(Layout(4194304));
    EXPECT_EQ(t[450], 0x0C);
    // s = 4186240 = 8176 x 512 + 128: head 128 / 32, sector 32, cylinder 8176.
    EXPECT_EQ(t[451], 4);
    // Cylinder 8176 is 0x1FF0, beyond the 10 bits of the field. Only the low ones are stored: bits
    // 8-9 as 0xC0 here and 0xF0 in the next byte.
    EXPECT_EQ(t[452], 0x20 | 0xC0);
    EXPECT_EQ(t[453], 8176 & 0xFF);
}

TEST(FatWriter, Fat12VolumeInWriteOrder) {
    MemorySectorWriter w;
    ASSERT_EQ(sva::WriteFatVolume(w, Layout(30032), "SECURE", kSerial), 0);
    // FATs at 32 + 2 (11 sectors each), root at 56, then the boot area, then the table.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t>> expected = {
        {34, 11}, {45, 11}, {56, 32}, {32, 2}, {0, 32}};
    // A fatal check, since the loop below indexes commands by the expected positions.
    ASSERT_EQ(w.commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(w.commands[i].lba, std::get<0>(expected[i])) << i;
        EXPECT_EQ(w.commands[i].count, std::get<1>(expected[i])) << i;
    }
    const auto b = w.At(32);
    EXPECT_EQ(Text(b.data(), 11), std::string("\xEB\x3E\x90*5>+kIHC"));
    EXPECT_EQ(Le16(&b[11]), 512u);
    EXPECT_EQ(b[13], 8);
    EXPECT_EQ(Le16(&b[14]), 2u);
    EXPECT_EQ(b[16], 2);
    // 512 root entries of 32 bytes fill the 32 root directory sectors.
    EXPECT_EQ(Le16(&b[17]), 512u);
    // 30032 - 32 = 30000 fits 16 bits, so the 32-bit size at offset 32 must be zero.
    EXPECT_EQ(Le16(&b[19]), 30000u);
    EXPECT_EQ(b[21], 0xF8);
    EXPECT_EQ(Le16(&b[22]), 11u);
    EXPECT_EQ(Le16(&b[24]), 32u);
    EXPECT_EQ(Le16(&b[26]), 2u);
    EXPECT_EQ(Le32(&b[28]), 32u);
    EXPECT_EQ(Le32(&b[32]), 0u);
    EXPECT_EQ(b[38], 0x29);
    EXPECT_EQ(Le32(&b[39]), 0x78563412u);
    // The boot sector's label field carries the type name; the caller's label goes only into the
    // root directory.
    EXPECT_EQ(Text(&b[43], 11), "FAT12      ");
    EXPECT_EQ(Text(&b[54], 8), "FAT12   ");
    EXPECT_EQ(b[510], 0x55);
    EXPECT_EQ(b[511], 0xAA);
    const auto fat = w.At(34);
    // F8 FF FF packs the two reserved 12-bit entries, 0xFF8 and 0xFFF. The length is given because
    // the literal contains a zero byte.
    EXPECT_EQ(Text(fat.data(), 4), std::string("\xF8\xFF\xFF\x00", 4));
    const auto root = w.At(56);
    EXPECT_EQ(Text(root.data(), 11), "SECURE     ");
    // 0x28 is the volume-label attribute 0x08 with the archive bit 0x20.
    EXPECT_EQ(root[11], 0x28);
    // Covers the rest of the label's entry and the whole second one, whose zero first byte ends
    // the directory.
    for (int i = 12; i < 64; ++i) EXPECT_EQ(root[i], 0) << i;
}

TEST(FatWriter, LargeFat16KeepsTheSizeInThe32BitField) {
    MemorySectorWriter w;
    const FatLayout l = Layout(1000000);
    ASSERT_EQ(sva::WriteFatVolume(w, l, "PUBLIC", kSerial), 0);
    const auto b = w.At(8064);
    // 991936 sectors do not fit 16 bits, so this field is zero and the 32-bit one holds the size.
    EXPECT_EQ(Le16(&b[19]), 0u);
    EXPECT_EQ(Le32(&b[32]), 1000000u - 8064);
    EXPECT_EQ(Text(&b[43], 11), "FAT16      ");
    // Boot sector and one zero sector only; the rest of the reserved area is left alone.
    EXPECT_EQ(w.sectors.count(8064 + 2), 0u);
}

TEST(FatWriter, EveryFat16CopyStartsWithTheHeader) {
    FatLayout l = Layout(1000000);
    // Overrides the computed 256 with a length that is not a multiple of the 64-sector chunk: 300
    // = 4 x 64 + 44.
    l.sectorsPerFat = 300;
    MemorySectorWriter w;
    ASSERT_EQ(sva::WriteFatsAndRoot(w, l, "X"), 0);
    for (std::uint32_t copy = 0; copy < 2; ++copy) {
        const std::uint32_t start = l.FatStart() + copy * 300;
        EXPECT_EQ(Text(w.At(start).data(), 5), std::string("\xF8\xFF\xFF\xFF\x00", 5));
        // 64-sector chunks and the 44-sector remainder, zeros after the first.
        for (std::uint32_t s = 1; s < 300; ++s) EXPECT_EQ(w.At(start + s), w.At(0)) << s;
    }
    std::vector<std::uint32_t> counts;
    for (const auto& c : w.commands) counts.push_back(c.count);
    // Five chunks for each FAT copy, then the 32-sector root directory in one write.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{64, 64, 64, 64, 44, 64, 64, 64, 64, 44, 32}));
}

TEST(FatWriter, Fat32BootRegionAndItsBackup) {
    MemorySectorWriter w;
    const FatLayout l = Layout(4194304);
    ASSERT_EQ(sva::WriteFatVolume(w, l, "SECURE", kSerial), 0);
    const std::uint32_t start = l.partitionStart;
    // Sectors 0 to 7 repeat at 8 to 15, which agrees with the backup position 8 stored at offset
    // 50.
    for (std::uint32_t s = 0; s < 8; ++s) EXPECT_EQ(w.At(start + s), w.At(start + 8 + s)) << s;
    const auto b = w.At(start);
    EXPECT_EQ(Text(b.data(), 11), std::string("\xEB\x58\x90MSWIN4.1"));
    EXPECT_EQ(b[13], l.sectorsPerCluster);
    EXPECT_EQ(Le16(&b[14]), l.reservedSectors);
    // Zero because a FAT32 root directory is an ordinary cluster chain, starting at the cluster
    // named at offset 44.
    EXPECT_EQ(Le16(&b[17]), 0u);
    EXPECT_EQ(Le32(&b[32]), l.partitionSectors);
    EXPECT_EQ(Le32(&b[36]), l.sectorsPerFat);
    EXPECT_EQ(Le32(&b[44]), 2u);
    EXPECT_EQ(Le16(&b[48]), 1u);
    EXPECT_EQ(Le16(&b[50]), 8u);
    EXPECT_EQ(b[66], 0x29);
    EXPECT_EQ(Le32(&b[67]), 0x78563412u);
    EXPECT_EQ(Text(&b[71], 11), "FAT32      ");
    const auto info = w.At(start + 1);
    EXPECT_EQ(Text(info.data(), 4), "RRaA");
    EXPECT_EQ(Text(&info[484], 4), "rrAa");
    // All ones marks the free-cluster count as unknown, so a reader has to count for itself.
    EXPECT_EQ(Le32(&info[488]), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(&info[492]), 2u);
    EXPECT_EQ(info[511], 0xAA);
    // Three 32-bit entries: the two reserved ones, and cluster 2 marked as the end of the
    // one-cluster root directory.
    EXPECT_EQ(Text(w.At(l.FatStart()).data(), 12),
              std::string("\xF8\xFF\xFF\x0F\xFF\xFF\xFF\x0F\xFF\xFF\xFF\x0F", 12));
    // The root directory is cluster 2, right behind the FATs.
    EXPECT_EQ(Text(w.At(l.RootStart()).data(), 11), "SECURE     ");
}

TEST(FatWriter, PlaceholderOrEmptyLabelLeavesTheRootEmpty) {
    for (const char* label : {"", "UNKNOW_X", "UNKNOW_XYZ"}) {
        MemorySectorWriter w;
        const FatLayout l = Layout(30032);
        ASSERT_EQ(sva::WriteFatVolume(w, l, label, kSerial), 0);
        // An empty root leaves its first sector equal to the next, which holds no label in either
        // case.
        EXPECT_EQ(w.At(l.RootStart()), w.At(l.RootStart() + 1)) << label;
    }
    // Only the first 11 characters fit; the rest of the entry stays zero.
    const auto e = sva::BuildLabelEntry("ABCDEFGHIJKLMNOP");
    // The twelfth byte is the attribute, so a longer label must not run into it.
    EXPECT_EQ(Text(e.data(), 12), "ABCDEFGHIJK\x28");
}

TEST(FatWriter, DeviceFillClearsAreasInsideTheDrive) {
    const FatLayout l = Layout(1000000);
    MemorySectorWriter sent;
    MemorySectorWriter filled(/*deviceFill=*/true);
    ASSERT_EQ(sva::WriteFatVolume(sent, l, "PUBLIC", kSerial), 0);
    ASSERT_EQ(sva::WriteFatVolume(filled, l, "PUBLIC", kSerial), 0);

    // Guards the fixed indexes below. The fills have to come before the writes that carry data, or
    // they would wipe the FAT headers and the label.
    ASSERT_GE(filled.commands.size(), 6u);
    const std::uint32_t fat = l.sectorsPerFat;  // 256: four whole chunks
    EXPECT_TRUE(filled.commands[0].fill);
    EXPECT_EQ(filled.commands[0].lba, l.FatStart());
    EXPECT_EQ(filled.commands[0].count, fat);
    EXPECT_EQ(filled.commands[1].lba, l.FatStart() + fat);
    EXPECT_EQ(filled.commands[2].lba, l.RootStart());
    // The 32 root sectors are filled as one whole 64-sector chunk, which is why the comparison
    // below stops at the end of the root.
    EXPECT_EQ(filled.commands[2].count, 64u);
    EXPECT_FALSE(filled.commands[3].fill);
    EXPECT_EQ(filled.commands[3].count, 64u);
    EXPECT_LT(filled.BytesSent(), sent.BytesSent());

    // Same metadata either way, except the zero sectors the fill chunk reaches past the root.
    for (std::uint32_t s = 0; s < l.RootStart() + l.rootDirSectors; ++s) {
        EXPECT_EQ(filled.At(s), sent.At(s)) << s;
    }
}

// Records commands only: the areas of a very large unit are not held in memory.
class CommandLog : public sva::SectorWriter {
public:
    int Write(std::uint32_t lba, std::uint32_t count, const std::uint8_t*) override {
        commands.push_back({false, lba, count});
        return 0;
    }
    int Fill(std::uint32_t lba, std::uint32_t count) override {
        commands.push_back({true, lba, count});
        return 0;
    }
    // Makes the format clear areas through Fill instead of sending zeros.
    bool DeviceFill() const override { return true; }
    std::vector<MemorySectorWriter::Command> commands;
};

TEST(FatWriter, DeviceFillSplitsAreasBeyondItsSixteenBitCount) {
    const FatLayout l = Layout(1200000000u);
    ASSERT_EQ(l.type, FatType::kFat32);
    // Makes sure the split is needed. Even with 128-sector clusters, 1200000000 sectors make about
    // 9375000 clusters, and at 128 entries a sector that takes over 73000 FAT sectors.
    ASSERT_GT(l.sectorsPerFat, 0xFFFFu);
    CommandLog log;
    ASSERT_EQ(sva::WriteFatVolume(log, l, "BIG", kSerial), 0);
    // The fills of the first FAT follow one another without gap or overlap.
    std::uint32_t next = l.FatStart();
    for (const auto& c : log.commands) {
        if (!c.fill) continue;
        EXPECT_LE(c.count, 0xFFFFu);
        // Skips the fills of the second FAT and the root directory, which start at or after this
        // address.
        if (c.lba < l.FatStart() + l.sectorsPerFat) {
            EXPECT_EQ(c.lba, next);
            next += c.count;
        }
    }
    // Not an exact match, because the last fill may reach past the end of the FAT.
    EXPECT_GE(next, l.FatStart() + l.sectorsPerFat);
}

TEST(FatWriter, FirstFailingWriteEndsTheFormat) {
    // A FAT12 format takes five commands, so each of them fails once.
    for (int failAt = 1; failAt <= 5; ++failAt) {
        MemorySectorWriter w(false, failAt);
        EXPECT_EQ(sva::WriteFatVolume(w, Layout(30032), "X", kSerial), -2) << failAt;
        // The failing command is recorded too, so an equal count shows that nothing was sent after
        // it.
        EXPECT_EQ(w.commands.size(), static_cast<std::size_t>(failAt));
        // The partition table goes last, so a failed format leaves no valid table.
        if (failAt < 5) {
            EXPECT_EQ(w.sectors.count(0), 0u);
        }
    }
}

}  // namespace
