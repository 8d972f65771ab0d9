// The hero party: followers trailing their leader one after another, then spreading into their
// slots around the leader's node; membership, spread directions and joining and leaving.
#include "ActorTestSupport.h"

using namespace maptest;

namespace {

class Party : public ActorWorld {
protected:
    // One frame as the map state runs it: the registered actors, then a requested leader move
    // handed to the party, then the party.
    void frame(bool leaderStarts = false)
    {
        MapActors::updateAll(FRAME);
        if (leaderStarts) partyOnLeaderStarts(true);
        partyUpdate(FRAME);
        time += FRAME;
    }

    // The hero leading three followers that stand on its node.
    Actor* partyOfThree(int32_t node)
    {
        Actor* h = hero(node);
        HeroParty& party = heroParty();
        party.setLeader(h->getId(), HeroParty::FOLLOW_SPACING);
        MapActors::getRecord(h->getId())->leader = static_cast<int8_t>(h->getId());
        party.addMember(h->getId(), 0, 76, node, 1);
        party.addMember(h->getId(), 0, 167, node, 2);
        party.addMember(h->getId(), 0, 0, node, 3);
        return h;
    }

    float time = 0.0f;
};

}  // namespace

TEST_F(Party, FollowersTrailTheLeaderThenSpreadIntoTheirSlots)
{
    Actor* h = partyOfThree(0);
    HeroParty& party = heroParty();
    ASSERT_EQ(party.followerCount(), 3);
    EXPECT_EQ(Actor::stepDistance(), 333);
    Actor* first = party.follower(0);
    Actor* second = party.follower(1);

    MapActors::moveActorTo(h->getId(), 2, false);   // 0 -> 1 -> 2
    frame(true);
    float firstLeaves = -1, secondLeaves = -1, leaderArrives = -1;
    std::vector<int32_t> firstNodes{0};
    while (time < 8.0f) {
        frame();
        if (firstLeaves < 0 && first->getState() != ACTOR_IDLE) firstLeaves = time;
        if (secondLeaves < 0 && second->getState() != ACTOR_IDLE) secondLeaves = time;
        if (leaderArrives < 0 && h->getCurrentNodeIndex() == 2) leaderArrives = time;
        if (first->getCurrentNodeIndex() != firstNodes.back()) firstNodes.push_back(first->getCurrentNodeIndex());
    }
    // Each follower leaves its spacing after the one before and walks the leader's way. The
    // leader heads right, into slot 0's direction (right before any spread), so the first
    // follower counts as standing in its way and the party waits the follow delay once more.
    EXPECT_NEAR(firstLeaves, 0.6f, 3 * FRAME);
    EXPECT_NEAR(secondLeaves - firstLeaves, 0.3f, 3 * FRAME);
    EXPECT_GT(leaderArrives, 0.8f);
    EXPECT_EQ(firstNodes, (std::vector<int32_t>{0, 1, 2}));

    // At rest: the way back is up (node 1), so slot 0 steps up along the link toward node 1,
    // slot 1 a quarter turn further, left toward node 3, each about 100 pixels out; slot 2 has
    // no link down and steps 100 pixels into the open.
    EXPECT_TRUE(partyIsGathered());
    EXPECT_TRUE(partyIsSpreadDone());
    EXPECT_EQ(party.getExpandDirection(), DIRECTION_UP);
    EXPECT_EQ(party.spreadDirection(0), DIRECTION_UP);
    EXPECT_EQ(party.spreadDirection(1), DIRECTION_LEFT);
    EXPECT_EQ(first->getState(), ACTOR_IDLE);
    EXPECT_NEAR(spriteX(*first), 300, 1);
    EXPECT_NEAR(spriteY(*first), 300 - 104, 8);
    EXPECT_NEAR(spriteX(*second), 300 - 104, 8);
    EXPECT_NEAR(spriteY(*second), 300, 1);
    EXPECT_EQ(party.spreadDirection(2), DIRECTION_DOWN);
    EXPECT_EQ(spriteX(*party.follower(2)), 300);
    EXPECT_EQ(spriteY(*party.follower(2)), 400);
    EXPECT_EQ(first->getFacing(), h->getFacing());
}

TEST_F(Party, SpreadSlotsFollowTheExpansionDirection)
{
    HeroParty& party = heroParty();
    party.setExpandDirections(DIRECTION_LEFT);
    const int32_t expected[8] = {4, 8, 1, 2, 12, 9, 3, 6};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(party.spreadDirection(i), expected[i]) << i;

    testing::internal::CaptureStdout();
    party.setExpandDirections(3);   // reported, then computed with the value itself as the bit
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid input expansion direction!"), std::string::npos);
    EXPECT_EQ(party.spreadDirection(0), 8);
}

TEST_F(Party, MembersJoinLeaveAndComeBackWithTheMap)
{
    Actor* h = hero(1);
    Actor* friendActor = character(0, 76);
    const int32_t friendId = friendActor->getId();
    MapActors::setKey(friendId, 33);
    const int32_t follower = partyJoin(friendId, 33, h->getId());
    EXPECT_EQ(follower, friendId);
    EXPECT_FALSE(MapActors::hasRecord(friendId));   // off the map, into the party
    EXPECT_TRUE(partyIsMember(friendId));
    EXPECT_EQ(heroParty().getLeader(), h->getId());
    EXPECT_EQ(MapActors::getRecord(h->getId())->leader, h->getId());
    ASSERT_NE(MapActors::find(friendId), nullptr);   // found as a follower
    EXPECT_EQ(MapActors::findIdByKey(33), friendId);
    EXPECT_EQ(partyMemberIdByType(76, h->getId()), friendId);
    EXPECT_EQ(partyMemberIdByType(76, h->getId() + 1), -1);
    EXPECT_EQ(partyJoin(999, 1, h->getId()), -1);

    // Leaving the map keeps the members; entering it again brings the followers back.
    MapActors::releaseAllActors();
    EXPECT_EQ(heroParty().followerCount(), 0);
    MapActors::restore();
    EXPECT_EQ(heroParty().followerCount(), 1);
    EXPECT_EQ(MapActors::find(friendId)->getCurrentNodeIndex(), 1);

    // Leaving the party with a node: a character again, walking from where it stood.
    partyLeave(friendId, h->getId(), 3);
    EXPECT_FALSE(partyIsMember(friendId));
    EXPECT_EQ(heroParty().getLeader(), -1);
    ASSERT_TRUE(MapActors::hasRecord(friendId));
    EXPECT_EQ(MapActors::getRecord(friendId)->nodeIndex(), 3);
    Actor* back = MapActors::find(friendId);
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 120 && back->getState() != ACTOR_IDLE; ++i) back->update(FRAME);
    EXPECT_EQ(back->getState(), ACTOR_IDLE);
    EXPECT_EQ(spriteX(*back), 100.0f);
    EXPECT_EQ(spriteY(*back), 300.0f);
}

TEST_F(Party, AFullPartyDropsTheMemberWithAReport)
{
    Actor* h = hero(0);
    heroParty().setLeader(h->getId(), HeroParty::FOLLOW_SPACING);
    for (int32_t key = 0; key < HeroParty::MAX_MEMBERS; ++key) EXPECT_GT(heroParty().addMember(h->getId(), 0, 76, 0, key), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(heroParty().addMember(h->getId(), 0, 76, 0, 99), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("pool is full"), std::string::npos);
    EXPECT_EQ(heroParty().memberCount(), HeroParty::MAX_MEMBERS);
    EXPECT_EQ(heroParty().followerCount(), HeroParty::MAX_MEMBERS);
}
