// Map actors: walking shortest paths around blocked edges in the time the spline lengths give,
// unreachable targets, the spline itself, facing, direction offsets, fades and the head icon.
#include <cmath>

#include "ActorTestSupport.h"

using namespace maptest;

namespace {

class ActorWalk : public ActorWorld {
protected:
    // Frames until the actor stops (state 0 after a walk); the seconds it took to arrive.
    float walkUntilArrived(Actor& actor, float dt = FRAME, float limit = 10.0f)
    {
        float t = 0.0f;
        while (t < limit) {
            actor.update(dt);
            t += dt;
            if (actor.getState() == ACTOR_ARRIVED && actor.pathQueue().empty()) return t;
        }
        return -1.0f;
    }

    std::vector<int32_t> nodesVisited(Actor& actor, float limit = 10.0f)
    {
        std::vector<int32_t> nodes{actor.getCurrentNodeIndex()};
        for (float t = 0.0f; t < limit && actor.getState() != ACTOR_IDLE; t += FRAME) {
            actor.update(FRAME);
            if (actor.getCurrentNodeIndex() != nodes.back()) nodes.push_back(actor.getCurrentNodeIndex());
        }
        return nodes;
    }
};

}  // namespace

TEST_F(ActorWalk, WalksAroundABlockedEdgeAndArrivesInTheTimeItsSpeedGives)
{
    zone.getNode(0)->blockDirection(0);   // 0 -> 1 blocked both ways
    Actor* actor = character(0);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->moveTo(1, false));
    EXPECT_EQ(actor->getTargetNode(), 1);

    // Three edges of 200 pixels at about 400 pixels a second; the ten-point segment length leaves
    // off the last tenth of each segment, and each node costs a frame or two.
    const float seconds = walkUntilArrived(*actor);
    EXPECT_GT(seconds, 0.85f * 600.0f / 400.0f);
    EXPECT_LT(seconds, 600.0f / 400.0f + 8 * FRAME);
    EXPECT_EQ(actor->getCurrentNodeIndex(), 1);
    EXPECT_EQ(actor->getTargetNode(), 1);
    EXPECT_EQ(spriteX(*actor), 300.0f);
    EXPECT_EQ(spriteY(*actor), 100.0f);
    EXPECT_EQ(actor->getPreviousNode(), 2);
    actor->update(FRAME);
    EXPECT_EQ(actor->getState(), ACTOR_IDLE);

    // Twice the speed takes half the time (millisecond steps keep the frames out of the figures).
    Actor* slow = character(0);
    slow->moveTo(1, false);
    const float slowSeconds = walkUntilArrived(*slow, 0.001f);
    Actor* fast = character(0);
    fast->setSpeed(40);
    fast->moveTo(1, false);
    EXPECT_NEAR(walkUntilArrived(*fast, 0.001f), slowSeconds / 2.0f, 0.01f);
}

TEST_F(ActorWalk, TakesTheRouteTheSearchFindsAndFinishesItsEdgeWhenRedirected)
{
    Actor* actor = character(0);
    actor->moveTo(2, false);   // 0 -> 1 -> 2 and 0 -> 3 -> 2 tie: node 1 comes first in the table
    EXPECT_EQ(nodesVisited(*actor), (std::vector<int32_t>{0, 1, 2}));

    actor->moveTo(0, false);
    for (int i = 0; i < 10; ++i) actor->update(FRAME);
    ASSERT_EQ(actor->getState(), ACTOR_WALKING);
    const int32_t edgeEnd = actor->getCurrentEdge()->to;
    actor->moveTo(3, false);   // mid-edge: the walk reaches the edge's end first
    const std::vector<int32_t> visited = nodesVisited(*actor);
    ASSERT_GE(visited.size(), 2u);
    EXPECT_EQ(visited[1], edgeEnd);
    EXPECT_EQ(visited.back(), 3);
}

