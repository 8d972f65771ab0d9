// Compiled script files, the shared index spaces of common and campaign parts, the table limits and
// the script globals.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "ScriptTestSupport.h"
#include "foundation/DataDigest.h"

using namespace scripttest;

namespace {

// Writes one declaration per line, numbered from 0. Only a kind starting with 'g' gets an initial
// value, so names("global", 2, "h") gives "global h0 0" and "global h1 0", while externals end
// after the name. A count of 0 gives an empty string, which lets a case leave that table alone.
std::string names(const char* kind, int count, const char* prefix)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(kind) + " " + prefix + std::to_string(i) + (kind[0] == 'g' ? " 0\n" : "\n");
    return out;
}

// Each function is a lone return, the least that fills a slot in the function table. The prefix
// keeps the names of the two parts apart.
std::string functions(int count, const char* prefix)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += "function " + std::string(prefix) + std::to_string(i) + "\nreturn\nend\n";
    return out;
}

class ScriptFiles : public ScriptTest {};

}  // namespace

// The common part takes functions 0 and 1 and globals 0 and 1, and the .base line gives the same
// counts. The campaign's own entries therefore start at 2, which puts "level", its second
// function, at index 3.
TEST_F(ScriptFiles, CampaignPartFollowsTheCommonPartInEveryTable)
{
    loadSource("extern ext0\nglobal a 7\nglobal b -3\nfunction main\nreturn\nend\nfunction helper\nreturn\nend\n");
    ASSERT_TRUE(loadLevel(assemble(".base functions=2 globals=2\nextern ext1\nglobal c 11\n"
                                   "function main\nreturn\nend\nfunction level\nreturn\nend\n")));
    EXPECT_TRUE(Script::isLevelLoaded());
    EXPECT_EQ(Script::getCommonGlobalIndex(), 2);
    EXPECT_EQ(Script::getGlobalCount(), 3);
    EXPECT_EQ(Script::getFunctionCount(), 4);
    // One external comes from each part.
    EXPECT_EQ(Script::getExternalCount(), 2);
    EXPECT_EQ(Script::getGlobal(0), 7);
    EXPECT_EQ(Script::getGlobal(1), -3);
    EXPECT_EQ(Script::getGlobal(2), 11);
    EXPECT_STREQ(Script::getFunctionName(3), "level");
    // The common part's "main" is found first.
    EXPECT_EQ(Script::findFunction("main"), 0);
    EXPECT_EQ(Script::findFunction("level"), 3);

    // Unloading releases the campaign part's names and code but keeps the globals.
    Script::setGlobal(2, 99);
    Script::unloadLevel();
    EXPECT_FALSE(Script::isLevelLoaded());
    EXPECT_EQ(Script::getFunctionCount(), 2);
    EXPECT_STREQ(Script::getFunctionName(3), "");
    // 99 differs from the 11 in the file, so this shows that the written value survived the
    // unloading, not the loaded one.
    EXPECT_EQ(Script::getGlobal(2), 99);
}

TEST_F(ScriptFiles, FunctionNameLengthIsTheLowByteOfItsWord)
{
    std::vector<uint8_t> bytes = assemble("function abc\nreturn\nend\n");
    // E = 0, G = 0, F = 1, then the name's length word at offset 6.
    ASSERT_EQ(bytes[6], 3);
    // Sets the high byte of the little-endian length word. Read whole, the word would be 0x5A03, a
    // length of 23043 that runs far past the end of the file.
    bytes[7] = 0x5A;
    ASSERT_TRUE(loadCommon(bytes));
    EXPECT_STREQ(Script::getFunctionName(0), "abc");
}

// With one function loaded, -1 and 1 are the nearest indices on either side of the only valid one.
// The answer is an empty string and not null, so callers can print or compare it directly.
TEST_F(ScriptFiles, FunctionNameOutsideTheLoadedFunctionsIsEmpty)
{
    loadSource("function f\nreturn\nend\n");
    EXPECT_STREQ(Script::getFunctionName(-1), "");
    EXPECT_STREQ(Script::getFunctionName(1), "");
    EXPECT_STREQ(Script::getFunctionName(0), "f");
}

TEST_F(ScriptFiles, CombinedCountsUpToOneBelowEachLimitLoadAndOneMoreIsFatal)
{
    // The common part holds 100 externals, 200 globals and 100 functions.
    loadSource(".nolimits\n" + names("extern", 100, "e") + names("global", 200, "g") + functions(100, "f"));
    const std::string base = ".base functions=100 globals=200 externals=100\n.nolimits\n";
    // The counts are the campaign part's own and come on top of the common part's. The first row
    // reaches 100 + 59 = 159 externals, 200 + 55 = 255 globals and 100 + 49 = 149 functions; each
    // later row takes one table a single entry further.
    struct Case {
        int externals, globals, functions;
        const char* message;   // null: loads
    } cases[] = {
        {59, 55, 49, nullptr},
        {60, 0, 0, "ERROR: number of external functions 160 exceeds the maximum!\n"},
        {0, 56, 0, "ERROR: number of global variables 256 exceeds the maximum!\n"},
        {0, 0, 50, "ERROR: number of script functions 150 exceeds the maximum!\n"},
    };
    for (const Case& c : cases) {
        // Packs the three counts into one number for the failure message: the first row reads
        // 49055059, the last 50000000.
        SCOPED_TRACE(c.externals + c.globals * 1000 + c.functions * 1000000);
        // The recording handler appends and returns, so old messages must go before the size can
        // be compared with 1 for this row alone.
        g_fatalMessages.clear();
        // The first row leaves a campaign part loaded. Without this, the later rows would not
        // start from the common part alone.
        Script::unloadLevel();
        const bool loaded = loadLevel(assemble(base + names("extern", c.externals, "x") + names("global", c.globals, "h") +
                                               functions(c.functions, "l")));
        if (!c.message) {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(g_fatalMessages.empty());
            EXPECT_EQ(Script::getFunctionCount(), 149);
            EXPECT_EQ(Script::getGlobalCount(), 255);
            EXPECT_EQ(Script::getExternalCount(), 159);
        } else {
            EXPECT_FALSE(loaded);
            ASSERT_EQ(g_fatalMessages.size(), 1u);
            EXPECT_EQ(g_fatalMessages[0], c.message);
            EXPECT_FALSE(Script::isLevelLoaded());
            // Only the common part's 100 functions are counted, so the refused part left none of
            // its own behind.
            EXPECT_EQ(Script::getFunctionCount(), 100);
        }
    }
}

