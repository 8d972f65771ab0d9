// The music and ambience director: chooses which music cue and which ambience play. Requests never
// play at once; they stop the music where needed, record the wanted cue and a state, and the
// per-frame update starts the cue once the sound system reports the music idle. It also owns the
// start-up and shutdown of the sound banks and the three common sound groups.
//
// Main thread only, except init, which the start-up loader runs on its preload thread.
#pragma once

#include <cstdint>
#include <string>

// Music and ambience of one adventure-map node; the campaign save stores the table field by field.
struct MusicMapEntry {
    std::string music;      // music cue of the node (empty: none)
    std::string ambience;   // ambience event path of the node
    int16_t nodeKey = 0;    // 0 marks a free entry
    uint8_t battleFlag = 1; // 1: a battle here uses the battle intro and tracks; 0: the music goes on
    uint8_t ownMusicFlag = 0; // 1: the music belongs to the node and stays after the party leaves
};

namespace MusicDirector {

constexpr int MAP_ENTRY_COUNT = 15;
constexpr int BATTLE_TRACK_COUNT = 8;
constexpr int MAP_TRACK_COUNT = 4;

// The states of the per-frame update.
enum State : int32_t {
    STATE_IDLE = 0,
    STATE_MAP_MUSIC = 1,
    STATE_BATTLE_TRACK = 2,
    STATE_NODE_AMBIENCE = 3,
    STATE_KEEP_MAP_MUSIC = 4,
    STATE_BATTLE_INTRO = 5,
    STATE_VICTORY = 6,
    STATE_DEFEAT = 7,
    STATE_TITLE = 8,
    STATE_END_CREDITS = 9,
    STATE_CAMPAIGN_INTRO = 11,
    STATE_JINGLE = 12,
    STATE_MULTIPLAYER_MENUS = 13,
};

// What the director reads of the adventure map and its script, which live above this library.
// Without a context there is no current node, the current map index is -1 and no battle is queued.
class MapContext {
public:
    virtual ~MapContext() = default;
    // The party's current map node (script global 59).
    virtual int32_t currentNode() = 0;
    // The map state's current map index.
    virtual int32_t currentMapIndex() = 0;
    // The map state's queued-battle counter; negative when no further battle of a sequence waits.
    virtual int32_t queuedBattleCounter() = 0;
};
void setMapContext(MapContext* context);

// Life cycle.
void init();
void update(float frameTime);
void shutdown();
void reset();

// Music never draws from the battle's generator (online machines compare battle checksums); it has
// a generator of its own, which tests may seed.
void seedRandom(uint32_t seed);

// Named situations.
void playTitle();
void playMultiplayerMenus();
void playBattleIntro();
void playVictory();
void playDefeat();
void playEndCredits();
void playCampaignIntro();
void playJingle(const char* eventPath);
void stopEventByName(const char* eventPath, int32_t fadeOutMs);
// Plays a sound event after dropping its earlier instances.
void playUniqueCue(const char* eventPath, int32_t fadeOutMs);

// Battles.
void enterBattleMusic();
void playBattleTrack();
void registerDefaultBattleTracks();
void addBattleTrack(const char* cue);
void prepareBattleAudio();
// A battle cue to use in place of a random battle track, for one map index (-1: any map).
void setForcedBattleTrack(const char* cue, int32_t mapIndex);
void clearForcedBattleTrack();
// A cue for the next map node once the map is loaded, for one map index (-1: any map).
void setPendingMapMusic(const char* cue, int32_t mapIndex);

// Map nodes and the campaign script.
void registerMapEntry(const char* name, int32_t key, int32_t kind, bool battleFlag, bool ownMusicFlag);
void setNodeMusic(const char* name, int32_t key, int32_t battleFlag, int32_t ownMusicFlag);
void setNodeAmbience(const char* name, int32_t key);
void clearNodeMusic(int32_t key);
void addMapTrack(const char* cue);
MusicMapEntry* findEntry(int32_t key);
MusicMapEntry* findCurrentMapEntry();
void playNodeAmbience();
void requestMapMusic(const char* cue);
void playMapMusic(const char* cue);
void onMapLoaded();
void onNodeChanged(int32_t leftNode, int32_t enteredNode);
// After a battle: the node's music entry is registered again (started when it is the current node)
// and the current node's ambience is set.
void restoreMapMusic(const char* name, int32_t key, int32_t battleFlag, int32_t ownMusicFlag);
void restoreMapAmbience(const char* name);

// Names the map and the battle screens use.
inline void enterMapAmbience(const char* cue) { requestMapMusic(cue); }
inline void enterMapMusic() { enterBattleMusic(); }
inline void playBattle() { registerDefaultBattleTracks(); }
inline void playNextTrack() { playBattleTrack(); }

// Reads of the director's data.
int32_t getState();
float getTimer();
const std::string& currentCue();
// The map-music table (MAP_ENTRY_COUNT entries, in table order) for the campaign save.
MusicMapEntry* mapTable();
const std::string& battleTrack(int slot);
const std::string& mapTrack(int slot);

} // namespace MusicDirector
