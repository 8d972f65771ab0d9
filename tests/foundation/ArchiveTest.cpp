/*
 * Packs small zip archives into a test folder, mounts them under path prefixes and checks what
 * reads, existence queries and mounts then answer. A test usually writes the zip with its
 * catalogue, enters it in the slot table and reads it back through the loader, which turns to the
 * disk when no archive delivers. The slot table is shared by the whole process, so a test that
 * needs slot 0 again clears the table first. Reads also reorder that table, and one test does this
 * from two threads while further mounts run. The last test assembles a zip byte by byte and drives
 * a ZipArchive directly, outside the table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ArchivePacker.h"
#include "FileFixture.h"
#include "engine/core/PMemory.h"
#include "foundation/FileAccess.h"
#include "foundation/IEngine.h"
#include "foundation/ResourceArchive.h"
#include "foundation/ZipArchive.h"

namespace {

using namespace testdata;

class Archives : public DataFolder {
protected:
    // archives/<name>.zip (+ .zip.cat) holding the entries.
    static void pack(const std::string& name, const std::vector<archivepack::Entry>& entries, bool compress = true)
    {
        std::filesystem::create_directories("archives");
        std::string error;
        ASSERT_TRUE(archivepack::writeArchive("archives/" + name + ".zip", entries, "archives/" + name + ".zip.cat",
                                              compress, &error))
            << error;
    }
    // The two flags come in the opposite order in mountArchive, which takes the index flag before
    // the in-memory flag. The catalogue path is passed even when the test has damaged or removed
    // that file.
    static bool mount(const std::string& name, const std::string& prefix, bool inMemory = false, bool useIndex = true)
    {
        const std::string zip = "archives/" + name + ".zip";
        const std::string cat = zip + ".cat";
        return mountArchive(zip.c_str(), prefix.c_str(), useIndex, inMemory, cat.c_str());
    }
    // Returns the delivered bytes including the loader's trailing zero, so a one-byte file "d"
    // compares equal to std::string("d", 2) and not to "d". A failed load gives "<null>" and
    // leaves the caller's length untouched.
    static std::string read(const char* path, uint32_t* length = nullptr)
    {
        uint32_t n = 0;
        void* data = IEngine::loadFile(path, &n, nullptr, 0, true);
        if (!data)
            return "<null>";
        std::string bytes(static_cast<char*>(data), n);
        ZEMA::alignedFree(data);
        if (length)
            *length = n;
        return bytes;
    }
    // Lists the mounts from slot 0 up to the first empty slot. Skipping the four characters of
    // "res/" turns "res/a/" into "a/ ", so every mounted prefix must begin with "res/".
    static std::string slotOrder()
    {
        std::string order;
        for (int i = 0; i < ARCHIVE_SLOT_COUNT && archiveInSlot(i); ++i)
            order += archiveInSlot(i)->mountPrefix() + std::strlen("res/"), order += ' ';
        return order;
    }
};

TEST_F(Archives, CatalogueIndexedEntryLoadsUnderAnySpellingWithTrailingZero)
{
    pack("x", {{"a.bin", "ABC"}, {"sub/b.txt", std::string(100, 'b')}});
    // The record uses the lower-case path with forward slashes, while the load below spells it
    // differently. The digest can only match, and the quit count stay 0, if the path is normalised
    // before the lookup.
    loadManifest(manifestRecord("res/x/a.bin", "ABC"));
    ASSERT_TRUE(mount("x", "RES\\X\\"));
    ASSERT_TRUE(archiveInSlot(0)->indexFromCatalogue());
    EXPECT_STREQ(archiveInSlot(0)->mountPrefix(), "res/x/");

    uint32_t length = 0;
    void* data = IEngine::loadFile("./RES\\X\\A.BIN", &length, nullptr, 0, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(static_cast<char*>(data), 4), std::string("ABC", 4));
    ZEMA::alignedFree(data);
    EXPECT_EQ(g_quitRequests, 0);

    // 100 bytes give 101 with a zero at 100; a caller buffer must hold all 101.
    EXPECT_EQ(read("res/x/SUB/B.TXT", &length).substr(0, 100), std::string(100, 'b'));
    EXPECT_EQ(length, 101u);
    char buffer[101];
    EXPECT_EQ(readFileFromArchives("res/x/sub/b.txt", &length, buffer, 100), nullptr);
    EXPECT_EQ(readFileFromArchives("res/x/sub/b.txt", &length, buffer, 101), buffer);
    EXPECT_EQ(buffer[100], 0);

    EXPECT_TRUE(IEngine::fileExists("Res/X/Sub\\B.txt"));
    EXPECT_FALSE(IEngine::fileExists("res/x/sub/c.txt"));
    // A path equal to the prefix, or shorter, never matches that mount.
    EXPECT_FALSE(archiveFileExists("res/x/"));
    EXPECT_EQ(readFileFromArchives("res/x", &length, nullptr, 0), nullptr);
}

TEST_F(Archives, DamagedOrMissingCatalogueIsRebuiltFromTheZipInLowerCase)
{
    pack("menus", {{"MenuData/HeroSelectMenu.xml", "<menu/>"}, {"b.txt", "b"}});
    const std::string good = readFile("archives/menus.zip.cat");
    // The bytes 2C 01 00 00 are 0x012C = 300 in little-endian order. The explicit length 4 keeps
    // the two zero bytes, at which a plain C string would end.
    const std::string tooLong = std::string("\x2C\x01\x00\x00", 4) + std::string(300, 'n');   // 300-byte name
    // Three kinds of damage: the last two bytes cut off, only the first ten bytes left, and a name
    // length of 300. The zip itself stays intact, so each round must still find both entries under
    // lower-case names.
    for (const std::string& catalogue : {good.substr(0, good.size() - 2), good.substr(0, 10), tooLong}) {
        writeFile("archives/menus.zip.cat", catalogue);
        ASSERT_TRUE(mount("menus", "res/menus/"));
        const ZipArchive* archive = archiveInSlot(0);
        EXPECT_FALSE(archive->indexFromCatalogue());
        EXPECT_EQ(archive->indexSize(), 2u);
        EXPECT_EQ(read("res/menus/menudata/heroSelectMenu.xml"), std::string("<menu/>", 8));
        // Without this the next round's mount would take slot 1, and the checks on slot 0 would
        // look at the archive of the round before.
        unmountAllArchives();
    }
    std::filesystem::remove("archives/menus.zip.cat");
    ASSERT_TRUE(mount("menus", "res/menus/"));
    EXPECT_FALSE(archiveInSlot(0)->indexFromCatalogue());
    EXPECT_EQ(read("res/menus/b.txt"), std::string("b", 2));
}

TEST_F(Archives, SuccessfulReadsMoveTheirArchiveOneSlotForward)
{
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        pack(name, {{std::string(name) + ".txt", name}});
        ASSERT_TRUE(mount(name, std::string("res/") + name + "/"));
    }
    EXPECT_EQ(slotOrder(), "a/ b/ c/ d/ e/ ");
    // The archive d sits in slot 3 and changes places with c in slot 2. It moves a single slot and
    // does not jump to the front.
    EXPECT_EQ(read("res/d/d.txt"), std::string("d", 2));
    EXPECT_EQ(slotOrder(), "a/ b/ d/ c/ e/ ");
    EXPECT_EQ(read("res/a/a.txt"), std::string("a", 2));   // slot 0 stays
    EXPECT_EQ(slotOrder(), "a/ b/ d/ c/ e/ ");
    EXPECT_TRUE(IEngine::fileExists("res/e/e.txt"));        // lookups never reorder
    EXPECT_EQ(read("res/e/missing.txt"), "<null>");
    EXPECT_EQ(slotOrder(), "a/ b/ d/ c/ e/ ");
    // By now e is in slot 4 behind c, so this read swaps those two. The failed read of missing.txt
    // above had left e where it was.
    EXPECT_EQ(read("res/e/e.txt"), std::string("e", 2));
    EXPECT_EQ(slotOrder(), "a/ b/ d/ e/ c/ ");
}

TEST_F(Archives, ArchivesWithoutIndexOrHeldInMemory)
{
    pack("sys", {{"Board.DAT", "board"}, {"pack.dat", "pack"}});
    // Held in memory and without an index, the archive must still find Board.DAT under its
    // lower-case spelling.
    ASSERT_TRUE(mount("sys", "res/system/", true, false));
    EXPECT_FALSE(archiveInSlot(0)->usesIndex());
    EXPECT_EQ(read("res/system/board.dat"), std::string("board", 6));
    EXPECT_TRUE(IEngine::fileExists("RES/SYSTEM/PACK.DAT"));
    unmountAllArchives();
    ASSERT_TRUE(mount("sys", "res/system/", true, true));
    EXPECT_TRUE(archiveInSlot(0)->inMemory());
    EXPECT_TRUE(archiveInSlot(0)->indexFromCatalogue());
    EXPECT_EQ(read("res/system/pack.dat"), std::string("pack", 5));
}

TEST_F(Archives, EmptyAndDamagedEntriesAreNeverDelivered)
{
    std::string content;
    // The lines take 7, 8 or 9 bytes, 70 + 720 + 900 = 1690 in all. That fits the 4096-byte buffer
    // below with its trailing zero, so a refusal cannot come from a short buffer.
    for (int i = 0; i < 200; ++i)
        content += "line " + std::to_string(i) + "\n";
    for (bool compress : {false, true}) {
        // The single entry's data starts after the 30-byte local header and its 9-byte name.
        pack("x", {{"entry.txt", content}}, compress);
        std::string zip = readFile("archives/x.zip");
        // Flips one bit of the byte at offset 59, inside the entry's data. In the stored round the
        // bytes still copy out at the right length, so only the checksum can reveal the change.
        zip[30 + 9 + 20] ^= 0x01;
        writeFile("archives/x.zip", zip);
        ASSERT_TRUE(mount("x", "res/x/"));
        char buffer[4096];
        // The fill makes sure that a zero in buffer[0] was written by the failed read and was not
        // there before.
        std::memset(buffer, 'q', sizeof buffer);
        uint32_t length = 0;
        EXPECT_EQ(readFileFromArchives("res/x/entry.txt", &length, buffer, sizeof buffer), nullptr) << compress;
        EXPECT_EQ(buffer[0], 0);   // no partial data left behind
        EXPECT_EQ(read("res/x/entry.txt"), "<null>");
        unmountAllArchives();
    }

    pack("y", {{"empty.txt", ""}, {"full.txt", "full"}});
    ASSERT_TRUE(mount("y", "res/y/"));
    EXPECT_TRUE(IEngine::fileExists("res/y/empty.txt"));
    EXPECT_EQ(read("res/y/empty.txt"), "<null>");
    EXPECT_EQ(read("res/y/full.txt"), std::string("full", 5));
    // The loader falls back to the disk for what no archive delivers.
    writeFile("res/y/empty.txt", "disk copy");
    EXPECT_EQ(read("res/y/empty.txt"), std::string("disk copy", 10));
}

TEST_F(Archives, ChangedArchivedFileFailsTheDigestAndRequestsQuit)
{
    pack("data", {{"battle.scene", "scene v1"}});
    // The manifest holds the digest of "scene v0" while the archive delivers "scene v1", so the
    // load must fail although the entry itself is intact.
    loadManifest(manifestRecord("data/battle.scene", "scene v0"));
    ASSERT_TRUE(mount("data", "Data/"));
    EXPECT_EQ(loadFileChecked("Data\\battle.scene"), nullptr);
    EXPECT_EQ(g_quitRequests, 1);
}

TEST_F(Archives, MountFailuresAndTheFullTable)
{
    EXPECT_FALSE(mount("nothing", "res/n/"));
    writeFile("archives/junk.zip", "not a zip at all");
    EXPECT_FALSE(mount("junk", "res/j/"));
    EXPECT_EQ(archiveInSlot(0), nullptr);

    pack("x", {{"a.txt", "a"}});
    pack("y", {{"a.txt", "a"}});
    ASSERT_TRUE(mount("x", "res/x/"));
    ASSERT_TRUE(mount("x", "res/x/"));   // the same archive again takes a second slot
    EXPECT_NE(archiveInSlot(1), nullptr);
    // Starts at 2 because x already holds slots 0 and 1. Each further mount uses its own prefix
    // until the table is full.
    for (int i = 2; i < ARCHIVE_SLOT_COUNT; ++i)
        ASSERT_TRUE(mount("x", "res/other" + std::to_string(i) + "/"));
    EXPECT_TRUE(mount("x", "res/x/"));     // full, but already mounted
    EXPECT_FALSE(mount("y", "res/y/"));    // full
    unmountAllArchives();
    EXPECT_EQ(archiveInSlot(0), nullptr);
}

TEST_F(Archives, ReadsFromTwoThreadsWhileMountsRun)
{
    std::vector<archivepack::Entry> entries;
    // Entry i has 500 + i bytes of the letter 'a' + i, so length and first byte together tell
    // which entry was delivered.
    for (int i = 0; i < 20; ++i)
        entries.push_back({"f" + std::to_string(i) + ".bin", std::string(500 + i, static_cast<char>('a' + i))});
    pack("shared", entries);
    pack("late", {{"z.txt", "z"}});
    ASSERT_TRUE(mount("shared", "res/shared/"));

    std::atomic<int> failures{0};
    auto reader = [&failures](int seed) {
        for (int round = 0; round < 200; ++round) {
            // 7 and 20 share no factor, so any 20 rounds in a row visit all 20 files, and 200
            // rounds read each file ten times. The seeds make the threads start at different
            // files: 1, 8, 15 and 5, 12, 19.
            const int i = (round * 7 + seed) % 20;
            const std::string path = "res/shared/f" + std::to_string(i) + ".bin";
            uint32_t length = 0;
            void* data = IEngine::loadFile(path.c_str(), &length, nullptr, 0, true);
            // The length counts the trailing zero: entry 3 has 503 bytes and must report 504.
            if (!data || length != static_cast<uint32_t>(501 + i) || static_cast<char*>(data)[0] != 'a' + i)
                ++failures;
            ZEMA::alignedFree(data);
            if (!IEngine::fileExists(path.c_str()))
                ++failures;
        }
    };
    std::thread first(reader, 1);
    std::thread second(reader, 5);
    // These mounts change the slot table while the readers search it and their successful reads
    // may reorder it.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(mount("late", "res/late" + std::to_string(i) + "/"));
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(read("res/late9/z.txt"), std::string("z", 2));
}

// A zip written field by field: one entry whose headers both claim the given sizes.
std::string zipWithClaim(uint16_t method, uint32_t storedSize, uint32_t claimedSize, const std::string& data)
{
    std::string z;
    auto u16 = [&](uint32_t v) { z.push_back(char(v & 0xFF)), z.push_back(char(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const std::string name = "huge/a.bin";
    u32(0x04034b50), u16(20), u16(0), u16(method), u16(0), u16(0), u32(0x12345678), u32(storedSize),
        u32(claimedSize), u16(uint32_t(name.size())), u16(0);
    z += name + data;
    // The directory starts right after the local header, name and data. With six data bytes that
    // is 30 + 10 + 6 = 46; the directory adds 56 and the end record 22, which makes 124.
    const uint32_t directory = uint32_t(z.size());
    u32(0x02014b50), u16(20), u16(20), u16(0), u16(method), u16(0), u16(0), u32(0x12345678), u32(storedSize),
        u32(claimedSize), u16(uint32_t(name.size())), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
    z += name;
    const uint32_t directorySize = uint32_t(z.size()) - directory;
    u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory), u16(0);
    return z;
}

// Finds the line that starts with the field name, colon included, and returns its number; stoull
// skips the blanks before it and stops at the unit. Returns 0 when no line matches.
uint64_t statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

// The sizes an archive's directory claims are checked against the archive and the method before a
// block is allocated for them: a 124-byte archive must not make the reader ask for 3 GB.
TEST_F(Archives, ClaimedSizesBeyondTheArchiveAreRefusedBeforeAllocating)
{
    struct Case {
        const char* what;
        uint16_t method;
        uint32_t stored, claimed;
    } cases[] = {
        {"stored, sizes disagree", 0, 6, 0xC0000000u},
        {"deflated beyond deflate's ratio", 8, 6, 0xC0000000u},
        {"stored data past the archive's end", 0, 100000, 100000},
    };
    std::filesystem::create_directories("archives");
    for (const Case& c : cases) {
        const std::string zip = zipWithClaim(c.method, c.stored, c.claimed, "ABCDEF");
        if (c.stored == 6) {
            EXPECT_EQ(zip.size(), 124u);
        }
        writeFile("archives/huge.zip", zip);
        ZipArchive archive(nullptr, "archives/huge.zip", "res/h/", true, false);
        // Indexing must succeed, so that the refusal is shown to come from readFile.
        ASSERT_TRUE(archive.buildIndex()) << c.what;
        const uint64_t before = statusKilobytes("VmSize:");
        uint32_t length = 0;
        EXPECT_EQ(archive.readFile("huge/a.bin", &length, nullptr, 0), nullptr) << c.what;
        // VmPeak is the high-water mark of the address space, so it also shows a block that
        // readFile allocated and freed again. The margin is 1024 * 1024 kB = 1 GiB, well below the
        // claimed 3 GiB.
        EXPECT_LT(statusKilobytes("VmPeak:"), before + 1024 * 1024) << c.what << ": asked for the claimed size";
        archive.close();
    }
}

} // namespace