// SetUp() installed the recording handler, which returns to the loader. Null puts the default
// back, which ends the process; EXPECT_DEATH runs the load in a child process, so the test program
// itself goes on.
TEST_F(ScriptFiles, FatalLimitStopsTheProgramByDefault)
{
    Script::setFatalHandler(nullptr);
    const std::vector<uint8_t> bytes = assemble(".nolimits\n" + functions(150, "f"));
    EXPECT_DEATH(loadCommon(bytes), "number of script functions 150 exceeds the maximum");
}

// Tries every shorter length of a campaign file, from 0 bytes to one less than the whole, so the
// end falls inside each count, name and code block in turn. The full file loads at the end, which
// shows that the cut alone caused the refusals.
TEST_F(ScriptFiles, ShortFileLeavesTheLoadedTablesAsTheyWere)
{
    loadSource("global a 5\nfunction keep\nreturn\nend\n");
    const std::vector<uint8_t> level = assemble(".base functions=1 globals=1\nglobal b 6\nfunction f\npush 1\ndrop\nreturn\nend\n");
    testing::internal::CaptureStdout();
    for (size_t cut = 0; cut < level.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(loadLevel(std::vector<uint8_t>(level.begin(), level.begin() + static_cast<long>(cut))));
        EXPECT_FALSE(Script::isLevelLoaded());
        EXPECT_EQ(Script::getFunctionCount(), 1);
        EXPECT_EQ(Script::getGlobal(0), 5);
    }
    // Ends the capture and drops the text. Only one capture of stdout can be active at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loadLevel(level));
}

TEST_F(ScriptFiles, GlobalsOutsideTheLoadedRangeAreReportedAndStayInsideTheTable)
{
    loadSource(globals(80));
    // Inside the 256-word table but beyond the loaded globals: reported, still carried out.
    testing::internal::CaptureStdout();
    Script::setGlobal(255, 42);
    EXPECT_EQ(Script::getGlobal(255), 42);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("Global index 255 out of bounds"), std::string::npos);
    // Outside the table: ignored, read as 0.
    testing::internal::CaptureStdout();
    Script::setGlobal(256, 1);
    Script::setGlobal(-1, 1);
    EXPECT_EQ(Script::getGlobal(256), 0);
    EXPECT_EQ(Script::getGlobal(-1), 0);
    // INT32_MIN has no positive counterpart, so a range check made on the absolute value would let
    // it through.
    EXPECT_EQ(Script::getGlobal(INT32_MIN), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(ScriptFiles, CampaignScriptsLoadFromTheirFilesAndSetTheProfileStat)
{
    setDataDigestTestEnabled(false);
    // The process id in the name keeps test programs running side by side out of each other's
    // folders.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("h42-script-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "res/system");
    const std::vector<uint8_t> level = assemble(".base functions=1 globals=80\nfunction corvale\nreturn\nend\n");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the script is loaded.
    std::ofstream(folder / "res/system/script.corvale_1", std::ios::binary)
        .write(reinterpret_cast<const char*>(level.data()), static_cast<std::streamsize>(level.size()));
    const auto previous = std::filesystem::current_path();
    // The loader finds "res/system" relative to the working directory, so the test has to move
    // there first.
    std::filesystem::current_path(folder);

    loadSource(globals(80) + "function main\nreturn\nend\n");
    Script::loadCampaignScript(2);
    EXPECT_TRUE(Script::isLevelLoaded());
    EXPECT_EQ(Script::findFunction("corvale"), 1);
    // A missing campaign file and a number outside 0..5 load nothing; the stat is set regardless.
    Script::loadCampaignScript(3);
    // The script of campaign 2 is gone as well: a failed load does not leave the earlier
    // campaign's part in place.
    EXPECT_FALSE(Script::isLevelLoaded());
    Script::loadCampaignScript(9);
    EXPECT_FALSE(Script::isLevelLoaded());
    ASSERT_EQ(services.profileStats.size(), 3u);
    EXPECT_EQ(services.profileStats[0], std::make_pair(0, 2));
    // The number is stored as given, even though 9 names no campaign.
    EXPECT_EQ(services.profileStats[2], std::make_pair(0, 9));

    // Go back before deleting, or the process would stand in a removed folder and relative paths
    // in later tests would fail.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// The values 10 to 13 fill positions 0 to 3. A fifth is refused without changing the count, and
// reading past the end answers -1.
TEST_F(ScriptFiles, ExtraEnemyListHoldsFour)
{
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Script::addExtraEnemy(10 + i));
    EXPECT_FALSE(Script::addExtraEnemy(99));
    EXPECT_EQ(Script::getExtraEnemyCount(), 4);
    EXPECT_EQ(Script::getExtraEnemy(3), 13);
    EXPECT_EQ(Script::getExtraEnemy(4), -1);
    Script::clearExtraEnemies();
    EXPECT_EQ(Script::getExtraEnemyCount(), 0);
}
