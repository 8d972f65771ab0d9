/*
 * Plays the result of an online match as a chain of numbered steps, one runStep per frame. Step 0
 * changes the statistics record and uploads it, while the screen is filled with the values from
 * before the match; the later steps let texts, rows and bar catch up with the record. The parts of
 * the gain are copied from XpRules once, and m_parts.baseXp then serves as the running amount: the
 * counting steps change it and the bar drains it. begin must come before the first update of a new
 * summary, because step 0 is what books the match.
 */
#include "src/Game/MenuState/online/OnlineSummarySequence.h"

#include <cstdio>

#include "foundation/Locale/ILocale.h"
#include "foundation/Services/PlayerLeaderboardStats.h"
#include "src/Game/MenuState/common/Utf8Text.h"

namespace {

const char* const SOUND_COUNT_UP = "Orvix_SFX/UI/StatCountUp";
const char* const SOUND_LEVEL_UP = "Orvix_SFX/UI/LevelUp";
// An index for unlockAchievement, not a level; the level test stands at the calls.
constexpr int32_t ACHIEVEMENT_LEVEL_10 = 2;

std::u16string number(int32_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return utf8ToWide(buffer);
}

// Rounds to a whole number, so values in mid-count show no decimals. The largest float has 39
// digits before the point, which the buffer holds.
std::u16string counted(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%1.0f", value);
    return utf8ToWide(buffer);
}

// For experience amounts on rows, whose text ends in a semicolon: 126 gives "126;". The counts of
// lost units go through number and have none.
std::u16string rowValue(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%1.0f;", value);
    return utf8ToWide(buffer);
}

// Share of the level that is filled: 625 between 410 and 840 gives 215 / 430 = 0.5. The test keeps
// an empty or reversed range from dividing by zero or wrapping the unsigned difference.
float progress(float xp, uint32_t start, uint32_t end)
{
    return end > start ? (xp - static_cast<float>(start)) / static_cast<float>(end - start) : 0.0f;
}

}  // namespace

// Zero and negative ranks count as none; applyMatch passes 0 to put up the dash that stays until
// step 19 has a rank.
std::u16string OnlineSummarySequence::rankText(int32_t rank)
{
    return Locale::getString(0, 483) + u": " + (rank > 0 ? number(rank) : u"-");
}

// Clears the control state alone: the amounts, levels and parts are filled again by applyMatch in
// step 0.
void OnlineSummarySequence::begin()
{
    m_step = 0;
    m_stepTimer = 0;
    m_continueRequested = false;
    m_fadeStarted = false;
}

void OnlineSummarySequence::update(float dt, bool continuePressed, PlayerLeaderboardStats& record, XpRules& rules,
                                   SummaryView& view)
{
    if (continuePressed) {
        // A press in this range ends the animation through finishSequence and holds the screen for
        // a second in step 16. Elsewhere it becomes a request, which only steps 19 and 20 look at.
        if (m_step >= 3 && m_step <= 15) {
            finishSequence(record, rules, view);
            m_stepTimer = 1.0f;
            m_step = 16;
        } else {
            m_continueRequested = true;
        }
    }
    runStep(dt, record, rules, view);
    // A request lives for one frame, so a press that ends the wait in step 19 does not also leave
    // the screen in step 20.
    m_continueRequested = false;
}

// Counts down the timer set by an earlier step. With 0.5 on it and frames of 0.2 the third call
// moves on, at -0.1; the excess is not carried over.
bool OnlineSummarySequence::wait(float dt, int32_t next)
{
    m_stepTimer -= dt;
    if (m_stepTimer > 0.0f) return false;
    m_step = next;
    return true;
}

// The start of the next level is the end of this one: with the built-in values level 2 runs from
// 410 to 840. Call it whenever m_shownLevel changes, since the bar and the current experience are
// measured from these bounds.
void OnlineSummarySequence::setLevelBounds(int32_t level, XpRules& rules)
{
    m_shownLevelStart = static_cast<uint32_t>(rules.levelStart(static_cast<uint32_t>(level)));
    m_shownLevelEnd = static_cast<uint32_t>(rules.levelStart(static_cast<uint32_t>(level + 1)));
}

