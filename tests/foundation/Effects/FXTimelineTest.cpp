// Effect timelines: the ".fxanim" form, key interpolation (line mode and show step), and players
// driven through the sprite layer's hooks into the current effect scene.
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXTimeline.h"
#include "foundation/Presentation/Presentation.h"
#include "tests/foundation/Effects/EffectsFixture.h"

namespace {

// The order is deliberately wrong: animation 2 stands before 1.7, and the keys run 1.0, 0.0, 0.5.
// The last key has only a time, so its other values must come from the 0.0 key written above it.
const char* const kAnim = R"(<Ignored/>
<Timeline>
  <AnimationId Param="2"/>
  <FXName Param="missing/effect.xml"/>
  <Key Time="0" Show="1"/>
</Timeline>
<Timeline>
  <FXLight/>
  <AnimationId Param="1.7"/>
  <Key Time="1.0" LineMode="2" Brightness="1" PX="10"/>
  <Key Time="0.0" LineMode="0" Brightness="0" PX="0" Show="1" R="0.5"/>
  <Key Time="0.5"/>
</Timeline>)";

class TimelineTest : public effectstest::EffectsTest {
protected:
    // The current scene and the hook table are shared by the whole program, so both are reset
    // before the base fixture goes down.
    void TearDown() override
    {
        setCurrentEffectScene(nullptr);
        spriteTimelineServices() = SpriteTimelineServices{};
        EffectsTest::TearDown();
    }
};

TEST_F(TimelineTest, ParsesSortsAndInterpolates)
{
    std::unique_ptr<std::vector<FXTimeline>> list(parseFXTimelines(kAnim, static_cast<uint32_t>(strlen(kAnim))));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const FXTimeline& light = (*list)[0];  // ordered by animation
    // 1.7 is cut to 1, which puts this timeline ahead of animation 2.
    EXPECT_EQ(light.animationId, 1);
    EXPECT_STREQ(light.name, "FXLight");
    ASSERT_TRUE(light.light);
    ASSERT_EQ(light.keys.size(), 3u);
    // Sorted by time; a missing attribute repeats the key before it in the file.
    EXPECT_EQ(light.keys[0].time, 0.0f);
    EXPECT_EQ(light.keys[1].time, 0.5f);
    EXPECT_EQ(light.keys[1].lineMode, 0.0f);
    EXPECT_TRUE(light.keys[1].show);
    EXPECT_FALSE(light.keys[2].show);  // first in the file, no Show
    // Times outside the keys hold the nearest end key. At 0.9 the fraction between the keys at 0.5
    // and 1.0 is 0.4 / 0.5 = 0.8, giving brightness 0.8 and x 8, while the line mode does not
    // blend and stays 0 until time 1.0 is reached.
    struct Case {
        float t, brightness, lineMode, px;
    } cases[] = {{-1.0f, 0, 0, 0}, {0.25f, 0, 0, 0}, {0.9f, 0.8f, 0, 8}, {1.0f, 1, 2, 10}, {5.0f, 1, 2, 10}};
    for (const Case& c : cases) {
        const FXTimelineKey k = light.evaluate(c.t);
        EXPECT_NEAR(k.brightness, c.brightness, 1e-5f) << c.t;
        EXPECT_EQ(k.lineMode, c.lineMode) << c.t;
        EXPECT_NEAR(k.position.x, c.px, 1e-4f) << c.t;
    }
    // With no keys, evaluate falls back to a default key, whose size is 4000.
    EXPECT_EQ(FXTimeline().evaluate(3.0f).size, 4000.0f);
    EXPECT_EQ(parseFXTimelines("<Timeline", 9), nullptr);
}

TEST_F(TimelineTest, PlayersEnterTheSceneAndStopWhenTheAnimationChanges)
{
    installFXTimelineServices();
    FXRef<FXScene> scene(new FXScene());
    setCurrentEffectScene(scene.get());
    const SpriteTimelineServices& fx = spriteTimelineServices();
    void* timelines = fx.loadTimeline(kAnim, static_cast<uint32_t>(strlen(kAnim)), "sprite.fxanim");
    ASSERT_NE(timelines, nullptr);
    void* players = fx.createPlayers(timelines);
    // The hooks pass players as an untyped pointer, so this cast must name the exact type that
    // createPlayers allocates. Players keep the order of the timelines: index 0 is animation 1.
    auto& list = *static_cast<std::vector<FXTimelinePlayer>*>(players);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[1].instance);  // the missing effect file gives no instance and no error
    ASSERT_TRUE(list[0].instance);

    fx.startPlayers(players, 1);
    EXPECT_TRUE(scene->containsLayer(list[0].instance.get()));
    // World x is the given 100 plus the key's offset of 8, and y is the given 50 negated.
    fx.updatePlayers(players, 1, 0.9f, 100.0f, 50.0f, 0.0f, 2.0f, 2.0f);
    auto* light = dynamic_cast<FXLightInst*>(list[0].instance.get());
    ASSERT_NE(light, nullptr);
    EXPECT_NEAR(light->light.brightness, 0.8f, 1e-5f);
    EXPECT_EQ(light->light.lineMode, 0.0f);
    EXPECT_EQ(light->light.direction[0], 1.0f);
    // Red blends from 0.5, repeated by the key at 0.5, to the default 1 at time 1.0: 0.5 + 0.8 *
    // 0.5 = 0.9.
    EXPECT_NEAR(light->light.colour[0], 0.9f, 1e-5f);
    FXVec3 world;
    light->getWorldPosition(&world);
    EXPECT_NEAR(world.x, 108.0f, 1e-3f);
    EXPECT_NEAR(world.y, -50.0f, 1e-3f);
    EXPECT_TRUE(light->isVisible());

    // Animation 2 has only the player without an instance, so this also covers starting a player
    // that has nothing to show.
    fx.startPlayers(players, 2);
    EXPECT_FALSE(light->active);
    // Players go before the timelines they were created from. The light pointer is borrowed from
    // the list and must not be used after this.
    fx.destroyPlayers(players);
    fx.freeTimeline(timelines);
}

}  // namespace
