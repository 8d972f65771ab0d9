/*
 * Runs the summary's animation as a step machine: animate is called each frame, handles the
 * player's continue, and on a tick lets runStep work on the current step before the popup queue
 * moves on. Steps 1 to 5 count the hero, 6 to 11 the core units, 12 to 18 the elites, and 19
 * slides everything out and fades to black. The counting steps repeat once for each level gained.
 * Shown levels are one higher than target levels, so the two match when shown equals target plus
 * one. start must come first, as it resets the shared step, timers and counters.
 */
#include "src/Game/MenuState/campaign/SummaryCountUp.h"

#include <algorithm>

namespace {
constexpr const char* kStatCountUp = "Orvix_SFX/UI/StatCountUp";
constexpr const char* kLevelUp = "Orvix_SFX/UI/LevelUp";
constexpr const char* kSelectMinor = "Orvix_SFX/UI/Menu_Select_Minor";
constexpr float kSlideInside = 250.0f;  // the next box follows once the previous one is this close
constexpr float kSlideStagger = 20.0f;  // ... or, sliding out, has moved this far

// A maximum of zero, as in an unused record, gives an empty bar instead of a division by zero.
float ratio(float value, float maximum) { return maximum > 0.0f ? value / maximum : 0.0f; }
}  // namespace

void SummaryCountUp::reset() {
    leaving_ = false;
    skipping_ = false;
    step_ = 0;
    // Matches no step, so the first continue always gets its sound.
    lastCueStep_ = -1;
    unitIndex_ = 0;
    tickTime_ = 0.0f;
    wait_ = 0.0f;
    popupTimer_ = 0.0f;
    // A negative run means that no experience count is in progress; xpCount then starts from the
    // shown value.
    heroRun_ = coreRun_ = eliteRun_ = -1.0f;
    heroLevelUps_ = heroLifeUp_ = heroWallUp_ = heroArmyUp_ = 0;
    unitLevelUps_.fill(0);
    atkUp_.fill(0);
    absUp_.fill(0);
    qtyUp_.fill(0);
    popups_.clear();
}

void SummaryCountUp::start(const SummaryHeroShown& hero, const std::array<SummaryUnitShown, 5>& boxes,
                           const SummaryHeroTarget& heroTarget, const std::array<SummaryCoreTarget, 3>& cores,
                           const std::array<SummaryEliteTarget, 2>& elites) {
    reset();
    hero_ = hero;
    hero_.fill = ratio(static_cast<float>(hero_.xp), static_cast<float>(hero_.maxXp));
    boxes_ = boxes;
    heroTarget_ = heroTarget;
    cores_ = cores;
    elites_ = elites;
    for (size_t i = 0; i < boxes_.size(); ++i) {
        SummaryUnitShown& b = boxes_[i];
        b.fill = ratio(static_cast<float>(b.xp), static_cast<float>(b.maxXp));
        b.offset = kOffScreen;
        // Boxes 0 to 2 hold cores and 3 and 4 elites. The elite boxes stay hidden until skipStep
        // opens their part at step 11.
        b.visible = i < 3 ? cores_[i].inUse() : false;
    }
}

// Stops exactly at the target, which the steps rely on when they test for equality. While
// skipping, the target is reached in one call.
float SummaryCountUp::countUp(float current, float target, float increment) const {
    return skipping_ ? target : std::min(target, current + increment);
}

float SummaryCountUp::countDown(float current, float target, float decrement) const {
    return skipping_ ? target : std::max(target, current - decrement);
}

// Gives cores and elites one shape so that the same steps can count both; cores have no stock or
// maximum count and get zeros.
SummaryCountUp::UnitRecord SummaryCountUp::unit(bool elite, int32_t index) const {
    if (elite) {
        const SummaryEliteTarget& e = elites_[static_cast<size_t>(index)];
        return {e.level, e.xp, e.threshold, e.atk, e.abs, e.stock, e.maxCount, e.type, e.inUse()};
    }
    const SummaryCoreTarget& c = cores_[static_cast<size_t>(index)];
    return {c.level, c.xp, c.threshold, c.atk, c.abs, 0, 0, c.type, c.inUse()};
}

