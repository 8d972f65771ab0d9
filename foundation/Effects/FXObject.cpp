/*
 * Gives effects objects their shared life cycle: counting references, making an object from its
 * class name, linking parents to children and reusing effects already loaded from disk. A cached
 * load asks the effect database for the path first; on a miss it reads the file, stores the path
 * in the object and adds an entry, which the effect's destructor takes out again. Children are
 * held by counted references, while parent links and database entries are plain pointers, so
 * removal and destruction must clear those by hand.
 */
#include "foundation/Effects/FXObject.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "engine/core/PMemory.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/IEngine.h"

float fxClock = 0.0f;

// ---- reference counts ---------------------------------------------------------------------------

void SmartType::release(SmartType* object)
{
    // The low 15 bits are the count and the top bit marks an object destroyed while still held, so
    // the decrement keeps the two apart: 0x0003 becomes 0x0002 and a set top bit stays set.
    const uint16_t count = object->refCount & 0x7FFF;
    if (count != 1) {
        object->refCount = static_cast<uint16_t>((object->refCount & 0x8000) | ((count - 1) & 0x7FFF));
        return;
    }
    if (object->holdCount == 0) {
        object->refCount = 0;
        delete object;
        return;
    }
    // A held object is destroyed in place; its memory goes only once nobody holds it.
    object->refCount |= 0x8000;
    object->~SmartType();
    object->refCount = static_cast<uint16_t>(object->refCount & 0x8000);
    if (object->holdCount == 0)
        ::operator delete(object);
}

SmartType* SmartType::assign(SmartType** slot, SmartType* object)
{
    if (object)
        object->refCount = static_cast<uint16_t>((object->refCount & 0x8000) | ((object->refCount + 1) & 0x7FFF));
    SmartType* previous = *slot;
    if (previous)
        release(previous);
    *slot = object;
    return previous;
}

// ---- names ---------------------------------------------------------------------------------------

static uint32_t nameHash(const char* text, bool lower)
{
    if (!text)
        return 0;
    uint32_t h = 0;
    for (const char* p = text; *p; ++p) {
        int8_t c = static_cast<int8_t>(lower ? std::tolower(static_cast<unsigned char>(*p)) : *p);
        // Lower-case letters move down by 40, so 'a' (97) counts as 57.
        if (c >= 0x60)
            c = static_cast<int8_t>(static_cast<uint8_t>(c) - 40);
        // Bits pushed out at the top by the multiplication return at the bottom through h >> 28,
        // so early characters still matter in long names. For "ab" the value is 57, then 57 * 8 +
        // 58 = 514.
        h = (h >> 28) + h * 8u + static_cast<uint32_t>(static_cast<int32_t>(c));
    }
    return h & 0x3FFFFFFFu;
}

uint32_t fxNameHash(const char* text) { return nameHash(text, true); }
uint32_t fxExactNameHash(const char* text) { return nameHash(text, false); }

