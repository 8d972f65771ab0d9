// Bitmap fonts baked by the font tool and the texts laid out with them: line breaks with and
// without wrapping, word and character wrapping, the height limit, missing glyphs, alignment, the
// glyph quads, font references, the print-out and UTF-8 decoding.
#include <atomic>
#include <chrono>
#include <thread>

#include "PresentationFixture.h"
#include "engine/core/PMatrix4.h"
#include "engine/scene/PNode.h"
#include "tests/fixtures/FramesUntil.h"

namespace presentationtest {
namespace {

class BitmapTextTest : public PresentationTest {
protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        fontPath = bakeFont("basefont");
    }
    BitmapText* make(const char* text)
    {
        BitmapText* made = BitmapTextPool::create(0, fontPath.c_str(), 5.0f);
        EXPECT_NE(made, nullptr);
        if (made) made->setTextUtf8(text);
        return made;
    }
    std::string fontPath;
};

TEST_F(BitmapTextTest, FontsAreSharedCountedAndRefusedWhenDamaged)
{
    BitmapFont* font = BitmapFont::load(fontPath.c_str());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(BitmapFont::load(fontPath.c_str()), font);
    EXPECT_EQ(font->referenceCount, 2);
    EXPECT_GT(font->lineHeight, 0);
    ASSERT_NE(font->findGlyph('A'), nullptr);
    EXPECT_EQ(font->findGlyph(0x263A), nullptr);
    EXPECT_EQ(font->getAdvance(0x263A), 0.0f);
    EXPECT_EQ(font->getAdvance(' '), font->getSpaceWidth());
    BitmapFont::release(font);
    BitmapFont::release(font);
    EXPECT_EQ(BitmapFont::inUse(), 0u);
    EXPECT_EQ(TextureManager_v2::entryCount(), 0u);

    // A "font.bin" that ends inside its glyphs: no font, nothing held.
    std::ifstream in("res/fonts/basefont/font.bin", std::ios::binary);
    std::vector<uint8_t> bin((std::istreambuf_iterator<char>(in)), {});
    bin.resize(bin.size() - 5);
    writeBytes("res/fonts/basefont/font.bin", bin);
    EXPECT_EQ(BitmapFont::load(fontPath.c_str()), nullptr);
    EXPECT_EQ(BitmapFont::inUse(), 0u);
    EXPECT_EQ(TextureManager_v2::entryCount(), 0u);

    // A range count of 0: only the space has a width.
    writeBytes("res/fonts/basefont/font.bin", {0, 7, 0, 20, 0, 0, 0, 0});
    BitmapFont* bare = BitmapFont::load(fontPath.c_str());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getAdvance(' '), 7.0f);
    EXPECT_EQ(bare->getAdvance('A'), 0.0f);
    BitmapFont::release(bare);
}

TEST_F(BitmapTextTest, TwoThreadsShareTheFontPool)
{
    ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
    const std::string second = bakeFont("countdown");
    auto work = [&](const std::string& path) {
        for (int i = 0; i < 50; ++i) {
            BitmapFont* font = BitmapFont::load(path.c_str());
            ASSERT_NE(font, nullptr);
            BitmapFont::release(font);
        }
    };
    std::thread other(work, second);
    work(fontPath);
    other.join();
    EXPECT_EQ(BitmapFont::inUse(), 0u);
    EXPECT_EQ(TextureManager_v2::entryCount(), 0u);
}

TEST_F(BitmapTextTest, ALineBreakBreaksOnlyWithWrapping)
{
    BitmapText* text = make("A\nB");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->glyphs().size(), 3u) << "one quad per character, the line break included";
    EXPECT_EQ(QuadMeshPool::used(), 3u);
    const float sameLine = text->glyphs()[2].y - text->glyphs()[0].y;
    EXPECT_NEAR(sameLine, 0.0f, 1.0f) << "without wrapping A and B share a line";
    EXPECT_GT(text->glyphs()[2].x, text->glyphs()[0].x);

    BitmapFont* font = text->getFont();
    text->setWrap(true, 1000.0f, 1000.0f);
    text->setTextUtf8("A\nB");
    const float drop = text->glyphs()[0].y - text->glyphs()[2].y;
    EXPECT_NEAR(drop, font->lineHeight, 1.5f) << "B is one line below A";
    EXPECT_NEAR(text->glyphs()[2].x, text->glyphs()[0].x, 2.0f);
    text->setTextUtf8("A\nB");
    EXPECT_EQ(QuadMeshPool::used(), 3u) << "the same text takes no further quads";
}