void SummaryCountUp::animate(float dt, bool continuePressed) {
    if (continuePressed) skipStep();
    wait_ -= dt;
    if (wait_ < 0.0f || skipping_) wait_ = 0.0f;
    tickTime_ += dt;
    // Skipping ignores the tick length and so runs one step every frame.
    if (tickTime_ < kTick && !skipping_) return;
    tickTime_ = 0.0f;
    // A black screen means one of two things: the closing fade has finished and the screen can be
    // left, or the screen has just been opened and must be faded in. Nothing counts in either
    // case.
    if (host_.fadeCovers()) {
        if (leaving_) {
            host_.leave();
        } else {
            host_.fadeBackIn();
        }
        return;
    }
    // Counting pauses while another state lies on top or the picture is still fading in, so the
    // player misses nothing.
    if (!host_.isTopState() || host_.fadeReturning()) return;
    host_.advanceTextPulses(dt);
    runStep(dt);
    processPopups(dt);
}

void SummaryCountUp::runStep(float dt) {
    switch (step_) {
    case 0:
        step_ = 1;
        break;
    case 1:
        if (wait_ <= 0.0f) {
            if (hero_.xp < heroTarget_.threshold) host_.playSound(kStatCountUp, false);
            step_ = 2;
        }
        break;
    case 2:
        heroXpCount(dt);
        break;
    case 3:
        if (statCount(hero_.life, heroTarget_.life, heroLifeUp_, SummaryPopup::HeroLife, -1, 3, dt)) step_ = 4;
        break;
    case 4:
        if (statCount(hero_.wall, heroTarget_.wall, heroWallUp_, SummaryPopup::HeroWall, -1, 3, dt)) step_ = 5;
        break;
    case 5:
        // Waits for the popups to finish before judging the round. If the hero has more levels to
        // gain, steps 1 to 5 run again; otherwise the core boxes come in.
        if (statCount(hero_.army, heroTarget_.army, heroArmyUp_, SummaryPopup::HeroArmy, -1, 3, dt) && isPopupIdle()) {
            if (hero_.xp == heroTarget_.xp && hero_.level == heroTarget_.level + 1) {
                for (size_t i = 0; i < 3; ++i) boxes_[i].visible = cores_[i].inUse();
                step_ = 6;
            } else {
                step_ = 1;
            }
        }
        break;
    case 6:
        slideIn(boxes_[0]);
        if (boxes_[0].offset < kSlideInside) slideIn(boxes_[1]);
        if (boxes_[1].offset < kSlideInside) slideIn(boxes_[2]);
        // Hidden boxes jump to 0 in slideIn, so an army with fewer than three core types does not
        // block this test.
        if (boxes_[0].offset == 0.0f && boxes_[1].offset == 0.0f && boxes_[2].offset == 0.0f) {
            step_ = 7;
            unitIndex_ = 0;
        }
        break;
    case 7:
    case 13: {
        if (wait_ > 0.0f) break;
        const bool elite = step_ == 13;
        const SummaryUnitShown& b = unitBox(elite, unitIndex_);
        if (b.xp < b.maxXp) host_.playSound(kStatCountUp, false);
        // Leads from 7 to 8 for cores and from 13 to 14 for elites; the two sequences run in
        // parallel, which is why the steps can share code.
        ++step_;
        break;
    }
    case 8:
    case 14:
        unitXpCount(step_ == 14, dt);
        break;
    case 9:
    case 15: {
        const bool elite = step_ == 15;
        const int32_t boxIndex = elite ? 3 + unitIndex_ : unitIndex_;
        if (statCount(unitBox(elite, unitIndex_).atk, unit(elite, unitIndex_).atk, atkUp_[static_cast<size_t>(boxIndex)],
                      SummaryPopup::UnitAtk, boxIndex, 4, dt))
            ++step_;
        break;
    }
    case 10:
    case 16: {
        const bool elite = step_ == 16;
        const int32_t boxIndex = elite ? 3 + unitIndex_ : unitIndex_;
        if (statCount(unitBox(elite, unitIndex_).abs, unit(elite, unitIndex_).abs, absUp_[static_cast<size_t>(boxIndex)],
                      SummaryPopup::UnitAbs, boxIndex, 4, dt)) {
            if (elite) {
                step_ = 17;
            } else {
                // Back to 7 for a further level or the next unit, on to 11 when the last of up to
                // three cores is done.
                unitStatsFinished(false, 7, 11, 2);
            }
        }
        break;
    }
    case 17: {
        const int32_t boxIndex = 3 + unitIndex_;
        // An elite's stock is counted down to what is left after the battle, and only then is the
        // unit checked for further levels.
        if (statCount(unitBox(true, unitIndex_).qty, unit(true, unitIndex_).stock, qtyUp_[static_cast<size_t>(boxIndex)],
                      SummaryPopup::EliteQty, boxIndex, 5, dt, true))
            unitStatsFinished(true, 13, 18, 1);
        break;
    }
    case 12:
        slideOut(boxes_[0]);
        if (boxes_[0].offset > kSlideStagger) slideOut(boxes_[1]);
        if (boxes_[1].offset > kSlideStagger) slideOut(boxes_[2]);
        // The elites come in only once all cores are fully out. Calling slideOut again on a box
        // that is already out leaves it there.
        if (boxes_[0].offset == kOffScreen && boxes_[1].offset == kOffScreen && boxes_[2].offset == kOffScreen) {
            slideIn(boxes_[3]);
            if (boxes_[3].offset < kSlideInside) slideIn(boxes_[4]);
            if (boxes_[3].offset == 0.0f && boxes_[4].offset == 0.0f) step_ = 13;
        }
        break;
    case 19:
        slideOut(boxes_[0]);
        if (boxes_[0].offset > kSlideStagger) slideOut(boxes_[1]);
        if (boxes_[1].offset > kSlideStagger) slideOut(boxes_[2]);
        slideOut(boxes_[3]);
        if (boxes_[3].offset > kSlideStagger) slideOut(boxes_[4]);
        // leaving_ makes the fade start only once, and tells animate to leave when the screen is
        // black.
        if (!leaving_ && std::all_of(boxes_.begin(), boxes_.end(), [](const SummaryUnitShown& b) { return b.offset == kOffScreen; })) {
            leaving_ = true;
            host_.fadeToBlack(0.5f);
        }
        break;
    default:  // 11 and 18 wait for the player
        break;
    }
}

