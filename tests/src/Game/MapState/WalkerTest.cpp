// Random encounters: the arrival count, the nodes that allow an enemy, fleeing, the charge into a
// battle and the flee lesson of the tutorial, on a fixed frame clock and an injected generator.
#include "ActorTestSupport.h"

using namespace maptest;

namespace {

int32_t g_draw = 0;
int32_t g_draws = 0;
int32_t fixedDraw(int32_t low, int32_t high)
{
    ++g_draws;
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, 2);
    return g_draw;
}

class Walkers : public ActorWorld {
protected:
    void SetUp() override
    {
        ActorWorld::SetUp();
        Walker::setRandomRange(fixedDraw);
        g_draw = 0;
        g_draws = 0;
        MapState::rememberPartyNode(-1);
        MapState::rememberPartyNode(-1);
        Script::setGlobal(GLOBAL_ENCOUNTER_RATE, 50);   // 100 / 50 = 2 arrivals, give or take one
        h = hero(2);
    }

    // An enemy at the second arrival.
    bool startEncounter()
    {
        g_draw = -1;
        return !Walker::createRandomEnemy() && Walker::createRandomEnemy();
    }

    // Seconds until update gives the map back (or the limit).
    float runUntilDone(float limit)
    {
        float t = 0.0f;
        while (t < limit && Walker::update(FRAME)) t += FRAME;
        return t;
    }

    int32_t randomRecordsAt(int32_t node)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < MapActors::records().count(); ++i) {
            const MapActorRecord& r = *MapActors::records().at(i);
            if (r.nodeIndex() == node && r.kind == ACTOR_KIND_RANDOM_ENEMY) ++n;
        }
        return n;
    }

    Actor* h = nullptr;
};

}  // namespace

TEST_F(Walkers, TheArrivalCountDecidesWhenAnEnemyJumpsOut)
{
    g_draw = -1;   // 2 - 1: the second arrival
    EXPECT_FALSE(Walker::createRandomEnemy());
    EXPECT_EQ(Walker::stepsLeft(), 1);
    EXPECT_TRUE(Walker::createRandomEnemy());
    EXPECT_TRUE(Walker::isActive());
    EXPECT_EQ(g_draws, 2);   // drawn anew for the next one
    EXPECT_EQ(Walker::stepsLeft(), 1);

    // The enemy of faction 3 is registered hidden on the hero's node, its sprite 80 pixels off.
    ASSERT_EQ(randomRecordsAt(2), 1);
    const MapActorRecord& r = *MapActors::records().at(MapActors::records().count() - 1);
    EXPECT_EQ(r.type, ACTOR_TYPE_GUARD);
    EXPECT_EQ(r.visible, 0);
    const FakeSprite* enemySprite = nullptr;
    for (const auto& s : presentation.sprites)
        if (s->tableIndex == actorTypeSprite(ACTOR_TYPE_GUARD) && s->layer == 1 && s->x == 380) enemySprite = s.get();
    ASSERT_NE(enemySprite, nullptr);
    EXPECT_EQ(enemySprite->y, 380);
    ASSERT_NE(h->getIcon(), nullptr);
    EXPECT_EQ(FakePresentation::of(h->getIcon())->tableIndex, 765);
    EXPECT_EQ(services.hudModes, std::vector<int32_t>{0});
    EXPECT_EQ(services.sounds, (std::vector<std::string>{"Orvix_SFX/Adventure/Common/ExclamationMark",
                                                         "Orvix_SFX/Adventure/Common/EnemyAppears"}));
}