TEST_F(ActorWalk, AnUnreachableTargetIsReportedAndTheWaitForArrivalEnds)
{
    // What a script's wait on the actor polls: standing on its target node.
    auto arrived = [](const Actor& a) { return a.getTargetNode() == a.getCurrentNodeIndex(); };

    Actor* actor = character(0);
    EXPECT_FALSE(actor->moveTo(99, false));   // no such node
    EXPECT_TRUE(arrived(*actor));
    EXPECT_FALSE(actor->moveTo(4, false));   // no path at all
    EXPECT_TRUE(arrived(*actor));
    EXPECT_EQ(actor->getState(), ACTOR_IDLE);

    // Both ways out of node 0 blocked: nothing is queued.
    zone.getNode(0)->blockDirection(0);
    zone.getNode(0)->blockDirection(3);
    EXPECT_FALSE(actor->moveTo(2, false));
    EXPECT_TRUE(arrived(*actor));
    EXPECT_TRUE(actor->pathQueue().empty());

    // A path cut half-way: 3 reaches 1 only over blocked edges; the walk stops where the cut is
    // (node 0, the earlier of the two equally long routes) and the wait ends there.
    Actor* other = character(3);
    zone.getNode(2)->blockDirection(1);   // 2 -> 1
    EXPECT_FALSE(other->moveTo(1, false));
    EXPECT_EQ(other->getTargetNode(), 0);
    walkUntilArrived(*other);
    EXPECT_EQ(other->getCurrentNodeIndex(), 0);
    EXPECT_TRUE(arrived(*other));

    // Re-planned to nowhere just as it reaches a node with more path to go: it stops there.
    Actor* walker = character(3);
    walker->moveTo(1, false);   // 3 -> 2, then 2 -> 1 is blocked: 3 -> 0 -> 1 is cut too
    zone.getNode(2)->openDirection(1);
    walker->stopAndSettle();
    walker->moveTo(1, false);   // now 3 -> 2 -> 1
    for (int i = 0; i < 600 && walker->getState() != ACTOR_NEXT_EDGE; ++i) walker->update(FRAME);
    ASSERT_EQ(walker->getState(), ACTOR_NEXT_EDGE);
    EXPECT_FALSE(walker->moveTo(4, false));
    for (int i = 0; i < 5; ++i) walker->update(FRAME);
    EXPECT_EQ(walker->getState(), ACTOR_IDLE);
    EXPECT_EQ(walker->getCurrentNodeIndex(), 2);
    EXPECT_TRUE(arrived(*walker));
}

TEST(ActorMath, SplineDirectionsAndClamp)
{
    EXPECT_EQ(splineInterpolate(0, 10, 110, 200, 0.0f, 0, 0), 10);
    EXPECT_EQ(splineInterpolate(0, 10, 110, 200, 1.0f, 0, 0), 110);
    EXPECT_EQ(splineInterpolate(0, 0, 100, 100, 0.5f, 0, 0), 50);
    // Tangent halves truncate toward zero: (3 - 0) / 2 = 1 and (0 - 3) / 2 = -1.
    EXPECT_EQ(splineInterpolate(0, 3, 3, 0, 0.5f, 0, 0), 3);

    struct Case {
        int32_t flags, dx, dy;
    } cases[] = {{1, 100, 0}, {2, 0, -100}, {4, -100, 0}, {8, 0, 100}, {3, 70, -70}, {12, -70, 70}, {9, 70, 70}, {5, 0, 0}, {10, 0, 0}};
    for (const Case& c : cases) {
        int32_t dx = -1, dy = -1;
        Actor::directionToDelta(c.flags, 100, dx, dy);
        EXPECT_EQ(dx, c.dx) << c.flags;
        EXPECT_EQ(dy, c.dy) << c.flags;
    }
    EXPECT_EQ(reverseDirection(1), 4);
    EXPECT_EQ(reverseDirection(2), 8);
    EXPECT_EQ(reverseDirection(3), 12);
    EXPECT_EQ(directionIndex(6), 2);
    EXPECT_EQ(clampInt(5, 10, 20), 10);
    EXPECT_EQ(clampInt(25, 10, 20), 20);
    EXPECT_EQ(clampInt(15, 10, 20), 15);
}

TEST_F(ActorWalk, EdgePathLengthFollowsTheSplinePoints)
{
    EXPECT_EQ(edgePathLength(0, 1), approxDistance(200, 0));
    EXPECT_EQ(edgePathLength(1, 0), approxDistance(200, 0));
    EXPECT_EQ(edgePathLength(0, 2), 0);   // not neighbours
    EXPECT_EQ(edgePathLength(-1, 1), 0);
}

