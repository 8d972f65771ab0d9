// The sample data's sheets against the windows that show them: a sheet's frame is drawn from the point
// its window gives (the middle of the window's lower edge) by the frame offset of the table, scaled by
// the window's "FontScale" (hero select scales the side portraits itself). The hero-select panels must
// keep their portraits off the panel's texts and draw the chosen hero over his neighbours; the battle
// intro's figures and portraits must stand centred in their windows and fill them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <set>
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
    std::string type, name, parent;
    Box box;
    std::map<std::string, std::string> properties;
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

// The windows of a layout in file order (= draw order), each with its place in pixels of the
// 1920 x 1080 frame: a child's area counts from its parent's.
std::map<std::string, LayoutWindow> readLayout(const std::string& path)
{
    static const std::regex token(R"re(<Window Type="([^"]+)" Name="([^"]+)">|</Window>|<Property Name="([^"]+)" Value="([^"]*)" />)re");
    static const std::regex area(R"re(\{\{(-?[\d.]+),(-?[\d.]+)\},\{(-?[\d.]+),(-?[\d.]+)\},\{(-?[\d.]+),(-?[\d.]+)\},\{(-?[\d.]+),(-?[\d.]+)\}\})re");
    const std::string text = readText(path);
    std::map<std::string, LayoutWindow> windows;
    std::vector<std::string> open;
    size_t order = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), token), end; it != end; ++it) {
        const std::smatch& m = *it;
        if (m[1].matched) {
            LayoutWindow w;
            w.type = m[1];
            w.name = m[2];
            w.parent = open.empty() ? std::string() : open.back();
            w.order = order++;
            windows[w.name] = w;
            open.push_back(w.name);
        } else if (m[3].matched) {
            if (open.empty()) continue;
            LayoutWindow& w = windows[open.back()];
            std::smatch a;
            const std::string value = m[4];
            if (m[3] == "UnifiedAreaRect" && std::regex_match(value, a, area)) {
                const Box outer = w.parent.empty() ? Box{0, 0, 1920, 1080} : windows[w.parent].box;
                const float width = outer.right - outer.left, height = outer.bottom - outer.top;
                auto at = [&](int i) { return std::stof(a[i]); };
                w.box = {outer.left + at(1) * width + at(2), outer.top + at(3) * height + at(4),
                         outer.left + at(5) * width + at(6), outer.top + at(7) * height + at(8)};
            } else if (m[3] == "FontScale") {
                w.scale = std::stof(value);
            } else {
                w.properties[m[3]] = value;
            }
        } else if (!open.empty()) {
            open.pop_back();
        }
    }
    EXPECT_FALSE(windows.empty()) << path;
    return windows;
}

// A binding file's windows and what each shows, from its sections in order.
std::map<std::string, std::string> readBindings(const std::string& path)
{
    static const std::regex widget(R"re(<widget name="([^"]+)" data="([^"]*)"/>)re");
    const std::string text = readText(path);
    std::map<std::string, std::string> bound;
    for (std::sregex_iterator it(text.begin(), text.end(), widget), end; it != end; ++it) bound[(*it)[1]] = (*it)[2];
    EXPECT_FALSE(bound.empty()) << path;
    return bound;
}

// The picture of a binding's "Sprite::<group>+<name>".
std::string boundPicture(const std::string& data)
{
    static const std::regex sprite(R"re(Sprite::([a-z0-9_]+)\+([a-z0-9_]+))re");
    std::smatch m;
    return std::regex_search(data, m, sprite) ? "res/sprites/" + m[1].str() + "/sprite_" + m[2].str() + "/sprite.dds" : std::string();
}

// The smallest box around a picture's visible texels (alpha above a quarter), in texels.
Box visibleBounds(const Picture& p)
{
    Box b{float(p.width), float(p.height), 0, 0};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (p.rgba[(size_t(y) * p.width + x) * 4 + 3] > 64) {
                b.left = std::min(b.left, float(x));
                b.top = std::min(b.top, float(y));
                b.right = std::max(b.right, float(x + 1));
                b.bottom = std::max(b.bottom, float(y + 1));
            }
    return b;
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
        std::string error;
        ASSERT_TRUE(parseTable(readText(std::string(TW_SOURCE_DIR) + "/tools/art_convert/art.map"), entries, &error)) << error;
        ASSERT_TRUE(collectSheets(entries, sheets, &error)) << error;
    }
    // The table's line of a picture of its own, or nullptr.
    const Entry* pictureEntry(const std::string& picture) const
    {
        for (const Entry& e : entries)
            if (e.frame < 0 && e.picture == picture) return &e;
        return nullptr;
    }
    Picture rendered(const Entry& entry) const
    {
        Picture out;
        std::string error;
        EXPECT_TRUE(render(entry, TW_ART_ROOT, out, &error)) << error;
        return out;
    }
    // The summaries' arrow sheet, after checking that each of the animations first..last shows a
    // picture of its own that fills most of its frame; nullptr when it is no sheet.
    const Sheet* arrowSheet(int32_t first, int32_t last) const
    {
        const Sheet* sheet = sheetOf(sheets, "res/sprites/menu_common/sprite_arrows_summary/sprite.dds");
        if (!sheet || sheet->anims.size() <= size_t(last)) {
            ADD_FAILURE() << "the arrows are no sheet of animations up to " << last;
            return nullptr;
        }
        std::set<int32_t> frames;
        for (int32_t animation = first; animation <= last; ++animation) {
            const int32_t frame = sheet->anims[size_t(animation)];
            if (frame < 0) {
                ADD_FAILURE() << "animation " << animation << " shows nothing";
                continue;
            }
            frames.insert(frame);
            const Picture p = rendered(*sheet->frames[size_t(frame)]);
            const Box visible = visibleBounds(p);
            EXPECT_GT(visible.bottom - visible.top, 0.75f * float(p.height)) << "animation " << animation << " is a speck in its frame";
        }
        EXPECT_EQ(frames.size(), size_t(last - first + 1)) << "two animations show the same arrow";
        return sheet;
    }
    std::vector<Entry> entries;   // the sheets point into it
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

