// The sample data's sheets against the windows that show them: a sheet's frame is drawn from the point
// its window gives (the middle of the window's lower edge) by the frame offset of the table, scaled by
// the window's "FontScale" (hero select scales the side portraits itself). The hero-select panels must
// keep their portraits off the panel's texts and draw the chosen hero over his neighbours; the battle
// intro's figures and portraits must stand centred in their windows and fill them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ArtConvert.h"

using namespace artconvert;

namespace {

struct Box {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

struct LayoutWindow {
    std::string type, name;
    Box box;
    float scale = 1.0f;
    size_t order = 0;
};

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The windows of a layout in file order (= draw order); every sample layout places its windows in
// absolute pixels of the 1920 x 1080 frame.
std::map<std::string, LayoutWindow> readLayout(const std::string& path)
{
    static const std::regex window(R"re(<Window Type="([^"]+)" Name="([^"]+)">\s*<Property Name="UnifiedAreaRect" Value="\{\{0,(-?\d+)\},\{0,(-?\d+)\},\{0,(-?\d+)\},\{0,(-?\d+)\}\}" />(\s*<Property Name="FontScale" Value="([0-9.]+)" />)?)re");
    const std::string text = readText(path);
    std::map<std::string, LayoutWindow> windows;
    size_t order = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), window), end; it != end; ++it) {
        const std::smatch& m = *it;
        LayoutWindow w;
        w.type = m[1];
        w.name = m[2];
        w.box = {std::stof(m[3]), std::stof(m[4]), std::stof(m[5]), std::stof(m[6])};
        if (m[8].matched) w.scale = std::stof(m[8]);
        w.order = order++;
        windows[w.name] = w;
    }
    EXPECT_FALSE(windows.empty()) << path;
    return windows;
}

const Sheet* sheetOf(const std::vector<Sheet>& sheets, const std::string& picture)
{
    for (const Sheet& s : sheets)
        if (s.picture == picture) return &s;
    return nullptr;
}

// Where a frame of the sheet lands in a window, at the given scale.
Box drawn(const Sheet& sheet, const Box& window, float scale)
{
    const float x = (window.left + window.right) / 2 + sheet.offsetX * scale;
    const float y = window.bottom + sheet.offsetY * scale;
    return {x, y, x + sheet.frameWidth * scale, y + sheet.frameHeight * scale};
}

class SampleArtWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<Entry> entries;
        std::string error;
        ASSERT_TRUE(parseTable(readText(std::string(TW_SOURCE_DIR) + "/tools/art_convert/art.map"), entries, &error)) << error;
        ASSERT_TRUE(collectSheets(entries, sheets, &error)) << error;
    }
    std::vector<Sheet> sheets;
};

} // namespace

TEST_F(SampleArtWindows, HeroSelectPortraitsKeepOffTheTextsAndTheChosenOneIsDrawnOverItsNeighbours)
{
    const Sheet* portraits = sheetOf(sheets, "res/sprites/heroselectmenu_portraits/sprite_portraits/sprite.dds");
    ASSERT_NE(portraits, nullptr);
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/heroselect/";
    for (const char* file : {"heroselectmenu_1vs1.layout", "heroselectmenu_1vs1_sd.layout", "heroselectmenu.layout", "heroselectmenu_sd.layout"}) {
        const auto windows = readLayout(folder + file);
        int panels = 0;
        for (const char* prefix : {"top_left", "bot_left", "top_right", "bot_right"}) {
            const std::string p = prefix;
            if (!windows.count(p + "_portrait")) continue;
            ++panels;
            const LayoutWindow& centre = windows.at(p + "_portrait");
            const Box chosen = drawn(*portraits, centre.box, 1.0f);
            std::vector<std::pair<std::string, Box>> pictures = {{p + "_portrait", chosen}};
            for (const char* side : {"_portrait_greyL", "_portrait_greyR"}) {
                const LayoutWindow& s = windows.at(p + side);
                EXPECT_LT(s.order, centre.order) << file << ": " << s.name << " is drawn over the chosen portrait";
                const Box box = drawn(*portraits, s.box, 0.75f);
                EXPECT_FALSE(box.left < chosen.left && box.right > chosen.right) << file << ": " << s.name;
                pictures.push_back({s.name, box});
            }
            if (windows.count(p + "_HeroSpell")) pictures.push_back({p + "_HeroSpell", windows.at(p + "_HeroSpell").box});
            for (const auto& [name, box] : pictures)
                for (const auto& [textName, text] : windows)
                    if (text.type == "taharezlook/StaticText" && text.name.find("waiting") == std::string::npos) {
                        EXPECT_FALSE(box.overlaps(text.box)) << file << ": " << name << " covers " << textName;
                    }
        }
        EXPECT_GE(panels, 2) << file;
    }
}

