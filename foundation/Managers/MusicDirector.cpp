/*
 * Keeps one Director record with the wanted cue, the state, the timer and the node, battle and map
 * track tables, and turns game situations into calls on SoundSystem. Most requests stop the music
 * and leave a cue name and a state behind; update then starts the cue when the condition of that
 * state holds. Map music is settled in two steps: requestMapMusic decides whether a change is
 * needed, and playMapMusic picks the actual cue at the start, where a node's own music or a random
 * map track can win. reset empties all the tables, so tracks, node entries and forced cues have to
 * be registered after it.
 */
#include "MusicDirector.h"

#include <random>

#include "SoundSystem.h"

namespace {

// Doubles as a marker: a free battle slot, no pending map music, and, as a map request, "pick one
// of the map tracks".
const char* const kDefault = "Default";

const char* const kDefaultBattleTracks[] = {
    "Battle1", "Battle2", "Battle3", "Battle3B", "Battle4", "Battle4B", "Battle5", "Battle6",
};

// Both waits delay only the multiplayer menu cue, since no other state reads the timer. A menu
// request made 4 units after a victory waits 11 - 4 = 7 more.
constexpr float kVictoryWait = 11.0f;
constexpr float kDefeatWait = 10.0f;

struct Director {
    int32_t state = MusicDirector::STATE_IDLE;
    float timer = 0.0f;
    std::string currentCue;
    std::string pendingMapMusic = kDefault;
    int32_t pendingMap = -1;
    std::string forcedBattleTrack;
    int32_t forcedMap = -1;
    std::string battleTracks[MusicDirector::BATTLE_TRACK_COUNT];
    std::string mapTracks[MusicDirector::MAP_TRACK_COUNT];
    MusicMapEntry table[MusicDirector::MAP_ENTRY_COUNT];
    MusicDirector::MapContext* context = nullptr;
    // A constant seed makes the picks repeat from run to run until seedRandom is called; reset
    // does not rewind it.
    std::mt19937 random{1337u};

    // Battle slots are free when they hold "Default", while map slots are free when empty, so the
    // two tables need different tests.
    Director()
    {
        for (auto& track : battleTracks)
            track = kDefault;
    }
};

Director& director()
{
    static Director d;
    return d;
}

int32_t currentMapIndex()
{
    MusicDirector::MapContext* c = director().context;
    return c ? c->currentMapIndex() : -1;
}

// Index -1 matches every map. Without a context the current index is -1 too, so a cue bound to map
// 3 does not apply then.
bool appliesToCurrentMap(int32_t mapIndex)
{
    return mapIndex == -1 || mapIndex == currentMapIndex();
}

// Leaves the key and the ambience, so the entry stays taken and its node keeps its ambience.
void clearEntryMusic(MusicMapEntry& entry)
{
    entry.music.clear();
    entry.battleFlag = 1;
    entry.ownMusicFlag = 0;
}

void playCue(const std::string& cue)
{
    director().currentCue = cue;
    SoundSystem::playMusicCue(cue.c_str());
}

// A slot of the first n, drawn from the director's own generator.
int randomSlot(int n)
{
    // n must be above zero, or the remainder is undefined; both callers check their count first.
    return static_cast<int>(director().random() % static_cast<uint32_t>(n));
}

// Stops the music (and the ambience where the situation wants silence) and records the cue the
// update is to start.
void requestCue(const char* cue, int32_t state, bool stopAmbience)
{
    SoundSystem::stopMusic();
    if (stopAmbience)
        SoundSystem::stopAmbience();
    director().currentCue = cue;
    director().state = state;
}

// An empty cue would match a free slot, so onNodeChanged tests for empty music before asking.
bool isMapTrack(const std::string& cue)
{
    for (const auto& track : director().mapTracks)
        if (track == cue)
            return true;
    return false;
}

} // namespace

