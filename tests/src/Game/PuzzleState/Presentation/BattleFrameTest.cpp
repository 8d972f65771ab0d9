// One battle frame drawn headless on the software device through the battle's presentation back end:
// two boards with a unit and a wall each, both players' HUD and the turn banner holding on screen,
// every sprite the tool's labelled placeholder square painted on first use, the HUD texts in one
// baked face; the frame compared with a stored picture and written out when they differ.
#include <Cg/cgD3D9.h>

#include <cmath>
#include <map>
#include <set>

#include "PlaceholderSprite.h"
#include "ShaderBuilder.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Camera/Camera.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Locale/ILocale.h"
#include "src/Game/PuzzleState/BattleBanner.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/Entities/Wall.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Hud.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/Presentation/BattleView.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "tests/fixtures/PngPicture.h"
#include "tests/fixtures/SoftwareDevice.h"
#include "tests/foundation/Presentation/PresentationFixture.h"

namespace {

using presentationtest::writeBytes;

// A quarter of the 1920 x 1080 frame in both directions, so the picture keeps the 16:9 shape the
// HUD camera is set to.
constexpr uint32_t kWidth = 480;
constexpr uint32_t kHeight = 270;
constexpr uint32_t kSquare = 64;

// The back end with its sprite folders painted, and their sprite-table rows filled, as they are
// first asked for. The rows are cleared again when the view goes.
class PlaceholderView : public BattleView {
public:
    // The table rows point into strings owned by this view. They are cleared here, before the
    // members are destroyed, or the global table would keep dangling pointers.
    ~PlaceholderView() override
    {
        for (int32_t id : painted) spriteTable[id] = nullptr;
    }
    Sprite* createSprite(int32_t spriteId, float x, float y, int32_t layer) override
    {
        // The range check comes first, so an invalid id neither indexes the table nor enters the
        // set; it goes straight to the base class. The insertion succeeds only the first time, so
        // a sprite is painted once per view.
        if (spriteId >= 0 && spriteId < SPRITE_TABLE_SIZE && painted.insert(spriteId).second) {
            paths[spriteId] = "res/sprites/battle/" + std::to_string(spriteId) + "/sprite.dds";
            EXPECT_TRUE(battlesprites::writeSprite("res/sprites/battle", spriteId, kSquare));
            // A std::map does not move its entries when others are added, so this pointer stays
            // valid while later sprites are painted.
            spriteTable[spriteId] = paths[spriteId].c_str();
        }
        return BattleView::createSprite(spriteId, x, y, layer);
    }
    // Every font of the table is the one baked face under the table's folder name.
    BitmapText* createText(int32_t font) override
    {
        const std::string path = BitmapFont::tablePath(font);
        // An empty path is left to the base class; otherwise the font is baked once and written
        // before the base class is asked for the text.
        if (!path.empty() && fonts.insert(font).second) {
            // Only characters 32 to 126 are baked, the printable ASCII range, so test texts have
            // to stay within it.
            fontbaker::BakedFont baked;
            std::string error;
            EXPECT_TRUE(fontbaker::bake("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 24, {{32, 126}}, &baked,
                                        &error)) << error;
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(fontbaker::writeFolder(baked, folder.string()));
        }
        return BattleView::createText(font);
    }
    std::set<int32_t> painted, fonts;
    std::map<int32_t, std::string> paths;
};

TEST(BattleViewTest, SpritesWithoutATableRowAreNone)
{
    // This is the plain view, not the painting one, so the ids reach the real range check: one
    // below the table and the first one past its end.
    BattleView view;
    EXPECT_EQ(view.createSprite(-1, 0, 0, 1), nullptr);
    EXPECT_EQ(view.createSprite(SPRITE_TABLE_SIZE, 0, 0, 1), nullptr);
    view.destroySprite(nullptr);
    view.setSpritePosition(nullptr, 1, 2, 3);
    EXPECT_FALSE(view.isSpriteVisible(nullptr));
    // A missing sprite counts as finished, so code that waits for its animation does not wait for
    // ever.
    EXPECT_TRUE(view.isSpriteAnimationDone(nullptr));
    EXPECT_EQ(view.getSpriteAnimation(nullptr), -1);
}

// The battle shows its 1920 x 1080 field as every screen shows the frame: a 16:9 window is filled,
// a 16:10 one shows the field's whole width with rows to spare above and below (the menus' and the
// HUD's rule), never a field cut at its sides.
TEST(BattleViewTest, TheFieldShowsAsEveryScreenShowsTheFrame)
{
    // The hooks are global, so a copy is kept and put back at the end for the tests that follow.
    const IEngine::Hooks savedHooks = IEngine::hooks();
    installGameCameraHooks();
    IEngine::hooks().createGameCamera(1000.0f);
    struct Case {
        float width, height, shownWidth, shownHeight;
    };
    // The width fixes the scale: 1280 / 800 is 1.6, and 1920 / 1.6 = 1200, which leaves 60 rows
    // above and 60 below the 1080 of the field.
    for (const Case& c : {Case{1280, 720, 1920, 1080}, Case{1280, 800, 1920, 1200}}) {
        ZEMA::PCameraNode main{nullptr, "camera"}, hudFixed{nullptr, "hudCameraFixed"}, hudMoving{nullptr, "hudCameraMoving"};
        for (ZEMA::PCameraNode* node : {&main, &hudFixed, &hudMoving}) node->setAspect(c.width / c.height);
        Camera* camera = gameCamera();
        ASSERT_NE(camera, nullptr);
        camera->attach(&main, &hudFixed, &hudMoving, c.width, c.height);
        BattleView view;
        view.showBackdrop(-1);
        // The visible size is read after an update with no time passed, so the result does not
        // depend on any movement.
        camera->update(0.0f);
        EXPECT_NEAR(camera->visibleWidth, c.shownWidth, 1.0f) << c.width << "x" << c.height;
        EXPECT_NEAR(camera->visibleHeight, c.shownHeight, 1.0f) << c.width << "x" << c.height;
        view.releaseBackdrop();
    }
    // The camera is destroyed through the same hooks that created it, before they are replaced.
    IEngine::hooks().destroyGameCamera();
    IEngine::hooks() = savedHooks;
}

// A file that cannot be opened gives an empty string, not an error; the caller has to notice it.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a complete small battle around a software device: quad pool, device, shaders,
// presentation and tables first, then two players on their own boards. TearDown takes the battle
// apart while the view is still installed, and closes the device last.
class BattleFrameTest : public presentationtest::PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        {
            // Both HUDs' glyphs and sprites need more quads than the fixture's small pool.
            ZEMA::PDatabaseLock lock(databaseId, false);
            // The old pool has to be released before a larger one is made. The lock lives only in
            // this block and is gone before buildShaders takes its own.
            QuadMeshPool::releaseAll();
            ASSERT_TRUE(QuadMeshPool::init(lock.get(), 640));
        }
        ASSERT_TRUE(screen.open("BattleFrameWindow", "battle", kWidth, kHeight));
        ThreadedRenderInterfaceAction::setRenderInterface(screen.renderInterface);
        buildShaders();
        setBattlePresentation(&view);
        Layout::initTables();
        StatusEffects::init();
        Units::loadLevelTables();
        // The first two bytes of a record form a word, low byte first, whose low ten bits are the
        // life; this puts 100 into the low byte.
        record.bytes[0] = 100;
        left.init(0, nullptr, &leftBoard, PLAYER_AI, &record);
        right.init(1, nullptr, &rightBoard, PLAYER_HUMAN, &record);
        // The players are linked after both have been initialised, so neither is handed an
        // opponent that is not yet set up.
        left.setOpponent(&right, 0);
        right.setOpponent(&left, 0);
    }

    void TearDown() override
    {
        view.banner.reset();
        Locale::clear();
        Hud::destroyHud(&left);
        Hud::destroyHud(&right);
        leftBoard.clear();
        rightBoard.clear();
        StatusEffects::removeAll();
        Entity::releaseAll();
        // The view is uninstalled only after the HUDs, boards and entities have been released,
        // since until then they may still refer to its sprites.
        setBattlePresentation(nullptr);
        PresentationTest::TearDown();
        screen.close();
    }

    void buildShaders()
    {
        for (const char* name : {"pass_vert", "pass_frag", "sprite_frag"}) {
            const std::string text = readText(std::string(TW_SOURCE_DIR) + "/tools/shader_builder/src/" + name + ".asm");
            std::string error;
            const std::vector<uint8_t> code = shaderbuilder::assemble(text, &error);
            ASSERT_FALSE(code.empty()) << name << ": " << error;
            // The name decides the kind of program: pass_vert is stored as pass_vert.cg with
            // pass_vert.cgvpo, and sprite_frag as sprite_frag.cg with sprite_frag.cgfpo.
            const bool vertex = std::string(name).find("vert") != std::string::npos;
            writeBytes(std::string("res/shaders_win32/") + name + ".cg", std::vector<uint8_t>(text.begin(), text.end()));
            writeBytes(std::string("res/shaders_win32/") + name + (vertex ? ".cgvpo" : ".cgfpo"), code);
        }
        ZEMA::PDatabaseLock lock(databaseId, false);
        // Shaders already registered under these names are removed first, so the ones created
        // below take their place. Deleting a null result is harmless.
        for (const char* name : {"Passthrough", "SpriteShader"}) delete lock->findObject(name);
        const char* folder = "res/shaders_win32";
        ASSERT_NE(ShaderManager::createSinglePassShader(lock.get(), "Passthrough", "pass_vert.cg", "main",
                                                        "pass_frag.cg", "main", folder), nullptr);
        ASSERT_NE(ShaderManager::createSinglePassShader(lock.get(), "SpriteShader", "pass_vert.cg", "main",
                                                        "sprite_frag.cg", "main", folder), nullptr);
        // Both shaders are created before this call, so one pass compiles them together; they
        // share the vertex program and differ in the fragment program.
        ShaderManager::compilePendingShaders();
        ShaderManager::setDefaultShader(lock.get(), "Passthrough");
    }

    // The application's fixed HUD camera: the 1920 x 1080 frame, one unit a pixel at z = 0.
    ZEMA::PCameraNode* hudCamera()
    {
        ZEMA::PDatabaseLock lock(databaseId, false);
        ZEMA::PResult result = 0;
        auto* camera = static_cast<ZEMA::PCameraNode*>(
            lock->createNewObject(&ZEMA::PCameraNode::s_typeRecord, "hudCameraFixed", &result));
        camera->setIsPerspective(true);
        camera->setAspect(16.0f / 9.0f);
        camera->setNearPlane(100.0f);
        camera->setFarPlane(10000.0f);
        camera->localMatrix.identity();
        // The frame's origin is its top left corner and y falls downwards, so its centre is at
        // 960, -540.
        camera->localMatrix.at(0, 3) = 960.0f;
        camera->localMatrix.at(1, 3) = -540.0f;
        // The distance at which half the frame's height, 540, fills half the view angle. The angle
        // is in degrees, so pi / 360 halves it and turns it into radians: an angle of 90 would
        // give 540 / tan(45 degrees) = 540.
        camera->localMatrix.at(2, 3) = 540.0f / std::tan(camera->fov * 3.14159265f / 360.0f);
        return camera;
    }

    // A failed ASSERT leaves only this helper, not the test that called it. The sprites are
    // updated after the insertion, when the entity has its cell.
    void place(GameBoard& board, int32_t kind, int32_t type, int32_t column, int32_t row)
    {
        Entity* e = board.createEntity(kind, type, 0, true, 0);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(board.insertEntity(e, column, row, false));
        e->updateSprites();
    }

    // Members are destroyed in reverse order, so the players go before the boards, the record and
    // the view they were set up with.
    twtest::SoftwareDevice screen;
    PlaceholderView view;
    BattleProfileRecord record;
    GameBoard leftBoard{0, 8, 6};
    GameBoard rightBoard{1, 8, 6};
    AI left;
    Human right;
};