TEST_F(SampleArtWindows, BattleIntroFiguresAndPortraitsStandCentredAndFillTheirWindows)
{
    std::vector<const Sheet*> figures;
    for (const char* faction : {"thessil", "velg", "kazmir", "corvale", "orrath"}) {
        figures.push_back(sheetOf(sheets, std::string("res/sprites/adventure_") + faction + "/sprite_score_" + faction + "_units/sprite.dds"));
        ASSERT_NE(figures.back(), nullptr) << faction;
    }
    const Sheet* portraits = sheetOf(sheets, "res/sprites/heroselectmenu_portraits/sprite_portraits/sprite.dds");
    ASSERT_NE(portraits, nullptr);
    const std::regex figureWindow(R"(^[avc]_.*(Core[123]|SP[12])$)"), portraitWindow(R"(^[vc]_portraitP\d$)");
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    for (const char* file : {"battle_intro.layout", "battle_intro_SD.layout", "battle_intro_1vs1.layout", "battle_intro_1vs1_sd.layout",
                             "battle_intro_coop.layout", "battle_intro_coop_sd.layout"}) {
        int checked = 0;
        for (const auto& [name, w] : readLayout(folder + file)) {
            if (w.type != "taharezlook/Sprite") continue;
            std::vector<const Sheet*> shown;
            if (std::regex_match(name, figureWindow)) shown = figures;
            else if (std::regex_match(name, portraitWindow)) shown = {portraits};
            for (const Sheet* sheet : shown) {
                ++checked;
                const Box box = drawn(*sheet, w.box, w.scale);
                const float width = w.box.right - w.box.left, height = w.box.bottom - w.box.top;
                EXPECT_NEAR(box.left + box.right, w.box.left + w.box.right, 1.0f) << file << ": " << name << " not centred";
                EXPECT_NEAR(box.bottom, w.box.bottom, 1.0f) << file << ": " << name;
                EXPECT_LE(box.top, box.bottom);
                // Fills the window's width or its height, and stays inside it (a pixel of rounding aside).
                const float fill = std::max((box.right - box.left) / width, (box.bottom - box.top) / height);
                EXPECT_GT(fill, 0.97f) << file << ": " << name << " is small in its window";
                EXPECT_GE(box.left, w.box.left - 2) << file << ": " << name;
                EXPECT_GE(box.top, w.box.top - 2) << file << ": " << name;
            }
        }
        EXPECT_GE(checked, 10) << file;
    }
}

// Each campaign's dwelling shows the unit on sale: its binding file puts its own people's figure sheet
// on the picture box (the screen then plays the unit type's animation, types 3 to 8), and the figure
// stands centred on the box's lower edge and fills it.
TEST_F(SampleArtWindows, DwellingShowsItsPeoplesFigureOfEveryUnitOnSale)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const std::regex binding(R"re(<widget name="dwelling_UnitSpriteBox" data="Sprite::([a-z_]+)\+([a-z_]+)"/>)re");
    for (const char* faction : {"thessil", "velg", "kazmir", "corvale", "orrath"}) {
        const std::string file = std::string("dwelling_") + faction + ".xml";
        const std::string text = readText(data + "menudata/" + file);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, binding)) << file << " shows no unit picture";
        const std::string picture = "res/sprites/" + m[1].str() + "/sprite_" + m[2].str() + "/sprite.dds";
        EXPECT_EQ(picture, std::string("res/sprites/adventure_") + faction + "/sprite_score_" + faction + "_units/sprite.dds") << file;
        const Sheet* sheet = sheetOf(sheets, picture);
        ASSERT_NE(sheet, nullptr) << file << ": " << picture << " is no sheet";
        for (int32_t type = 3; type <= 8; ++type) {
            ASSERT_LT(static_cast<size_t>(type), sheet->anims.size()) << file;
            EXPECT_NE(sheet->anims[type], -1) << file << ": unit type " << type << " shows nothing";
        }
        for (const char* layout : {"dwelling.layout", "dwelling_SD.layout"}) {
            const auto windows = readLayout(data + "layouts/" + layout);
            ASSERT_TRUE(windows.count("dwelling_UnitSpriteBox")) << layout;
            const LayoutWindow& w = windows.at("dwelling_UnitSpriteBox");
            const Box box = drawn(*sheet, w.box, w.scale);
            EXPECT_NEAR(box.left + box.right, w.box.left + w.box.right, 1.0f) << layout;
            EXPECT_NEAR(box.bottom, w.box.bottom, 1.0f) << layout;
            const float fill = std::max((box.right - box.left) / (w.box.right - w.box.left),
                                        (box.bottom - box.top) / (w.box.bottom - w.box.top));
            EXPECT_GT(fill, 0.97f) << layout << ": the figure is small in its box";
            EXPECT_GE(box.top, w.box.top - 2) << layout;
        }
    }
}

