// The screen after an online match: the match applied to the local player's statistics and told
// step by step (OnlineSummarySequence) on the "mpsummary" layout; leaving returns to the hero-select
// screen while the session holds, else to the versus menu.
#pragma once

#include <cstdint>

#include "foundation/Menu/MenuState.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "src/Game/MenuState/online/OnlineSummarySequence.h"
#include "src/Game/MenuState/online/XpRules.h"

namespace CEGUI {
class Window;
}

class MenuOnlineSummaryState : public MenuState, private SummaryView {
public:
    static constexpr const char* STATE_NAME = "ONLINE SUMMARY MENU";

    MenuOnlineSummaryState();
    ~MenuOnlineSummaryState() override;

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    XpRules& rules() { return m_rules; }
    const OnlineSummarySequence& sequence() const { return m_sequence; }
    // The local player's statistics record the summary counts on (the leaderboard's own entry).
    static PlayerLeaderboardStats& localRecord();
    // Where that record lives and is uploaded (null: a record of the screen's own, never uploaded).
    static void setStatsRecords(class OnlineStatsRecords& (*records)());

    // The battle's report of the match that just ended.
    void setLocalWon(bool won) { m_rules.setLocalWon(won); }
    void setTeamLife(int32_t life) { m_rules.results().teamLife = life; }

    static MenuOnlineSummaryState* instance();

private:
    void loadLayout();
    CEGUI::Window* window(const char* name) const;

    // SummaryView
    void setText(int32_t window, const std::u16string& text) override;
    void pulse(int32_t) override {}
    void pulseRow(int32_t) override {}
    void showRow(int32_t row, const std::u16string& value, int32_t arrowAnimation) override;
    void hideRow(int32_t row) override;
    void showLevelArrow(bool show) override;
    void setBar(float progress) override;
    void showPlayerName() override;
    void playSound(const char* eventPath, bool unique) override;
    void unlockAchievement(int32_t index) override;
    void uploadRecord() override;
    bool isUploadFinished() override;
    bool isLoggedOn() override;
    bool startFadeIn() override;
    bool isFadeDone() override;
    bool isTopState() override;
    void announceUnlock(int32_t) override {}
    void leave() override;

    XpRules m_rules;
    OnlineSummarySequence m_sequence;
    CEGUI::Window* m_root = nullptr;
    CEGUI::Window* m_previousSheet = nullptr;
};

// The state factory the program registers.
void createOnlineSummaryState(class Engine* engine);
void forgetOnlineSummaryState(class Engine* engine);
