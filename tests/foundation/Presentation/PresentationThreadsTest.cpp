// The presentation layer on two threads, as a player's machine runs it: a state's preload thread
// makes the next screen's sprites and texts while the main thread keeps drawing loading-screen
// frames, updating its sprites, giving back the last screen and serving the render work the preload
// waits for. Every quad must end up with exactly one owner, linked once under the node it belongs
// to and shown, and the pools must count exactly what is held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "PresentationFixture.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Sprite.h"

namespace presentationtest {
namespace {

// A hang must show as a failure, not as the test runner's time-out.
constexpr auto kGuard = std::chrono::seconds(20);

// The state machine's clock runs twenty times faster than the real one, so that the loading screen's
// least showing time does not make fifty screens take half a minute.
double fastClock()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() * 20.0;
}

// Waits (bounded) until the flag is set; false when it never was.
bool waitFor(const std::atomic<bool>& flag)
{
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The threads wait for each other (or one of them spins in a damaged list): report it and end
// this test's process, since the preload thread still works on the test's objects and cannot be
// stopped.
void failHung(const char* what)
{
    std::fprintf(stderr, "HUNG: %s: the preload and the main thread did not finish\n", what);
    std::fflush(stderr);
    std::_Exit(3);
}

// Ends the process as failed when a test outlives its span, wherever the main thread is stuck.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds span)
        : m_thread([this, span] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, span, [this] { return m_done; })) failHung("the test ran out of time");
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// The main thread's frames while a preload runs, back to back (a frame only yields), so that the
// two threads meet as often as they can. False when the preload never ends.
template <class Frame>
bool framesWhileBusy(Frame frame)
{
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (GameStateMachine::isBusy()) {
        if (std::chrono::steady_clock::now() > until) return false;
        frame();
        std::this_thread::yield();
    }
    return true;
}

// What one thread holds: sprites and texts.
struct Held {
    std::deque<Sprite*> sprites;
    std::deque<BitmapText*> texts;
};

class PresentationThreadsTest : public PresentationTest {
protected:
    uint32_t quadCapacity() const override { return QuadMeshPool::CAPACITY; }

    void SetUp() override
    {
        PresentationTest::SetUp();
        GameStateMachine::setClock(&fastClock);
        fontPath = bakeFont("threadfont");
        // A still picture, a looping walker and a figure of three parts (two part quads).
        paths.push_back(spriteFolder("still", {animation(1, {0}, 1.0f)}) + "sprite.dds");
        paths.push_back(spriteFolder("walker", {animation(2, {0, 1, 2, 3}, 0.01f)}) + "sprite.dds");
        paths.push_back(spriteFolder("parted", {animation(2, {0, 1}, 0.02f)}, {}, 3) + "sprite.dds");
        IEngine::clampedFrameTime = 0.016f;
    }

    void TearDown() override
    {
        GameStateMachine::setClock(nullptr);
        PresentationTest::TearDown();
    }

    Sprite* makeSprite(uint32_t n)
    {
        Sprite* sprite = NewSpriteManager::createSprite(paths[n % paths.size()].c_str(), float(n % 97) * 10.0f,
                                                        float(n % 53) * 10.0f, int32_t(n % 5), n % 2 == 0);
        if (sprite) sprite->setPosition(float(n % 89) * 11.0f, float(n % 41) * 13.0f);
        return sprite;
    }

    BitmapText* makeText(uint32_t n)
    {
        BitmapText* text = BitmapTextPool::create(0, fontPath.c_str(), 5.0f);
        if (text) text->setTextUtf8(n % 2 ? "Player 1" : "Charge!");
        return text;
    }

    static void giveBack(Held& held, size_t keepSprites, size_t keepTexts)
    {
        while (held.sprites.size() > keepSprites) {
            NewSpriteManager::destroySprite(held.sprites.front());
            held.sprites.pop_front();
        }
        while (held.texts.size() > keepTexts) {
            BitmapTextPool::destroy(held.texts.front());
            held.texts.pop_front();
        }
    }

    // How often each node appears in the child list of each parent met, walking at most `limit`
    // links per list: a list that runs on (a cycle) is reported rather than walked for ever.
    static std::map<const ZEMA::PNode*, int> linkCounts(const std::set<const ZEMA::PNode*>& parents, bool* endless)
    {
        std::map<const ZEMA::PNode*, int> counts;
        for (const ZEMA::PNode* parent : parents) {
            int steps = 0;
            for (const ZEMA::PNode* child = parent->firstChild; child; child = child->nextSibling) {
                if (++steps > 100000) {
                    *endless = true;
                    break;
                }
                ++counts[child];
            }
        }
        return counts;
    }