// The popup of a company the campaign gives or sells shows the company's figure (the screen plays
// the unit type's animation: types 3, 4, 5 and 7 in the wood elves' campaign, the only one that
// gives companies), standing centred on the picture box's lower edge and filling it.
TEST_F(SampleArtWindows, UnitPopupShowsTheGivenCompanysFigure)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const auto bound = readBindings(data + "menudata/popup_unit_receive.xml");
    ASSERT_TRUE(bound.count("unitpopup_item")) << "the popup shows no unit picture";
    const std::string picture = boundPicture(bound.at("unitpopup_item"));
    const Sheet* sheet = sheetOf(sheets, picture);
    ASSERT_NE(sheet, nullptr) << picture << " is no sheet";
    for (int32_t type : {3, 4, 5, 7}) {
        ASSERT_LT(static_cast<size_t>(type), sheet->anims.size());
        EXPECT_NE(sheet->anims[type], -1) << "unit type " << type << " shows nothing";
    }
    const auto windows = readLayout(data + "layouts/popup_unit_receive.layout");
    ASSERT_TRUE(windows.count("unitpopup_item"));
    const LayoutWindow& w = windows.at("unitpopup_item");
    const Box box = drawn(*sheet, w.box, w.scale);
    EXPECT_NEAR(box.left + box.right, w.box.left + w.box.right, 1.0f);
    EXPECT_NEAR(box.bottom, w.box.bottom, 1.0f);
    const float fill = std::max((box.right - box.left) / (w.box.right - w.box.left),
                                (box.bottom - box.top) / (w.box.bottom - w.box.top));
    EXPECT_GT(fill, 0.97f) << "the figure is small in its box";
    EXPECT_GE(box.top, w.box.top - 2);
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
    for (const std::string& folder : {source + "/src/Game/MenuState/data/heroselect/", source + "/src/Game/MenuState/data/menus/layouts/"}) {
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

// The unit screen marks the cell and the army slot a player's cursor is on: every cursor animation the
// screen plays (6 to 17: each player's and the shared one, choosing, placing, chosen) shows a box, the
// two players' boxes differ, and the box stands inside every highlight window of the unit screens
// round the figure standing at the window's foot.
TEST_F(SampleArtWindows, UnitScreenCursorsMarkTheFocusedCellAndSlotInsideTheirWindows)
{
    const Sheet* cursors = sheetOf(sheets, "res/sprites/menu_mp_unitselect/sprite_highlights/sprite.dds");
    ASSERT_NE(cursors, nullptr) << "the unit screen's cursor is no sheet of animations";
    ASSERT_GE(cursors->anims.size(), 18u);
    for (int32_t a = 6; a < 18; ++a) {
        ASSERT_GE(cursors->anims[size_t(a)], 0) << "animation " << a << " shows nothing";
        const Picture p = rendered(*cursors->frames[size_t(cursors->anims[size_t(a)])]);
        const Box visible = visibleBounds(p);
        EXPECT_GT(visible.right - visible.left, 0.9f * float(p.width)) << "animation " << a;
        EXPECT_GT(visible.bottom - visible.top, 0.9f * float(p.height)) << "animation " << a;
    }
    for (int32_t a = 6; a < 10; ++a)
        EXPECT_NE(cursors->anims[size_t(a)], cursors->anims[size_t(a + 4)]) << "the players' cursors look alike, animation " << a;
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    int checked = 0;
    for (const char* file : {"unitselection_menu.layout", "unitselection_menu_SD.layout", "unitselection_menu_1vs1.layout",
                             "unitselection_menu_1vs1_sd.layout", "unitsmenuadventure.layout", "unitsmenuadventure_SD.layout"}) {
        for (const auto& [name, w] : readLayout(folder + file)) {
            if (name.size() < 9 || name.compare(name.size() - 9, 9, "Highlight") != 0) continue;
            ++checked;
            const Box box = drawn(*cursors, w.box, w.scale);
            EXPECT_GE(box.left, w.box.left - 1) << file << ": " << name;
            EXPECT_LE(box.right, w.box.right + 1) << file << ": " << name;
            EXPECT_GE(box.top, w.box.top - 1) << file << ": " << name;
            EXPECT_LE(box.bottom, w.box.bottom + 1) << file << ": " << name;
            EXPECT_GT(box.bottom - box.top, 0.55f * (w.box.bottom - w.box.top)) << file << ": " << name << " is marked by a speck";
        }
    }
    EXPECT_GE(checked, 40);
}

// The hero-select panels turn through the heroes by one arrow picture (the set's arrow pointing
// right) on both sides: the left arrow's window mirrors it so that it points left.
TEST_F(SampleArtWindows, HeroSelectLeftArrowsPointLeft)
{
    const Entry* arrow = pictureEntry("res/sprites/heroselectmenu_arrow/sprite_heroselectmenu_arrow/sprite.dds");
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(arrow->sources.front().path.find("right"), std::string::npos) << "the arrow picture no longer points right";
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/heroselect/";
    int checked = 0;
    for (const char* file : {"heroselectmenu.layout", "heroselectmenu_sd.layout", "heroselectmenu_1vs1.layout", "heroselectmenu_1vs1_sd.layout"}) {
        for (const auto& [name, w] : readLayout(folder + file)) {
            const bool left = name.size() > 10 && name.compare(name.size() - 10, 10, "_arrowleft") == 0;
            const bool right = name.size() > 11 && name.compare(name.size() - 11, 11, "_arrowright") == 0;
            if (!left && !right) continue;
            ++checked;
            const auto flip = w.properties.find("HorzFlip");
            EXPECT_EQ(flip != w.properties.end() && flip->second == "True", left) << file << ": " << name;
        }
    }
    EXPECT_EQ(checked, 24);
}

// A picture of its own (no sheet) is anchored on its window by the window's formatting: a sprite
// window that names none reads the GUI's defaults, left and centred, so that the picture hangs from
// the window's bottom middle to the right. The faction strip under each hero-select panel must lie
// within its panel whichever faction shows, not across the panel's frame.
TEST_F(SampleArtWindows, HeroSelectFactionStripsLieWithinTheirPanels)
{
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/heroselect/";
    int checked = 0;
    for (const char* file : {"heroselectmenu.layout", "heroselectmenu_sd.layout", "heroselectmenu_1vs1.layout", "heroselectmenu_1vs1_sd.layout"}) {
        const auto windows = readLayout(folder + file);
        for (const auto& [name, w] : windows) {
            static const std::regex strip(R"((top|bot)_strip_([a-z]+))");
            std::smatch m;
            if (!std::regex_match(name, m, strip)) continue;
            const std::string picture = "res/sprites/heroselectmenu_strip_" + m[2].str() + "/sprite_heroselectmenu_strip_" + m[2].str() + "/sprite.dds";
            const Entry* art = pictureEntry(picture);
            ASSERT_NE(art, nullptr) << picture;
            ++checked;
            auto property = [&](const char* key) {
                const auto it = w.properties.find(key);
                return it == w.properties.end() ? std::string() : it->second;
            };
            const std::string horizontal = property("HorzFormatting"), vertical = property("VertFormatting");
            const float width = float(art->width), height = float(art->height);
            const float x = (w.box.left + w.box.right) / 2, y = w.box.bottom;
            const float left = horizontal == "RightAligned" ? x - width : horizontal == "HorzCentred" ? x - width / 2 : x;
            const float top = vertical == "TopAligned" ? y : vertical == "BottomAligned" ? y - height : y - height / 2;
            const Box drawnBox{left, top, left + width, top + height};
            for (const auto& [panelName, panel] : windows) {
                if (panel.type != "taharezlook/Panel" || !panel.box.overlaps(drawnBox)) continue;
                EXPECT_TRUE(drawnBox.left >= panel.box.left && drawnBox.right <= panel.box.right &&
                            drawnBox.top >= panel.box.top && drawnBox.bottom <= panel.box.bottom)
                    << file << ": " << name << " at (" << drawnBox.left << ", " << drawnBox.top << ")-(" << drawnBox.right << ", "
                    << drawnBox.bottom << ") crosses the edge of " << panelName;
            }
        }
    }
    EXPECT_EQ(checked, 40);
}

// The loading screen draws its background at the picture's own size in a frame 1920 units wide and
// 1080 high: each background (the default one and every faction's) fills that frame.
TEST_F(SampleArtWindows, LoadingBackgroundsFillTheScreen)
{
    int checked = 0;
    for (const Entry& e : entries) {
        if (e.picture.rfind("res/loading_screens/background_loading", 0) != 0) continue;
        ++checked;
        EXPECT_EQ(e.width, 1920u) << e.picture;
        EXPECT_EQ(e.height, 1080u) << e.picture;
    }
    EXPECT_EQ(checked, 6);
}

// A message box's one answer (its hint line turned into a button) stands centred under the text.
TEST_F(SampleArtWindows, MessageBoxAnswerStandsCentred)
{
    const auto popup = readLayout(std::string(TW_SOURCE_DIR) + "/tools/gui_data/src/layouts/messages_popup.layout");
    const LayoutWindow& frame = popup.at("messagepopup_frame");
    const LayoutWindow& hint = popup.at("messagepopup_infos_ok");
    EXPECT_NEAR(hint.box.left + hint.box.right, frame.box.left + frame.box.right, 1.0f);
    const auto formatting = hint.properties.find("HorzFormatting");
    ASSERT_NE(formatting, hint.properties.end());
    EXPECT_EQ(formatting->second, "HorzCentred");
}

// The leaderboard's list arrows point along the list: the up arrow is the down arrow upside down.
// The tab arrows beside its heading point away from it: the left ones (animations 2 and 3) are the
// right ones (0 and 1) turned round, and each look is a picture of its own.
TEST_F(SampleArtWindows, ListArrowsPointUpAndDownAndTabArrowsLeftAndRight)
{
    const Entry* up = pictureEntry("res/sprites/menu_common/sprite_artifactmenu_arrow_up/sprite.dds");
    const Entry* down = pictureEntry("res/sprites/menu_common/sprite_artifactmenu_arrow_down/sprite.dds");
    ASSERT_TRUE(up && down);
    const Picture upPicture = rendered(*up), downPicture = rendered(*down);
    ASSERT_EQ(upPicture.width, downPicture.width);
    ASSERT_EQ(upPicture.height, downPicture.height);
    EXPECT_NE(upPicture.rgba, downPicture.rgba);
    // Both stand on their picture's floor: the arrow's own rows, top to bottom, are the other's bottom
    // to top.
    const size_t row = size_t(upPicture.width) * 4;
    auto opaque = [&](const Picture& p, uint32_t y) {
        int count = 0;
        for (uint32_t x = 0; x < p.width; ++x) count += p.rgba[y * row + x * 4 + 3] > 128;
        return count;
    };
    auto rowsOf = [&](const Picture& p) {
        uint32_t first = 0, last = p.height - 1;
        while (first < last && opaque(p, first) == 0) ++first;
        while (last > first && opaque(p, last) == 0) --last;
        return std::pair{first, last};
    };
    const auto [upFirst, upLast] = rowsOf(upPicture);
    const auto [downFirst, downLast] = rowsOf(downPicture);
    ASSERT_EQ(upLast - upFirst, downLast - downFirst);
    ASSERT_GT(downLast - downFirst, 4u);
    for (uint32_t y = 0; y <= upLast - upFirst; ++y)
        ASSERT_TRUE(std::equal(upPicture.rgba.begin() + (upFirst + y) * row, upPicture.rgba.begin() + (upFirst + y + 1) * row,
                               downPicture.rgba.begin() + (downLast - y) * row))
            << "row " << y << " of the up arrow is not the down arrow's upside down";
    // The set's down arrow: wider at its top than at its point.
    const uint32_t quarter = (downLast - downFirst) / 4;
    EXPECT_GT(opaque(downPicture, downFirst + quarter), opaque(downPicture, downLast - quarter)) << "the down arrow does not point down";

    const Sheet* tabs = sheetOf(sheets, "res/sprites/menu_common/sprite_general_tabarrows/sprite.dds");
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->anims.size(), 4u);
    std::vector<Picture> looks;
    for (int32_t a = 0; a < 4; ++a) {
        ASSERT_GE(tabs->anims[a], 0) << "animation " << a;
        looks.push_back(rendered(*tabs->frames[size_t(tabs->anims[a])]));
        for (int32_t b = 0; b < a; ++b) EXPECT_NE(looks[a].rgba, looks[b].rgba) << "animations " << b << " and " << a;
    }
    for (int32_t right : {0, 1}) {
        const Picture& r = looks[right];
        const Picture& l = looks[right + 2];
        ASSERT_EQ(r.width, l.width);
        for (uint32_t y = 0; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x)
                ASSERT_TRUE(std::equal(r.rgba.begin() + (y * r.width + x) * 4, r.rgba.begin() + (y * r.width + x) * 4 + 4,
                                       l.rgba.begin() + (y * r.width + r.width - 1 - x) * 4))
                    << "animation " << right + 2 << " is not animation " << right << " turned round at " << x << "," << y;
    }
}

