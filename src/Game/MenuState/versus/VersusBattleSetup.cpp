/*
 * Turns the settings of a versus match into a battle ready to start. setupVersusBattle picks one
 * of four set-ups by match type; each restarts the music and the shared action queue, writes
 * battle values into the profile slots, draws a scenery and only then hands player kinds and the
 * queue to the PuzzleState. Turn clock and, in the two-player set-ups, board slots are given to
 * the battle after that call. The remaining functions map a scenery id to its ambience event and
 * switch the music when a battle ends.
 */
#include "src/Game/MenuState/versus/VersusBattleSetup.h"

#include <cstring>

#include "foundation/Managers/MusicDirector.h"
#include "foundation/Managers/SoundSystem.h"
#include "foundation/Util.h"
#include "src/Game/PuzzleState/PuzzleState.h"
#include "src/Saves/Profile.h"

namespace {

// Board slots come from the hero-select screen: anything but 0 to 3 means no slot.
int32_t checkedSlot(int32_t slot) { return (slot >= 0 && slot <= 3) ? slot : -1; }

// The battle returns to the state it was started from.
constexpr int32_t RETURN_STATE = 0;
// Passed to applyDifficultyPreset by all set-ups but the one against the computer for a single
// player, which calls applyHeroLevel instead.
constexpr int32_t DIFFICULTY_PRESET = 2;

// The first step of every set-up: a fresh battle track and an empty action queue.
void startSetup()
{
    MusicDirector::playBattle();
    MusicDirector::playNextTrack();
    // The same queue object is handed to the battle later in each set-up, so actions left from an
    // earlier match would otherwise go into the new one.
    PuzzleState::singlePlayerQueue().reset();
}

// The slot names the profile whose stat 0 serves as the faction. In the two-against-two match
// types pickBattleScenery ignores that faction, so the slot then has no effect on the draw.
void chooseScenery(PuzzleState& battle, int32_t slot, int32_t matchType)
{
    battle.setBattleBackground(pickBattleScenery(Profile::getProfileStat(slot, 0), matchType), -1);
}

// Matches between people play without artifacts when the screen turned them off; the computer's
// matches keep them. The battle copies the profiles when it is set up, so this comes before.
void clearArtifactsWhenOff(const VersusSettings& settings)
{
    if (settings.artifactsEnabled) return;
    // All four slots are cleared, even for a match of two players, where slots 2 and 3 take no
    // part.
    for (int32_t slot = 0; slot < 4; ++slot) {
        Profile::setProfileStat(slot, 4, -1);
        Profile::setProfileStat(slot, 26, -1);
    }
}

// The battle settings of both two-against-two set-ups: leads and partners take different bytes.
void writeTwoVsTwoSettings()
{
    // Slots 0 and 1 are the leads and take only stat 20; slots 2 and 3 are the partners and take
    // only stat 21. In the two-player set-ups both slots get both values.
    Profile::setProfileStat(0, 20, 3);
    Profile::setProfileStat(1, 20, 3);
    Profile::setProfileStat(2, 21, 2);
    Profile::setProfileStat(3, 21, 2);
    for (int32_t slot = 0; slot < 4; ++slot) Profile::applyDifficultyPreset(slot, DIFFICULTY_PRESET);
}

}  // namespace

void setupOneVsOneBattle(const VersusSettings& settings, PuzzleState& battle)
{
    startSetup();
    for (int32_t slot : {0, 1}) {
        Profile::setProfileStat(slot, 20, 3);
        Profile::setProfileStat(slot, 21, 2);
        Profile::applyDifficultyPreset(slot, DIFFICULTY_PRESET);
    }
    clearArtifactsWhenOff(settings);
    chooseScenery(battle, 0, settings.matchType);
    battle.setupBattle1vs1(PLAYER_HUMAN, PLAYER_HUMAN, &PuzzleState::singlePlayerQueue(), RETURN_STATE);
    // A slot outside 0 to 3 reaches the battle as -1: a team1[0] of 4 gives -1, a 3 stays 3.
    battle.setPlayerValue(0, checkedSlot(settings.team1[0]));
    battle.setPlayerValue(1, checkedSlot(settings.team2[0]));
    battle.setTurnClock(static_cast<float>(settings.turnSeconds));
}