void OnlineSummarySequence::hideAllRows(SummaryView& view)
{
    for (int32_t row = 0; row < ROW_COUNT; ++row) view.hideRow(row);
    view.showLevelArrow(false);
}

// Relies on computeResults having run for this match, because both the win and the loss amount are
// worked out from its results.
void OnlineSummarySequence::applyMatch(PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view)
{
    const int32_t x = record.getScore();
    const int32_t c = record.getLevel();
    m_shownLevel = c;
    setLevelBounds(c, rules);

    m_won = rules.results().localWon != 0;
    m_xpGain = m_won ? rules.computeWinXp() : rules.computeLossXp();
    // Copied only after the amount is computed, since that call fills the parts.
    m_parts = rules.parts();
    m_lostSpecialUnits[0] = rules.results().lostSpecialUnits[0];
    m_lostSpecialUnits[1] = rules.results().lostSpecialUnits[1];
    const int32_t levels = rules.levelsGained(c, static_cast<uint32_t>(x), static_cast<uint32_t>(m_xpGain));

    // Read before the record changes: the screen opens with the old figures, and showResultLine
    // later replaces them with the new ones.
    const int32_t victories = record.getVictories();
    const int32_t defeats = record.getDefeats();
    const int32_t streak = record.getWinStreak();
    m_shownXp = static_cast<float>(x);

    record.addLevels(levels);
    record.addScore(m_xpGain);
    record.matchFinished(1);
    if (m_won) {
        record.addVictories(1);
        record.addWinStreak(1);
        if (record.getLongestWinStreak() < record.getWinStreak()) record.setLongestWinStreak(record.getWinStreak());
    } else {
        record.addDefeats(1);
        record.setWinStreak(0);
    }
    // Comes after the last change to the record, so the upload includes this match. Step 19 waits
    // for it to finish.
    view.uploadRecord();

    view.showPlayerName();
    view.setText(SW_TOTAL_XP, number(x));
    view.setText(SW_RANK, rankText(0));
    view.setText(SW_WINS, number(victories));
    view.setText(SW_LOSSES, number(defeats));
    view.setText(SW_STREAK, number(streak));
    view.setText(SW_DISCONNECTS, number(record.getDisconnects()));
    view.setText(SW_LEVEL, number(c));
    // Starts with the base alone; the bonuses and penalties are counted in by steps 6 and 11.
    view.setText(SW_XP_GAINED, counted(m_parts.baseXp));
    view.setText(SW_CURRENT_XP, number(x - static_cast<int32_t>(m_shownLevelStart)));
    view.setText(SW_LEVEL_XP, number(static_cast<int32_t>(m_shownLevelEnd - m_shownLevelStart)));
    view.setBar(progress(m_shownXp, m_shownLevelStart, m_shownLevelEnd));
    hideAllRows(view);
}

// withStreak matters only after a defeat; a win writes the streak either way.
void OnlineSummarySequence::showResultLine(const PlayerLeaderboardStats& record, SummaryView& view, bool withStreak)
{
    if (m_won) {
        view.setText(SW_WINS, number(record.getVictories()));
        view.pulse(SW_WINS);
        view.setText(SW_STREAK, number(record.getWinStreak()));
        view.pulse(SW_STREAK);
    } else {
        view.setText(SW_LOSSES, number(record.getDefeats()));
        view.pulse(SW_LOSSES);
        if (withStreak) view.setText(SW_STREAK, number(record.getWinStreak()));
    }
}

// The artifact row is nested because its bonus is a multiple of the streak bonus and cannot be
// positive without it.
void OnlineSummarySequence::showStreakRows(SummaryView& view)
{
    if (m_parts.streakBonus <= 0) return;
    view.showRow(ROW_STREAK, rowValue(m_parts.streakBonus), 1);
    view.pulseRow(ROW_STREAK);
    if (m_parts.artifactStreakBonus > 0) {
        view.showRow(ROW_ARTIFACT, rowValue(m_parts.artifactStreakBonus), 1);
        view.pulseRow(ROW_ARTIFACT);
    }
}

