// The online match summary's timed story: the match applied once to the local statistics record,
// then the victory or defeat count, the streak bonuses, the special units lost and their penalties,
// the other bonuses, the experience bar filling level by level, the artifacts the new level
// unlocks, the leaderboard rank, and the way out. The screen shows it through SummaryView.
#pragma once

#include <cstdint>
#include <string>

#include "src/Game/MenuState/online/XpRules.h"

class PlayerLeaderboardStats;

// Text windows of the summary.
enum SummaryWindow : int32_t {
    SW_TOTAL_XP,
    SW_RANK,
    SW_WINS,
    SW_LOSSES,
    SW_DISCONNECTS,
    SW_STREAK,
    SW_LEVEL,
    SW_XP_GAINED,
    SW_CURRENT_XP,
    SW_LEVEL_XP,
    SW_WINDOW_COUNT,
};

// Bonus and penalty rows (an arrow and a value each), in the screen's order.
enum SummaryRow : int32_t {
    ROW_BREAK_STREAK,
    ROW_STREAK,
    ROW_ARTIFACT,
    ROW_SPECIAL_GAIN,
    ROW_SPECIAL_1,
    ROW_SPECIAL_2,
    ROW_COUNT,
};

class SummaryView {
public:
    virtual ~SummaryView() = default;
    virtual void setText(int32_t window, const std::u16string& text) = 0;
    // The window's text pops once.
    virtual void pulse(int32_t window) = 0;
    virtual void pulseRow(int32_t row) = 0;
    virtual void showRow(int32_t row, const std::u16string& value, int32_t arrowAnimation) = 0;
    virtual void hideRow(int32_t row) = 0;
    virtual void showLevelArrow(bool show) = 0;
    virtual void setBar(float progress) = 0;
    virtual void showPlayerName() = 0;
    virtual void playSound(const char* eventPath, bool unique) = 0;
    virtual void unlockAchievement(int32_t index) = 0;
    virtual void uploadRecord() = 0;
    virtual bool isUploadFinished() = 0;
    virtual bool isLoggedOn() = 0;
    // The fade in from black: false when there is nothing to fade in on.
    virtual bool startFadeIn() = 0;
    virtual bool isFadeDone() = 0;
    virtual bool isTopState() = 0;
    // The reward popup of an artifact that the new level unlocks.
    virtual void announceUnlock(int32_t artifact) = 0;
    virtual void leave() = 0;
};

class OnlineSummarySequence {
public:
    static constexpr int32_t LAST_STEP = 20;

    // A new summary: step 0, nothing requested. The unlocks announced stay announced for the run.
    void begin();
    // One frame. `continuePressed`: the player's continue item or key this frame.
    void update(float dt, bool continuePressed, PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view);

    int32_t step() const { return m_step; }
    int32_t xpGain() const { return m_xpGain; }
    int32_t shownLevel() const { return m_shownLevel; }
    float shownXp() const { return m_shownXp; }
    int32_t lastUnlockLevel() const { return m_lastUnlockLevel; }

    // The rank line: string 483, ": " and the rank, or "-" without one.
    static std::u16string rankText(int32_t rank);

private:
    void applyMatch(PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view);
    void runStep(float dt, PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view);
    void fillBar(float dt, PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view);
    void finishSequence(PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view);
    void showResultLine(const PlayerLeaderboardStats& record, SummaryView& view, bool withStreak);
    void showStreakRows(SummaryView& view);
    void showPenaltyRows(SummaryView& view);
    void showFinalLevel(const PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view);
    void setLevelBounds(int32_t level, XpRules& rules);
    void hideAllRows(SummaryView& view);
    bool wait(float dt, int32_t next);

    int32_t m_step = 0;
    float m_stepTimer = 0;
    bool m_continueRequested = false;
    bool m_fadeStarted = false;
    bool m_won = false;
    int32_t m_xpGain = 0;
    int32_t m_shownLevel = 0;
    uint32_t m_shownLevelStart = 0;
    uint32_t m_shownLevelEnd = 0;
    float m_shownXp = 0;
    float m_fillRate = 0;
    int32_t m_lastUnlockLevel = 0;
    XpParts m_parts;
    uint32_t m_lostSpecialUnits[2] = {0, 0};
};
