/*
 * Checks file contents against a manifest of SHA-1 digests. The tests build manifest records in
 * memory, load them and ask verifyDataFileDigest about a path, its bytes and a length one larger
 * than the content. Paths are normalised before the lookup, and some extensions pass without a
 * record. The loaded manifest is shared state, so a test that loads several in turn clears it in
 * between.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FileFixture.h"
#include "foundation/DataDigest.h"
#include "windows.h"

namespace {

using namespace testdata;

class DataDigest : public DataFolder {};

// The verifier expects the content size plus one, so "board" gives 6. The digest itself covers
// only the content and its real length.
uint32_t loaderLength(const std::string& content)
{
    return static_cast<uint32_t>(content.size() + 1);
}

TEST_F(DataDigest, KeysFollowTheLoadersNormalisationInLowerCase)
{
    const std::string content = "board";
    loadManifest(manifestRecord("res/system/board.dat", content));
    const uint32_t length = loaderLength(content);
    for (const char* path : {"res/system/board.dat", "res\\system\\board.dat", "RES/System/Board.DAT",
                             "./res/system/board.dat", "../res/system/board.dat", "/res/system/board.dat", ".res/system/board.dat"})
        EXPECT_TRUE(verifyDataFileDigest(path, content.data(), &length)) << path;
    EXPECT_FALSE(verifyDataFileDigest("res/system/other.dat", content.data(), &length));
    // Only the case of the last content byte differs. Case is ignored in paths but never in the
    // data.
    const std::string changed = "boarD";
    EXPECT_FALSE(verifyDataFileDigest("res/system/board.dat", changed.data(), &length));
}

TEST_F(DataDigest, ExemptExtensionsAndShortPaths)
{
    struct Case {
        const char* path;
        bool passes;
    };
    // This test adds no records, so a pass comes from the extension alone. It must be the very end
    // of the path: "a.zipx" and "res/t.dds.xml" fail.
    const Case cases[] = {
        {"res/t.dds", true},  {"RES/T.DDS", true}, {"archives/a.zip", true}, {"archives/a.zip.cat", true},
        {"res/v.bik", true},  {".dds", false},     {"dds", false},           {"a.dd", false},
        {"x.png", false},     {"a.zipx", false},   {"res/t.dds.xml", false}, {"/.cat", true},
    };
    // ".dds" normalises to "dds", too short to be exempt; "/.cat" to ".cat", just long enough.
    const std::string bytes = "x";
    const uint32_t length = loaderLength(bytes);
    for (const Case& c : cases)
        EXPECT_EQ(verifyDataFileDigest(c.path, bytes.data(), &length), c.passes) << c.path;
}

TEST_F(DataDigest, EmptyFileHashesOnlyItsLength)
{
    // SHA-1 of four zero bytes.
    const uint8_t expected[20] = {0x90, 0x69, 0xca, 0x78, 0xe7, 0x45, 0x0a, 0x28, 0x51, 0x73,
                                  0x43, 0x1b, 0x3e, 0x52, 0xc5, 0xc2, 0x52, 0x99, 0xe4, 0x73};
    uint8_t digest[20];
    // computeDataDigest takes the real length, 0 here, and hashes it as four bytes together with
    // the content. The verifier below gets 1 for the same empty file.
    ASSERT_TRUE(computeDataDigest("", 0, digest));
    EXPECT_EQ(std::memcmp(digest, expected, 20), 0);
    loadManifest(manifestRecord("res/empty.txt", ""));
    const uint32_t length = 1;
    EXPECT_TRUE(verifyDataFileDigest("res/empty.txt", "", &length));
}

TEST_F(DataDigest, ManifestReadingStopsAtABadRecord)
{
    std::string bytes = manifestRecord("res/a", "a") + manifestRecord("res/b", "b");
    // digest length 19: reading ends here, "res/c" after it is never read
    std::string bad;
    // A record is a big-endian name length, the name, a big-endian digest length and the digest.
    // The 5 is the length of "res/x".
    putBigEndian(bad, 5);
    bad += "res/x";
    putBigEndian(bad, 19);
    bad += std::string(19, '\0');
    bytes += bad + manifestRecord("res/c", "c");
    loadManifest(bytes);
    EXPECT_EQ(dataDigestManifestSize(), 2u);

    // A name longer than the path buffer stops reading rather than overrunning it.
    clearDataDigestManifest();
    std::string longName;
    putBigEndian(longName, 300);
    longName += std::string(300, 'n');
    putBigEndian(longName, 20);
    longName += std::string(20, '\0');
    loadManifest(manifestRecord("res/a", "a") + longName + manifestRecord("res/c", "c"));
    EXPECT_EQ(dataDigestManifestSize(), 1u);

    // A later record of the same name replaces the earlier one; a cut record is dropped.
    clearDataDigestManifest();
    // Removing three bytes leaves 17 of the 20 digest bytes, so the record for "res/d" runs past
    // the end of the data.
    const std::string cut = manifestRecord("res/d", "d");
    loadManifest(manifestRecord("res/a", "old") + manifestRecord("res/a", "a") + cut.substr(0, cut.size() - 3));
    EXPECT_EQ(dataDigestManifestSize(), 1u);
    const uint32_t length = 2;
    // Passing with the content "a" shows that the second digest is kept, which the count of 1
    // alone would not.
    EXPECT_TRUE(verifyDataFileDigest("res/a", "a", &length));
}

TEST_F(DataDigest, ManifestComesFromTheProgramsResource104)
{
    // Static storage keeps the bytes in place after the test ends, since the resource is
    // registered by address.
    static const std::string bytes = manifestRecord("res/presence.xml", "<p/>");
    ASSERT_TRUE(Win32Resources::add(MAKEINTRESOURCEA(104), RT_RCDATA, bytes.data(), static_cast<DWORD>(bytes.size())));
    ASSERT_TRUE(loadDataDigestManifestFromProgram());
    EXPECT_EQ(dataDigestManifestSize(), 1u);
    // Four characters of "<p/>" plus one.
    const uint32_t length = 5;
    EXPECT_TRUE(verifyDataFileDigest("res\\presence.xml", "<p/>", &length));
}

} // namespace
