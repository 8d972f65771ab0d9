// The dialogue as drawn: the text box, name plate, printed line and hint over the GUI's invisible
// buttons, the yes/no options and choice rows answered with the pointer, and everything given back
// when the dialogue leaves.
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "engine/d3d9/PCoreD3DRenderInterface.h"

#include "foundation/Locale/ILocale.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Sprite.h"
#include "engine/core/PMemory.h"
#include "foundation/HIOStream.h"
#include "src/Game/MapState/dialogue/DialogueState.h"
#include "src/Game/MapState/view/MapSpriteLayer.h"
#include "src/Game/MapState/dialogue/Portrait.h"
#include "src/Game/MapState/dialogue/MultipleChoiceBox.h"
#include "src/Game/DialogueStateView.h"
#include "src/UI/qel_behaviours/ClickableOverlayManager.h"
#include "tests/foundation/Effects/DrawnFrame.h"
#include "tests/guirenderer/GuiScreenFixture.h"

namespace {

// Answers each string request with its group and id, so a drawn text such as g1#7 tells which
// entry was asked for.
struct Services : DialogueServices {
    std::set<std::string> pressed;
    int pops = 0;
    bool isPressed(const char* action) override { return pressed.count(action) != 0; }
    void popDialogue() override { ++pops; }
    std::string getString(int32_t group, int32_t id) override
    {
        return "g" + std::to_string(group) + "#" + std::to_string(id);
    }
};

// The GUI's sample look, the dialogue's fonts (baked by `bake`, given a font folder's name) and its
// sprites: a dark blue box, brown name-plate pieces, the two arrows.
void writeDialogueData(const std::function<void(const std::string&)>& bake)
{
    guitest::generateSampleLook();
    for (int32_t font : {DialogueStateView::LINE_FONT, DialogueStateView::NAME_FONT, DialogueStateView::HINT_FONT}) {
        const std::string path = spritePathOfRow(SPRITE_PATH_FIRST_FONT_ROW + font);
        // Cuts the ten characters of "res/fonts/" and the nine of "/font.dds": a 22-character path
        // with the folder abc leaves 22 - 10 - 9 = 3 characters, abc.
        bake(path.substr(10, path.size() - 10 - 9));   // "res/fonts/<name>/font.dds"
    }
    // At 1600 pixels the box stays below 85% of a 1920-pixel screen, which is 1632, so it is drawn
    // at scale 1.
    presentationtest::writeTexture(spritePathOfRow(DialogueStateView::TEXT_BOX_SPRITE), 1600, 300, 30, 40, 90);
    for (int32_t row : {DialogueStateView::PLATE_LEFT_SPRITE, DialogueStateView::PLATE_MIDDLE_SPRITE,
                        DialogueStateView::PLATE_RIGHT_SPRITE})
        presentationtest::writeTexture(spritePathOfRow(row), 16, 56, 150, 100, 50);
    for (int32_t row : {DialogueStateView::UP_ARROW_SPRITE, DialogueStateView::DOWN_ARROW_SPRITE})
        presentationtest::writeTexture(spritePathOfRow(row), 48, 32);
}

class DialogueScreen : public guitest::GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Fonts, sprites and look are written to disk before the GUI starts.
        writeDialogueData([this](const std::string& font) { bakeFont(font); });
        initGui();
        ASSERT_TRUE(loadDefaultScheme());
        setDialogueServices(&services);
        // The box result is shared by all dialogues, so each test starts from the same known
        // value.
        setBoxResult(1);
    }
    void TearDown() override
    {
        // The view goes before the dialogue it shows, and both before the GUI that holds the
        // buttons. Tests may already have left either one, so a second exit has to do no harm.
        view.exit();
        dialogue.exit();
        // The services are a member of this fixture, so the shared pointer to them is cleared
        // before they go.
        setDialogueServices(nullptr);
        ClickableOverlayManager::destroyInstance();
        GuiTest::TearDown();
    }

    // Texts, choices and box kind are queued before this call. A failed assertion here ends only
    // this helper, and the test goes on.
    void open()
    {
        dialogue.enter();
        view.enter(dialogue);
        ASSERT_TRUE(view.isBuilt());
    }
    // One frame of the dialogue screen with the actions pressed.
    void frame(std::initializer_list<const char*> actions = {}, float dt = 1.0f / 60.0f)
    {
        services.pressed = std::set<std::string>(actions.begin(), actions.end());
        // The pointer is read before the update and the view follows after it, so a click is
        // answered and shown within one frame.
        view.readPointer(dialogue);
        dialogue.update(dt);
        // The dialogue may leave during its update, and then there is nothing left for the view to
        // follow.
        if (dialogue.isEntered()) view.sync(dialogue);
        services.pressed.clear();
    }
    // Presses and releases at the middle of the button. Nothing is answered until the next frame
    // reads the pointer, so a click is followed by a frame.
    void click(CEGUI::Window* button)
    {
        ASSERT_NE(button, nullptr);
        GuiLock lock;
        ASSERT_TRUE(button->isEffectiveVisible());
        const CEGUI::Rectf r = button->getUnclippedOuterRect().get();
        gui07::injectMousePosition((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
        gui07::injectMouseButtonDown(CEGUI::LeftButton);
        gui07::injectMouseButtonUp(CEGUI::LeftButton);
    }
    static std::string text(const BitmapText* t) { return t ? Locale::toUtf8(t->getText()) : "<none>"; }
    static bool visible(CEGUI::Window* w)
    {
        GuiLock lock;
        return w && w->isEffectiveVisible();
    }

    Services services;
    DialogueState dialogue;
    DialogueStateView view;
};

} // namespace

