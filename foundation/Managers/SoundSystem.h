// The one gateway of game code to sound: event projects, the mode-dependent sound groups, one-shot
// events by path with integer handles, one ambience at a time, music cues, volumes and pause.
//
// Module state, no object: every operation is a free function. Everything runs on the main thread
// except loadBanks and the first loadGroup calls, which the start-up loader makes on its preload
// thread while the main thread keeps calling update and updateInstances; the banks-loaded flag (and
// the pointers it guards) are published with release order and read with acquire order.
//
// Until init no operation has a system to work on: handles and statuses come back -1, queries 0 or
// false. After init, before loadBanks, events can be played but groups, volumes and music do nothing.
#pragma once

#include <cstdint>
#include <string>

namespace FMOD {
class EventSystem;
}

namespace SoundSystem {

// Group ids the callers use for the slot they fill.
enum GroupId : int32_t {
    GROUP_UI = 0,
    GROUP_ADVENTURE_COMMON = 1,
    GROUP_MAP_AREA = 2,
    GROUP_MAP_ENVIRONMENT = 3,
    GROUP_BATTLE_COMMON = 4,
    GROUP_BATTLE_SIDE_1 = 5,
    GROUP_BATTLE_SIDE_2 = 6,
    GROUP_SPECIAL_COMMON = 7,
    GROUP_SPECIAL_BATTLE = 8,
};

// Mode bits of a group's mask and of the active mask; MODE_ALWAYS keeps a group in every mode.
constexpr int32_t MODE_MENUS = 1;
constexpr int32_t MODE_ADVENTURE = 2;
constexpr int32_t MODE_BATTLE = 4;
constexpr int32_t MODE_ALWAYS = -1;

constexpr int GROUP_SLOTS = 9;

// Life cycle.
void init();
void loadBanks();
void shutdown();
// Once a frame: ambience upkeep, release of an ended cue, pruning of finished instances, and the
// event system's own update.
void update();
// Once a frame from the render step: starts the events that became ready, carries out stop requests.
void updateInstances();

// Sound groups, whose sample data follows the active mode mask.
void loadGroup(const char* groupPath, int32_t id, int32_t mask, bool loadOnDemand);
void unloadGroup(int32_t id);
void setGroupMask(int32_t mask);
int32_t getGroupMask();
void freeSfxGroups();
// The slot holding the id (the highest when several do), or -1.
int32_t findGroupSlot(int32_t id);
// The group path in a slot, or an empty text for a free slot or a slot outside 0..8.
std::string groupSlotPath(int32_t slot);

// One-shot events. playEvent hands back a handle (or -1); the event starts on a later
// updateInstances once its data is ready.
int32_t playEvent(const char* eventPath);
// 1 when the handle names a known instance (a stop is filed while it plays), -1 otherwise.
int32_t stopEvent(int32_t handle);
// Cancels pending requests of the path and stops its playing instances; fadeOutMs -1 keeps the
// event's own fade-out. 1 when an active instance had the path, else -1.
int32_t stopEventByName(const char* eventPath, int32_t fadeOutMs);
// Stops the running instances of the event, then plays it once more (menus pass -1 as the fade-out).
int32_t playUniqueEvent(const char* eventPath, int32_t fadeOutMs);

// Ambience: one looping event at a time; the previous one fades out and its data is freed.
void playAmbience(const char* eventPath);
void stopAmbience();
void setAmbienceParameter(const char* name, float value);
void setAmbiencePaused(bool paused);
bool isAmbienceIdle();
// A copy of the path the current ambience was started with (empty when there is none).
std::string currentAmbiencePath();

// Music cues of the music project, by name.
void playMusicCue(const char* cueName);
void stopMusic();
bool isMusicIdle();
// A copy of the name of the cue now playing (empty when none).
std::string currentCueName();
void pauseMusic();
void resumeMusic();
void resetMusic();

// Volumes are passed through as given; the caller clamps them to 0..1.
void setMusicVolume(float volume);
float getMusicVolume();
void setSfxVolume(float volume);
float getSfxVolume();

void stopAllCategories();
// Battle, special-battle and adventure sounds hold while the display device is lost; the menus'
// and environments' sounds go on.
void pauseGameplayCategories();
void resumeGameplayCategories();

// The event system the module drives (null before init and after shutdown); tests look through it.
FMOD::EventSystem* getEventSystem();

} // namespace SoundSystem