TEST_F(BitmapTextTest, WrappingMovesWordsAndBreaksLongOnes)
{
    BitmapText* text = make("");
    ASSERT_NE(text, nullptr);
    BitmapFont* font = text->getFont();
    const float wordWidth = font->measureText(u"abc");
    text->setWrap(true, wordWidth * 1.5f, 1000.0f);
    text->setTextUtf8("abc abc");
    const auto& glyphs = text->glyphs();
    ASSERT_EQ(glyphs.size(), 7u);
    EXPECT_LT(glyphs[4].y, glyphs[0].y - 1.0f) << "the second word moved to the next line";
    EXPECT_NEAR(glyphs[4].x, glyphs[0].x, 1.0f);

    text->setWrap(true, wordWidth * 0.6f, 1000.0f);
    text->setTextUtf8("abcabc");
    EXPECT_LT(text->glyphs()[5].y, text->glyphs()[0].y - 1.0f) << "a word longer than the width breaks";

    // A height limit of 0 keeps only the first line.
    text->setWrap(true, wordWidth * 1.5f, 0.0f);
    text->setTextUtf8("abc abc");
    EXPECT_EQ(text->charsUsed(), 4);
}

// Each glyph's cell is its advance wide, centred on its place: every line of a wrapped text starts
// at the same left edge whatever its first letter, after a moved word, a broken word or a line break.
TEST_F(BitmapTextTest, WrappedLinesShareTheirLeftEdge)
{
    BitmapText* text = make("");
    ASSERT_NE(text, nullptr);
    BitmapFont* font = text->getFont();
    ASSERT_GT(font->getAdvance('W'), font->getAdvance('i') + 2.0f) << "the case needs letters of unlike widths";
    auto cellLeft = [&](size_t index) {
        const BitmapGlyphEntry& entry = text->glyphs()[index];
        return entry.x - font->getAdvance(static_cast<uint16_t>(entry.character)) / 2.0f;
    };
    const float wordWidth = font->measureText(u"iWWW");
    const struct {
        const char* text;
        float width;
    } cases[] = {
        {"iWWW WWWi iii WWW", wordWidth * 1.2f},   // whole words move
        {"Wii\niW\nl", 1000.0f},                  // line breaks
        {"iWWWWWWWWWWW", wordWidth * 1.2f},        // a word broken where it overflows
    };
    for (const auto& c : cases) {
        text->setWrap(true, c.width, 1000.0f);
        text->setTextUtf8(c.text);
        // The first glyph of each line below the first (the line break's own entry is no glyph).
        std::vector<size_t> starts;
        float lineY = text->glyphs()[0].y;
        for (size_t i = 1; i < text->glyphs().size(); ++i) {
            if (text->glyphs()[i].character == u'\n') continue;
            if (text->glyphs()[i].y < lineY - font->lineHeight * 0.5f) starts.push_back(i);
            lineY = std::min(lineY, text->glyphs()[i].y);
        }
        ASSERT_GE(starts.size(), 2u) << c.text;
        for (size_t start : starts) EXPECT_NEAR(cellLeft(start), cellLeft(0), 0.01f) << c.text << " @" << start;
    }
}

TEST_F(BitmapTextTest, MissingGlyphsAlignmentAndColour)
{
    BitmapText* text = make("A\xE2\x98\xBA");   // A and a character the font lacks
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->glyphs().size(), 2u);
    EXPECT_EQ(text->glyphs()[1].character, static_cast<uint32_t>('?'));
    BitmapFont* font = text->getFont();
    EXPECT_NEAR(text->getWidth(), font->getAdvance('A') / 2 + (font->getAdvance('A') + font->getAdvance('?')) / 2 +
                                      font->letterSpacing + font->getAdvance('?') / 2 +
                                      (text->glyphs()[0].x - text->glyphs()[0].x),
                2.0f);

    const ZEMA::PMatrix4& glyphBranch = text->glyphBranch()->node->localMatrix;
    text->setAlignment(1, 0);
    EXPECT_FLOAT_EQ(glyphBranch.at(0, 3), text->getWidth() / 2) << "left edge at the position";
    text->setAlignment(2, 0);
    EXPECT_FLOAT_EQ(glyphBranch.at(0, 3), -text->getWidth() / 2) << "right edge at the position";
    text->setAlignment(7, 1);
    EXPECT_FLOAT_EQ(glyphBranch.at(0, 3), 0.0f);
    EXPECT_FLOAT_EQ(glyphBranch.at(1, 3), -text->getHeight() / 2);
    EXPECT_EQ(text->getHorizontalAlignment(), 0);

    text->setPosition(100, 50);
    EXPECT_FLOAT_EQ(text->rootBranch()->node->localMatrix.at(1, 3), -50.0f);
    EXPECT_FLOAT_EQ(text->getY(), 50.0f);
}