void fxCopyText(char* out, size_t size, const char* text)
{
    if (size == 0)
        return;
    // With size 4 and "abcdef", n stops at 3 and leaves the last byte for the terminator. Null
    // text leaves n at 0 and gives an empty string.
    size_t n = 0;
    if (text)
        while (n + 1 < size && text[n])
            ++n;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

// ---- registry and property tables ----------------------------------------------------------------

static std::vector<FXClassRecord>& registry()
{
    // Built on first use, so static initialisers in other source files can register classes
    // whatever order they run in.
    static auto* list = new std::vector<FXClassRecord>();
    return *list;
}

void FXClassRegistry::registerClass(const char* className, FXCreator creator)
{
    FXClassRecord record{};
    record.creator = creator;
    fxCopyText(record.className, sizeof record.className, className);
    // A repeated name is appended, not refused; createObject takes the first match, so the earlier
    // registration wins.
    registry().push_back(record);
}

const std::vector<FXClassRecord>& FXClassRegistry::records() { return registry(); }

FXPropertyTable& fxPropertyTable(const char* className)
{
    // A name asked for the first time gets an empty table. std::map keeps returned references
    // valid while other tables are added, so one table can be copied into another in a single
    // statement. The name must not be null.
    static auto* tables = new std::map<std::string, FXPropertyTable>();
    return (*tables)[className];
}

// Returns a new object whose count is back at 0, so the caller must put it in a counted reference
// at once. An unknown or null name gives null.
static FXSeriable* createObject(const char* className)
{
    if (!className)
        return nullptr;
    fxRegisterEffectClasses();
    for (const FXClassRecord& record : registry()) {
        if (std::strcmp(record.className, className) == 0) {
            FXRef<FXSeriable> made;
            record.creator(&made);
            FXSeriable* object = made.get();
            // Without this extra count, made.reset() would take the object from 1 to 0 and destroy
            // it. Taking it off by hand afterwards leaves 0 without going through release.
            if (object)
                ++object->refCount;  // keep it past the local reference
            made.reset();
            if (object)
                --object->refCount;
            return object;
        }
    }
    return nullptr;
}

void FXSeriable::createByClassName(const char* className, FXRef<FXEffect>* out)
{
    FXSeriable* object = createObject(className);
    auto* effect = dynamic_cast<FXEffect*>(object);
    if (object && !effect) {
        FXRef<FXSeriable> drop(object);  // a logic: made and let go
    }
    // An unknown name or an object of the wrong kind stores null here, so whatever the caller's
    // reference held before is let go in those cases too.
    out->set(effect);
}

void FXSeriable::createLogicByClassName(const char* className, FXRef<FXLogic>* out)
{
    FXSeriable* object = createObject(className);
    auto* logic = dynamic_cast<FXLogic*>(object);
    if (object && !logic) {
        FXRef<FXSeriable> drop(object);
    }
    out->set(logic);
}

const FXPropertyTable& FXSeriable::getProperties() { return fxPropertyTable(className()); }

// ---- effect database -------------------------------------------------------------------------------

static std::unordered_multimap<uint32_t, FXEffectDatabase::Entry>& databaseTable()
{
    static auto* table = new std::unordered_multimap<uint32_t, FXEffectDatabase::Entry>();
    return *table;
}

FXEffectDatabase::Entry* FXEffectDatabase::find(const char* path)
{
    if (!path)
        return nullptr;
    // The hash ignores case but the path comparison does not: "A.xml" and "a.xml" share a hash yet
    // remain separate entries.
    auto range = databaseTable().equal_range(fxNameHash(path));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.path == path)
            return &it->second;
    return nullptr;
}

void FXEffectDatabase::insert(const char* path, FXEffect* effect)
{
    const uint32_t hash = fxNameHash(path);
    // The entry does not count the effect and so does not keep it alive; the effect's destructor
    // must erase it.
    databaseTable().emplace(hash, Entry{hash, path, effect});
}

void FXEffectDatabase::erase(const char* path, FXEffect* effect)
{
    auto range = databaseTable().equal_range(fxNameHash(path));
    // Both path and object must match, because the table accepts several entries for one path and
    // another object's entry has to stay.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.path == path && it->second.effect == effect) {
            databaseTable().erase(it);
            return;
        }
}

size_t FXEffectDatabase::size() { return databaseTable().size(); }

// ---- FXEffect ----------------------------------------------------------------------------------------

FXEffect::FXEffect() = default;

FXEffect::~FXEffect()
{
    // An entry left behind would let a later cached load hand out a destroyed object.
    if (sourceFile[0])
        FXEffectDatabase::erase(sourceFile, this);
    // A child that outlives this container must not keep pointing at it.
    for (FXRef<FXEffect>& child : children)
        if (child && child->parent == this)
            child->parent = nullptr;
    children.clear();
    shader.reset();
    children.shrink_to_fit();
    name.clear();
    logic.reset();
}

const FXPropertyTable& FXEffect::getProperties() { return fxPropertyTable("class FXEffect"); }

