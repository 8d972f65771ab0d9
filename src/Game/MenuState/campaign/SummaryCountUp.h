// The battle summary's count-up: the hero's and the army's numbers climb from their values before the
// battle to the targets worked out on entry, levels rise as experience passes each threshold, "+n"
// popups come one at a time, the unit boxes slide in and out, and the player can hurry it along.
//
// The machine holds the shown numbers itself and speaks to the screen through SummaryHost, so the
// whole walk can be driven on a scripted clock without a GUI.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

// The hero's values after the battle (level 0-based, as the profile keeps it).
struct SummaryHeroTarget {
    uint16_t xp = 0, threshold = 0, life = 0, wall = 0, army = 0, level = 0;
};
struct SummaryCoreTarget {
    uint16_t level = 0, xp = 0, threshold = 0, atk = 0, abs = 0, type = 255;
    bool inUse() const { return type != 255; }
};
struct SummaryEliteTarget {
    uint16_t level = 0, xp = 0, threshold = 0, atk = 0, abs = 0, stock = 0, maxCount = 0, reserve = 0, type = 255;
    bool inUse() const { return type != 255; }
};

// What the screen shows of the hero; level is 1-based as in its text.
struct SummaryHeroShown {
    int32_t level = 1, xp = 0, maxXp = 0, life = 0, wall = 0, army = 0;
    float fill = 0.0f;
};
// One unit box: level 1-based, quantity only for elites; offset is the box's vertical slide.
struct SummaryUnitShown {
    int32_t level = 1, xp = 0, maxXp = 0, atk = 0, abs = 0, qty = 0;
    float fill = 0.0f;
    float offset = 830.0f;
    bool visible = false;
};

// Which popup: the hero's four, a unit's level/attack/second stat, an elite's quantity.
enum class SummaryPopup { HeroLevel, HeroLife, HeroWall, HeroArmy, UnitLevel, UnitAtk, UnitAbs, EliteQty };

struct SummaryPopupRecord {
    SummaryPopup kind;
    int32_t box;        // core 0-2 / elite 3-4; -1 for the hero
    int32_t animation;  // 3 hero, 4 units, 5 quantity
    int32_t value;
};

class SummaryHost {
public:
    virtual ~SummaryHost() = default;
    virtual void playSound(const char* /*event*/, bool /*unique*/) {}
    virtual void showPopup(const SummaryPopupRecord& /*popup*/) {}
    // The popups' pulsing texts, advanced once a tick before the step runs.
    virtual void advanceTextPulses(float /*dt*/) {}
    // The background fade: whether it covers the screen, whether it is fading back in.
    virtual bool fadeCovers() { return false; }
    virtual bool fadeReturning() { return false; }
    virtual void fadeToBlack(float /*seconds*/) {}
    virtual void fadeBackIn() {}
    virtual bool isTopState() { return true; }
    virtual void leave() {}
    virtual void checkCampaignMastery() {}
    // Threshold of a unit type leaving a level (0-based).
    virtual int32_t unitThreshold(int32_t /*type*/, int32_t /*level*/) { return 0; }
};

class SummaryCountUp {
public:
    static constexpr float kTick = 0.01666667f;
    static constexpr float kWait = 0.25f;
    static constexpr float kStatRate = 150.0f;
    static constexpr float kOffScreen = 830.0f;
    static constexpr float kPulseSpeed = 117.0f;

    // One tick of a text pulse: the scale grows from 1.0 to 1.5, then shrinks back. False once it
    // is back at 1.0 and the pulse is over.
    static bool stepTextPulse(float& scale, float& speed, float dt);

    explicit SummaryCountUp(SummaryHost& host) : host_(host) {}

    // Clears every animation value (enter and leave).
    void reset();
    // Enter: the values before the battle and the targets; places the boxes off screen at step 0.
    void start(const SummaryHeroShown& hero, const std::array<SummaryUnitShown, 5>& boxes, const SummaryHeroTarget& heroTarget,
               const std::array<SummaryCoreTarget, 3>& cores, const std::array<SummaryEliteTarget, 2>& elites);

    // One frame; `continuePressed` is player 0's activation on the back item.
    void animate(float dt, bool continuePressed = false);
    void skipStep();

    float countUp(float current, float target, float increment) const;
    float countDown(float current, float target, float decrement) const;

    int32_t step() const { return step_; }
    bool skipping() const { return skipping_; }
    bool leaving() const { return leaving_; }
    float waitTimer() const { return wait_; }
    const SummaryHeroShown& hero() const { return hero_; }
    const SummaryUnitShown& box(int32_t i) const { return boxes_[static_cast<size_t>(i)]; }
    size_t pendingPopups() const { return popups_.size(); }
    int32_t heroLevelUps() const { return heroLevelUps_; }

private:
    struct UnitRecord {
        int32_t level, xp, threshold, atk, abs, stock, maxCount, type;
        bool inUse;
    };
    UnitRecord unit(bool elite, int32_t index) const;
    SummaryUnitShown& unitBox(bool elite, int32_t index) { return boxes_[static_cast<size_t>(elite ? 3 + index : index)]; }

    void runStep(float dt);
    enum class XpResult { Counting, Finished, LevelUp };
    // One experience count towards the target level and experience; writes the shown maximum on a
    // level-up or when finished, and advances the step then.
    XpResult xpCount(int32_t& shownLevel, int32_t& shownXp, int32_t& shownMax, float& run, int32_t targetLevel,
                     int32_t targetXp, int32_t finalMax, int32_t levelUpMax, float dt, float& goalOut, float& shownOut);
    void heroXpCount(float dt);
    void unitXpCount(bool elite, float dt);
    // Counts one stat; true when it reached its target.
    bool statCount(int32_t& shown, int32_t target, int32_t& counter, SummaryPopup kind, int32_t box, int32_t animation, float dt,
                   bool down = false);
    void unitStatsFinished(bool elite, int32_t waitStep, int32_t doneStep, int32_t lastRecord);
    void queuePopup(const SummaryPopupRecord& popup);
    void processPopups(float dt);
    bool isPopupIdle() const { return skipping_ || popupTimer_ >= kWait; }
    void slideIn(SummaryUnitShown& box);
    void slideOut(SummaryUnitShown& box);
    void snapCoresIn();

    SummaryHost& host_;
    bool leaving_ = false;
    bool skipping_ = false;
    int32_t step_ = 0;
    int32_t lastCueStep_ = -1;
    int32_t unitIndex_ = 0;
    float tickTime_ = 0.0f;
    float wait_ = 0.0f;
    float popupTimer_ = 0.0f;
    float heroRun_ = -1.0f, coreRun_ = -1.0f, eliteRun_ = -1.0f;
    SummaryHeroShown hero_;
    std::array<SummaryUnitShown, 5> boxes_{};
    SummaryHeroTarget heroTarget_;
    std::array<SummaryCoreTarget, 3> cores_{};
    std::array<SummaryEliteTarget, 2> elites_{};
    int32_t heroLevelUps_ = 0, heroLifeUp_ = 0, heroWallUp_ = 0, heroArmyUp_ = 0;
    std::array<int32_t, 5> unitLevelUps_{}, atkUp_{}, absUp_{}, qtyUp_{};
    std::deque<SummaryPopupRecord> popups_;
};
