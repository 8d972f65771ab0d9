// The online summary's story on a recording view: the record changed once, the steps a win with a
// streak and a loss take, the bar filling level by level, a skip, the unlocks announced once per
// run, and the way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/DataDigest.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "src/Game/MenuState/online/OnlineSummarySequence.h"
#include "tests/fixtures/ScratchFolder.h"

namespace {

struct RecordingView final : SummaryView {
    std::map<int32_t, std::u16string> texts;
    std::map<int32_t, std::u16string> rows;
    std::vector<std::string> sounds;
    std::vector<int32_t> unlocks;
    std::vector<int32_t> achievements;
    int32_t uploads = 0, left = 0, pulses = 0;
    float bar = -1;
    bool levelArrow = false, uploadFinished = true, loggedOn = true, top = true;

    void setText(int32_t w, const std::u16string& t) override { texts[w] = t; }
    void pulse(int32_t) override { ++pulses; }
    void pulseRow(int32_t) override { ++pulses; }
    void showRow(int32_t r, const std::u16string& v, int32_t) override { rows[r] = v; }
    void hideRow(int32_t r) override { rows.erase(r); }
    void showLevelArrow(bool s) override { levelArrow = s; }
    void setBar(float p) override { bar = p; }
    void showPlayerName() override {}
    void playSound(const char* e, bool) override { sounds.emplace_back(e); }
    void unlockAchievement(int32_t i) override { achievements.push_back(i); }
    void uploadRecord() override { ++uploads; }
    bool isUploadFinished() override { return uploadFinished; }
    bool isLoggedOn() override { return loggedOn; }
    bool startFadeIn() override { return false; }
    bool isFadeDone() override { return true; }
    bool isTopState() override { return top; }
    void announceUnlock(int32_t a) override { unlocks.push_back(a); }
    void leave() override { ++left; }
    int count(const char* sound) const
    {
        int n = 0;
        for (const std::string& s : sounds) n += s == sound;
        return n;
    }
};

std::string text(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class OnlineSummarySequenceTest : public ::testing::Test {
protected:
    // Frames of 0.1 s until the step is reached (or a limit); the steps seen on the way.
    std::vector<int32_t> runTo(int32_t step, int limit = 2000)
    {
        std::vector<int32_t> seen{sequence.step()};
        for (int i = 0; i < limit && sequence.step() != step; ++i) {
            sequence.update(0.1f, false, record, rules, view);
            if (seen.back() != sequence.step()) seen.push_back(sequence.step());
        }
        return seen;
    }
    static bool contains(const std::vector<int32_t>& v, int32_t x)
    {
        for (int32_t y : v)
            if (y == x) return true;
        return false;
    }

    XpRules rules;
    PlayerLeaderboardStats record;
    RecordingView view;
    OnlineSummarySequence sequence;
};

TEST_F(OnlineSummarySequenceTest, WinWithAStreakCountsTheBonusesAndFillsTheBarThroughTheLevels)
{
    record.setScore(0);
    record.setWinStreak(2);
    rules.results().localWon = 1;
    rules.results().winStreak = 2;
    rules.results().teamLife = 40;
    sequence.begin();
    const std::vector<int32_t> steps = runTo(19);
    EXPECT_TRUE(contains(steps, 6));    // the streak count-up
    EXPECT_TRUE(contains(steps, 15));   // at least one level gained
    // Applied once: 220 + 10 x 40 = 620, streak 0.1 x 620 x 3 = 186.
    EXPECT_EQ(sequence.xpGain(), 806);
    EXPECT_EQ(view.uploads, 1);
    EXPECT_EQ(record.getScore(), 806);
    EXPECT_EQ(record.getVictories(), 1);
    EXPECT_EQ(record.getWinStreak(), 3);
    EXPECT_EQ(record.getLongestWinStreak(), 3);
    const int32_t levels = record.getLevel() - 1;
    ASSERT_GT(levels, 0);
    EXPECT_EQ(view.count("Orvix_SFX/UI/LevelUp"), levels);
    EXPECT_EQ(sequence.shownLevel(), record.getLevel());
    EXPECT_EQ(text(view.texts[SW_TOTAL_XP]), "806");
    EXPECT_EQ(text(view.texts[SW_WINS]), "1");
    EXPECT_TRUE(view.rows.empty());
    // Leaving takes a continue once the story is told.
    runTo(20);
    sequence.update(0.1f, false, record, rules, view);
    EXPECT_EQ(view.left, 0);
    sequence.update(0.1f, true, record, rules, view);
    EXPECT_EQ(view.left, 1);
}

TEST_F(OnlineSummarySequenceTest, LossSkipsTheStreakRowsAndEndsTheStreak)
{
    record.setScore(500);
    record.setWinStreak(4);
    rules.results().localWon = 0;
    sequence.begin();
    const std::vector<int32_t> steps = runTo(19);
    EXPECT_FALSE(contains(steps, 6));
    EXPECT_EQ(sequence.xpGain(), 22);   // 0.1 x 220
    EXPECT_EQ(record.getDefeats(), 1);
    EXPECT_EQ(record.getWinStreak(), 0);
    EXPECT_EQ(text(view.texts[SW_LOSSES]), "1");
    EXPECT_EQ(text(view.texts[SW_STREAK]), "0");
}

TEST_F(OnlineSummarySequenceTest, ContinueDuringTheCountShowsTheEndAtOnce)
{
    record.setScore(0);
    rules.results().localWon = 1;
    rules.results().teamLife = 100;
    sequence.begin();
    runTo(3);
    sequence.update(0.1f, true, record, rules, view);
    EXPECT_EQ(sequence.step(), 16);
    EXPECT_EQ(text(view.texts[SW_TOTAL_XP]), std::to_string(record.getScore()));
    EXPECT_EQ(text(view.texts[SW_XP_GAINED]), std::to_string(sequence.xpGain()));
    EXPECT_EQ(sequence.shownLevel(), record.getLevel());
    EXPECT_EQ(view.uploads, 1);
    // Before step 3 or after 15 a continue only asks to leave, which waits for the end.
    EXPECT_EQ(view.left, 0);
}

TEST_F(OnlineSummarySequenceTest, UnlocksAreAnnouncedOncePerRunAndOnlyOnTop)
{
    std::filesystem::path previous;
    const std::filesystem::path folder = twtest::enterScratchFolder("summary_", &previous);
    std::filesystem::create_directories("res/system");
    setDataDigestTestEnabled(false);
    std::ofstream("res/system/xp.xml") << "<XPSystem><unlock artifact='4' lvl='2'/><unlock artifact='7' lvl='9'/></XPSystem>";
    rules.loadXpRules(XP_RULES_PATH);
    setDataDigestTestEnabled(true);
    twtest::leaveScratchFolder(folder, previous);
    ASSERT_EQ(rules.unlocks().size(), 2u);

    // A loss from just below level 2 reaches it: artifact 4 is announced, 7 (level 9) is not.
    record.setScore((int32_t)rules.levelStart(2) - 5);
    rules.results().localWon = 0;
    sequence.begin();
    view.top = false;
    runTo(17);
    for (int i = 0; i < 5; ++i) sequence.update(0.1f, false, record, rules, view);
    EXPECT_TRUE(view.unlocks.empty());
    view.top = true;
    runTo(19);
    EXPECT_EQ(view.unlocks, std::vector<int32_t>{4});
    // The next summary of the run does not announce it again.
    sequence.begin();
    runTo(19);
    EXPECT_EQ(view.unlocks, std::vector<int32_t>{4});
}

}  // namespace