// An empty-slot bonus means that no special unit was brought, so there is no penalty to show. The
// amounts replace the unit counts that step 8 put on the same rows: two lost units at 10 each turn
// "2" into "-20;".
void OnlineSummarySequence::showPenaltyRows(SummaryView& view)
{
    if (m_parts.emptySlotBonusXp > 0) return;
    if (m_parts.unitPenalty[0] > 0) view.showRow(ROW_SPECIAL_1, rowValue(-m_parts.unitPenalty[0]), 2);
    if (m_parts.unitPenalty[1] > 0) view.showRow(ROW_SPECIAL_2, rowValue(-m_parts.unitPenalty[1]), 2);
}

// Sets every level and experience text straight from the record, whatever the bar had reached.
void OnlineSummarySequence::showFinalLevel(const PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view)
{
    setLevelBounds(record.getLevel(), rules);
    view.setText(SW_LEVEL, number(record.getLevel()));
    // Must be tested before m_shownLevel is updated below: levels the bar has already celebrated
    // are not announced a second time.
    if (record.getLevel() > m_shownLevel) {
        view.pulse(SW_LEVEL);
        view.playSound(SOUND_LEVEL_UP, false);
    }
    m_shownLevel = record.getLevel();
    m_shownXp = static_cast<float>(record.getScore());
    view.setText(SW_CURRENT_XP, number(record.getScore() - static_cast<int32_t>(m_shownLevelStart)));
    view.setText(SW_LEVEL_XP, number(static_cast<int32_t>(m_shownLevelEnd - m_shownLevelStart)));
    view.setText(SW_TOTAL_XP, number(record.getScore()));
    view.setBar(progress(m_shownXp, m_shownLevelStart, m_shownLevelEnd));
    if (record.getLevel() >= 10) view.unlockAchievement(ACHIEVEMENT_LEVEL_10);
}

// Catches up on what the remaining steps would have shown. From step 7, for example, the group is
// 4: the result line and streak are already on screen, so only the penalties, the gain and the
// final level follow.
void OnlineSummarySequence::finishSequence(PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view)
{
    if (m_step >= 15) return;
    // Each group runs from the one of the current step to the end.
    const int32_t group = m_step <= 3 ? 1 : m_step <= 5 ? 2 : m_step == 6 ? 3 : m_step <= 10 ? 4 : m_step == 11 ? 5 : 6;
    if (group <= 1) showResultLine(record, view, false);
    if (group <= 2) showStreakRows(view);
    // Step 6 adds the streak to baseXp when it ends, so from step 7 on adding it here would count
    // it twice.
    if (group <= 3) {
        m_parts.baseXp += m_parts.streakBonus + m_parts.artifactStreakBonus;
        view.setText(SW_XP_GAINED, counted(m_parts.baseXp));
    }
    if (group <= 4 &&
        (m_parts.emptySlotBonusXp > 0 || m_parts.unitPenalty[0] > 0 || m_parts.unitPenalty[1] > 0 ||
         m_parts.difficultyBonus > 0))
        showPenaltyRows(view);
    if (group <= 5) view.setText(SW_XP_GAINED, number(m_xpGain));
    showFinalLevel(record, rules, view);
}