// The hero screen shows the campaign hero's portrait: its binding file puts the portrait sheet on
// the portrait window, every animation the screen plays (the faction 0 to 4, the later campaigns'
// looks 5 to 7) shows a picture, and the picture lies inside the window, centred, below the name
// and clear of the screen's other texts.
TEST_F(SampleArtWindows, HeroScreenShowsThePortraitOfEveryCampaignHero)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const auto bound = readBindings(data + "menudata/hero_thessil.xml");
    ASSERT_TRUE(bound.count("HM_portraitHero")) << "the hero screen binds no portrait";
    const std::string picture = boundPicture(bound.at("HM_portraitHero"));
    EXPECT_EQ(picture, "res/sprites/menu_adventure_hero/sprite_hero_portraits/sprite.dds");
    const Sheet* portraits = sheetOf(sheets, picture);
    ASSERT_NE(portraits, nullptr) << picture << " is no sheet";
    ASSERT_GE(portraits->anims.size(), 8u);
    for (int32_t a = 0; a < 8; ++a) EXPECT_GE(portraits->anims[a], 0) << "animation " << a << " shows nothing";
    for (const char* layout : {"hero_adventure.layout", "hero_adventure_SD.layout"}) {
        const auto windows = readLayout(data + "layouts/" + layout);
        const LayoutWindow& w = windows.at("HM_portraitHero");
        const Box box = drawn(*portraits, w.box, w.scale);
        EXPECT_NEAR(box.left + box.right, w.box.left + w.box.right, 1.0f) << layout;
        EXPECT_GE(box.left, w.box.left - 1) << layout;
        EXPECT_LE(box.right, w.box.right + 1) << layout;
        EXPECT_GE(box.top, w.box.top - 1) << layout;
        EXPECT_LE(box.bottom, w.box.bottom + 1) << layout;
        EXPECT_GT(box.right - box.left, (w.box.right - w.box.left) * 0.9f) << layout << ": the portrait is small in its window";
        for (const auto& [name, text] : windows) {
            if (text.type != "taharezlook/StaticText") continue;
            EXPECT_FALSE(box.overlaps(text.box)) << layout << ": the portrait covers " << name;
        }
    }
}

// A save slot shows pictures in its three squares: the hero portrait of the slot's last campaign (the
// animations 0 to 4 the screen plays, and 8, a free slot's empty frame), the campaign's emblem (0 to
// 4, each its own) and the clock before the play time (0 chosen, 1 not). Each lies inside its slot,
// clear of the slot's texts and of the other two.
TEST_F(SampleArtWindows, SaveSlotsShowPortraitEmblemAndClock)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const auto bound = readBindings(data + "menudata/slotselect.xml");
    const auto windows = readLayout(data + "layouts/savemenu.layout");
    struct Square {
        const char* window;
        const char* picture;
        std::vector<int32_t> animations;
    };
    const Square squares[] = {
        {"portraitSlot", "res/sprites/menu_adventure_hero/sprite_hero_portraits/sprite.dds", {0, 1, 2, 3, 4, 8}},
        {"factionlogoSlot", "res/sprites/menu_common/sprite_lobby_icons/sprite.dds", {0, 1, 2, 3, 4}},
        {"clockSlot", "res/sprites/menu_common/sprite_savemenu_clock/sprite.dds", {0, 1}},
    };
    for (const Square& square : squares) {
        const Sheet* sheet = sheetOf(sheets, square.picture);
        ASSERT_NE(sheet, nullptr) << square.picture << " is no sheet";
        std::set<int32_t> frames;
        for (int32_t a : square.animations) {
            ASSERT_GT(sheet->anims.size(), size_t(a)) << square.window << ": no animation " << a;
            EXPECT_GE(sheet->anims[size_t(a)], 0) << square.window << ": animation " << a << " shows nothing";
            frames.insert(sheet->anims[size_t(a)]);
        }
        EXPECT_EQ(frames.size(), square.animations.size()) << square.window << ": two animations show one picture";
    }
    for (int32_t slot = 1; slot <= 4; ++slot) {
        const std::string n = std::to_string(slot);
        const Box frame = windows.at("slot" + n).box;
        std::vector<std::pair<std::string, Box>> pictures;
        for (const Square& square : squares) {
            const std::string name = square.window + n;
            ASSERT_TRUE(bound.count("slm_" + name)) << name << " shows no picture";
            EXPECT_EQ(boundPicture(bound.at("slm_" + name)), square.picture) << name;
            const LayoutWindow& w = windows.at(name);
            const Box box = drawn(*sheetOf(sheets, square.picture), w.box, w.scale);
            EXPECT_GE(box.left, frame.left) << name;
            EXPECT_LE(box.right, frame.right) << name;
            EXPECT_GE(box.top, frame.top) << name;
            EXPECT_LE(box.bottom, frame.bottom) << name;
            for (const auto& [other, text] : windows) {
                if (text.parent == "slot" + n && text.type == "taharezlook/StaticText") {
                    EXPECT_FALSE(box.overlaps(text.box)) << name << " covers " << other;
                }
            }
            for (const auto& [other, picture] : pictures) EXPECT_FALSE(box.overlaps(picture)) << name << " covers " << other;
            pictures.emplace_back(name, box);
        }
    }
}

// Every figure of the online summary has its caption: a text of the binding file on the figure's
// own line, left of it, or (for a bonus line, which shows and hides as one) inside the figure's
// window; no caption covers another text.
TEST_F(SampleArtWindows, OnlineSummaryCaptionsEveryFigure)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const auto bound = readBindings(data + "menudata/mpsummary.xml");
    const char* const figures[] = {"multi_HeroLevel", "multi_totalxpNbr", "multi_winNbr", "multi_lossNbr", "multi_dcNbr",
                                   "multi_streakNbr", "multi_XPGained", "multi_BStreakValue", "multi_Streakvalue",
                                   "multi_ArtiValue", "multi_valueSPGain", "multi_valueSP1", "multi_valueSP2",
                                   "multi_HeroCurXP"};
    for (const char* layout : {"mpsummary.layout", "mpsummary_SD.layout"}) {
        const auto windows = readLayout(data + "layouts/" + layout);
        for (const auto& [name, text] : bound) {
            ASSERT_TRUE(windows.count(name)) << layout << " has no window " << name;
            EXPECT_FALSE(text.empty() || text.rfind("#", 0) == 0) << name;
        }
        for (const char* figure : figures) {
            ASSERT_TRUE(windows.count(figure)) << layout << ": " << figure;
            const Box f = windows.at(figure).box;
            // Its caption: a text of the binding inside it, or the nearest text left of it on its line.
            bool inside = false;
            const LayoutWindow* nearest = nullptr;
            for (const auto& [name, w] : windows) {
                if (w.type != "taharezlook/StaticText") continue;
                if (w.parent == figure && bound.count(name)) inside = true;
                const bool leftOnItsLine = w.box.right <= f.left + 1 && w.box.top < f.bottom && f.top < w.box.bottom;
                if (leftOnItsLine && (!nearest || w.box.right > nearest->box.right)) nearest = &w;
            }
            EXPECT_TRUE(inside || (nearest && bound.count(nearest->name) && f.left - nearest->box.right < 300))
                << layout << ": " << figure << " has no caption";
        }
        for (const auto& [name, text] : bound)
            for (const auto& [other, w] : windows) {
                if (other == name || w.type != "taharezlook/StaticText" || w.name == windows.at(name).parent) continue;
                EXPECT_FALSE(windows.at(name).box.overlaps(w.box)) << layout << ": " << name << " covers " << other;
            }
    }
}