TEST_F(BitmapTextTest, ChangingTheFontGivesTheOldOneBack)
{
    const std::string second = bakeFont("font_lvl");
    BitmapText* text = make("Hi");
    ASSERT_NE(text, nullptr);
    BitmapFont* first = text->getFont();
    BitmapFont* other = BitmapFont::load(second.c_str());
    ASSERT_NE(other, nullptr);
    text->setFont(other);
    EXPECT_EQ(BitmapFont::inUse(), 1u) << "the replaced font is released";
    // Binding the same table font again takes no lasting reference.
    ASSERT_EQ(BitmapFont::tablePath(21), second);
    text->setFontByIndex(21);
    EXPECT_EQ(other->referenceCount, 1);
    (void)first;
    BitmapTextPool::destroy(text);
    EXPECT_EQ(BitmapFont::inUse(), 0u);
    EXPECT_EQ(QuadMeshPool::used(), 0u);
    EXPECT_EQ(SceneBranchPool::used(), 0u);
}

TEST_F(BitmapTextTest, PrintOut)
{
    BitmapText* text = make("abcd");
    ASSERT_NE(text, nullptr);
    text->startPrintOut(false, 0.1f);
    EXPECT_TRUE(text->isPrintOutDone());

    text->startPrintOut(true, 0.1f);
    EXPECT_EQ(text->shownChars(), 0);
    text->updatePrintOut(0.1f);
    EXPECT_EQ(text->shownChars(), 1);
    EXPECT_EQ(SoundLog::played.size(), 1u);
    EXPECT_EQ(SoundLog::played[0], "Orvix_SFX/UI/TextPrintOut");
    text->updatePrintOut(0.25f);
    EXPECT_EQ(text->shownChars(), 3);
    text->updatePrintOut(1.0f);
    EXPECT_TRUE(text->isPrintOutDone());

    // No positive delay: everything at once, and the update ends.
    for (const float delay : {0.0f, -1.0f}) {
        text->startPrintOut(true, delay);
        text->updatePrintOut(0.016f);
        EXPECT_TRUE(text->isPrintOutDone()) << delay;
    }
}

TEST(Utf8, DecodesByLeadByte)
{
    EXPECT_EQ(Utf8::toWide("A\xC3\xA9"), u"A\u00E9");
    EXPECT_EQ(Utf8::toWide("\xE2\x82\xAC"), u"\u20AC");
    // U+1F600 keeps its low 16 bits.
    EXPECT_EQ(Utf8::toWide("\xF0\x9F\x98\x80"), std::u16string(1, char16_t(0xF600)));
    EXPECT_EQ(Utf8::toWide("ab\xE2\x82"), u"ab") << "a cut sequence ends the text";
}

} // namespace
} // namespace presentationtest

namespace presentationtest {
namespace {

// A state whose preload makes the first text of a font not loaded yet.
class FirstTextPreload : public GameState {
public:
    void update(float) override {}
    void preload(PreloadContext*) override { made = BitmapTextPool::create(0, fontPath.c_str(), 5.0f); }
    std::string fontPath;
    BitmapText* made = nullptr;
};

TEST_F(BitmapTextTest, AFirstTextMadeByAPreloadLeavesTheDatabaseToTheMainThread)
{
    BitmapFont::releaseAll();
    FirstTextPreload state;
    state.fontPath = fontPath;
    GameStateMachine::push(&state);
    // The main thread's frames: the database lock (as drawing takes it), then the render work the
    // preload waits for. A lock that cannot be had for many seconds means the preload holds it
    // while it waits for this thread: the program would hang there.
    bool lockWaited = false;
    ASSERT_TRUE(twtest::framesUntil([] { return !GameStateMachine::isPreloading(); }, [&] {
        std::atomic<bool> locked{false};
        std::thread prober([&] {
            ZEMA::PDatabaseLock lock(presentationDatabase(), false);
            locked = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!locked && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!locked) lockWaited = true;
        ThreadedRenderInterfaceAction::processQueue();
        prober.join();
        GameStateMachine::update(0.001f);
    }));
    EXPECT_FALSE(lockWaited);
    EXPECT_NE(state.made, nullptr);
    BitmapTextPool::destroy(state.made);
    GameStateMachine::pop();
}

} // namespace
} // namespace presentationtest
