// Sprites named by their row of the sprite-path table: a menu state's resource row is loaded ahead
// of use, and a window bound to a statistic that answers a row shows that row's picture among the
// GUI's own imagery, drawn on the software device and compared with its stored picture.
#include <filesystem>
#include <memory>

#include "DdsWriter.h"
#include "GuiScreenFixture.h"
#include "foundation/Menu/MenuState.h"
#include "foundation/Menu/RichText.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Menu/TextVariables.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"

namespace guitest {
namespace {

constexpr int32_t kIconRow = 42;

// A picture a person can check: four coloured quarters with a white frame.
std::vector<uint8_t> quarters(uint32_t size)
{
    std::vector<uint8_t> rgba(size * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            uint8_t* p = &rgba[(y * size + x) * 4];
            const bool frame = x < 12 || y < 12 || x >= size - 12 || y >= size - 12;
            const bool right = x >= size / 2, bottom = y >= size / 2;
            p[0] = frame ? 255 : right ? 40 : 230;
            p[1] = frame ? 255 : bottom ? 200 : 60;
            p[2] = frame ? 255 : right && bottom ? 230 : 40;
            p[3] = 255;
        }
    return rgba;
}

// The unit every equip slot holds shows the icon row.
class IconGame final : public TextVariableSource {
public:
    int32_t unitTypeFromName(const char*) const override { return 0; }
    int32_t unitSpriteId(int32_t, int32_t) const override { return kIconRow; }
};

class IconScreen final : public MenuState {
public:
    void update(float) override {}
};

const char* kLayout = R"(<?xml version="1.0" ?>
<GUILayout>
    <Window Type="GUISheet" Name="Icons">
        <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}" />
        <Window Type="taharezlook/Panel" Name="icons/panel">
            <Property Name="UnifiedAreaRect" Value="{{0,160},{0,90},{0,1760},{0,990}}" />
            <Window Type="label" Name="icons/unit">
                <Property Name="UnifiedAreaRect" Value="{{0,600},{0,200},{0,1000},{0,600}}" />
            </Window>
        </Window>
    </Window>
</GUILayout>
)";

class SpriteTableDrawTest : public GuiScreenTest {
protected:
    // Sprites draw with the sprite shader: the GUI's pass-through vertex program and the sprite
    // fragment program, in place of the fixture's empty group.
    void buildSpriteShader()
    {
        writeShaderProgram("sprite_frag");
        ZEMA::PDatabaseLock lock(databaseId, false);
        delete lock->findObject("SpriteShader");
        ASSERT_NE(ShaderManager::createSinglePassShader(lock.get(), "SpriteShader", "pass_vert.cg", "main",
                                                        "sprite_frag.cg", "main", "res/shaders_win32"),
                  nullptr);
        ShaderManager::compilePendingShaders();
    }

    void TearDown() override
    {
        RichText::setTextVariableResolver(nullptr);
        setTextVariableSource(nullptr);
        for (int32_t row = 0; row < SPRITE_PATH_TABLE_SIZE; ++row) spriteTable[row] = nullptr;
        GuiScreenTest::TearDown();
    }
};

TEST_F(SpriteTableDrawTest, ResourceRowIsPreloadedAndABoundRowShowsItsPicture)
{
    buildShaders();
    buildSpriteShader();
    generateSampleLook();
    writeFile("res/menus/layouts/icons.layout", kLayout);
    const std::string path = spritePathOfRow(kIconRow);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeBytes(path, ddswriter::encode(256, 256, quarters(256)));
    installSpritePathTable();
    EXPECT_STREQ(spriteTablePath(kIconRow), path.c_str());
    EXPECT_STREQ(spriteTablePath(1010), "res/fonts/arnopro_brown_nbr/font.dds");
    initGui();
    ASSERT_TRUE(loadDefaultScheme());

    auto screen = std::make_unique<IconScreen>();
    screen->addResource(kIconRow);
    EXPECT_EQ(TextureManager_v2::referenceCount(path.c_str()), 1);

    IconGame game;
    setTextVariableSource(&game);
    RichText::setTextVariableResolver(&resolveTextVariable);
    {
        GuiLock lock;
        CEGUI::Window* root = gui07::loadWindowLayout("icons.layout");
        ASSERT_NE(root, nullptr);
        gui07::setGUISheet(root);
        CEGUI::Window* unit = gui07::findChild(root, "icons/unit");
        RichText::build(unit, "Stat::UnitSprite", "EQUIP_SLOT_1");
        ASSERT_NE(IMenuState::findWindowSprite(unit), nullptr);
    }
    ASSERT_TRUE(renderGuiFrame());
    ASSERT_TRUE(renderGuiFrame());

    const std::string failure =
        drawAndCompare("tests/guirenderer/expected/sprite_table_screen.png", "sprite_table_screen_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;
    {
        GuiLock lock;
        IMenuState::releaseWindowTree(gui07::getGUISheet());
    }
    screen.reset();
    EXPECT_EQ(TextureManager_v2::referenceCount(path.c_str()), 0) << "a menu gives its resources back when it goes";
}

} // namespace
} // namespace guitest