SummaryCountUp::XpResult SummaryCountUp::xpCount(int32_t& shownLevel, int32_t& shownXp, int32_t& shownMax, float& run,
                                                 int32_t targetLevel, int32_t targetXp, int32_t finalMax, int32_t levelUpMax,
                                                 float dt, float& goalOut, float& shownOut) {
    // The progress is kept as a float between ticks because the shown experience is a whole number
    // and would lose the fractions.
    float r = run < 0.0f ? static_cast<float>(shownXp) : run;
    const int32_t level = shownLevel;
    const float maxXp = static_cast<float>(shownMax);
    // Below the final level the bar first fills to its maximum. Shown level 2 with 50 of 100 and a
    // target of level 2 with 30 experience counts to 100, becomes shown level 3 at 0, and counts
    // to 30 in the next round.
    const float goal = level - 1 == targetLevel ? static_cast<float>(targetXp) : maxXp;
    // A full bar takes 1.25 seconds whatever its maximum is: 100 points run at 80 per second.
    r = countUp(r, goal, maxXp / 1.25f * dt);
    run = r;
    goalOut = goal;
    shownOut = r;
    XpResult result = XpResult::Counting;
    if (level - 1 >= targetLevel) {
        if (r >= static_cast<float>(targetXp)) {
            shownMax = finalMax;
            result = XpResult::Finished;
        }
    } else if (r >= maxXp) {
        shownOut = 0.0f;
        shownLevel = level + 1;
        shownMax = levelUpMax;
        result = XpResult::LevelUp;
    }
    if (result != XpResult::Counting) {
        host_.playSound(kStatCountUp, true);
        run = -1.0f;
        wait_ = kWait;
        // Moves from the experience step to the first stat step, for a level-up as well as for the
        // end, so each level's stat steps follow directly. This needs the two steps to have
        // adjacent numbers.
        ++step_;
    }
    return result;
}