TEST(DialogueLayoutGeometry, BoxTextHintAndOptionsFollowTheBoxSprite)
{
    struct Case {
        float width, offset, spriteWidth, scale, boxY, textX, hintX, boxHeight;
    };
    // In the first case the box begins at (1920 - 1600) / 2 = 160, so the text starts at 184 and
    // the hint ends at 1736, each 24 inside the box. In the last, 85% of 1920 is 1632 and 1632 /
    // 2040 = 0.8: the box begins at 144, is 240 high, and the margin of 24 is not scaled.
    const Case cases[] = {
        {1920, 0, 1600, 1.0f, 750, 184, 1736, 300},
        // Over a battle the box rises by 300.
        {1920, 300, 1600, 1.0f, 450, 184, 1736, 300},
        // A sprite wider than 85% of the screen is scaled down to it, on both axes.
        {1920, 0, 2040, 0.8f, 750, 168, 1752, 240},
    };
    for (const Case& c : cases) {
        const DialogueLayout l = layoutDialogue(c.width, c.offset, c.spriteWidth, 300);
        EXPECT_FLOAT_EQ(l.boxScale, c.scale);
        EXPECT_FLOAT_EQ(l.boxY, c.boxY);
        EXPECT_FLOAT_EQ(l.textX, c.textX);
        EXPECT_FLOAT_EQ(l.textY, c.boxY + 24);
        EXPECT_FLOAT_EQ(l.hintX, c.hintX);
        EXPECT_FLOAT_EQ(l.hintY, c.boxY + c.boxHeight - 24);
        EXPECT_FLOAT_EQ(l.textHeight, 0.55f * c.boxHeight);
        EXPECT_FLOAT_EQ(l.optionX[1] - l.optionX[0], l.textWidth / 3);
        // For the first case this is 774 + 165 - 10 = 929, just above the lower end of the text
        // area.
        EXPECT_FLOAT_EQ(l.optionY, l.textY + l.textHeight - 10);
    }
    // Digits 150 apart, the units rightmost, centred on the box.
    const DialogueLayout l = layoutDialogue(1920, 0, 1600, 300);
    // Index 0 is the units digit. Around the centre at 960 three digits stand at 1110, 960 and
    // 810.
    EXPECT_FLOAT_EQ(numberDigitX(l, 3, 0), 1110);
    EXPECT_FLOAT_EQ(numberDigitX(l, 3, 2), 810);
}

TEST_F(DialogueScreen, DrawsTheBoxNamePlateAndPrintedLine)
{
    // Of these values, 7 is the line's id, 2 the speaker's name and the final 1 the string group,
    // as the texts below show.
    dialogue.addText(true, -1, 7, 2, 1);
    open();
    ASSERT_NE(view.textBox(), nullptr);
    EXPECT_TRUE(view.textBox()->isVisible());
    EXPECT_FLOAT_EQ(view.textBox()->getScaleX(), 1.0f);
    EXPECT_EQ(text(view.line()), "g1#7");
    EXPECT_EQ(text(view.name()), "g0#2");
    EXPECT_EQ(text(view.hint()), "g0#542");
    EXPECT_TRUE(view.plate(1)->isVisible());
    EXPECT_FALSE(visible(view.optionButton(0))) << "no question, no options";

    frame();   // the text-box sprites have loaded
    frame();
    // Two frames make about 33 ms, time for one character of the four.
    EXPECT_LT(view.line()->shownChars(), 4) << "the line prints a character per 20 ms";
    // A further 0.1 s would allow five characters, so the count also shows that printing stops at
    // the text's end.
    frame({}, 0.1f);
    EXPECT_EQ(view.line()->shownChars(), 4);

    // Leaving gives back every sprite and text.
    view.exit();
    // Both counts cover the whole pool, so a single sprite or text still held by the view would
    // show here.
    EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);
    EXPECT_EQ(BitmapTextPool::used(1), 0u);
}