// The battle summary's unit boxes: the screen finds each box's texts and bar as the box's name
// followed by "__auto__" and the part; every part is the box's own child and lies inside it.
TEST_F(SampleArtWindows, SummaryUnitBoxesHoldThePartsTheScreenLooksFor)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    for (const char* layout : {"summary.layout", "summary_SD.layout"}) {
        const auto windows = readLayout(data + layout);
        for (const char* box : {"Core1_box", "Core2_box", "Core3_box", "Sp1_box", "Sp2_box"}) {
            ASSERT_TRUE(windows.count(box)) << layout << ": " << box;
            const Box outer = windows.at(box).box;
            for (const char* part : {"name", "lvl", "xp", "max_xp", "bar", "atk", "abs", "atkArrow", "absArrow", "atkIncre", "absIncre"}) {
                const std::string name = std::string(box) + "__auto__" + part;
                ASSERT_TRUE(windows.count(name)) << layout << ": " << name;
                const LayoutWindow& w = windows.at(name);
                EXPECT_EQ(w.parent, box) << layout << ": " << name;
                EXPECT_TRUE(w.box.left >= outer.left && w.box.right <= outer.right && w.box.top >= outer.top &&
                            w.box.bottom <= outer.bottom)
                    << layout << ": " << name << " lies outside its box";
            }
        }
    }
}

// The hero screen shows the campaign hero's spell and walls under their captions: its binding file
// puts the spell sheet and the walls sheet on the two windows, the animation the screen plays (the
// faction's first hero code, 2 x faction, for the spell; the faction for the walls) shows the
// faction's own picture (the spell the battle's spell button shows for the faction), and the picture
// fills its window, below its caption and clear of every text. Hero select plays the hero code on the
// same spell sheet: every code shows its faction's spell.
TEST_F(SampleArtWindows, HeroScreenShowsTheHerosSpellAndWallsUnderTheirCaptions)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const auto bound = readBindings(data + "menudata/hero_thessil.xml");
    const struct {
        const char* window;
        const char* caption;
        std::string picture;
    } shown[] = {{"HM_heroSpellSprite", "HM_spelltitle", "res/sprites/herospells/sprite_herospells/sprite.dds"},
                 {"HM_wallSprite", "HM_walltitle", "res/sprites/menu_adventure_hero/sprite_walls_icons/sprite.dds"}};
    // The battle's spell buttons and walls, by faction (0 corvale, 1 kazmir, 2 thessil, 3 velg, 4 orrath).
    const char* const spellButtons[5] = {"corvale", "kazmir", "thessil", "velgrath", "orrath"};
    const char* const walls[5] = {"corvale", "kazmir", "thessil", "velg", "orrath"};
    std::vector<const Sheet*> pictures;
    for (const auto& s : shown) {
        ASSERT_TRUE(bound.count(s.window)) << "the hero screen binds nothing to " << s.window;
        EXPECT_EQ(boundPicture(bound.at(s.window)), s.picture);
        pictures.push_back(sheetOf(sheets, s.picture));
        ASSERT_NE(pictures.back(), nullptr) << s.picture << " is no sheet";
    }
    const Sheet& spells = *pictures[0];
    const Sheet& wallIcons = *pictures[1];
    ASSERT_GE(spells.anims.size(), 16u);
    ASSERT_GE(wallIcons.anims.size(), 5u);
    auto sourceOf = [](const Entry& e) { return e.sources.empty() ? std::string() : e.sources.front().path; };
    for (int32_t faction = 0; faction < 5; ++faction) {
        const int32_t spell = spells.anims[size_t(2 * faction)], wall = wallIcons.anims[size_t(faction)];
        ASSERT_GE(spell, 0) << "faction " << faction << " shows no spell";
        ASSERT_GE(wall, 0) << "faction " << faction << " shows no walls";
        const Entry* button = pictureEntry(std::string("res/sprites/battle_common/sprite_hero_spells_") + spellButtons[faction] + "/sprite.dds");
        // The battle's wall is a sheet: its still frame is the wall's picture.
        const Sheet* wallSheet = sheetOf(sheets, std::string("res/sprites/battle_") + walls[faction] + "_common/sprite_" + walls[faction] + "_wall_idle/sprite.dds");
        const Entry* battleWall = wallSheet ? wallSheet->frames[0] : nullptr;
        ASSERT_TRUE(button && battleWall) << "faction " << faction;
        EXPECT_EQ(sourceOf(*spells.frames[size_t(spell)]), sourceOf(*button)) << "faction " << faction << "'s spell";
        EXPECT_EQ(sourceOf(*wallIcons.frames[size_t(wall)]), sourceOf(*battleWall)) << "faction " << faction << "'s walls";
        // Hero select: both heroes of the faction show its spell.
        EXPECT_EQ(spells.anims[size_t(2 * faction + 1)], spell) << "faction " << faction;
        for (const Sheet* sheet : pictures) {
            const Picture frame = rendered(*sheet->frames[size_t(sheet == &spells ? spell : wall)]);
            const Box visible = visibleBounds(frame);
            EXPECT_GT(visible.right - visible.left, frame.width * 0.75f) << sheet->picture << ", faction " << faction << " is small in its frame";
        }
    }
    for (int32_t code = 12; code < 16; ++code) EXPECT_GE(spells.anims[size_t(code)], 0) << "hero code " << code;
    for (const char* layout : {"hero_adventure.layout", "hero_adventure_SD.layout"}) {
        const auto windows = readLayout(data + "layouts/" + layout);
        for (size_t i = 0; i < 2; ++i) {
            const LayoutWindow& w = windows.at(shown[i].window);
            const Box box = drawn(*pictures[i], w.box, w.scale);
            EXPECT_NEAR(box.left + box.right, w.box.left + w.box.right, 1.0f) << layout << ": " << w.name;
            EXPECT_NEAR(box.bottom, w.box.bottom, 1.0f) << layout << ": " << w.name;
            EXPECT_NEAR(box.right - box.left, w.box.right - w.box.left, 2.0f) << layout << ": " << w.name << " does not fill its window";
            EXPECT_GE(box.top, w.box.top - 1) << layout << ": " << w.name;
            EXPECT_GE(box.top, windows.at(shown[i].caption).box.bottom) << layout << ": " << w.name << " covers its caption";
            for (const auto& [name, text] : windows)
                if (text.type == "taharezlook/StaticText") {
                    EXPECT_FALSE(box.overlaps(text.box)) << layout << ": " << w.name << " covers " << name;
                }
        }
    }
}

// Every figure of the battle summary's unit boxes has its caption: a text of the binding file in the
// same box, the nearest one left of the figure on its line; no caption covers another text of its box.
TEST_F(SampleArtWindows, SummaryUnitBoxesCaptionEveryFigure)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    std::map<std::string, std::string> bound;
    for (const auto& [name, text] : readBindings(data + "menudata/summary_thessil.xml"))
        if (name.rfind("cms_", 0) == 0) bound[name.substr(4)] = text;
    for (const char* layout : {"summary.layout", "summary_SD.layout"}) {
        const auto windows = readLayout(data + "layouts/" + layout);
        for (const char* box : {"Core1_box", "Core2_box", "Core3_box", "Sp1_box", "Sp2_box"}) {
            std::vector<std::string> figures = {"lvl", "xp", "atk", "abs"};
            if (box[0] == 'S') figures.push_back("cur_qty");
            std::vector<const LayoutWindow*> texts;
            for (const auto& [name, w] : windows)
                if (w.parent == box && w.type == "taharezlook/StaticText") texts.push_back(&w);
            for (const std::string& part : figures) {
                const std::string figure = std::string(box) + "__auto__" + part;
                ASSERT_TRUE(windows.count(figure)) << layout << ": " << figure;
                const Box f = windows.at(figure).box;
                const LayoutWindow* caption = nullptr;
                for (const LayoutWindow* w : texts) {
                    const float middle = (w->box.top + w->box.bottom) / 2;
                    if (w->box.right <= f.left + 1 && middle > f.top && middle < f.bottom && (!caption || w->box.right > caption->box.right))
                        caption = w;
                }
                ASSERT_NE(caption, nullptr) << layout << ": " << figure << " has no caption";
                ASSERT_TRUE(bound.count(caption->name)) << layout << ": " << figure << "'s caption " << caption->name << " has no text";
                const std::string& text = bound.at(caption->name);
                EXPECT_TRUE(text.size() > 2 && text[0] != '#') << layout << ": " << figure << " is captioned \"" << text << "\"";
            }
            for (const LayoutWindow* a : texts)
                for (const LayoutWindow* b : texts)
                    if (a != b && bound.count(a->name)) {
                        EXPECT_FALSE(a->box.overlaps(b->box)) << layout << ": " << a->name << " covers " << b->name;
                    }
        }
    }
}