void SummaryCountUp::heroXpCount(float dt) {
    // Read before xpCount, which may replace hero_.maxXp through its reference; the bar of this
    // tick still belongs to the old maximum.
    const float maxXp = static_cast<float>(hero_.maxXp);
    float goal = 0.0f, shown = 0.0f;
    // After a level-up the maximum already shows the final level's threshold.
    if (xpCount(hero_.level, hero_.xp, hero_.maxXp, heroRun_, heroTarget_.level, heroTarget_.xp, heroTarget_.threshold,
                heroTarget_.threshold, dt, goal, shown) == XpResult::LevelUp) {
        ++heroLevelUps_;
        queuePopup({SummaryPopup::HeroLevel, -1, 3, heroLevelUps_});
    }
    host_.checkCampaignMastery();
    // At shown level 10 the experience jumps to its goal and the bar stays full, while heroRun_
    // still counts unseen until the step ends.
    if (hero_.level == 10) {
        hero_.xp = static_cast<int32_t>(goal);
        hero_.fill = 1.0f;
    } else {
        hero_.xp = static_cast<int32_t>(shown);
        hero_.fill = ratio(shown, maxXp);
    }
}

void SummaryCountUp::unitXpCount(bool elite, float dt) {
    const UnitRecord rec = unit(elite, unitIndex_);
    SummaryUnitShown& b = unitBox(elite, unitIndex_);
    const int32_t boxIndex = elite ? 3 + unitIndex_ : unitIndex_;
    const float maxXp = static_cast<float>(b.maxXp);
    float goal = 0.0f, shown = 0.0f;
    if (xpCount(b.level, b.xp, b.maxXp, elite ? eliteRun_ : coreRun_, rec.level, rec.xp, rec.threshold,
                host_.unitThreshold(rec.type, b.level), dt, goal, shown) == XpResult::LevelUp) {
        ++unitLevelUps_[static_cast<size_t>(boxIndex)];
        queuePopup({SummaryPopup::UnitLevel, boxIndex, 4, unitLevelUps_[static_cast<size_t>(boxIndex)]});
    }
    b.xp = static_cast<int32_t>(shown);
    // The last level has no further threshold: its bar stays full.
    b.fill = b.level - 1 >= 4 ? 1.0f : ratio(shown, maxXp);
}

bool SummaryCountUp::statCount(int32_t& shown, int32_t target, int32_t& counter, SummaryPopup kind, int32_t box,
                               int32_t animation, float dt, bool down) {
    const float n = static_cast<float>(shown);
    const float t = static_cast<float>(target);
    const int32_t next = static_cast<int32_t>(down ? countDown(n, t, kStatRate * dt) : countUp(n, t, kStatRate * dt));
    const int32_t change = down ? shown - next : next - shown;
    // The counter adds up over the whole screen, so each popup carries the total gain so far:
    // ticks that add 1 and then 2 give popups of 1 and 3. A shown value already past its target
    // snaps to it without a popup.
    counter += change;
    if (change > 0) queuePopup({kind, box, animation, counter});
    shown = next;
    return shown == target;
}

void SummaryCountUp::unitStatsFinished(bool elite, int32_t waitStep, int32_t doneStep, int32_t lastRecord) {
    const UnitRecord rec = unit(elite, unitIndex_);
    const SummaryUnitShown& b = unitBox(elite, unitIndex_);
    // The unit still has levels to gain, so its steps run again with the same index.
    if (b.xp != rec.xp || b.level != rec.level + 1) {
        step_ = waitStep;
        return;
    }
    // The index is compared first, so that no record past the end of the array is read.
    if (unitIndex_ >= lastRecord || !unit(elite, unitIndex_ + 1).inUse) {
        step_ = doneStep;
        unitIndex_ = 0;
    } else {
        step_ = waitStep;
        ++unitIndex_;
    }
}