TEST_F(ActorWalk, FacingTurnsOnlyBeyondTheDeadBand)
{
    Actor* actor = character(0);
    actor->faceMovement(10, 0);   // starts the walk animation facing the movement
    EXPECT_EQ(FakePresentation::of(actor->getSprite())->animation, 1);
    EXPECT_EQ(actor->getFacing(), FACING_RIGHT);
    actor->setFacing(FACING_LEFT);

    auto at = [](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        return std::pair<int32_t, int32_t>(static_cast<int32_t>(std::lround(1000 * std::cos(r))),
                                           static_cast<int32_t>(std::lround(1000 * std::sin(r))));
    };
    auto [x80, y80] = at(80);
    actor->faceMovement(x80, y80);
    EXPECT_EQ(actor->getFacing(), FACING_LEFT);
    auto [x70, y70] = at(70);
    actor->faceMovement(x70, y70);
    EXPECT_EQ(actor->getFacing(), FACING_RIGHT);
    // The turn is kept in the actor's registry record.
    EXPECT_EQ(MapActors::getRecord(actor->getId())->facing, FACING_RIGHT);
}

TEST_F(ActorWalk, FadesRunToTheirTargetsAndTheScaleKeepsTheFacing)
{
    Actor* actor = character(0);
    actor->setFacing(FACING_RIGHT);
    actor->fadeAlpha(0.0f, 0.5f);
    actor->fadeScale(2.0f, 0.5f);
    actor->fadeColour(0.5f, 0.0f);   // no time: done at once, nothing changes
    EXPECT_TRUE(actor->isColourFadeDone());
    EXPECT_FALSE(actor->isAlphaFadeDone());
    for (int i = 0; i < 15; ++i) actor->update(FRAME);
    const FakeSprite* s = FakePresentation::of(actor->getSprite());
    EXPECT_NEAR(s->colour[3], 0.5f, 0.02f);
    for (int i = 0; i < 20; ++i) actor->update(FRAME);
    EXPECT_TRUE(actor->isAlphaFadeDone());
    EXPECT_TRUE(actor->isScaleFadeDone());
    EXPECT_FLOAT_EQ(s->colour[3], 0.0f);
    EXPECT_FLOAT_EQ(s->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(s->scaleY, 2.0f);
    EXPECT_EQ(actor->getFacing(), FACING_RIGHT);
}

TEST_F(ActorWalk, TheHeadIconShrinksAwayWhileWalkingAndComesBackOnArrival)
{
    Actor* actor = character(0);
    actor->setIcon(741, false);
    ASSERT_NE(actor->getIcon(), nullptr);
    const FakeSprite* icon = FakePresentation::of(actor->getIcon());
    for (int i = 0; i < 10; ++i) actor->update(FRAME);
    EXPECT_FLOAT_EQ(icon->scaleX, 1.0f);
    EXPECT_EQ(icon->layer, 4);
    EXPECT_FLOAT_EQ(icon->y, 100.0f - icon->height);

    actor->moveTo(1, false);
    for (int i = 0; i < 10; ++i) actor->update(FRAME);
    EXPECT_FALSE(icon->visible);
    walkUntilArrived(*actor);
    for (int i = 0; i < 10; ++i) actor->update(FRAME);
    EXPECT_TRUE(icon->visible);
    EXPECT_FLOAT_EQ(icon->scaleX, 1.0f);
    EXPECT_FLOAT_EQ(icon->x, 300.0f);

    actor->setIcon(-1, false);   // removed after shrinking
    for (int i = 0; i < 10; ++i) actor->update(FRAME);
    EXPECT_EQ(actor->getIcon(), nullptr);
}

TEST_F(ActorWalk, TypesSetUpSpritesShadowsAndCloudSounds)
{
    Actor* enemy = character(0, ACTOR_TYPE_DEMON);
    EXPECT_EQ(FakePresentation::of(enemy->getSprite())->tableIndex, 907);
    ASSERT_NE(enemy->getShadow(), nullptr);
    EXPECT_EQ(FakePresentation::of(enemy->getShadow())->tableIndex, 483);
    EXPECT_EQ(FakePresentation::of(enemy->getSprite())->anchor, 7);

    Actor* cloud = character(1, ACTOR_TYPE_SMALL_CLOUD);
    EXPECT_EQ(cloud->getShadow(), nullptr);
    EXPECT_EQ(cloud->getPositionY(), 101);
    EXPECT_EQ(services.sounds, (std::vector<std::string>{"jingle:Orvix_SFX/Adventure/Common/BattleCloud"}));
    MapActors::removeRecord(cloud->getId());
    EXPECT_EQ(services.sounds.back(), "cue:Orvix_SFX/Adventure/Common/BattleCloud");

    EXPECT_EQ(actorTypeSprite(167), 842);
    EXPECT_EQ(actorTypeIconOffsetY(167), 100);
    EXPECT_EQ(actorTypeSprite(500), 475);   // outside the table: the placeholder
}
