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