// The computer is player 0 and the human player 1, so the scenery follows profile 1 and only
// player 1 receives a board slot, taken from team 2.
void setupOneVsComputerBattle(const VersusSettings& settings, PuzzleState& battle)
{
    startSetup();
    for (int32_t slot : {0, 1}) {
        Profile::setProfileStat(slot, 20, 3);
        Profile::setProfileStat(slot, 21, 2);
    }
    Profile::applyHeroLevel(10, 5);
    chooseScenery(battle, 1, settings.matchType);
    battle.setupBattle1vs1(PLAYER_AI, PLAYER_HUMAN, &PuzzleState::singlePlayerQueue(), RETURN_STATE);
    battle.setTurnClock(static_cast<float>(settings.turnSeconds));
    battle.setPlayerValue(1, checkedSlot(settings.team2[0]));
}

void setupTwoVsTwoBattle(const VersusSettings& settings, PuzzleState& battle)
{
    startSetup();
    writeTwoVsTwoSettings();
    clearArtifactsWhenOff(settings);
    chooseScenery(battle, 0, settings.matchType);
    const int32_t kinds[4] = {PLAYER_HUMAN, PLAYER_HUMAN, PLAYER_HUMAN, PLAYER_HUMAN};
    // Battle order alternates between the teams: lead 1, lead 2, partner 1, partner 2. With team1
    // {0, 1} and team2 {2, 3} the array is {0, 2, 1, 3}. Even players thus belong to team 1, odd
    // ones to team 2, and kinds must keep the same order.
    const int32_t slots[4] = {checkedSlot(settings.team1[0]), checkedSlot(settings.team2[0]),
                              checkedSlot(settings.team1[1]), checkedSlot(settings.team2[1])};
    battle.setupBattle2vs2(kinds, slots, &PuzzleState::singlePlayerQueue(), RETURN_STATE);
    battle.setTurnClock(static_cast<float>(settings.turnSeconds));
}

void setupCoopVsComputerBattle(const VersusSettings& settings, PuzzleState& battle)
{
    startSetup();
    writeTwoVsTwoSettings();
    // The computer plays players 0 and 2; the humans of team 2 play players 1 and 3.
    chooseScenery(battle, checkedSlot(settings.team2[0]), settings.matchType);
    const int32_t kinds[4] = {PLAYER_AI, PLAYER_HUMAN, PLAYER_AI, PLAYER_HUMAN};
    // The computer's players have no board slot, hence -1 at the even places.
    const int32_t slots[4] = {-1, checkedSlot(settings.team2[0]), -1, checkedSlot(settings.team2[1])};
    battle.setupBattle2vs2(kinds, slots, &PuzzleState::singlePlayerQueue(), RETURN_STATE);
    battle.setTurnClock(static_cast<float>(settings.turnSeconds));
}

void setupVersusBattle(const VersusSettings& settings, PuzzleState& battle)
{
    switch (settings.matchType) {
    case MATCH_ONE_VS_COMPUTER: setupOneVsComputerBattle(settings, battle); break;
    case MATCH_TWO_VS_TWO: setupTwoVsTwoBattle(settings, battle); break;
    case MATCH_COOP_VS_COMPUTER: setupCoopVsComputerBattle(settings, battle); break;
    // Any match type not listed above is set up as one human against another.
    default: setupOneVsOneBattle(settings, battle); break;
    }
}