// The artifact pictures fill the windows that show them: the popup offering an artifact and the
// artifact screens' picture of the artifact under the cursor show its large picture, the campaign's
// artifact tab and a match's artifact screens their equipped one's medium one, playing the artifact's
// number (0 to 9). Each is a sheet whose frame stands centred on the window's lower
// edge, inside the window and filling most of it, and the artifact fills most of its frame.
TEST_F(SampleArtWindows, ArtifactPicturesFillTheirWindows)
{
    const std::string layouts = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    const struct {
        const char* size;
        const char* layout;
        const char* window;
        bool fills;
    } shown[] = {
        {"large", "artifact_receive.layout", "artifactpopup_item", true},
        {"med", "artifacts_adventure.layout", "artifactsel_Lrgartifacts_highlight", true},
        {"med", "artifacts_adventure_SD.layout", "artifactsel_Lrgartifacts_highlight", true},
        {"med", "artifacts_select_menu_1vs1.layout", "dualLP1artifact_highlight", false},
        {"med", "artifacts_select_menu_1vs1_sd.layout", "dualLP1artifact_highlight", false},
        // The artifact under the cursor: its large picture, scaled down where the window is smaller.
        {"large", "artifacts_adventure.layout", "artifactsel_artifact1_description", true},
        {"large", "artifacts_adventure_SD.layout", "artifactsel_artifact1_description", true},
        {"large", "artifacts_select_menu_1vs1.layout", "artifact_description", true},
        {"large", "artifacts_select_menu_1vs1_sd.layout", "artifact_description", true},
        {"large", "artifactsSelectMenu_duallist.layout", "artifact_description", true},
        {"large", "artifacts_select_menu_SD.layout", "artifact_description", true},
        // The battle intro's artifact windows scale the small picture up to their size.
        {"small", "battle_intro.layout", "a_artifactPlayer", true},
        {"small", "battle_intro.layout", "a_artifactEnemy", true},
        {"small", "battle_intro_SD.layout", "a_artifactPlayer", true},
        {"small", "battle_intro_1vs1.layout", "v_P1artifact", true},
        {"small", "battle_intro_1vs1.layout", "v_P2artifact", true},
        {"small", "battle_intro_1vs1_sd.layout", "v_P1artifact", true},
        {"small", "battle_intro_coop.layout", "c_P1artifact", true},
        {"small", "battle_intro_coop.layout", "c_P4artifact", true},
        {"small", "battle_intro_coop_sd.layout", "c_P3artifact", true},
    };
    for (const auto& s : shown) {
        const auto windows = readLayout(layouts + s.layout);
        ASSERT_TRUE(windows.count(s.window)) << s.layout << ": " << s.window;
        const LayoutWindow& w = windows.at(s.window);
        const float width = w.box.right - w.box.left, height = w.box.bottom - w.box.top;
        for (const char* owner : {"thessil", "velg", "kazmir", "corvale", "orrath", "multiplayer"}) {
            std::string size = s.size;
            if (std::string(owner) == "multiplayer" && size == "med") size = "medium";
            const std::string picture = std::string("res/sprites/artifact_icons/sprite_artifact_") + owner + "_" + size + "/sprite.dds";
            const Sheet* sheet = sheetOf(sheets, picture);
            ASSERT_NE(sheet, nullptr) << picture << " is no sheet";
            ASSERT_GE(sheet->anims.size(), 10u) << picture;
            for (int32_t artifact = 0; artifact < 10; ++artifact) EXPECT_GE(sheet->anims[size_t(artifact)], 0) << picture << ": artifact " << artifact;
            const Box box = drawn(*sheet, w.box, w.scale);
            const std::string where = picture + " in " + s.layout + ": " + s.window;
            EXPECT_NEAR(box.left + box.right, w.box.left + w.box.right, 1.0f) << where << " is not centred";
            EXPECT_NEAR(box.bottom, w.box.bottom, 1.0f) << where;
            EXPECT_GE(box.left, w.box.left - 1) << where << " spills out";
            EXPECT_GE(box.top, w.box.top - 1) << where << " spills out";
            if (s.fills) {
                EXPECT_GT(std::max((box.right - box.left) / width, (box.bottom - box.top) / height), 0.9f) << where << " is small";
            }
            for (int32_t artifact = 0; artifact < 10; ++artifact) {
                const Picture p = rendered(*sheet->frames[size_t(sheet->anims[size_t(artifact)])]);
                const Box visible = visibleBounds(p);
                EXPECT_GT(std::max(visible.right - visible.left, visible.bottom - visible.top), 0.75f * float(p.width))
                    << picture << ": artifact " << artifact << " is a speck in its picture";
            }
            // The chapter hands out the campaign's own artifacts by name (an amulet, a ring...):
            // each shows a picture of its own.
            if (std::string(owner) == "thessil") {
                std::set<int32_t> frames(sheet->anims.begin(), sheet->anims.begin() + 10);
                EXPECT_EQ(frames.size(), 10u) << picture << ": two artifacts share one picture";
            }
        }
    }
}

// Two against two, each player's panel shows his own state; the waiting boxes of the bottom panels
// belong to the other kinds of match, which show them when they wait: they start hidden, or they
// stand empty over the players' portraits.
TEST_F(SampleArtWindows, TwoAgainstTwoHeroSelectStartsWithoutTheOtherMatchesWaitingBoxes)
{
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/heroselect/";
    for (const char* file : {"heroselectmenu.layout", "heroselectmenu_sd.layout"}) {
        const auto windows = readLayout(folder + file);
        for (const char* box : {"bot_waitingplayerbox", "right_2vsAI_waitingplayerbox"}) {
            ASSERT_TRUE(windows.count(box)) << file << ": " << box;
            const auto& properties = windows.at(box).properties;
            EXPECT_TRUE(properties.count("Visible") && properties.at("Visible") == "False") << file << ": " << box << " starts shown";
        }
    }
}

// A match's unit screen shows every unit type's figure: the fifth special's cell (the royal guard
// of Corvale, and each faction's own) shows the unit's figure once it is unlocked and, locked, its
// locked picture in the same place. The animation of the fifth special in each faction's unit sheet
// is the screen's colour slot of the type: 2 x 8 + 10 (Corvale, Velgrath), 2 x 8 + 9 (Orrath),
// 2 x 5 + 9 (Thessil), 5 (Kazmir).
TEST_F(SampleArtWindows, FifthSpecialCellShowsItsUnitLockedOrNot)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const struct {
        const char* faction;
        int32_t animation;
    } factions[] = {{"corvale", 26}, {"velg", 26}, {"orrath", 25}, {"thessil", 19}, {"kazmir", 5}};
    for (const auto& f : factions) {
        const Sheet* units = sheetOf(sheets, std::string("res/sprites/menu_mp_unitselect/sprite_") + f.faction + "_units/sprite.dds");
        ASSERT_NE(units, nullptr) << f.faction;
        ASSERT_LT(size_t(f.animation), units->anims.size()) << f.faction;
        EXPECT_GE(units->anims[size_t(f.animation)], 0) << f.faction << ": the fifth special shows nothing";
        const std::string file = std::string("unit_equip_") + f.faction + "_multi.xml";
        const auto bound = readBindings(data + "menudata/" + file);
        ASSERT_TRUE(bound.count("SPslot5Locked")) << file;
        const std::string picture = boundPicture(bound.at("SPslot5Locked"));
        const Sheet* locked = sheetOf(sheets, picture);
        ASSERT_NE(locked, nullptr) << file << ": " << picture << " is not a sheet of the table";
        ASSERT_FALSE(locked->anims.empty());
        ASSERT_GE(locked->anims[0], 0) << picture << " shows nothing";
        EXPECT_TRUE(locked->frameWidth == units->frameWidth && locked->frameHeight == units->frameHeight &&
                    locked->offsetX == units->offsetX && locked->offsetY == units->offsetY)
            << picture << " does not stand where the unit's figure stands";
        const Picture shown = rendered(*locked->frames[size_t(locked->anims[0])]);
        int covered = 0;
        for (size_t i = 3; i < shown.rgba.size(); i += 4) covered += shown.rgba[i] > 0;
        EXPECT_GT(covered, 500) << picture << " is empty";
    }
    for (const char* layout : {"unitselection_menu.layout", "unitselection_menu_SD.layout", "unitselection_menu_1vs1.layout",
                               "unitselection_menu_1vs1_sd.layout"}) {
        const auto windows = readLayout(data + "layouts/" + layout);
        ASSERT_TRUE(windows.count("SPslot5Locked") && windows.count("SPslot5Sprite")) << layout;
        const Box a = windows.at("SPslot5Locked").box, b = windows.at("SPslot5Sprite").box;
        EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom) << layout;
    }
}