// Moves experience from baseXp to m_shownXp by the same amount each frame, until baseXp is used up
// or a level is full.
void OnlineSummarySequence::fillBar(float dt, PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view)
{
    if (m_parts.baseXp <= 0.0f) {
        showFinalLevel(record, rules, view);
        m_step = 17;
        return;
    }
    const float d = dt * m_fillRate;
    // Both ends are clamped: the remainder stops at zero and the shown total at the record's
    // score, so a long frame cannot overshoot.
    m_parts.baseXp = m_parts.baseXp - d < 0.0f ? 0.0f : m_parts.baseXp - d;
    const float score = static_cast<float>(record.getScore());
    m_shownXp = m_shownXp + d < score ? m_shownXp + d : score;
    view.setText(SW_CURRENT_XP, counted(m_shownXp - static_cast<float>(m_shownLevelStart)));
    view.setText(SW_TOTAL_XP, counted(m_shownXp));
    view.setBar(progress(m_shownXp, m_shownLevelStart, m_shownLevelEnd));
    if (m_shownXp >= static_cast<float>(m_shownLevelEnd)) {
        view.playSound(SOUND_LEVEL_UP, false);
        view.showLevelArrow(true);
        // Shows the level as exactly full even if this frame went past its end; the surplus stays
        // in m_shownXp and counts towards the next level.
        view.setText(SW_CURRENT_XP, number(static_cast<int32_t>(m_shownLevelEnd - m_shownLevelStart)));
        view.setText(SW_LEVEL_XP, number(static_cast<int32_t>(m_shownLevelEnd - m_shownLevelStart)));
        ++m_shownLevel;
        setLevelBounds(m_shownLevel, rules);
        if (record.getLevel() >= 10) view.unlockAchievement(ACHIEVEMENT_LEVEL_10);
        view.setText(SW_LEVEL, number(m_shownLevel));
        view.pulse(SW_LEVEL);
        m_stepTimer = 0.5f;
        // Step 15 pauses and returns to step 13, which sets the fill rate for the new bounds. A
        // gain worth several levels goes round this loop once for each.
        m_step = 15;
    } else {
        view.playSound(SOUND_COUNT_UP, true);
    }
}