TEST_F(DialogueScreen, HintHalvesContinueAndSkip)
{
    dialogue.addText(true, -1, 7, -1, 1);
    dialogue.addText(true, -1, 8, -1, 1);
    open();
    frame();
    // One second is far more than the 80 ms that four characters take, so the click meets a
    // finished line.
    frame({}, 1.0f);   // printed out
    click(view.hintButton(0));
    frame();
    EXPECT_EQ(dialogue.lineText(), "g1#8") << "the left half continues";
    frame({}, 1.0f);
    click(view.hintButton(1));
    frame();
    EXPECT_EQ(dialogue.getPhase(), DIALOGUE_SKIP_REQUESTED) << "the right half skips";
}

TEST_F(DialogueScreen, YesNoOptionsAnswerTheClickedOption)
{
    // Both answers run in one GUI, so each round leaves view and dialogue before the next one
    // opens them again.
    for (int32_t clicked : {0, 1}) {
        dialogue.addText(true, -1, 40, -1, 3);
        dialogue.setBoxKind(DIALOGUE_BOX_YES_NO);
        open();
        frame();
        frame({"Right"});
        // Moving with Right settles nothing yet: the result reads 0 until an option is accepted,
        // then 1 for option 0 or -1 for option 1.
        EXPECT_EQ(getBoxResult(), 0);
        EXPECT_EQ(text(view.option(0)), "g0#145");
        EXPECT_EQ(text(view.option(1)), "g0#146");
        ASSERT_TRUE(visible(view.optionButton(clicked)));
        click(view.optionButton(clicked));
        frame();
        EXPECT_EQ(dialogue.getPhase(), DIALOGUE_CLOSING);
        EXPECT_EQ(getBoxResult(), clicked == 0 ? 1 : -1);
        EXPECT_FALSE(visible(view.optionButton(0)));
        view.exit();
        dialogue.exit();
    }
}

TEST_F(DialogueScreen, ChoiceRowsFollowThePointer)
{
    dialogue.addText(true, -1, 40, -1, 3);
    // Four choices are one more than the three rows, which makes the list scroll.
    for (int32_t id = 0; id < 4; ++id) dialogue.addChoice(100 + id, 3);
    dialogue.setBoxKind(DIALOGUE_BOX_CHOICE);
    open();
    frame();
    frame();
    EXPECT_EQ(text(view.row(0)), "g3#100");
    EXPECT_EQ(text(view.row(2)), "g3#102");
    // The lower arrow scrolls: the selection moves down and the rows follow once it leaves them.
    for (int i = 0; i < 3; ++i) {
        click(view.arrowButton(1));
        frame();
    }
    // Selection 3 now stands in the last row, with the rows showing choices 1 to 3.
    EXPECT_EQ(dialogue.choiceBox()->selected(), 3);
    EXPECT_EQ(text(view.row(0)), "g3#101");
    // A press on the selected row accepts it.
    click(view.rowButton(2));
    frame();
    // The result is the choice's index in the list, not its text id 103.
    EXPECT_EQ(getBoxResult(), 3);
    EXPECT_EQ(dialogue.getPhase(), DIALOGUE_CLOSING);
}

TEST_F(DialogueScreen, NumberDigitsFollowTheirArrowAreas)
{
    // The number box starts at 0, and its maximum decides how many digits are built.
    dialogue.openNumberBox(0, 250);
    dialogue.setBoxKind(DIALOGUE_BOX_NUMBER);
    dialogue.addText(false, -1, 40, -1, 3);
    open();
    frame();
    frame();
    ASSERT_NE(dialogue.numberBox(), nullptr);
    EXPECT_EQ(text(view.digit(2)), "0");
    EXPECT_EQ(view.digit(3), nullptr) << "a maximum of 250 needs three digits";
    click(view.digitButton(0, true));   // units up
    frame();
    // Each digit turns by itself and borrows nothing from its neighbours: 9 hundreds, 0 tens and 1
    // unit make 901.
    click(view.digitButton(2, false));  // hundreds down from 0 wraps to 9
    frame();
    EXPECT_EQ(dialogue.numberBox()->value(), 901);
    EXPECT_EQ(text(view.digit(0)), "1");
    EXPECT_EQ(text(view.digit(2)), "9");
    frame({"MenuOkContinue"});
    EXPECT_EQ(getBoxResult(), 901);
}

// ---- drawn ----