// The battle summary's arrows: its binding file puts the arrow sheet on every arrow window the screen
// shows with a popup, each animation the screen plays (3 the hero's figures, 4 a unit's, 5 an elite
// troop's losses) shows a picture of its own that fills most of its frame, and the frame stands inside
// every arrow window, clear of the screen's texts.
TEST_F(SampleArtWindows, SummaryArrowsShowAPictureForEveryAnimationTheScreenPlays)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const auto bound = readBindings(data + "menudata/summary_thessil.xml");
    std::vector<std::string> arrows = {"ArrowHeroLV", "ArrowHeroHP", "ArrowHeroDefense", "ArrowHeroGroup"};
    for (const char* digit : {"1", "2", "3"}) arrows.push_back(std::string("ArrowCore") + digit);
    for (const char* digit : {"1", "2"}) {
        arrows.push_back(std::string("ArrowElite") + digit);
        arrows.push_back(std::string("QtyElite") + digit);
    }
    for (const char* box : {"Core1_box", "Core2_box", "Core3_box", "Sp1_box", "Sp2_box"})
        for (const char* part : {"__auto__atkArrow", "__auto__absArrow"}) arrows.push_back(box + std::string(part));
    const std::string picture = "res/sprites/menu_common/sprite_arrows_summary/sprite.dds";
    for (const std::string& arrow : arrows) {
        ASSERT_TRUE(bound.count("cms_" + arrow)) << "the summary binds nothing to " << arrow;
        EXPECT_EQ(boundPicture(bound.at("cms_" + arrow)), picture) << arrow;
    }
    const Sheet* sheet = arrowSheet(3, 5);
    ASSERT_NE(sheet, nullptr);
    for (const char* layout : {"summary.layout", "summary_SD.layout"}) {
        const auto windows = readLayout(data + "layouts/" + layout);
        for (const std::string& arrow : arrows) {
            ASSERT_TRUE(windows.count(arrow)) << layout << ": " << arrow;
            const LayoutWindow& w = windows.at(arrow);
            const Box box = drawn(*sheet, w.box, w.scale);
            EXPECT_NEAR(box.left + box.right, w.box.left + w.box.right, 1.0f) << layout << ": " << arrow << " is not centred";
            EXPECT_TRUE(box.left >= w.box.left && box.right <= w.box.right && box.top >= w.box.top && box.bottom <= w.box.bottom)
                << layout << ": " << arrow << " spills out of its window";
            for (const auto& [name, text] : windows)
                if (text.type == "taharezlook/StaticText") {
                    EXPECT_FALSE(box.overlaps(text.box)) << layout << ": " << arrow << " covers " << name;
                }
        }
    }
}

// A unit's level arrow and its count ("+1") stand in the unit's box, on the level's line, right of
// the level number, the count right of the arrow; an elite troop's loss arrow right of its count.
// They are the screen's own windows that slide with the box, so nothing else keeps them in it.
TEST_F(SampleArtWindows, SummaryUnitArrowsStandInTheirBoxesBesideTheirNumbers)
{
    const Sheet* sheet = sheetOf(sheets, "res/sprites/menu_common/sprite_arrows_summary/sprite.dds");
    ASSERT_NE(sheet, nullptr);
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    const struct {
        const char* box;
        const char* arrow;
        const char* count;
        const char* qtyArrow;
    } units[] = {{"Core1_box", "ArrowCore1", "core1num", nullptr},   {"Core2_box", "ArrowCore2", "core2num", nullptr},
                 {"Core3_box", "ArrowCore3", "core3num", nullptr},   {"Sp1_box", "ArrowElite1", "elite1num", "QtyElite1"},
                 {"Sp2_box", "ArrowElite2", "elite2num", "QtyElite2"}};
    auto inside = [](const Box& a, const Box& outer) {
        return a.left >= outer.left && a.right <= outer.right && a.top >= outer.top && a.bottom <= outer.bottom;
    };
    auto sameLine = [](const Box& a, const Box& b) {
        const float middle = (a.top + a.bottom) / 2;
        return middle > b.top && middle < b.bottom;
    };
    for (const char* layout : {"summary.layout", "summary_SD.layout"}) {
        const auto windows = readLayout(data + layout);
        for (const auto& u : units) {
            const std::string where = std::string(layout) + ": " + u.box;
            const std::string level = std::string(u.box) + "__auto__lvl";
            for (const std::string& name : {std::string(u.box), std::string(u.arrow), std::string(u.count), level})
                ASSERT_TRUE(windows.count(name)) << layout << ": " << name;
            const Box box = windows.at(u.box).box;
            const Box arrow = drawn(*sheet, windows.at(u.arrow).box, windows.at(u.arrow).scale);
            const Box count = windows.at(u.count).box;
            const Box number = windows.at(level).box;
            EXPECT_TRUE(inside(arrow, box)) << where << ": the level arrow lies outside the box";
            EXPECT_TRUE(inside(count, box)) << where << ": the level count lies outside the box";
            EXPECT_GE(arrow.left, number.right) << where << ": the level arrow is not right of the level";
            EXPECT_GE(count.left, arrow.right) << where << ": the level count is not right of its arrow";
            EXPECT_TRUE(sameLine(arrow, number) && sameLine(count, number)) << where << ": off the level's line";
            for (const auto& [name, w] : windows)
                if (w.parent == u.box && w.type == "taharezlook/StaticText") {
                    EXPECT_FALSE(count.overlaps(w.box)) << where << ": the level count covers " << name;
                }
            if (!u.qtyArrow) continue;
            const std::string troops = std::string(u.box) + "__auto__cur_qty";
            ASSERT_TRUE(windows.count(u.qtyArrow) && windows.count(troops)) << where;
            const Box loss = drawn(*sheet, windows.at(u.qtyArrow).box, windows.at(u.qtyArrow).scale);
            EXPECT_TRUE(inside(loss, box)) << where << ": the troops' arrow lies outside the box";
            EXPECT_GE(loss.left, windows.at(troops).box.right) << where << ": the troops' arrow is not right of their count";
            EXPECT_TRUE(sameLine(loss, windows.at(troops).box)) << where << ": the troops' arrow is off their line";
        }
    }
}

// The online summary's arrows: its binding file puts the arrow sheet on the level's arrow and on each
// bonus line's; the animations the screen plays (1 a bonus or a level gained, 2 a penalty) show
// pictures of their own that fill most of their frame, and each arrow stands inside its window, right
// of its number and clear of every text.
TEST_F(SampleArtWindows, OnlineSummaryArrowsShowAPictureBesideTheirNumbers)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/";
    const auto bound = readBindings(data + "menudata/mpsummary.xml");
    const std::map<std::string, std::string> arrows = {
        {"multi_ArrowLVHero", "multi_HeroLevel"},      {"multi_ArrowBrStreak", "multi_BStreakValue"},
        {"multi_ArrowStreak", "multi_Streakvalue"},    {"multi_ArrowArtifact", "multi_ArtiValue"},
        {"multi_ArrowSPGain", "multi_valueSPGain"},    {"multi_ArrowSP1", "multi_valueSP1"},
        {"multi_ArrowSP2", "multi_valueSP2"}};
    const std::string picture = "res/sprites/menu_common/sprite_arrows_summary/sprite.dds";
    for (const auto& [arrow, number] : arrows) {
        ASSERT_TRUE(bound.count(arrow)) << "the online summary binds nothing to " << arrow;
        EXPECT_EQ(boundPicture(bound.at(arrow)), picture) << arrow;
    }
    const Sheet* sheet = arrowSheet(1, 2);
    ASSERT_NE(sheet, nullptr);
    for (const char* layout : {"mpsummary.layout", "mpsummary_SD.layout"}) {
        const auto windows = readLayout(data + "layouts/" + layout);
        for (const auto& [arrow, number] : arrows) {
            ASSERT_TRUE(windows.count(arrow)) << layout << ": " << arrow;
            const LayoutWindow& w = windows.at(arrow);
            EXPECT_EQ(w.type, "taharezlook/Sprite") << layout << ": " << arrow;
            const Box box = drawn(*sheet, w.box, w.scale);
            EXPECT_TRUE(box.left >= w.box.left && box.right <= w.box.right && box.top >= w.box.top && box.bottom <= w.box.bottom)
                << layout << ": " << arrow << " spills out of its window";
            ASSERT_TRUE(windows.count(number)) << layout << ": " << number;
            const Box& value = windows.at(number).box;
            EXPECT_GE(box.left, value.right) << layout << ": " << arrow << " is not right of " << number;
            EXPECT_TRUE(box.top < value.bottom && value.top < box.bottom) << layout << ": " << arrow << " is off the line of " << number;
            for (const auto& [name, text] : windows)
                if (text.type == "taharezlook/StaticText") {
                    EXPECT_FALSE(box.overlaps(text.box)) << layout << ": " << arrow << " covers " << name;
                }
        }
    }
}

