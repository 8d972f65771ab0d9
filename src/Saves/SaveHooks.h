// What profiles and saves need from the rest of the game: the campaign script's globals, the
// adventure map's persistent lists, the hero party, the music director's map-music table, the
// menus' popup and tables, the clock, and the platform save service.
//
// The map state, the party, the music director and the menus are written elsewhere; they plug in
// by installing their own SaveHooks (setSaveHooks). Apart from the script globals, the save
// service, the localized texts and the clock, the defaults keep nothing and answer neutrally so
// that the save code runs, and is tested, on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct SaveLoadRequest;

// One entry of the music director's map-music table as the campaign block stores it.
struct MusicMapRecord {
    char cueName[128] = {};
    char ambiencePath[128] = {};
    int16_t key = 0;          // map-node key, 0 = free entry
    uint8_t battle = 0;
    uint8_t ownMusic = 0;
};

// The adventure map's saved lists of fixed-size records (record sizes in bytes).
enum class MapList : int32_t {
    Walkers,          // 18
    ChangedObjects,   // 4
    NodeStates,       // 8
    NodeFlagsA,       // 4
    NodeFlagsB,       // 4
    MapObjects,       // 4
    Markers,          // 8
};
int32_t mapListRecordSize(MapList list);

struct NodeValue {
    int32_t key = -1;
    int32_t value = 0;
    float fvalue = 0.0f;
};

// The platform's save service and user information, as the backup queue uses them.
class SaveService {
public:
    virtual ~SaveService() = default;
    // The user information exists and reports a signed-in user.
    virtual bool isUserSignedIn(int32_t user) = 0;
    virtual bool fileExists(int32_t user, const char* fileName) = 0;
    // Asked for failed global-information saves; never true on this platform.
    virtual bool hasFailureExcuse(int32_t user) = 0;
    virtual void requestWrite(int32_t user, const char* fileName, const char* appText, const char* title,
                              const char* description, int32_t size, const void* data, SaveLoadRequest* record) = 0;
    virtual void requestRead(int32_t user, const char* fileName, int32_t size, void* buffer,
                             SaveLoadRequest* record) = 0;
    virtual bool isBusy() = 0;
    virtual bool isReady() = 0;
    // Takes every request that has not started off the queue (each ends done).
    virtual void cancelPending() = 0;
};

// The process's platform save service (SystemSaveLoad and the platform user information).
SaveService& platformSaveService();

class SaveHooks {
public:
    virtual ~SaveHooks() = default;

    // ---- campaign script (256 globals; the defaults are the script machine's) ----
    virtual int32_t getGlobal(int32_t index);
    virtual void setGlobal(int32_t index, int32_t value);
    // The globals of the loaded campaign part (the running chapter's own, after the common ones):
    // the first index and how many; none while no campaign part is loaded.
    virtual void campaignPartGlobals(int32_t* first, int32_t* count);

    // ---- units ----
    // Marks unit n unlocked; the battle's unit code also records faction completions.
    virtual void unlockUnit(int32_t n);

    // ---- adventure map ----
    virtual int32_t listCount(MapList) { return 0; }
    virtual void listRecord(MapList, int32_t /*index*/, uint8_t* /*out*/) {}
    virtual void listClear(MapList) {}
    // False when the list is full.
    virtual bool listAdd(MapList, const uint8_t* /*record*/) { return false; }
    virtual int32_t partyCount() { return 0; }
    virtual void partyMember(int32_t /*index*/, int16_t /*out*/[4]) {}
    virtual void partyClear() {}
    virtual void partyAdd(int16_t /*a*/, int16_t /*b*/, int16_t /*c*/, void* /*object*/, int16_t /*d*/) {}
    virtual uint32_t getWalkerState() { return 0; }
    virtual void setWalkerState(uint32_t) {}
    // Node values in ascending key order.
    virtual int32_t nodeValueCount() { return 0; }
    virtual NodeValue nodeValue(int32_t /*index*/) { return {}; }
    virtual void nodeValuesClear() {}
    virtual void nodeValueSet(const NodeValue&) {}
    virtual int32_t visitedCount() { return 0; }
    virtual void visitedPair(int32_t /*index*/, uint8_t* /*key*/, uint8_t* /*value*/) {}
    virtual void visitedAdd(uint8_t /*key*/, uint8_t /*value*/) {}
    // 20 (map, node) pairs, (255, 0) empty.
    virtual void getUsedNodes(uint8_t out[40]);
    virtual void setUsedNodes(const uint8_t*) {}
    // 20 quest-state bytes, 255 = finished.
    virtual void getQuestStates(uint8_t out[20]);
    virtual void setQuestStates(const uint8_t*) {}
    virtual bool isAlternativeHeroLook() { return false; }

    // ---- music director (15 entries) ----
    virtual void getMusicEntry(int32_t /*index*/, MusicMapRecord& /*out*/) {}
    virtual void setMusicEntry(int32_t /*index*/, const MusicMapRecord&) {}
    virtual void resetMusic() {}

    // ---- menus and the application ----
    // The critical-message popup; the callback runs when the player closes it.
    virtual void showCriticalMessage(int32_t /*textId*/, int32_t /*buttonTextId*/, std::function<void()> /*onClose*/) {}
    virtual bool isCriticalMessageTop() { return false; }
    virtual void resetBackgroundEffect() {}
    // Localized text of group 0.
    virtual std::u16string localizedString(int32_t id);
    virtual const char* displayTitle() { return "Tarnwick"; }
    virtual int32_t gameMode() { return 0; }
    // The local network player's session slot, -1 when there is none.
    virtual int32_t localNetworkSlot() { return -1; }
    // The title menu's quick-battle board choice (-2 = by faction).
    virtual int32_t quickBattleBoardChoice() { return 0; }
    // The quest menu's main-quest table as one run of 32-bit values (rows of 21); -1 without a table.
    virtual int32_t mainQuestTableValue(int32_t /*index*/) { return -1; }
    virtual bool isDemonstrationMode() { return false; }
    // Battle resources collected by the battle preload: a plain resource id, a faction's hero,
    // a unit type of a faction, a hero's spell.
    virtual void requestResource(int32_t /*id*/) {}
    virtual void requestHeroResources(int32_t /*faction*/) {}
    virtual void requestUnitResources(int32_t /*faction*/, int32_t /*type*/) {}
    virtual void requestHeroSpellResources(int32_t /*faction*/, int32_t /*heroIndex*/, int32_t /*level*/) {}
    // Seconds on a steady clock (play time is measured on it).
    virtual double nowSeconds();

    virtual SaveService& saveService() { return platformSaveService(); }
};

SaveHooks& saveHooks();
// Installs the game's hooks (null restores the defaults). The object must outlive its use.
void setSaveHooks(SaveHooks* hooks);
