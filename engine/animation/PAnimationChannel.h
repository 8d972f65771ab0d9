// Animation channels: the animated curve of one value, a block of key times and a block of key
// values (both PAnimationChannelDataBlock) with the kind of value named by a key type. Event lists
// hold timed integer events that the event controller fires as its time passes over them. The two
// interpolation helpers sample channels.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"

namespace ZEMA {

// A key type: what a channel animates and how many floats one key holds. The built-in records are
// static; registration puts them into one list that lookups search from its head.
struct PAnimationChannelKeyType {
    const char* name;
    PAnimationChannelKeyType* next;
    uint32_t componentCount;
    uint32_t flags;
    uint32_t index;
};

enum : uint32_t {
    KEY_FLAG_ROTATION = 1,
    KEY_FLAG_SCALE = 2,
    KEY_FLAG_TRANSLATION = 4,
    KEY_FLAG_STEP = 8,   // held from key to key, never interpolated
};

// Indices of the built-in key types; every target table is ordered by them.
enum PAnimationKeyTypeIndex : uint32_t {
    KEY_TIME = 0,
    KEY_ROTATION,
    KEY_TRANSLATION,
    KEY_SCALE,
    KEY_SHADER_INSTANCE_PARAMETER,
    KEY_SHADER_INSTANCE_FLOAT_PARAMETER,
    KEY_LIGHT_COLOR,
    KEY_CAMERA_FOV,
    KEY_CAMERA_ZNEAR,
    KEY_CAMERA_ZFAR,
    KEY_CAMERA_LEFT,
    KEY_CAMERA_RIGHT,
    KEY_CAMERA_TOP,
    KEY_CAMERA_BOTTOM,
    KEY_MORPH_TARGET_WEIGHT1,
    KEY_MORPH_TARGET_WEIGHT2,
    KEY_MORPH_TARGET_WEIGHT3,
    KEY_MORPH_TARGET_WEIGHT4,
    KEY_USER_ATTRIBUTE_BOOL,
    KEY_USER_ATTRIBUTE_INT,
    KEY_USER_ATTRIBUTE_FLOAT,
    KEY_USER_ATTRIBUTE_VECTOR,
    KEY_TYPE_COUNT
};

// 17 without a name, 18 when the name is registered; else the record becomes the list's head.
PResult registerAnimationKeyType(PAnimationChannelKeyType* record);
// The registered record of exactly that name (case-sensitive), or null.
PAnimationChannelKeyType* lookupAnimationKeyType(const char* name);
// The built-in record of an index (registered or not); null beyond the table.
PAnimationChannelKeyType* builtInAnimationKeyType(uint32_t index);
// Engine start-up: registers the built-in records in table order; names already registered are
// skipped.
void registerAnimationKeyTypes();

// Channels and event lists read from files refuse key and event counts beyond this as damaged.
constexpr uint32_t P_MAX_ANIMATION_KEYS = 1u << 20;

class PParser;
// A count attribute of the element being read: present, not negative, at most `limit`, and no
// more entries of `entryBytes` each than the element can hold. False for damage.
bool readAnimationCount(PParser* parser, int32_t index, uint32_t limit, uint64_t entryBytes, uint32_t* count);

namespace Attr {
extern int32_t ANIMATIONCHANNELDATABLOCK_keyCount, ANIMATIONCHANNELDATABLOCK_keyType;
extern int32_t ANIMATIONCHANNEL_timeBlock, ANIMATIONCHANNEL_valueBlock;
extern int32_t ANIMATIONEVENTLIST_eventCount;
}

class PAnimationChannelDataBlock : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationChannelDataBlock(PDatabase* database, const char* name) : PObject(database, name) {}
    ~PAnimationChannelDataBlock() override;

    // "keyCount" required; "keyType" (when present) must name a registered type, and then a
    // "KEYS" element holds the keys. 6 for damage.
    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // A given key type replaces the block's (7 with neither). New data keeps the first keys and
    // zero-fills the rest; 13 without memory (nothing changes).
    PResult setKeys(const PAnimationChannelKeyType* keyType, uint32_t keyCount);

    // keyCount x componentCount floats, followed by at least four spare floats.
    float* data() const { return m_data; }
    const PAnimationChannelKeyType* keyType() const { return m_keyType; }
    uint32_t keyCount() const { return m_keyCount; }

private:
    float* m_data = nullptr;
    const PAnimationChannelKeyType* m_keyType = nullptr;
    uint32_t m_keyCount = 0;
};

// Membership of the engine-wide channel list.
struct PAnimationChannelListEl {
    PAnimationChannelListEl* next = nullptr;
    PAnimationChannelListEl* previous = nullptr;
};

class PAnimationChannel : public PObject, public PAnimationChannelListEl {
    ZEMA_DECLARE_TYPE()
public:
    // Joins the engine-wide channel list.
    PAnimationChannel(PDatabase* database, const char* name);
    // Leaves it.
    ~PAnimationChannel() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;
    PResult releaseLinkRequests() override;
    // 22 when both blocks are linked and their key counts differ.
    PResult onLinksResolved() override;

    PResult setTimeBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler = nullptr);
    PResult setValueBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler = nullptr);
    PAnimationChannelDataBlock* timeBlock() const { return m_timeBlock; }
    PAnimationChannelDataBlock* valueBlock() const { return m_valueBlock; }

    // Channels alive in the process (walks the list under its mutex).
    static uint32_t liveChannelCount();

private:
    void clearLinks();

    PAnimationChannelDataBlock* m_timeBlock = nullptr;
    PAnimationChannelDataBlock* m_valueBlock = nullptr;
};

// Engine start-up and shut-down of the channel list's head and mutex.
void createAnimationChannelList();
void releaseAnimationChannelList();

struct PAnimationEvent {
    float time;
    int32_t id;
};

using PAnimationEventCallback = void (*)(const PAnimationEvent* event, void* userData);

class PAnimationEventList : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    PAnimationEventList(PDatabase* database, const char* name) : PObject(database, name) {}
    ~PAnimationEventList() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // Kept events stay, new ones are zero. 13 without memory (nothing changes).
    PResult setEventCount(uint32_t count);
    // 3 for an index not below the count.
    PResult setEvent(uint32_t index, const PAnimationEvent& event);
    uint32_t eventCount() const { return m_count; }
    const PAnimationEvent* events() const { return m_events; }

    // Calls back every event of the window [from, to], both ends included; when `to` is below
    // `from` the clock wrapped: the events from `from` to the end, then those from the start up to
    // `to`. 1 for a null callback. Events must be in ascending time order.
    PResult fireEvents(float from, float to, PAnimationEventCallback callback, void* userData) const;

private:
    PAnimationEvent* m_events = nullptr;
    uint32_t m_count = 0;
};

// out = a + (b - a) t, per component.
void lerpFloat4(float* out, float t, const float* a, const float* b);
// Spherical interpolation along the shorter arc (q0 taken negated when the dot product is
// negative); linear weights once the quaternions are nearly equal. Not normalised.
void slerpQuaternion(float* out, float t, const float* q0, const float* q1);

} // namespace ZEMA