    // Every quad of what both threads hold has one owner, is linked once under its parent and is
    // shown; the pools count exactly that.
    void expectOwnedOnce(const std::vector<const Held*>& holders)
    {
        std::vector<const QuadMesh*> quads;
        std::vector<std::pair<const ZEMA::PNode*, const ZEMA::PNode*>> links;   // node, expected parent
        std::set<const ZEMA::PNode*> parents;
        size_t spriteCount = 0, textCount = 0;
        for (const Held* held : holders) {
            for (const Sprite* sprite : held->sprites) {
                ++spriteCount;
                const ZEMA::PNode* root = sprite->inWorldScene ? worldScene->root : fixedHudScene->root;
                ASSERT_NE(sprite->getQuadMesh(), nullptr) << sprite->name;
                quads.push_back(sprite->getQuadMesh());
                links.emplace_back(sprite->getQuadMesh()->node, root);
                EXPECT_TRUE(sprite->isVisible()) << sprite->name;
                EXPECT_EQ(sprite->getQuadMesh()->node->enabled, 1) << sprite->name << " is hidden";
                for (const SpritePart& part : sprite->parts) {
                    quads.push_back(part.quad);
                    links.emplace_back(part.quad->node, root);
                }
                parents.insert(root);
            }
            for (const BitmapText* text : held->texts) {
                ++textCount;
                ASSERT_NE(text->rootBranch(), nullptr);
                ASSERT_NE(text->glyphBranch(), nullptr);
                links.emplace_back(text->rootBranch()->node, movingHudScene->root);
                links.emplace_back(text->glyphBranch()->node, text->rootBranch()->node);
                parents.insert(movingHudScene->root);
                parents.insert(text->rootBranch()->node);
                parents.insert(text->glyphBranch()->node);
                EXPECT_EQ(text->glyphs().size(), text->getText().size());
                for (const BitmapGlyphEntry& glyph : text->glyphs()) {
                    ASSERT_NE(glyph.quad, nullptr);
                    quads.push_back(glyph.quad);
                    links.emplace_back(glyph.quad->node, text->glyphBranch()->node);
                    EXPECT_EQ(glyph.quad->node->enabled, 1) << "a glyph is hidden";
                }
            }
        }
        const std::set<const QuadMesh*> distinct(quads.begin(), quads.end());
        EXPECT_EQ(distinct.size(), quads.size()) << "a quad has two owners";
        EXPECT_EQ(QuadMeshPool::used(), quads.size());
        EXPECT_EQ(SceneBranchPool::used(), 2 * textCount);
        EXPECT_EQ(BitmapTextPool::used(0), textCount);
        EXPECT_EQ(NewSpriteManager::spritesInUse(), spriteCount);
        EXPECT_EQ(NewSpriteManager::recordsInUse(), spriteCount);

        bool endless = false;
        const std::map<const ZEMA::PNode*, int> counts = linkCounts(parents, &endless);
        EXPECT_FALSE(endless) << "a child list runs in a circle";
        size_t missing = 0, wrongParent = 0, twice = 0;
        for (const auto& [node, parent] : links) {
            if (node->getParent() != parent) ++wrongParent;
            const auto found = counts.find(node);
            if (found == counts.end())
                ++missing;
            else if (found->second != 1)
                ++twice;
        }
        EXPECT_EQ(missing, 0u) << "nodes that name a parent but are not in its child list (never drawn)";
        EXPECT_EQ(wrongParent, 0u);
        EXPECT_EQ(twice, 0u);
        size_t linked = 0;
        for (const auto& entry : counts) linked += size_t(entry.second);
        EXPECT_EQ(linked, links.size()) << "the layers hold nodes nobody owns";
    }

    void expectNothingLeft()
    {
        EXPECT_EQ(QuadMeshPool::used(), 0u);
        EXPECT_EQ(SceneBranchPool::used(), 0u);
        EXPECT_EQ(BitmapTextPool::used(0), 0u);
        EXPECT_EQ(NewSpriteManager::spritesInUse(), 0u);
        EXPECT_EQ(NewSpriteManager::recordsInUse(), 0u);
        EXPECT_EQ(spriteControllersInUse(), 0u);
        for (const std::string& path : paths) EXPECT_EQ(TextureManager_v2::referenceCount(path.c_str()), 0) << path;
        for (Scene* scene : {worldScene, fixedHudScene, movingHudScene})
            EXPECT_EQ(scene->root->firstChild, nullptr) << "a node stayed in a layer";
    }

