/*
 * Checks how board layouts are compiled from text, read from res/system/board.dat, decoded and
 * applied to a battle. The fixture makes a temporary data folder the working directory; a test
 * writes a board file there, calls Layout::load() for a side and a layout number, and reads the
 * cached record and header values. The cache outlives a single test, so it is reset before and
 * after each one. The last test follows the path to its end, from the loaded record to the pieces
 * and effects on rightBoard.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BattleFixture.h"
#include "BoardData.h"
#include "foundation/DataDigest.h"

namespace {
namespace fs = std::filesystem;

// The fixture's tests call this after the working directory has changed, so the source folder has
// to be an absolute path.
std::string sourceFile(const std::string& name) { return std::string(TW_BOARD_DATA_SOURCES) + "/" + name; }

// A board.dat compiled from a layout source into a temporary data folder; the loader reads it
// through the working directory as the game does with no archive mounted.
class LayoutFile : public BattleBoardTest {
protected:
    void SetUp() override {
        BattleBoardTest::SetUp();
        setDataDigestTestEnabled(false);
        root = fs::temp_directory_path() / ("tw_layouts_" + std::to_string(::getpid()));
        fs::create_directories(root / "res" / "system");
        previous = fs::current_path();
        fs::current_path(root);
        // Loading a layout that is already cached reads nothing, so a record left by an earlier
        // test would hide the file written by this one.
        Layout::reset();
    }
    void TearDown() override {
        Layout::reset();
        // The old working directory comes back first, so that the folder being deleted is no
        // longer in use.
        fs::current_path(previous);
        fs::remove_all(root);
        BattleBoardTest::TearDown();
    }
    // A failed ASSERT leaves only this helper and not the test that called it, so the test goes on
    // and fails at its own checks.
    void writeBoard(const std::string& source) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(BoardData::compileLayouts(source, bytes, error)) << error;
        ASSERT_TRUE(BoardData::writeBinary("res/system/board.dat", bytes));
    }
    void writeShippedBoard() {
        std::string text;
        ASSERT_TRUE(BoardData::readText(sourceFile("board.txt"), text));
        writeBoard(text);
    }
    fs::path root, previous;
};

TEST_F(LayoutFile, ShippedLayoutReadsItsHeaderAndCells) {
    writeShippedBoard();
    // True means that a record was read. Asking for the same layout again below gives false, which
    // is therefore not by itself a sign of an error.
    ASSERT_TRUE(Layout::load(0, 34));
    const Layout::Record& r = Layout::getRecord(0);
    EXPECT_EQ(Layout::getCachedLayout(0), 34);
    EXPECT_EQ(Layout::getLayoutFlags(0), 0x80u);
    EXPECT_EQ(Layout::getGoalTextId(), 302);
    EXPECT_FALSE(Layout::hasNoScriptValues());
    EXPECT_EQ(Layout::getScriptValueA(), 120);
    EXPECT_EQ(Layout::getScriptValueB(), 1);
    EXPECT_EQ(Layout::getScriptValueC(), 0);
    EXPECT_FALSE(Layout::hasNoScriptValueD());
    EXPECT_EQ(Layout::getScriptValueD(), 7);
    EXPECT_EQ(r.cell(6, 0), 18) << "power unit at its origin";
    EXPECT_EQ(r.cell(7, 0), 255);
    EXPECT_EQ(r.cell(6, 1), 255);
    EXPECT_EQ(r.cell(5, 1), 255) << "medium unit's second cell";
    EXPECT_EQ(r.cell(1, 2), 28);
    EXPECT_EQ(Layout::getMoveCode(0, 0), 255);
    // Loading again costs nothing and keeps the record.
    EXPECT_FALSE(Layout::load(0, 34));
    EXPECT_EQ(Layout::getCachedLayout(0), 34);
}

TEST_F(LayoutFile, DefaultRecordsAndClearedLayoutsHaveNoValues) {
    writeShippedBoard();
    ASSERT_TRUE(Layout::load(0, 2));
    EXPECT_TRUE(Layout::hasNoScriptValues());
    EXPECT_TRUE(Layout::hasNoScriptValueD());
    EXPECT_EQ(Layout::getGoalTextId(), -1);
    ASSERT_TRUE(Layout::load(0, 34));
    // With -1 no layout is named. The goal text and the script values then read as absent, while
    // the cells keep what layout 34 put there.
    Layout::load(0, -1);
    EXPECT_EQ(Layout::getLayoutFlags(0), 0u) << "only the property bits are cleared";
    EXPECT_EQ(Layout::getRecord(0).cell(6, 0), 18);
    EXPECT_EQ(Layout::getGoalTextId(), -1);
    EXPECT_TRUE(Layout::hasNoScriptValues());
}

TEST_F(LayoutFile, PowerUnitBlanksTheCellsItCovers) {
    // The record is written by hand so that the covered cells hold codes of their own.
    std::vector<uint8_t> bytes(Layout::NUM_TYPES * Layout::RECORD_SIZE, 255);
    uint8_t* r = &bytes[3 * Layout::RECORD_SIZE];
    // Cells start at byte 212 and run column by column with six rows each, so column 2, row 1 is
    // at 212 + 2 x 6 + 1 = 225. The power unit there also covers row 2 and column 3.
    r[212 + 2 * 6 + 1] = 18;
    r[212 + 3 * 6 + 1] = 4;
    r[212 + 2 * 6 + 2] = 4;
    r[212 + 3 * 6 + 2] = 4;
    r[212 + 4 * 6 + 1] = 4;
    ASSERT_TRUE(BoardData::writeBinary("res/system/board.dat", bytes));
    ASSERT_TRUE(Layout::load(1, 3));
    const Layout::Record& rec = Layout::getRecord(1);
    EXPECT_EQ(rec.cell(2, 1), 18);
    EXPECT_EQ(rec.cell(3, 1), 255);
    EXPECT_EQ(rec.cell(2, 2), 255);
    EXPECT_EQ(rec.cell(3, 2), 255);
    EXPECT_EQ(rec.cell(4, 1), 4) << "a neighbour outside the footprint stays";
}

TEST_F(LayoutFile, BadSidesLayoutsAndShortFilesLeaveTheCacheAlone) {
    writeShippedBoard();
    ASSERT_TRUE(Layout::load(0, 34));
    EXPECT_FALSE(Layout::load(2, 5));
    EXPECT_FALSE(Layout::load(-1, 5));
    EXPECT_FALSE(Layout::load(0, 130));
    EXPECT_EQ(Layout::getRecord(0).cell(6, 0), 18) << "an invalid layout reads nothing";
    // A file that ends inside the record keeps the old record.
    uint32_t before = Layout::getLayoutFlags(1);
    // Records 0 to 34 are complete and record 35 breaks off after 10 bytes. The filler would show
    // up in the flags of side 1 if a part of the record were copied.
    std::vector<uint8_t> shortFile(35 * Layout::RECORD_SIZE + 10, 0x5A);
    ASSERT_TRUE(BoardData::writeBinary("res/system/board.dat", shortFile));
    EXPECT_FALSE(Layout::load(1, 35));
    fs::remove("res/system/board.dat");
    EXPECT_FALSE(Layout::load(1, 8));
    EXPECT_EQ(Layout::getLayoutFlags(1), before) << "a missing or short file keeps the old record";
}

struct CodeCase {
    int32_t code, kind, type, colour;
    bool placeable;
};

// Unit codes 0 to 26 come in blocks of nine, with three types for each of three colours. Code 13
// is in block 1, so its type is 1 x 3 + 13 % 3 = 4 and its colour (13 % 9) / 3 = 1. Later ranges
// have no colour, and their type is the code less a fixed start, as in 45 - 30 = 15. From 107 on a
// code may still decode but cannot be placed, and from 116 on it gives 255.
TEST(LayoutCodes, DecodeEveryRange) {
    const CodeCase cases[] = {
        {0, 0, 0, 0, true},      {5, 0, 2, 1, true},     {8, 0, 2, 2, true},    {13, 0, 4, 1, true},
        {18, 0, 6, 0, true},     {26, 0, 8, 2, true},    {27, 1, 0, -1, true},  {28, 1, 1, -1, true},
        {45, 4, 15, -1, true},   {99, 4, 69, -1, true},  {100, 5, 0, -1, true}, {103, 5, 3, -1, true},
        {106, 5, 6, -1, true},   {107, 5, 7, -1, false}, {115, 5, 15, -1, false},
        {116, 255, 255, -1, false}, {255, 255, 255, -1, false},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Layout::entityKindOfCode(c.code), c.kind);
        EXPECT_EQ(Layout::entityTypeOfCode(c.code), c.type);
        EXPECT_EQ(Layout::colourOfCode(c.code), c.colour);
        EXPECT_EQ(Layout::isPlaceableCode(c.code), c.placeable);
    }
}

TEST(BoardDataTool, RefusesCodesAndFootprintsOutsideTheGrid) {
    std::vector<uint8_t> bytes;
    std::string error;
    // Code 18 is 2 wide and would reach past column 7. In the next line code 9 is 2 high and would
    // reach past row 5.
    EXPECT_FALSE(BoardData::compileLayouts("layout 1\nrow 0 . . . . . . . 18\n", bytes, error));
    EXPECT_FALSE(BoardData::compileLayouts("layout 1\nrow 5 . 9 . . . . . .\n", bytes, error));
    // Refused for other reasons: 120 lies above the last code that decodes, 130 is not a layout
    // number, and a goal line needs a layout line before it.
    EXPECT_FALSE(BoardData::compileLayouts("layout 1\nrow 0 120 . . . . . . .\n", bytes, error));
    EXPECT_FALSE(BoardData::compileLayouts("layout 130\n", bytes, error));
    EXPECT_FALSE(BoardData::compileLayouts("goal 3\n", bytes, error));
    // The same two codes are accepted once their footprints fit. The result has the size of the
    // full table, although the source names a single layout.
    ASSERT_TRUE(BoardData::compileLayouts("layout 1\nrow 4 . 9 . . . . 18 .\n", bytes, error)) << error;
    EXPECT_EQ(bytes.size(), (size_t)(Layout::NUM_TYPES * Layout::RECORD_SIZE));
    std::string text;
    for (const char* f : {"corvale", "kazmir", "thessil", "velg", "orrath"}) {
        ASSERT_TRUE(BoardData::readText(sourceFile(std::string("level.") + f + ".txt"), text));
        ASSERT_TRUE(BoardData::compileLevels(text, bytes, error)) << f << ": " << error;
        EXPECT_EQ(bytes.size(), 225u);
    }
    EXPECT_FALSE(BoardData::compileLevels("type 0: 1 2 3\n", bytes, error));
}

}  // namespace

namespace {
TEST_F(LayoutFile, ShippedPuzzleLayoutSetsUpTheBoard) {
    writeShippedBoard();
    // The setup below draws on the cached record, so the layout has to be loaded for side 1 first.
    ASSERT_TRUE(Layout::load(1, 34));
    rightBoard.applySpecialBattleSetup(34, 0);
    StatusEffect* poison = StatusEffects::find(&right, 7, false);
    ASSERT_NE(poison, nullptr);
    EXPECT_EQ(poison->value, 10);
    EXPECT_EQ(poison->turns, 255);
    EXPECT_EQ(poison->trigger, 2);
    EXPECT_TRUE(rightBoard.hasProperty(0x80, 0));
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_UNIT, -1), 8);
    EXPECT_EQ(rightBoard.countEntitiesOfKind(KIND_WALL, -1), 3);
    // The layout names the power unit at column 6, row 0 and leaves its other cells empty. Finding
    // it at the opposite corner shows that the whole 2 x 2 footprint was entered in the grid.
    Entity* power = rightBoard.getCell(7, 1);
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->kind, KIND_UNIT);
    EXPECT_EQ(power->type, 6);
    EXPECT_TRUE(power->hasFlags(EF_DISCARDED));
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 0);
    // The board itself has not changed; raising the turn count to 2 is enough to turn the outcome
    // from 0 into 4.
    right.turnCount = 2;
    EXPECT_EQ(rightBoard.checkSpecialOutcome(0), 4);
}
}  // namespace