void OnlineSummarySequence::runStep(float dt, PlayerLeaderboardStats& record, XpRules& rules, SummaryView& view)
{
    switch (m_step) {
    case 0:
        applyMatch(record, rules, view);
        m_step = 1;
        break;
    case 1:
        // The fade is started once; later frames only ask whether it is done.
        if (!m_fadeStarted) {
            // Without a background there is nothing to fade in on: the story goes on at once.
            if (!view.startFadeIn()) {
                m_fadeStarted = true;
                m_stepTimer = 0.5f;
                m_step = 2;
                break;
            }
            m_fadeStarted = true;
        } else if (view.isFadeDone()) {
            m_stepTimer = 0.5f;
            m_step = 2;
        }
        break;
    case 2: wait(dt, 3); break;
    case 3:
        showResultLine(record, view, true);
        m_stepTimer = 0.5f;
        m_step = 4;
        break;
    case 4: wait(dt, 5); break;
    case 5:
        // Serves as the one-second count of step 6.
        m_stepTimer = 1.0f;
        if (m_parts.streakBonus > 0) {
            showStreakRows(view);
            m_step = 6;
        } else {
            m_step = 8;
        }
        break;
    case 6:
        // 1 - m_stepTimer grows from 0 to 1 during the count: a base of 300 with a streak bonus of
        // 90 shows 345 at half time. baseXp itself changes only at the end, so frame times leave
        // no error in it.
        if (m_stepTimer > 0.0f) {
            view.playSound(SOUND_COUNT_UP, true);
            view.setText(SW_XP_GAINED,
                         counted(m_parts.baseXp + (1.0f - m_stepTimer) * (m_parts.streakBonus + m_parts.artifactStreakBonus)));
            m_stepTimer -= dt;
        } else {
            view.hideRow(ROW_BREAK_STREAK);
            view.hideRow(ROW_STREAK);
            view.hideRow(ROW_ARTIFACT);
            m_parts.baseXp += m_parts.streakBonus + m_parts.artifactStreakBonus;
            view.setText(SW_XP_GAINED, counted(m_parts.baseXp));
            m_stepTimer = 0.5f;
            m_step = 7;
        }
        break;
    case 7: wait(dt, 8); break;
    case 8:
        // These are unit counts, taken from the results and shown after a defeat too, although a
        // defeat carries no penalty for them.
        if (m_lostSpecialUnits[0] < 1 && m_lostSpecialUnits[1] < 1) {
            m_step = 10;
            break;
        }
        if (m_lostSpecialUnits[0] >= 1) {
            view.showRow(ROW_SPECIAL_1, number(static_cast<int32_t>(m_lostSpecialUnits[0])), 2);
            view.pulseRow(ROW_SPECIAL_1);
        }
        if (m_lostSpecialUnits[1] > 0) {
            view.showRow(ROW_SPECIAL_2, number(static_cast<int32_t>(m_lostSpecialUnits[1])), 2);
            view.pulseRow(ROW_SPECIAL_2);
        }
        m_stepTimer = 1.0f;
        m_step = 9;
        break;
    case 9: wait(dt, 10); break;
    case 10:
        // Tests each part instead of the sum, since a bonus of 20 and a penalty of 20 cancel out
        // but still have to be shown.
        if (!(m_parts.emptySlotBonusXp > 0 || m_parts.unitPenalty[0] > 0 || m_parts.unitPenalty[1] > 0 ||
              m_parts.difficultyBonus > 0)) {
            m_step = 13;
            break;
        }
        showPenaltyRows(view);
        m_stepTimer = 1.0f;
        m_step = 11;
        break;
    case 11: {
        // Can be negative, in which case the gain counts down: a difficulty bonus of 10 and
        // penalties of 20 give -10.
        const float change =
            m_parts.emptySlotBonusXp + m_parts.difficultyBonus - m_parts.unitPenalty[0] - m_parts.unitPenalty[1];
        if (m_stepTimer > 0.0f) {
            view.playSound(SOUND_COUNT_UP, true);
            view.setText(SW_XP_GAINED, counted(m_parts.baseXp + (1.0f - m_stepTimer) * change));
            m_stepTimer -= dt;
        } else {
            view.hideRow(ROW_SPECIAL_GAIN);
            view.hideRow(ROW_SPECIAL_1);
            view.hideRow(ROW_SPECIAL_2);
            // From here baseXp holds the whole gain, which is what fillBar drains.
            m_parts.baseXp += change;
            view.setText(SW_XP_GAINED, number(m_xpGain));
            m_stepTimer = 0.5f;
            m_step = 12;
        }
        break;
    }
    case 12: wait(dt, 13); break;
    case 13:
        view.showLevelArrow(false);
        view.setText(SW_LEVEL_XP, number(static_cast<int32_t>(m_shownLevelEnd - m_shownLevelStart)));
        // Half the level's span per second, so a full level takes two seconds whatever its size:
        // 410 points fill at 205 per second.
        m_fillRate = static_cast<float>(m_shownLevelEnd - m_shownLevelStart) * 0.5f;
        m_stepTimer = m_fillRate > 0 ? (static_cast<float>(m_shownLevelEnd) - m_shownXp) / m_fillRate : 0.0f;
        m_step = 14;
        break;
    case 14: fillBar(dt, record, rules, view); break;
    case 15: wait(dt, 13); break;
    case 16: wait(dt, 17); break;
    case 17: {
        // Holds while another state lies on top, which spaces out the announcements.
        if (!view.isTopState()) break;
        for (const XpUnlock& u : rules.unlocks()) {
            const int32_t level = static_cast<int32_t>(u.level);
            // One unlock per frame, and only above the last level announced. With the last at 3
            // and the player at 6, unlocks at 4 and 6 follow one another; the list has to rise by
            // level, as a lower one after a higher one is passed over.
            if (m_lastUnlockLevel < level && level <= record.getLevel()) {
                view.announceUnlock(static_cast<int32_t>(u.artifact));
                m_lastUnlockLevel = level;
                return;
            }
        }
        // Also clears rows left up when step 11 was skipped.
        hideAllRows(view);
        m_step = 19;
        break;
    }
    case 19:
        // Logged off, or on a press, the story goes on without the upload and the rank keeps its
        // dash.
        if (view.isLoggedOn() && !m_continueRequested) {
            if (!view.isUploadFinished()) break;
            if (record.getRank() > 0) view.setText(SW_RANK, rankText(record.getRank()));
        }
        m_step = 20;
        break;
    case 20:
        if (m_continueRequested) view.leave();
        break;
    default:
        break;
    }
}