// A button's label (its "<button>/label" text) reads centred on the button, as the other menus'
// buttons do: centred across its box, and its box around the button's middle both ways.
TEST_F(SampleArtWindows, ButtonLabelsStandCentredOnTheirButtons)
{
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".layout") continue;
        const auto windows = readLayout(entry.path().string());
        for (const auto& [name, w] : windows) {
            if (w.type != "taharezlook/StaticText" || w.parent.empty() || name != w.parent + "/label") continue;
            const LayoutWindow& button = windows.at(w.parent);
            if (button.type != "taharezlook/Button") continue;
            ++checked;
            const std::string where = entry.path().filename().string() + ": " + name;
            EXPECT_EQ(w.properties.count("HorzFormatting") ? w.properties.at("HorzFormatting") : "", "HorzCentred") << where;
            EXPECT_NEAR(w.box.left + w.box.right, button.box.left + button.box.right, 2.0f) << where << " is off the button's middle";
            EXPECT_NEAR(w.box.top + w.box.bottom, button.box.top + button.box.bottom, 2.0f) << where << " is off the button's middle";
        }
    }
    EXPECT_GE(checked, 10);
}

// A narrow display's unit screen has narrower cells: its unit names are written smaller, so that each
// label holds as many letters on its one line as the wide screen's, where every name fits.
TEST_F(SampleArtWindows, NarrowUnitScreenLabelsHoldTheNamesTheWideOnesHold)
{
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    int checked = 0;
    for (const auto& [wideName, narrowName] : {std::pair<const char*, const char*>{"unitselection_menu.layout", "unitselection_menu_SD.layout"},
                                              {"unitselection_menu_1vs1.layout", "unitselection_menu_1vs1_sd.layout"}}) {
        const auto wide = readLayout(folder + wideName);
        const auto narrow = readLayout(folder + narrowName);
        for (const auto& [name, w] : wide) {
            if (name.rfind("unitlabel_", 0) != 0) continue;
            ASSERT_TRUE(narrow.count(name)) << narrowName << " has no " << name;
            const LayoutWindow& n = narrow.at(name);
            ++checked;
            const std::string where = std::string(narrowName) + ": " + name;
            EXPECT_GE((n.box.right - n.box.left) / n.scale, w.box.right - w.box.left - 1.0f) << where;
            EXPECT_GE((n.box.bottom - n.box.top) / n.scale, w.box.bottom - w.box.top - 1.0f) << where;
        }
    }
    EXPECT_EQ(checked, 16);
}

// A narrow display shows the frame's central 1536 columns (192 to 1728): every window of the unit
// screens' narrow layouts stands inside them and inside the frame's rows (the backdrop painting, which
// may run past the picture, aside), and each keeps the name it has in the wide layout.
TEST(NarrowLayouts, UnitScreenWindowsStayInsideTheNarrowFrame)
{
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    for (const auto& [wideName, narrowName] : {std::pair<const char*, const char*>{"unitselection_menu.layout", "unitselection_menu_SD.layout"},
                                              {"unitselection_menu_1vs1.layout", "unitselection_menu_1vs1_sd.layout"}}) {
        const auto wide = readLayout(folder + wideName);
        const auto narrow = readLayout(folder + narrowName);
        for (const auto& [name, w] : wide) EXPECT_TRUE(narrow.count(name)) << narrowName << " has no " << name;
        for (const auto& [name, w] : narrow) {
            const bool backdrop = name.size() > 11 && name.compare(name.size() - 11, 11, "_background") == 0;
            if (w.parent.empty() || backdrop) continue;
            const std::string where = std::string(narrowName) + ": " + name;
            EXPECT_TRUE(wide.count(name)) << where << " is not in " << wideName;
            EXPECT_GE(w.box.left, 192.0f) << where;
            EXPECT_LE(w.box.right, 1728.0f) << where;
            EXPECT_GE(w.box.top, 0.0f) << where;
            EXPECT_LE(w.box.bottom, 1080.0f) << where;
        }
    }
}

// The campaign's artifact tab: each list row the binding file makes has a small picture beside the
// artifact's name, the faction's small sheet (the shared one for artifacts 10 and above) playing the
// artifact's number, showing the picture the artifact has at every size; the row places its icon
// window at 64 x 64 in its corner, and the picture stands in it and fills most of it.
TEST_F(SampleArtWindows, ArtifactTabRowsShowTheArtifactsSmallPicture)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/menudata/";
    static const std::regex icon(
        R"re(<widget name="artifactsel_item(\d+)__auto__icon" type="DefaultWindow" data="(Sprite::[a-z_]+\+[a-z_]+)" handle="(\d+)"/>)re");
    auto sourceOf = [](const Entry* e) { return e && !e->sources.empty() ? e->sources.front().path : std::string(); };
    for (const char* faction : {"thessil", "velg", "kazmir", "corvale", "orrath"}) {
        const std::string file = std::string("artifacts_") + faction + ".xml";
        const std::string text = readText(data + file);
        std::set<int32_t> rows;
        for (std::sregex_iterator it(text.begin(), text.end(), icon), end; it != end; ++it) {
            const int32_t artifact = std::stoi((*it)[1]);
            rows.insert(artifact);
            EXPECT_EQ(std::stoi((*it)[3]), artifact) << file << ": row " << artifact << " plays another artifact";
            const std::string owner = artifact < 10 ? faction : "multiplayer";
            const std::string picture = boundPicture((*it)[2]);
            EXPECT_EQ(picture, "res/sprites/artifact_icons/sprite_artifact_" + owner + "_small/sprite.dds") << file << ": row " << artifact;
            const Sheet* small = sheetOf(sheets, picture);
            ASSERT_NE(small, nullptr) << picture << " is no sheet";
            ASSERT_LT(size_t(artifact), small->anims.size()) << picture;
            const int32_t frame = small->anims[size_t(artifact)];
            ASSERT_GE(frame, 0) << picture << ": artifact " << artifact << " shows nothing";
            // The same picture as the artifact's medium and large ones (which play the number less 10).
            for (const char* size : {"med", "large"}) {
                const std::string other = std::string("res/sprites/artifact_icons/sprite_artifact_") + owner + "_" +
                                          (owner == "multiplayer" && std::string(size) == "med" ? "medium" : size) + "/sprite.dds";
                const Sheet* bigger = sheetOf(sheets, other);
                ASSERT_NE(bigger, nullptr) << other;
                const int32_t shown = bigger->anims[size_t(artifact % 10)];
                ASSERT_GE(shown, 0) << other;
                EXPECT_EQ(sourceOf(small->frames[size_t(frame)]), sourceOf(bigger->frames[size_t(shown)]))
                    << file << ": artifact " << artifact << " has another picture in " << other;
            }
            const Box window{0, 0, 64, 64};
            const Box box = drawn(*small, window, 1.0f);
            EXPECT_TRUE(box.left >= -1 && box.top >= -1 && box.right <= 65 && box.bottom <= 65) << picture << " spills out of the row's icon";
            EXPECT_GT(std::max(box.right - box.left, box.bottom - box.top), 0.9f * 64) << picture << " is small in the row's icon";
            const Picture p = rendered(*small->frames[size_t(frame)]);
            const Box visible = visibleBounds(p);
            EXPECT_GT(std::max(visible.right - visible.left, visible.bottom - visible.top), 0.75f * float(p.width))
                << picture << ": artifact " << artifact << " is a speck in its picture";
        }
        EXPECT_EQ(rows.size(), 15u) << file << ": a row without its picture";
    }
    // The random row of a match rolls through the small sheets by the artifact's own number.
    const Sheet* shared = sheetOf(sheets, "res/sprites/artifact_icons/sprite_artifact_multiplayer_small/sprite.dds");
    ASSERT_NE(shared, nullptr);
    ASSERT_GE(shared->anims.size(), 15u);
    for (int32_t artifact = 10; artifact < 15; ++artifact) EXPECT_GE(shared->anims[size_t(artifact)], 0) << "artifact " << artifact;
}

