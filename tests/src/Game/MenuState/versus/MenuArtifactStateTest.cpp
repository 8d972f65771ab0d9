// The artifact screen's rules: the remembered random artifacts, file names and where it moves on.
#include <gtest/gtest.h>

#include "src/Game/MenuState/versus/MenuArtifactState.h"

namespace {

using Next = MenuArtifactState::Next;

// One screen object is carried through storing, looking up and clearing, so the later checks
// depend on the values stored first.
TEST(MenuArtifactStateTest, EveryHeroCodeRemembersItsOwnArtifactAndOutOfRangeIndicesAreIgnored)
{
    MenuArtifactState screen;
    // Hero codes 10..15 have entries of their own: storing one must not land on another controller.
    screen.storePredeterminedArtifact(0, 15, 3);
    screen.storePredeterminedArtifact(1, 0, 8);
    EXPECT_EQ(screen.predeterminedArtifact(0, 15), 3);
    EXPECT_EQ(screen.predeterminedArtifact(1, 0), 8);
    // With rows of ten, controller 0 with hero 15 would share index 15 with controller 1 and hero
    // 5 (1 * 10 + 5), so this entry must still be empty.
    EXPECT_EQ(screen.predeterminedArtifact(1, 5), -1);
    // Each pair breaks a bound: controllers run 0..3 and heroes 0..15.
    for (auto [controller, hero] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 16}, {3, 99}}) {
        screen.storePredeterminedArtifact(controller, hero, 1);
        EXPECT_EQ(screen.predeterminedArtifact(controller, hero), -1);
    }
    // The last valid entry stays empty, so storing at {3, 99} was dropped and not clamped to it.
    EXPECT_EQ(screen.predeterminedArtifact(3, 15), -1);

    // Offline a remembered artifact shows without the roulette; online the session's always rolls.
    EXPECT_EQ(screen.randomEntryFor(0, 15, false, 9).artifact, 3);
    EXPECT_FALSE(screen.randomEntryFor(0, 15, false, 9).animated);
    EXPECT_EQ(screen.randomEntryFor(2, 4, false, 9).artifact, -1);
    EXPECT_TRUE(screen.randomEntryFor(2, 4, false, 9).animated);
    // The stored 3 gives way to the session's 9 once the online flag is set.
    EXPECT_EQ(screen.randomEntryFor(0, 15, true, 9).artifact, 9);
    EXPECT_TRUE(screen.randomEntryFor(0, 15, true, 9).animated);

    screen.clearPredeterminedArtifacts();
    EXPECT_EQ(screen.predeterminedArtifact(0, 15), -1);
    EXPECT_TRUE(screen.randomEntryFor(0, 15, false, 9).animated);
}

TEST(MenuArtifactStateTest, BindingFilesIconsAndTheWayOn)
{
    EXPECT_EQ(MenuArtifactState::bindingFilePath(0, 3), "res/menus/menudata/artifacts_velg.xml");
    EXPECT_EQ(MenuArtifactState::bindingFilePath(2, 0), "res/menus/menudata/artifacts_corvale_multi_ds.xml");
    // A pair without a binding file gives an empty path, not some default file.
    EXPECT_EQ(MenuArtifactState::bindingFilePath(1, 5), "");
    EXPECT_EQ(MenuArtifactState::artifactIconSprite(2, 3), 573);
    EXPECT_EQ(MenuArtifactState::artifactIconSprite(4, 12), 579);

    struct Case { bool online; int32_t matchType, team; Next next; };
    // The first two cases differ in the online flag alone, which skips unit select for match type
    // 2.
    for (const Case& c : {Case{true, 2, 1, Next::BattleIntro}, Case{false, 2, 1, Next::UnitSelect},
                          Case{false, 4, -1, Next::BattleIntro}, Case{false, 6, 1, Next::BattleIntro},
                          Case{false, 7, 1, Next::BattleIntro}})
        EXPECT_EQ(MenuArtifactState::afterCountdown(c.online, c.matchType, c.team), c.next) << c.matchType;

    EXPECT_EQ(MenuArtifactState::tabChange(true, false, false, false), Next::HeroScreen);
    EXPECT_EQ(MenuArtifactState::tabChange(false, true, false, true), Next::UnitSelect);
    EXPECT_EQ(MenuArtifactState::tabChange(false, true, false, false), Next::HeroScreen);
    // The third flag holds the screen even though the second asks to leave.
    EXPECT_EQ(MenuArtifactState::tabChange(false, true, true, false), Next::Stay);
    EXPECT_EQ(MenuArtifactState::tabChange(false, false, false, true), Next::Stay);
}

}  // namespace