TEST_F(BattleFrameTest, BoardHudAndBannerMatchTheStoredFrame)
{
    place(leftBoard, KIND_UNIT, 1, 2, 0);
    place(rightBoard, KIND_UNIT, 2, 4, 0);
    place(leftBoard, KIND_WALL, 0, 5, 0);
    place(rightBoard, KIND_WALL, 0, 1, 0);
    // The frame and the banner's view are set before the HUDs are built, so the layout has its
    // measures.
    Hud::setHudFrame(1920.0f, 1080.0f, 0.0f, 0.0f);
    BattleBanner::setHudView(1080.0f, true);
    Hud::setupHud(&left);
    Hud::setupHud(&right);
    Hud::updateHud(&left);
    Hud::updateHud(&right);
    {
        // The banner's text: string 0 of a one-string file of the first group.
        const std::u16string text = u"Turn of the test";
        std::vector<uint8_t> file;
        // Writes a 32-bit number with its low byte first; 17 becomes the bytes 17, 0, 0, 0.
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i))); };
        // The length includes the closing zero that the loop below also writes: 16 characters and
        // one terminator make 17.
        put32(uint32_t(text.size() + 1));
        put32(1);
        file.insert(file.end(), {0, 0});
        // Each character is stored as two bytes, low byte first.
        for (char16_t c : text + u'\0') file.insert(file.end(), {uint8_t(c), uint8_t(c >> 8)});
        writeBytes(std::string("res/locales/0") + Locale::languageSuffix(0), file);
        Locale::setInitialised();
        ASSERT_TRUE(Locale::load(0, 0));
    }
    view.enableBanner(true, 0, 0, 2);
    // 75 steps of a sixtieth of a second are 1.25 seconds. Fixed steps keep the frame the same on
    // every run, however fast the machine is.
    for (int32_t i = 0; i < 75; ++i) view.updateBanner(1.0f / 60.0f);   // into the banner's hold
    ASSERT_TRUE(view.bannerActive());
    // Sprites are brought up to date after the last banner step and before drawing, so the picture
    // shows their final state.
    NewSpriteManager::updateAll();

    ZEMA::PCameraNode* camera = hudCamera();
    screen.renderInterface->setViewport(0, 0, kWidth, kHeight);
    screen.renderInterface->setClearColour(0.1f, 0.1f, 0.1f, 1.0f);
    ASSERT_TRUE(screen.renderInterface->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR |
                                                   ZEMA::PRenderInterface::CLEAR_DEPTH));
    EXPECT_EQ(renderSceneFast(camera, screen.renderInterface, worldScene->root), 0);
    // Drawn second with the same camera and without another clear, so the moving HUD is added to
    // the picture of the world scene.
    EXPECT_EQ(renderSceneFast(camera, screen.renderInterface, movingHudScene->root), 0);
    ASSERT_TRUE(screen.renderInterface->endScene());
    std::vector<uint8_t> frame;
    ASSERT_TRUE(screen.readFrame(&frame));

    std::string ids;
    // The set is ordered, so the ids are listed from low to high; they go into the test report and
    // the failure message to show which placeholders were in use.
    for (int32_t id : view.painted) ids += std::to_string(id) + " ";
    RecordProperty("sprites", ids);
    const std::string expectedPath =
        std::string(TW_SOURCE_DIR) + "/tests/src/Game/PuzzleState/Presentation/expected/battle_frame.png";
    const std::string mismatch = twtest::compareWithStoredPng(
        expectedPath, (previous / "battle_frame_actual.png").string(), frame, kWidth, kHeight, 6, 60);
    // An empty text means the frame matched the stored picture; otherwise it says what differed.
    EXPECT_TRUE(mismatch.empty()) << mismatch << "; sprites " << ids;
}

} // namespace