namespace MusicDirector {

void setMapContext(MapContext* context)
{
    // Only the pointer is kept: the context must outlive its use here or be replaced with null
    // first.
    director().context = context;
}

void seedRandom(uint32_t seed)
{
    director().random.seed(seed);
}

// loadGroup refuses to work before loadBanks has finished, so the banks come before the three
// groups. SoundSystem::init must have run earlier, as loadBanks needs its event system.
void init()
{
    reset();
    SoundSystem::loadBanks();
    SoundSystem::loadGroup("Orvix_SFX/Adventure/Common", SoundSystem::GROUP_ADVENTURE_COMMON,
                           SoundSystem::MODE_ADVENTURE, false);
    SoundSystem::loadGroup("Orvix_SFX/Battle/Common", SoundSystem::GROUP_BATTLE_COMMON, SoundSystem::MODE_BATTLE,
                           false);
    SoundSystem::loadGroup("Orvix_SFX/UI", SoundSystem::GROUP_UI, SoundSystem::MODE_ALWAYS, false);
}

void update(float frameTime)
{
    Director& d = director();
    // Runs down in every state and may go far below zero; a menu request without a recent victory
    // or defeat therefore starts at the next update.
    d.timer -= frameTime;
    switch (d.state) {
    case STATE_MAP_MUSIC:
        // The mask is compared for equality, so the cue waits until adventure is the sole active
        // mode, not merely one of several.
        if (SoundSystem::isMusicIdle() && SoundSystem::getGroupMask() == SoundSystem::MODE_ADVENTURE) {
            const std::string cue = d.currentCue;
            playMapMusic(cue.c_str());
            playNodeAmbience();
            d.state = STATE_IDLE;
        }
        break;
    case STATE_BATTLE_TRACK:
        if (SoundSystem::isMusicIdle()) {
            playBattleTrack();
            d.state = STATE_IDLE;
        }
        break;
    case STATE_NODE_AMBIENCE:
        playNodeAmbience();
        d.state = STATE_IDLE;
        break;
    case STATE_KEEP_MAP_MUSIC:
        d.state = STATE_IDLE;
        break;
    case STATE_BATTLE_INTRO:
    case STATE_VICTORY:
    case STATE_DEFEAT:
    case STATE_TITLE:
    case STATE_END_CREDITS:
        if (SoundSystem::isMusicIdle()) {
            playCue(d.currentCue);
            d.state = STATE_IDLE;
        }
        break;
    case STATE_CAMPAIGN_INTRO:
        // The wait covers the ambience as well, so a new ambience started after the request holds
        // the intro back.
        if (SoundSystem::isMusicIdle() && SoundSystem::isAmbienceIdle()) {
            playCue(d.currentCue);
            d.state = STATE_IDLE;
        }
        break;
    case STATE_JINGLE:
        if (SoundSystem::isAmbienceIdle())
            d.state = STATE_IDLE;
        break;
    case STATE_MULTIPLAYER_MENUS:
        if (d.timer <= 0.0f) {
            d.currentCue = "MPMenus";
            // The request left the earlier cue playing, so it is ended only now, when the timer
            // has run out.
            SoundSystem::stopMusic();
            playCue(d.currentCue);
            d.state = STATE_IDLE;
        }
        break;
    default:
        break;
    }
    SoundSystem::update();
}

void shutdown()
{
    SoundSystem::shutdown();
}

// The state, the current cue, the timer and the context keep their values; only the registered
// data and the playing music go.
void reset()
{
    Director& d = director();
    d.pendingMapMusic = kDefault;
    d.pendingMap = -1;
    d.forcedBattleTrack.clear();
    d.forcedMap = -1;
    for (auto& entry : d.table)
        entry = MusicMapEntry{};
    for (auto& track : d.battleTracks)
        track = kDefault;
    for (auto& track : d.mapTracks)
        track.clear();
    SoundSystem::stopMusic();
}

void playTitle()
{
    // Asking again while the title is heard must not restart it. A title that is recorded but not
    // yet sounding is simply requested again.
    if (director().currentCue == "Title" && !SoundSystem::isMusicIdle())
        return;
    requestCue("Title", STATE_TITLE, true);
}

void playMultiplayerMenus()
{
    Director& d = director();
    // Nothing is stopped here: after a victory or a defeat the cue waits for their timer.
    if (d.currentCue != "MPMenus" || SoundSystem::isMusicIdle()) {
        d.currentCue = "MPMenus";
        d.state = STATE_MULTIPLAYER_MENUS;
    }
}

void playBattleIntro()
{
    // A node whose battle flag is 0 keeps its map music through the battle, so the intro is
    // skipped; a node without an entry gets the intro.
    const MusicMapEntry* entry = findCurrentMapEntry();
    if (entry && entry->battleFlag == 0)
        return;
    requestCue("BattleIntro", STATE_BATTLE_INTRO, false);
}

void playVictory()
{
    requestCue("Victory", STATE_VICTORY, false);
    director().timer = kVictoryWait;
}

void playDefeat()
{
    requestCue("Defeat", STATE_DEFEAT, false);
    director().timer = kDefeatWait;
}

void playEndCredits()
{
    requestCue("EndCredit", STATE_END_CREDITS, true);
}

void playCampaignIntro()
{
    requestCue("Campaign_Intro", STATE_CAMPAIGN_INTRO, true);
}

void playJingle(const char* eventPath)
{
    Director& d = director();
    // A waiting request would lose its cue if its state were overwritten, so a jingle is dropped
    // unless the director is idle or already in a jingle.
    if (d.state != STATE_IDLE && d.state != STATE_JINGLE)
        return;
    d.state = STATE_JINGLE;
    SoundSystem::playEvent(eventPath);
}

void stopEventByName(const char* eventPath, int32_t fadeOutMs)
{
    SoundSystem::stopEventByName(eventPath, fadeOutMs);
}

void playUniqueCue(const char* eventPath, int32_t fadeOutMs)
{
    SoundSystem::playUniqueEvent(eventPath, fadeOutMs);
}

void enterBattleMusic()
{
    const MusicMapEntry* entry = findCurrentMapEntry();
    // Compares with what the sound system really plays, not with currentCue, which may name a cue
    // that is still waiting.
    if (entry && entry->battleFlag == 0 && SoundSystem::currentCueName() == entry->music) {
        director().state = STATE_KEEP_MAP_MUSIC;
        return;
    }
    SoundSystem::stopMusic();
    director().state = STATE_BATTLE_TRACK;
}

void playBattleTrack()
{
    Director& d = director();
    // A forced cue wins over the random pick and is not used up: it applies to each later battle
    // track until it is cleared or reset.
    if (!d.forcedBattleTrack.empty() && appliesToCurrentMap(d.forcedMap)) {
        const std::string cue = d.forcedBattleTrack;
        playCue(cue);
        return;
    }
    int n = 0;
    for (const auto& track : d.battleTracks)
        if (track != kDefault)
            ++n;
    // Tracks fill the slots from the first, so the registered ones are the first n.
    if (n > 0) {
        // With the eight default tracks n is 8; a draw of 21 gives 21 % 8 = 5, the sixth slot,
        // "Battle4B".
        const std::string cue = d.battleTracks[randomSlot(n)];
        playCue(cue);
    }
}

void registerDefaultBattleTracks()
{
    // Frees the battle slots, which would otherwise refuse the new names once full. It also drops
    // node entries, map tracks and forced or pending cues, so set those afterwards.
    reset();
    for (const char* cue : kDefaultBattleTracks)
        addBattleTrack(cue);
}

// Takes the first free slot, which keeps the used slots contiguous for the random pick. A name
// added twice is twice as likely, and a full table ignores the call.
void addBattleTrack(const char* cue)
{
    for (auto& track : director().battleTracks) {
        if (track == kDefault) {
            track = cue ? cue : "";
            return;
        }
    }
}

void prepareBattleAudio()
{
    // Reads the two battle profiles' factions, layouts and units and changes nothing: the online
    // set-up calls it, and nothing here depends on what it reads.
}

void setForcedBattleTrack(const char* cue, int32_t mapIndex)
{
    director().forcedBattleTrack = cue ? cue : "";
    director().forcedMap = mapIndex;
}

void clearForcedBattleTrack()
{
    setForcedBattleTrack("", -1);
}

// A null cue becomes "Default", which onMapLoaded reads as nothing pending.
void setPendingMapMusic(const char* cue, int32_t mapIndex)
{
    director().pendingMapMusic = cue ? cue : kDefault;
    director().pendingMap = mapIndex;
}

// Keys must be nonzero, since 0 marks a free entry, and must fit int16_t to be found again.
void registerMapEntry(const char* name, int32_t key, int32_t kind, bool battleFlag, bool ownMusicFlag)
{
    Director& d = director();
    MusicMapEntry* found = nullptr;
    MusicMapEntry* lastFree = nullptr;
    // The search goes on past free entries because the key may sit further on. The last free one
    // is used, so an empty table fills from entry 14 downwards.
    for (auto& entry : d.table) {
        if (entry.nodeKey == key) {
            found = &entry;
            break;
        }
        if (entry.nodeKey == 0)
            lastFree = &entry;
    }
    if (!found) {
        if (!lastFree)
            return;
        found = lastFree;
        found->nodeKey = static_cast<int16_t>(key);
    }
    // Music and ambience are registered by separate calls; each writes only its own half and
    // leaves the other as it was.
    if (kind == 1) {
        found->music = name ? name : "";
        found->battleFlag = battleFlag ? 1 : 0;
        found->ownMusicFlag = ownMusicFlag ? 1 : 0;
    } else {
        found->ambience = name ? name : "";
    }
}

void setNodeMusic(const char* name, int32_t key, int32_t battleFlag, int32_t ownMusicFlag)
{
    registerMapEntry(name, key, 1, battleFlag != 0, ownMusicFlag != 0);
    MapContext* c = director().context;
    if (c && c->currentNode() == key)
        requestMapMusic(name);
}

void setNodeAmbience(const char* name, int32_t key)
{
    registerMapEntry(name, key, 0, false, false);
    // Refreshes the ambience of the current node, whichever key was just set; an unchanged
    // ambience goes on without a break.
    playNodeAmbience();
}

void clearNodeMusic(int32_t key)
{
    if (MusicMapEntry* entry = findEntry(key))
        clearEntryMusic(*entry);
}

void addMapTrack(const char* cue)
{
    for (auto& track : director().mapTracks) {
        if (track.empty()) {
            track = cue ? cue : "";
            return;
        }
    }
}

MusicMapEntry* findEntry(int32_t key)
{
    for (auto& entry : director().table)
        if (entry.nodeKey == key)
            return &entry;
    return nullptr;
}

MusicMapEntry* findCurrentMapEntry()
{
    MapContext* c = director().context;
    return c ? findEntry(c->currentNode()) : nullptr;
}

void playNodeAmbience()
{
    if (const MusicMapEntry* entry = findCurrentMapEntry())
        SoundSystem::playAmbience(entry->ambience.c_str());
}

void requestMapMusic(const char* cue)
{
    Director& d = director();
    // Copied because callers may pass text that lives in the table or in the director itself.
    const std::string wanted = cue ? cue : "";
    const MusicMapEntry* entry = findCurrentMapEntry();
    const std::string playing = SoundSystem::currentCueName();
    MapContext* c = d.context;
    const int32_t queuedBattles = c ? c->queuedBattleCounter() : -1;
    // The node's own music already plays and no battle is queued, so only the ambience needs an
    // update.
    if (entry && entry->ownMusicFlag == 1 && playing == entry->music && queuedBattles < 0) {
        d.state = STATE_NODE_AMBIENCE;
        return;
    }
    // Asking for the playing cue changes nothing. "Default" is not a cue name but a fresh draw, so
    // it stops the music even when a map track is playing.
    if (playing != wanted || wanted == kDefault) {
        SoundSystem::stopMusic();
        d.currentCue = wanted;
        d.state = STATE_MAP_MUSIC;
    }
}

void playMapMusic(const char* cue)
{
    Director& d = director();
    const std::string wanted = cue ? cue : "";
    // Checked again at the start because the party may have moved since the request; a node's own
    // music beats whatever cue was wanted.
    if (const MusicMapEntry* entry = findCurrentMapEntry(); entry && entry->ownMusicFlag == 1) {
        const std::string music = entry->music;
        playCue(music);
        return;
    }
    if (wanted != kDefault) {
        playCue(wanted);
        return;
    }
    int n = 0;
    for (const auto& track : d.mapTracks)
        if (!track.empty())
            ++n;
    if (n > 0) {
        const std::string track = d.mapTracks[randomSlot(n)];
        playCue(track);
    }
}

void onMapLoaded()
{
    Director& d = director();
    MapContext* c = d.context;
    // A pending cue for another map index stays pending until its map loads.
    if (d.pendingMapMusic != kDefault && appliesToCurrentMap(d.pendingMap)) {
        const std::string cue = d.pendingMapMusic;
        // Registered without the own-music flag, so onNodeChanged clears it when the party leaves
        // the node.
        if (c)
            registerMapEntry(cue.c_str(), c->currentNode(), 1, true, false);
        requestMapMusic(cue.c_str());
        d.pendingMapMusic = kDefault;
        d.pendingMap = -1;
        return;
    }
    MusicMapEntry* entry = findCurrentMapEntry();
    if (entry && entry->ownMusicFlag == 1) {
        const std::string music = entry->music;
        requestMapMusic(music.c_str());
        return;
    }
    requestMapMusic(kDefault);
    if (entry)
        clearEntryMusic(*entry);
}

void onNodeChanged(int32_t leftNode, int32_t enteredNode)
{
    Director& d = director();
    MusicMapEntry* left = findEntry(leftNode);
    MusicMapEntry* entered = findEntry(enteredNode);
    bool requestEntered = true;
    if (left && entered) {
        // Equal music with a different ambience: the cue runs on and only the ambience changes.
        if (entered->music == left->music && entered->ambience != left->ambience) {
            d.state = STATE_NODE_AMBIENCE;
            requestEntered = false;
        }
    } else if (left) {
        requestEntered = false;
        // The left node's music goes on if it is one of the map tracks, as it suits the map in
        // general; otherwise a new draw replaces it.
        if (left->music.empty() || !isMapTrack(left->music))
            requestMapMusic(kDefault);
    }
    if (requestEntered && entered && entered->music != kDefault) {
        const std::string music = entered->music;
        requestMapMusic(music.c_str());
    }
    // Comes last because the comparisons above still read the left node's music.
    if (left && left->ownMusicFlag == 0)
        clearEntryMusic(*left);
}

void restoreMapMusic(const char* name, int32_t key, int32_t battleFlag, int32_t ownMusicFlag)
{
    setNodeMusic(name, key, battleFlag, ownMusicFlag);
}

void restoreMapAmbience(const char* name)
{
    if (MapContext* c = director().context)
        setNodeAmbience(name, c->currentNode());
}

int32_t getState()
{
    return director().state;
}

float getTimer()
{
    return director().timer;
}

const std::string& currentCue()
{
    // A live reference: its text changes with the next request, so copy it to keep it.
    return director().currentCue;
}

MusicMapEntry* mapTable()
{
    return director().table;
}

// A slot out of range gives a static empty string, so the reference stays valid; a free slot reads
// "Default".
const std::string& battleTrack(int slot)
{
    static const std::string none;
    return slot >= 0 && slot < BATTLE_TRACK_COUNT ? director().battleTracks[slot] : none;
}

const std::string& mapTrack(int slot)
{
    static const std::string none;
    return slot >= 0 && slot < MAP_TRACK_COUNT ? director().mapTracks[slot] : none;
}

} // namespace MusicDirector