// The base effect adds nothing for itself, so the figures come from overrides further down the
// tree. Children are used unchecked here and in the other walks, so the list must hold no null;
// addChild refuses them.
int32_t FXEffect::getLiveCount()
{
    int32_t total = 0;
    for (auto& child : children)
        total += child->getLiveCount();
    return total;
}

int32_t FXEffect::getActiveCount()
{
    // The effect counts itself too: an active container with two active leaves and one inactive
    // leaf gives 3.
    int32_t total = active ? 1 : 0;
    for (auto& child : children)
        total += child->getActiveCount();
    return total;
}

void FXEffect::setActive(bool value)
{
    for (auto& child : children)
        child->setActive(value);
    active = value;
}

// Sums positions up the parent chain; the rotation and scale of a parent play no part. A child at
// (1, 0, 0) under a root at (10, 5, 0) is at (11, 5, 0). The chain must not loop, or the recursion
// would not end.
void FXEffect::getWorldPosition(FXVec3* out)
{
    if (!parent) {
        *out = position;
        return;
    }
    FXVec3 base;
    parent->getWorldPosition(&base);
    *out = position + base;
}

void FXEffect::update()
{
    updateLogic();
    // Walks by index and reads the size again at each step, so a child's update may append to this
    // list without leaving a stale iterator.
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->update();
}

void FXEffect::removeAllChildren()
{
    for (FXRef<FXEffect>& child : children)
        if (child && child->parent == this)
            child->parent = nullptr;
    children.clear();
}

void FXEffect::addChild(FXEffect* effect)
{
    if (!effect)
        return;
    // An effect that already has a parent keeps it, so one shared between containers takes its
    // world position from the first.
    if (!effect->parent)
        effect->parent = this;
    children.emplace_back(effect);
}

void FXEffect::removeChild(FXEffect* effect)
{
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == effect) {
            // Erasing the entry may drop the last other reference, and the effect's parent link is
            // still to be read and cleared below.
            FXRef<FXEffect> keep(effect);
            children.erase(it);
            // Once no entry of this container holds it, the link would outlive its meaning.
            bool stillChild = false;
            // The same effect can be listed twice; removing it once takes out the first entry and
            // leaves the parent link set.
            for (auto& child : children)
                stillChild = stillChild || child.get() == effect;
            if (!stillChild && effect->parent == this)
                effect->parent = nullptr;
            return;
        }
    }
}

void FXEffect::render(void* argument)
{
    IEngine* app = IEngine::published();
    renderPass(app ? static_cast<void*>(app->mainCamera) : nullptr, argument);
}

void FXEffect::renderPass(void*, void*) {}

void FXEffect::drawOutline(void* argument)
{
    IEngine* app = IEngine::published();
    drawOutline(app ? static_cast<void*>(app->mainCamera) : nullptr, argument);
}

void FXEffect::drawOutline(void* camera, void* argument)
{
    // A hidden container stops the walk, so nothing below it is outlined through it, whatever the
    // children's own flags say.
    if (!isVisible())
        return;
    for (auto& child : children)
        child->drawOutline(camera, argument);
}

void FXEffect::clone(FXRef<FXEffect>* out)
{
    // Copies by writing the XML form and reading it back, so state which that form leaves out is
    // not carried over. The element belongs to this method and is deleted after the read.
    TiXmlElement* element = writeXml(this);
    readXml(element, out);
    delete element;
}

void FXEffect::createInstance(FXRef<FXEffect>* out) { out->reset(); }

void FXEffect::setPosition(const FXVec3& value) { position = value; }

void FXEffect::setWorldPosition(const FXVec3& value)
{
    if (!parent) {
        setPosition(value);
        return;
    }
    FXVec3 base;
    parent->getWorldPosition(&base);
    // The inverse of getWorldPosition: world (11, 5, 0) under a parent at (10, 5, 0) stores (1, 0,
    // 0). It goes through the virtual setter so that overrides of setPosition see the change.
    setPosition(value - base);
}