namespace {

// The same dialogue and view as in the tests above, but over a real render interface so that the
// result can be compared as a picture.
class DialogueDraw : public guitest::GuiScreenTest {
protected:
    void SetUp() override
    {
        GuiScreenTest::SetUp();
        buildShaders();
        std::string error;
        ASSERT_TRUE(presentationtest::writeSpritePrograms(&error)) << error;
        {
            ZEMA::PDatabaseLock lock(databaseId, false);
            // The name has to be free before a shader is created under it from the programs just
            // written; deleting null does nothing when none was there.
            delete lock->findObject("SpriteShader");
            ASSERT_NE(ShaderManager::createSinglePassShader(lock.get(), "SpriteShader", "pass_vert.cg", "main",
                                                            "sprite_frag.cg", "main", "res/shaders_win32"),
                      nullptr);
            ShaderManager::compilePendingShaders();
        }
        writeDialogueData([this](const std::string& font) { bakeFont(font); });
        initGui();
        ASSERT_TRUE(loadDefaultScheme());
        setDialogueServices(&services);
        setBoxResult(1);
    }
    void TearDown() override
    {
        view.exit();
        dialogue.exit();
        setDialogueServices(nullptr);
        ClickableOverlayManager::destroyInstance();
        GuiScreenTest::TearDown();
    }

    // The fixed HUD scene through the application's HUD camera, compared with the stored picture.
    std::string drawHud(const std::string& expected, const std::string& actualName)
    {
        // Work queued for the renderer and the sprites' own updates are carried out first, so the
        // picture is taken of the current state.
        ThreadedRenderInterfaceAction::processQueue();
        NewSpriteManager::updateAll();
        ZEMA::PCameraNode* camera = effectstest::frameCamera(databaseId, "hudCameraFixed");
        ZEMA::PCoreD3DRenderInterface* ri = screen.renderInterface;
        ri->setViewport(0, 0, guitest::kWidth, guitest::kHeight);
        ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
        if (!ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH))
            return "no scene began";
        // The drawing result is looked at only after endScene, so a scene that was begun is also
        // ended when drawing fails. An empty string from this function means that the pictures
        // match.
        const int32_t drawn = renderSceneFast(camera, ri, fixedHudScene->root);
        if (!ri->endScene()) return "the scene did not end";
        if (drawn != 0) return "drawing failed: " + std::to_string(drawn);
        std::vector<uint8_t> frame;
        if (!screen.readFrame(&frame)) return "no frame to read";
        return twtest::compareWithStoredPng(std::string(TW_SOURCE_DIR) + "/" + expected,
                                            (previous / actualName).string(), frame, guitest::kWidth,
                                            guitest::kHeight, 6, 60);
    }

    Services services;
    DialogueState dialogue;
    DialogueStateView view;
};

} // namespace

TEST_F(DialogueDraw, AQuestionMatchesItsPicture)
{
    // The speaker's portrait through the map's sprite layer: portrait 2 shows sprite row 610.
    MapSpriteLayer layer;
    setMapPresentation(&layer);
    presentationtest::writeTexture(spritePathOfRow(610), 256, 384, 160, 60, 140);
    std::vector<uint8_t> table;
    // A portrait takes three 16-bit values, low byte first. Portrait 2 gives 608 + 2 = 610, stored
    // as 0x62 0x02, and each -1 is stored as two bytes of 0xFF.
    for (int32_t p = 0; p < PORTRAIT_COUNT; ++p)
        for (int32_t value : {608 + p, -1, -1}) {
            table.push_back(static_cast<uint8_t>(value & 0xFF));
            table.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    Portrait::resetTable();
    auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(table.size()));   // the stream frees it
    // The vector frees its own buffer, so the stream gets a separate copy that it can free.
    std::memcpy(block, table.data(), table.size());
    HIOStream stream(block, static_cast<uint32_t>(table.size()), byteOrderLittle);
    ASSERT_TRUE(Portrait::loadTable(stream));
    dialogue.addText(true, 2, 7, 2, 1);
    dialogue.setBoxKind(DIALOGUE_BOX_YES_NO);
    dialogue.enter();
    view.enter(dialogue);
    // Three steps of 0.1 s allow fifteen characters at 20 ms each, so the four-character line is
    // complete in the picture.
    for (int i = 0; i < 3; ++i) {
        view.readPointer(dialogue);
        dialogue.update(0.1f);
        view.sync(dialogue);
    }
    const std::string failure = drawHud("tests/src/Game/MenuState/expected/dialogue_question.png",
                                        "dialogue_question_actual.png");
    EXPECT_TRUE(failure.empty()) << failure;
    // View and dialogue leave while the sprite layer still exists: it is a local of this test and
    // is unset last.
    view.exit();
    dialogue.exit();
    Portrait::resetTable();
    setMapPresentation(nullptr);
}