// The players' ready icons show the faction and its state (animation faction + 5 x state: choosing,
// locked in, hero taken), each its own picture, standing centred on the lower edge of every ready-icon
// window of the menus and inside it.
TEST_F(SampleArtWindows, ReadyIconsShowEachFactionInEachStateInsideTheirWindows)
{
    const Sheet* icons = sheetOf(sheets, "res/sprites/menu_common/sprite_menus_factionlogos/sprite.dds");
    ASSERT_NE(icons, nullptr);
    ASSERT_GE(icons->anims.size(), 15u);
    std::vector<int32_t> shown;
    for (int32_t a = 0; a < 15; ++a) {
        EXPECT_NE(icons->anims[a], -1) << "animation " << a;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), icons->anims[a]), 0) << "animation " << a << " repeats a picture";
        shown.push_back(icons->anims[a]);
    }
    const std::string source = TW_SOURCE_DIR;
    int checked = 0;
    for (const std::string folder : {source + "/src/Game/MenuState/data/heroselect/", source + "/src/Game/MenuState/data/menus/layouts/"}) {
        for (const char* file : {"heroselectmenu.layout", "heroselectmenu_sd.layout", "heroselectmenu_1vs1.layout", "heroselectmenu_1vs1_sd.layout",
                                 "battle_intro_1vs1.layout", "battle_intro_1vs1_sd.layout", "battle_intro_coop.layout", "battle_intro_coop_sd.layout",
                                 "unitselection_menu_1vs1.layout", "artifacts_select_menu_1vs1.layout"}) {
            if (!std::ifstream(folder + file)) continue;
            for (const auto& [name, w] : readLayout(folder + file)) {
                static const std::regex readyIcon(R"(.*(readyicon|_ready)$)", std::regex::icase);
                if (!std::regex_match(name, readyIcon)) continue;
                ++checked;
                const Box box = drawn(*icons, w.box, w.scale);
                EXPECT_NEAR(box.left + box.right, w.box.left + w.box.right, 1.0f) << file << ": " << name;
                EXPECT_NEAR(box.bottom, w.box.bottom, 1.0f) << file << ": " << name;
                EXPECT_GE(box.left, w.box.left - 2) << file << ": " << name << " spills out of its window";
                EXPECT_GE(box.top, w.box.top - 2) << file << ": " << name << " spills out of its window";
            }
        }
    }
    EXPECT_GE(checked, 12);
}

// The board cells' ground lies under the unit in the cell: the board places a cell's picture at the
// middle of its column, half a row (36) above the feet of a unit standing in it (a unit's picture
// stands on its point), and a two-against-two battle shows the colour frame (0 to 3) of the player
// who sends the unit, else the grid frame (12, or 13 on a narrow display).
TEST_F(SampleArtWindows, BoardCellGroundLiesUnderTheUnitInTheCell)
{
    const Sheet* cells = sheetOf(sheets, "res/sprites/battle_common/sprite_cheatsheet_grid/sprite.dds");
    ASSERT_NE(cells, nullptr);
    ASSERT_GE(cells->anims.size(), 14u);
    for (int32_t a : {0, 1, 2, 3, 12, 13}) EXPECT_NE(cells->anims[a], -1) << "frame " << a;
    for (int32_t a = 0; a < 4; ++a)
        for (int32_t b = a + 1; b < 4; ++b) EXPECT_NE(cells->anims[a], cells->anims[b]) << "players " << a << " and " << b << " look alike";
    const float cellWidth = 95, cellHeight = 72, x = 500, y = 300;
    const Box cell{x - cellWidth / 2, y - cellHeight / 2, x + cellWidth / 2, y + cellHeight / 2};
    const Box ground = drawn(*cells, Box{x, y, x, y}, 1.0f);
    EXPECT_NEAR(ground.left, cell.left, 1.0f);
    EXPECT_NEAR(ground.right, cell.right, 1.0f);
    EXPECT_NEAR(ground.top, cell.top, 1.0f);
    EXPECT_NEAR(ground.bottom, cell.bottom, 1.0f);
    // A 64 x 64 unit standing on (x, y + 36).
    const Box unit{x - 32, y + 36 - 64, x + 32, y + 36};
    EXPECT_TRUE(unit.left >= ground.left && unit.right <= ground.right && unit.top >= ground.top && unit.bottom <= ground.bottom);
}