int32_t pickBattleScenery(int32_t faction, int32_t matchType)
{
    // Drawn before the branches, so each call takes exactly one random number whichever list is
    // used.
    const uint32_t draw = randomNext();
    if (matchType == MATCH_TWO_VS_TWO || matchType == MATCH_COOP_VS_COMPUTER) return (draw & 1) ? 202 : 203;
    static const int32_t corvale[] = {223, 222, 218, 217, 216};
    static const int32_t kazmir[] = {215, 213, 211, 209};
    static const int32_t thessil[] = {190, 189, 186, 184, 180, 188, 187};
    static const int32_t velgrath[] = {201, 199, 198, 193, 191};
    static const int32_t orrath[] = {228, 226, 225};
    switch (faction) {
    // Each divisor must equal the length of its list: a larger one reads past the end, a smaller
    // one never picks the last entries. For faction 2 a draw of 12 gives 12 % 7 = 5, scenery 188.
    case 0: return corvale[draw % 5];
    // The mask works as a remainder only because this list has four entries; another length needs
    // % instead.
    case 1: return kazmir[draw & 3];
    case 2: return thessil[draw % 7];
    case 3: return velgrath[draw % 5];
    case 4: return orrath[draw % 3];
    default: return 190;
    }
}

// Searches the table by id. The result is never null: an id without an entry gives an empty
// string, which startSceneryAmbience relies on when it tests the first character.
const char* getSceneryAmbience(int32_t sceneryId)
{
    struct Ambience {
        int32_t id;
        const char* event;
    };
    static const Ambience table[] = {
        {180, "Orvix_SFX/Environments/Thessil/thessil_area_07"},
        {184, "Orvix_SFX/Environments/Thessil/thessil_area_04"},
        {186, "Orvix_SFX/Environments/Thessil/thessil_area_02"},
        {187, "Orvix_SFX/Environments/Thessil/thessil_area_11"},
        {188, "Orvix_SFX/Environments/Thessil/thessil_area_10"},
        {189, "Orvix_SFX/Environments/Thessil/thessil_area_01"},
        {190, "Orvix_SFX/Environments/Prologue/prologue"},
        {191, "Orvix_SFX/Environments/Velg/Velg_Area_8"},
        {193, "Orvix_SFX/Environments/Velg/velg_area_7"},
        {198, "Orvix_SFX/Environments/Velg/velg_area3"},
        {199, "Orvix_SFX/Environments/Velg/velg_area_2"},
        {201, "Orvix_SFX/Environments/Velg/velg_area_1"},
        {209, "Orvix_SFX/Environments/Kazmir/KAZMIR_Area9"},
        {211, "Orvix_SFX/Environments/Kazmir/KAZMIR_Area4"},
        {213, "Orvix_SFX/Environments/Kazmir/KAZMIR_Area3"},
        {215, "Orvix_SFX/Environments/Kazmir/KAZMIR_Area1"},
        {216, "Orvix_SFX/Environments/Corvale/CORVALE_AREA_7"},
        {217, "Orvix_SFX/Environments/Corvale/corvale_area05"},
        {218, "Orvix_SFX/Environments/Corvale/CORVALE_AREA_4"},
        {222, "Orvix_SFX/Environments/Corvale/corvale_area02"},
        {223, "Orvix_SFX/Environments/Corvale/corvale_area01"},
        {225, "Orvix_SFX/Environments/Orrath/orrath_area_05_night"},
        {226, "Orvix_SFX/Environments/Orrath/orrath_area2"},
        {228, "Orvix_SFX/Environments/Orrath/ORRATH_area1"},
    };
    for (const Ambience& a : table)
        if (a.id == sceneryId) return a.event;
    return "";
}

void startSceneryAmbience(int32_t sceneryId)
{
    const char* event = getSceneryAmbience(sceneryId);
    if (event[0]) SoundSystem::playAmbience(event);
    // Set even when the scenery has no ambience event of its own.
    SoundSystem::setAmbienceParameter("VoiceSwitch", 1.0f);
}

void changeBattleMusic(const char* cue)
{
    // The null test must come first, since strcmp below needs a real string.
    if (!cue || MusicDirector::currentCue() == cue) return;
    // The match is exact and case-sensitive; any other cue leaves the current music playing.
    if (std::strcmp(cue, "Victory") == 0) MusicDirector::playVictory();
    else if (std::strcmp(cue, "Defeat") == 0) MusicDirector::playDefeat();
}