    std::string fontPath;
    std::vector<std::string> paths;
    Watchdog watchdog{std::chrono::seconds(45)};
};

// A state whose preload runs `work` once the main thread's frames have begun (so that the two
// really run side by side).
class WorkingPreload : public GameState {
public:
    void update(float) override {}
    void preload(PreloadContext*) override
    {
        if (!waitFor(framesBegun)) return;
        work();
        finished = true;
    }
    std::function<void()> work;
    std::atomic<bool> framesBegun{false};
    std::atomic<bool> finished{false};
};

TEST_F(PresentationThreadsTest, SpritesAndGlyphsMadeBesideTheMainThreadsFramesKeepQuadsOfTheirOwn)
{
    Held preloaded, own;
    WorkingPreload state;
    state.work = [&] {
        for (uint32_t n = 0; n < 2000; ++n) {
            if (Sprite* sprite = makeSprite(n)) preloaded.sprites.push_back(sprite);
            if (n % 4 == 0)
                if (BitmapText* text = makeText(n)) preloaded.texts.push_back(text);
            if (n % 3 == 0) giveBack(preloaded, 60, 12);
        }
    };
    GameStateMachine::push(&state);
    uint32_t n = 0;
    const bool settled = framesWhileBusy(
        [&] {
            state.framesBegun = true;
            // A frame of the main thread: its own sprites and texts come and go and are updated,
            // and the render work the preload waits for is done.
            for (int i = 0; i < 4; ++i, ++n) {
                if (Sprite* sprite = makeSprite(n)) {
                    own.sprites.push_back(sprite);
                    sprite->setVisible(false);
                    sprite->setVisible(true);
                }
                if (n % 2 == 0)
                    if (BitmapText* text = makeText(n)) own.texts.push_back(text);
            }
            giveBack(own, 40, 10);
            NewSpriteManager::updateAll();
            ThreadedRenderInterfaceAction::processQueue();
            GameStateMachine::update(0.001f);
        });
    if (!settled) failHung("one long preload");
    ASSERT_TRUE(state.finished.load());
    EXPECT_GT(n, 0u);
    expectOwnedOnce({&preloaded, &own});
    giveBack(preloaded, 0, 0);
    giveBack(own, 0, 0);
    GameStateMachine::pop();
    expectNothingLeft();
}

TEST_F(PresentationThreadsTest, AScreenMadeAndLeftFiftyTimesShowsEveryTimeAndLeavesNothingBehind)
{
    // One screen: 48 sprites of the three kinds and 8 texts.
    constexpr uint32_t kSprites = 48, kTexts = 8;
    Held last;
    for (int round = 0; round < 50; ++round) {
        Held next;
        WorkingPreload state;
        state.work = [&] {
            for (uint32_t n = 0; n < kSprites; ++n) {
                if (Sprite* sprite = makeSprite(n)) next.sprites.push_back(sprite);
                if (n % 6 == 0 && next.texts.size() < kTexts)
                    if (BitmapText* text = makeText(n)) next.texts.push_back(text);
            }
        };
        GameStateMachine::push(&state);
        const bool settled = framesWhileBusy(
            [&] {
                state.framesBegun = true;
                // The last screen goes a few pieces a frame while the next one is made.
                for (int i = 0; i < 2 && !last.sprites.empty(); ++i) {
                    NewSpriteManager::destroySprite(last.sprites.back());
                    last.sprites.pop_back();
                }
                if (!last.texts.empty()) {
                    BitmapTextPool::destroy(last.texts.back());
                    last.texts.pop_back();
                }
                NewSpriteManager::updateAll();
                ThreadedRenderInterfaceAction::processQueue();
                GameStateMachine::update(0.001f);
            });
        if (!settled) failHung("fifty screens");
        ASSERT_TRUE(state.finished.load()) << "round " << round;
        giveBack(last, 0, 0);
        GameStateMachine::pop();
        ASSERT_EQ(next.sprites.size(), kSprites) << "round " << round;
        ASSERT_EQ(next.texts.size(), kTexts) << "round " << round;
        // Exactly one screen's worth: every sprite shown and linked once, and nothing more held.
        expectOwnedOnce({&next});
        EXPECT_EQ(spriteControllersInUse(), kSprites + 2 * (kSprites / 3)) << "round " << round;
        for (uint32_t k = 0; k < paths.size(); ++k)
            EXPECT_EQ(TextureManager_v2::referenceCount(paths[k].c_str()), int32_t(kSprites / paths.size()))
                << paths[k] << " in round " << round;
        if (HasFailure()) {
            giveBack(next, 0, 0);
            break;
        }
        last = std::move(next);
    }
    giveBack(last, 0, 0);
    expectNothingLeft();
}

} // namespace
} // namespace presentationtest