// The hero screen's three tabs head each page with the same three headings: each stands where it
// stands on the other pages and is set out alike, so that switching pages moves none of them.
TEST_F(SampleArtWindows, HeroScreenTabsPutTheirHeadingsAlike)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    for (const char* narrow : {"", "_SD"}) {
        const struct {
            std::string layout, prefix;
        } pages[] = {{"hero_adventure", "HM_"}, {"unitsmenuadventure", "SPU_"}, {"artifacts_adventure", "artifactsel_"}};
        std::map<std::string, LayoutWindow> first;
        for (const auto& page : pages) {
            const std::string file = page.layout + narrow + ".layout";
            const auto windows = readLayout(data + file);
            for (const char* heading : {"tab_hero", "tab_units", "tab_artifacts"}) {
                ASSERT_TRUE(windows.count(page.prefix + heading)) << file << ": " << heading;
                const LayoutWindow& w = windows.at(page.prefix + heading);
                auto formatting = [](const LayoutWindow& x) {
                    return x.properties.count("HorzFormatting") ? x.properties.at("HorzFormatting") : std::string("LeftAligned");
                };
                if (!first.count(heading)) {
                    first[heading] = w;
                    continue;
                }
                const LayoutWindow& seen = first.at(heading);
                EXPECT_TRUE(w.box.left == seen.box.left && w.box.top == seen.box.top && w.box.right == seen.box.right &&
                            w.box.bottom == seen.box.bottom)
                    << file << ": " << heading << " moves";
                EXPECT_EQ(formatting(w), formatting(seen)) << file << ": " << heading << " is set out otherwise";
            }
        }
    }
}

// Every text of the hero screen's pages (the page's title and its hints too) lies on the page's panel.
TEST_F(SampleArtWindows, HeroScreenPagesKeepTheirTextsOnTheirPanel)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    const struct {
        const char* layout;
        const char* panel;
    } pages[] = {{"hero_adventure", "HM_background"}, {"unitsmenuadventure", "SPU_background"}, {"artifacts_adventure", "artifactsel_background"}};
    for (const auto& page : pages)
        for (const char* narrow : {"", "_SD"}) {
            const std::string file = std::string(page.layout) + narrow + ".layout";
            const auto windows = readLayout(data + file);
            ASSERT_TRUE(windows.count(page.panel)) << file;
            const Box panel = windows.at(page.panel).box;
            for (const auto& [name, w] : windows)
                if (w.type == "taharezlook/StaticText") {
                    EXPECT_TRUE(w.box.left >= panel.left && w.box.right <= panel.right && w.box.top >= panel.top && w.box.bottom <= panel.bottom)
                        << file << ": " << name << " lies off the panel";
                }
        }
}

// The menu screens that stand on a painted landscape: the backdrop window is the screen's first
// (drawn under every other) and a picture window, and its picture is a full-screen painting of the
// table. The campaign selection stood on black without one.
TEST_F(SampleArtWindows, MenuBackdropsAreFullScreenPaintingsUnderTheScreen)
{
    const std::string data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/";
    const struct {
        const char* layout;
        const char* window;
        const char* picture;
    } backdrops[] = {
        {"menus/layouts/campaign_selection.layout", "campaign_background", "campaign_select_bg"},
        {"menus/layouts/campaign_selection_SD.layout", "campaign_background", "campaign_select_bg"},
        {"heroselect/heroselectmenu.layout", "heroselect_background", "heroselect_bg"},
        {"menus/layouts/unitselection_menu.layout", "unitselection_background", "unitselect_bg"},
        {"menus/layouts/artifacts_select_menu_1vs1.layout", "artifact_background", "artifacts_select_1vs1_bg"},
    };
    for (const auto& b : backdrops) {
        const auto windows = readLayout(data + b.layout);
        ASSERT_TRUE(windows.count(b.window)) << b.layout << ": " << b.window;
        const LayoutWindow& w = windows.at(b.window);
        EXPECT_EQ(w.type, "taharezlook/Sprite") << b.layout;
        EXPECT_EQ(w.order, 1u) << b.layout << ": " << b.window << " is drawn over other windows";
        const std::string picture = std::string("res/sprites/menu_background/sprite_") + b.picture + "/sprite.dds";
        const Entry* entry = pictureEntry(picture);
        ASSERT_NE(entry, nullptr) << picture << " is not in the table";
        EXPECT_TRUE(entry->width == 1920 && entry->height == 1080) << picture << " does not fill the screen";
        ASSERT_FALSE(entry->sources.empty()) << picture;
        EXPECT_NE(entry->sources.front().path.find("story/"), std::string::npos) << picture << " is no painting";
    }
}

// A hint line that holds a single button (the credits' way back, the summary's Continue) stands
// centred under the screen, its button centred on it.
TEST_F(SampleArtWindows, SingleButtonHintLinesStandCentred)
{
    const std::string layouts = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    const std::pair<const char*, const char*> lines[] = {
        {"credits.layout", "credits_infos"}, {"summary.layout", "infos"}, {"summary_SD.layout", "infos"}};
    for (const auto& [file, name] : lines) {
        const auto windows = readLayout(layouts + file);
        const auto found = windows.find(name);
        ASSERT_NE(found, windows.end()) << file << " " << name;
        const Box& box = found->second.box;
        EXPECT_NEAR((box.left + box.right) / 2, 960.0f, 1.0f) << file << " " << name;
        const auto formatting = found->second.properties.find("HorzFormatting");
        EXPECT_TRUE(formatting != found->second.properties.end() && formatting->second == "HorzCentred")
            << file << " " << name;
    }
}

// The save slots are menu buttons: the focused slot shows the lit face of a focused button whether
// it holds a game or is free, and everything drawn on a slot lets the pointer through to it.
TEST_F(SampleArtWindows, SaveSlotsAreMenuButtonsWithTheirContentsClickThrough)
{
    const auto windows = readLayout(std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/savemenu.layout");
    for (int slot = 1; slot <= 4; ++slot) {
        const std::string name = "slot" + std::to_string(slot);
        const auto found = windows.find(name);
        ASSERT_NE(found, windows.end()) << name;
        EXPECT_EQ(found->second.type, "taharezlook/Button") << name;
        for (const auto& [childName, child] : windows)
            if (child.parent == name) {
                const auto through = child.properties.find("MousePassThroughEnabled");
                EXPECT_TRUE(through != child.properties.end() && through->second == "True") << childName;
            }
    }
}

// A 640 x 480 window shows the frame's middle 1536 columns (x 192 to 1728): the options' narrow
// backdrop stands inside them and holds every window of the narrow help and settings pages.
TEST_F(SampleArtWindows, OptionsScreenFitsANarrowDisplay)
{
    const std::string layouts = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus/layouts/";
    const auto root = readLayout(layouts + "option_root_SD.layout");
    const auto backdrop = root.find("option_root/backdrop");
    ASSERT_NE(backdrop, root.end());
    const Box& b = backdrop->second.box;
    EXPECT_GE(b.left, 192.0f);
    EXPECT_LE(b.right, 1728.0f);
    for (const char* page : {"help_option_SD.layout", "setting_option_SD.layout"})
        for (const auto& [name, window] : readLayout(layouts + page)) {
            if (window.parent.empty()) continue;   // the page's sheet covers the frame
            EXPECT_GE(window.box.left, b.left) << page << " " << name;
            EXPECT_LE(window.box.right, b.right) << page << " " << name;
        }
}

// On a narrow display a hero's title wraps to as many as three lines: its box stands on the line
// above the description and grows upward, so the lines never run into the description.
TEST_F(SampleArtWindows, NarrowHeroSelectTitlesGrowUpwardClearOfTheirDescriptions)
{
    const std::string folder = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/heroselect/";
    const std::pair<const char*, const char*> pairs[] = {{"TL_HeroS_title", "top_left_Spell_desc"},
                                                         {"BL_HeroS_title", "bot_left_Spell_desc"}};
    for (const char* file : {"heroselectmenu_1vs1_sd.layout", "heroselectmenu_sd.layout"}) {
        const auto windows = readLayout(folder + file);
        for (const auto& [titleName, descriptionName] : pairs) {
            const auto title = windows.find(titleName);
            const auto description = windows.find(descriptionName);
            ASSERT_TRUE(title != windows.end() && description != windows.end()) << file << " " << titleName;
            const Box& t = title->second.box;
            EXPECT_LE(t.bottom, description->second.box.top) << file << " " << titleName;
            EXPECT_GE(t.bottom - t.top, 90.0f) << file << " " << titleName << ": room for three lines";
            const auto formatting = title->second.properties.find("VertFormatting");
            EXPECT_TRUE(formatting != title->second.properties.end() && formatting->second == "BottomAligned")
                << file << " " << titleName;
        }
    }
}