bool SummaryCountUp::stepTextPulse(float& scale, float& speed, float dt) {
    // Grows the text to 1.5 times its size, then turns the speed round and shrinks it. The result
    // is false once the text is back at its normal size, which tells the caller that the pulse is
    // over.
    scale = std::clamp(scale + dt * dt * speed, 1.0f, 1.5f);
    if (speed > 0.0f && scale >= 1.5f) speed = -kPulseSpeed;
    return !(speed < 0.0f && scale <= 1.0f);
}

void SummaryCountUp::queuePopup(const SummaryPopupRecord& popup) {
    // While skipping, popups appear at once, without queue or sound, so that they do not hold up
    // the steps.
    if (skipping_) {
        host_.showPopup(popup);
        return;
    }
    if (popups_.empty()) {
        host_.showPopup(popup);
        popupTimer_ = 0.0f;
        host_.playSound(kLevelUp, false);
    }
    // The popup on display stays at the front of the queue for its whole time; later ones wait
    // behind it. With A and B queued, A shows at once and B after kWait.
    popups_.push_back(popup);
}

void SummaryCountUp::processPopups(float dt) {
    popupTimer_ += dt;
    if (popups_.empty()) {
        popupTimer_ = kWait;
        return;
    }
    if (popupTimer_ < kWait) return;
    popups_.pop_front();
    if (!popups_.empty()) {
        host_.showPopup(popups_.front());
        popupTimer_ = 0.0f;
        host_.playSound(kLevelUp, false);
    }
}

void SummaryCountUp::slideIn(SummaryUnitShown& box) {
    if (!box.visible) {
        box.offset = 0.0f;
        return;
    }
    const float y = box.offset;
    // Moves 17 percent of the remaining distance, but at least 1, so the box slows down and still
    // arrives: 100 becomes 83, then 68.89. Without the minimum it would creep towards 0.
    box.offset = y - std::max(1.0f, 0.17f * y);
    if (box.offset < 0.1f) box.offset = 0.0f;
}

void SummaryCountUp::slideOut(SummaryUnitShown& box) {
    if (!box.visible) {
        box.offset = kOffScreen;
        return;
    }
    // Starts from at least 0.1 and moves at least 1.5, so a resting box gets going: 0 becomes 1.6,
    // then 3.1. The snap at the end gives the exact kOffScreen that steps 12 and 19 compare with.
    const float y = std::max(0.1f, box.offset);
    box.offset = y + std::max(1.5f, 0.17f * y);
    if (box.offset > kOffScreen - 0.3f) box.offset = kOffScreen;
}

void SummaryCountUp::snapCoresIn() {
    for (size_t i = 0; i < 3; ++i) boxes_[i].offset = 0.0f;
}

void SummaryCountUp::skipStep() {
    // Steps 11 and 18 are the waiting points: continue leads on from them and ends the skipping.
    // An army without elites goes straight from 11 to the exit.
    if (step_ == 11) {
        if (!elites_[0].inUse() && !elites_[1].inUse()) {
            step_ = 19;
        } else {
            for (size_t i = 0; i < 2; ++i) boxes_[3 + i].visible = elites_[i].inUse();
            step_ = 12;
            wait_ = kWait;
            unitIndex_ = 0;
        }
        skipping_ = false;
    } else if (step_ == 18) {
        step_ = 19;
        skipping_ = false;
    } else if (step_ == 19) {
        skipping_ = false;
    } else {
        // Stays set across steps until a continue at 11, 18 or 19 clears it, so one press finishes
        // the whole current part.
        skipping_ = true;
        // Puts the cores in place ahead of time, so that step 6 passes in one tick even when the
        // press came during the hero's count.
        if (step_ <= 10) snapCoresIn();
        if (step_ == 12) {
            for (size_t i = 0; i < 3; ++i) boxes_[i].offset = kOffScreen;
            boxes_[3].offset = boxes_[4].offset = 0.0f;
        }
    }
    // One sound per step: a press at 11 that leads to 12 is heard, a second press during 12 is
    // not.
    if (step_ != lastCueStep_) {
        host_.playSound(kSelectMinor, false);
        lastCueStep_ = step_;
    }
}