void FXEffect::setRotation(const FXVec3& value) { rotation = value; }
void FXEffect::setScale(const FXVec3& value) { scale = value; }
// Visibility is bit 3 and the other bits are kept: the default 0x0B becomes 0x03 when hidden.
void FXEffect::setVisible(bool value) { flags = static_cast<uint8_t>((flags & ~8u) | ((value & 1u) << 3)); }

// Gives the multiple of d at which the line from o passes closest to p; d need not be unit length.
// With d = (0, 0, 2), o at zero and p = (3, 0, 4) it is 8 / 4 = 2, the point (0, 0, 4). A
// direction of almost no length gives 0 instead of dividing by it.
static float rayParameter(const FXVec3& d, const FXVec3& p, const FXVec3& o)
{
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    if (dd < 3.4e-38f)
        return 0.0f;
    const FXVec3 v = p - o;
    return (d.x * v.x + d.y * v.y + d.z * v.z) / dd;
}

// Searches the children of container, not of this object, for the leaf whose position lies nearest
// the line. Containers are entered but not measured themselves. Distances are squared, and the
// outputs are written only on a hit.
bool FXEffect::pick(FXEffect* container, const FXVec3& origin, const FXVec3& direction, FXVec3* outPoint,
                    FXEffect** outEffect, float* outDistance)
{
    float best = 3.4e38f;
    bool hit = false;
    for (auto& ref : container->children) {
        FXEffect* child = ref.get();
        FXVec3 point;
        FXEffect* found = child;
        float distance = 0.0f;
        if (child->children.empty()) {
            FXVec3 p;
            child->getWorldPosition(&p);
            const float t = rayParameter(direction, p, origin);
            point = origin + direction * t;
            const FXVec3 diff = point - p;
            distance = diff.x * diff.x + diff.y * diff.y + diff.z * diff.z;
        } else {
            if (child->isSceneInstance())
                continue;
            if (!child->pick(child, origin, direction, &point, &found, &distance))
                continue;
        }
        // The strict comparison lets the earlier child win a tie.
        if (distance < best) {
            best = distance;
            hit = true;
            *outPoint = point;
            *outEffect = found;
            *outDistance = distance;
        }
    }
    return hit;
}

void FXEffect::updateLogic()
{
    if (logic) {
        logic->update(this, fxClock);
        return;
    }
    // With no logic attached, the offsets an earlier one left are cleared, so the effect returns
    // to its own place.
    logicOffset = FXVec3();
    logicRotation = FXVec3();
}

FXInstance::~FXInstance() { source.reset(); }

const FXPropertyTable& FXInstance::getProperties() { return fxPropertyTable("class FXInstance"); }

// ---- cached loading ------------------------------------------------------------------------------------

static bool loadCachedImpl(FXRef<FXEffect>* out, const char* path, const char* className)
{
    // The file must exist even when its effect is already cached.
    if (!path || !IEngine::fileExists(path))
        return false;
    if (FXEffectDatabase::Entry* entry = FXEffectDatabase::find(path)) {
        if (entry->effect) {
            out->set(entry->effect);
            return true;
        }
    }
    FXRef<FXEffect> loaded;
    FXEffect::loadFile(&loaded, path);
    if (!loaded)
        return false;
    if (className && std::strcmp(loaded->className(), className) != 0)
        return false;  // the local reference destroys it
    // The destructor looks up the database entry by this text, so it must be set for an effect
    // that is inserted below.
    fxCopyText(loaded->sourceFile, sizeof loaded->sourceFile, path);
    // The name becomes what follows the last slash of either kind: "fx/fire\a.xml" gives "a.xml".
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    loaded->name = base;
    FXEffectDatabase::insert(path, loaded.get());
    out->set(loaded.get());
    return true;
}

bool FXEffect::loadCached(FXRef<FXEffect>* out, const char* path) { return loadCachedImpl(out, path, nullptr); }

bool FXEffect::loadCachedOfClass(FXRef<FXEffect>* out, const char* path, const char* className)
{
    return loadCachedImpl(out, path, className ? className : "");
}