TEST_F(Walkers, NoEnemyWhereTheNodeOrTheWayBackForbidsIt)
{
    struct Case {
        const char* what;
        int32_t rate, olderNode, heroNode;
    } cases[] = {{"no rate", 0, -1, 2}, {"the node just returned to", 50, 2, 2}, {"a node without encounters", 50, -1, 1}};
    for (const Case& c : cases) {
        Walker::reset();
        g_draw = -1;
        Script::setGlobal(GLOBAL_ENCOUNTER_RATE, c.rate);
        MapState::rememberPartyNode(c.olderNode);
        MapState::rememberPartyNode(-1);
        h->settleOnTarget();
        h->moveTo(c.heroNode, false);
        for (int i = 0; i < 120 && h->getState() != ACTOR_IDLE; ++i) h->update(FRAME);
        for (int arrival = 0; arrival < 4; ++arrival) EXPECT_FALSE(Walker::createRandomEnemy()) << c.what;
        EXPECT_FALSE(Walker::isActive()) << c.what;
    }

    // A rate above 100 can draw -1: the count is drawn again at the next arrival.
    Walker::reset();
    MapState::rememberPartyNode(-1);
    Script::setGlobal(GLOBAL_ENCOUNTER_RATE, 150);
    h->moveTo(2, false);
    for (int i = 0; i < 120 && h->getState() != ACTOR_IDLE; ++i) h->update(FRAME);
    g_draw = -1;
    EXPECT_FALSE(Walker::createRandomEnemy());
    EXPECT_EQ(Walker::stepsLeft(), -1);
    g_draw = 0;
    EXPECT_TRUE(Walker::createRandomEnemy());
}

TEST_F(Walkers, FleeingInTheLastFrameOfThePromptCancelsTheBattle)
{
    ASSERT_TRUE(startEncounter());
    float t = 0.0f;
    while (t + FRAME < Walker::PROMPT_SECONDS) {
        ASSERT_TRUE(Walker::update(FRAME));
        t += FRAME;
    }
    const FakeSprite* prompt = nullptr;
    for (const auto& s : presentation.sprites)
        if (s->tableIndex == 756) prompt = s.get();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->x, (300 + 380) / 2.0f);   // half-way between the hero and the enemy
    EXPECT_EQ(prompt->layer, 4);

    services.deviceKind = 2;
    services.pressed = {"MenuOkContinue"};
    EXPECT_TRUE(Walker::update(FRAME));
    services.pressed.clear();
    const float poof = runUntilDone(2.0f);
    EXPECT_NEAR(poof, Walker::POOF_SECONDS, 2 * FRAME);
    EXPECT_FALSE(Walker::isActive());
    EXPECT_EQ(randomRecordsAt(2), 0);
    EXPECT_EQ(services.battles, 0);
    EXPECT_EQ(Walker::stepsLeft(), -1);
    EXPECT_EQ(services.hudModes, (std::vector<int32_t>{0, 1}));
}

TEST_F(Walkers, WithoutFleeingTheEnemyChargesAndTheBattleStarts)
{
    ASSERT_TRUE(startEncounter());
    // Two seconds of prompt, then 80 pixels at a pixel a frame (80 x 1/60 truncates to 1).
    const float t = runUntilDone(10.0f);
    EXPECT_EQ(services.battles, 1);
    EXPECT_NEAR(t, Walker::PROMPT_SECONDS + 80 * FRAME, 3 * FRAME);
    EXPECT_EQ(services.profiles, (std::vector<std::vector<int32_t>>{{0, 3, TEST_MAP, 1}}));
    EXPECT_EQ(services.firstSide, 0);
    EXPECT_EQ(randomRecordsAt(2), 0);
    EXPECT_FALSE(Walker::isActive());
    EXPECT_FALSE(Walker::update(FRAME));
}

TEST_F(Walkers, TheFleeLessonHoldsThePromptUntilTheMapIsBack)
{
    services.featureBit = false;
    ASSERT_TRUE(startEncounter());
    EXPECT_EQ(services.tutorialEvents, 1);
    services.tutorial = 12;
    services.step = 26;
    services.mapTop = false;   // the dialogue is up
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(Walker::update(FRAME));
    EXPECT_EQ(services.fleeTutorials, 1);
    EXPECT_EQ(services.step, 27);
    // Back on the map the lesson ends, and the prompt runs its full two seconds before the charge.
    services.mapTop = true;
    ASSERT_TRUE(Walker::update(FRAME));
    EXPECT_EQ(services.tutorial, 255);
    const float t = runUntilDone(10.0f);
    EXPECT_GT(t, Walker::PROMPT_SECONDS);
    EXPECT_EQ(services.battles, 1);
}
