// The spine of the effects system: the intrusive reference count every effects object carries,
// the name hash, the class registry that turns a class name read from a file into an object, the
// per-class property tables, the effect base classes and the cache of loaded effect files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

namespace ZEMA {
class PNode;
}

struct FXVec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    FXVec3() = default;
    FXVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    FXVec3 operator+(const FXVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    FXVec3 operator-(const FXVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    FXVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const FXVec3& o) const { return x == o.x && y == o.y && z == o.z; }
};

class SmartType {
public:
    SmartType() = default;
    SmartType(const SmartType&) = delete;
    SmartType& operator=(const SmartType&) = delete;
    virtual ~SmartType() = default;

    // Raises the new object's count first, so assigning a slot its own object is safe; returns the
    // previous pointer (which may already be gone).
    static SmartType* assign(SmartType** slot, SmartType* object);
    static void reset(SmartType** slot) { assign(slot, nullptr); }

    uint16_t count() const { return refCount & 0x7FFF; }

    uint16_t refCount = 0;
    uint16_t holdCount = 0;

private:
    static void release(SmartType* object);
};

// A counted reference slot: every write goes through SmartType::assign.
template <class T>
class FXRef {
public:
    FXRef() = default;
    FXRef(T* object) { set(object); }
    FXRef(const FXRef& other) { set(other.ptr); }
    FXRef& operator=(const FXRef& other)
    {
        set(other.ptr);
        return *this;
    }
    ~FXRef() { set(nullptr); }
    void set(T* object)
    {
        SmartType* slot = ptr;
        SmartType::assign(&slot, object);
        ptr = object;
    }
    void reset() { set(nullptr); }
    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    bool operator==(const T* other) const { return ptr == other; }

private:
    T* ptr = nullptr;
};

// 30-bit case-blind name hash; null text gives 0.
uint32_t fxNameHash(const char* text);
// The same arithmetic without lower-casing (shader parameter index).
uint32_t fxExactNameHash(const char* text);

// Copies at most size - 1 characters and always terminates.
void fxCopyText(char* out, size_t size, const char* text);

enum FXUiType : int32_t { UINone = 0, UISlider = 1, UIColour = 2, UIHidden = 3, UIToggle = 4 };
enum FXValueType : int32_t { FXFloat = 1, FXVector2 = 2, FXVector3 = 3, FXVector4 = 4, FXBool = 5 };

struct FXPropertyDesc {
    char name[256] = {};
    char label[256] = {};
    std::string description;
    int32_t uiType = 0;
    int32_t valueType = 0;
    float min = 0.0f, max = 0.0f, step = 0.0f;
    int32_t reserved[2] = {0, 0};
    char defaultPath[256] = {};
    float defaultX = 0.0f, defaultY = 0.0f, defaultZ = 0.0f, defaultW = 0.0f;
    int32_t offset = 0;
};
using FXPropertyTable = std::vector<FXPropertyDesc>;

class FXSeriable;
using FXCreator = void (*)(FXRef<FXSeriable>* out);

struct FXClassRecord {
    FXCreator creator;
    char className[260];
};

class FXClassRegistry {
public:
    static void registerClass(const char* className, FXCreator creator);
    static const std::vector<FXClassRecord>& records();
};

class FXLogicControl {
public:
    virtual ~FXLogicControl() = default;
    virtual const float* getLogicScale() { return logicScale; }
    virtual FXVec3 getLogicOffset() { return logicOffset; }
    virtual FXVec3 getLogicRotation() { return logicRotation; }
    virtual void* getParticles() { return nullptr; }
    virtual void* spawnParticles(int32_t /*count*/) { return nullptr; }

    FXVec3 logicOffset;
    FXVec3 logicRotation;
    float logicScale[2] = {1.0f, 1.0f};
};

class FXEffect;
class FXLogic;

class FXSeriable : public SmartType {
public:
    virtual void writeProperties(TiXmlElement* element);
    virtual void readProperties(TiXmlElement* element);
    virtual const FXPropertyTable& getProperties();
    // Its class's "Class" text ("class FXScene").
    virtual const char* className() const = 0;

    static void createByClassName(const char* className, FXRef<FXEffect>* out);
    static void createLogicByClassName(const char* className, FXRef<FXLogic>* out);
};

class FXShader;
class FXSceneInst;

class FXEffect : public FXSeriable, public FXLogicControl {
public:
    FXEffect();
    ~FXEffect() override;

    void writeProperties(TiXmlElement* element) override;
    void readProperties(TiXmlElement* element) override;
    const FXPropertyTable& getProperties() override;
    const char* className() const override { return "class FXEffect"; }

    virtual int32_t getLiveCount();
    virtual int32_t getActiveCount();
    virtual void setActive(bool value);
    virtual void getWorldPosition(FXVec3* out);
    virtual void update();
    virtual void removeAllChildren();
    virtual void addChild(FXEffect* effect);
    virtual void removeChild(FXEffect* effect);
    virtual void render(void* argument);
    virtual void renderPass(void* camera, void* argument);
    virtual void drawOutline(void* argument);
    virtual void drawOutline(void* camera, void* argument);
    virtual void clone(FXRef<FXEffect>* out);
    virtual void createInstance(FXRef<FXEffect>* out);
    virtual void setPosition(const FXVec3& value);
    virtual void setWorldPosition(const FXVec3& value);
    virtual void setRotation(const FXVec3& value);
    virtual void setScale(const FXVec3& value);
    virtual void setVisible(bool value);
    virtual FXVec3 getPosition() { return position; }
    virtual FXVec3 getRotation() { return rotation; }
    virtual FXVec3 getScale() { return scale; }
    virtual bool pick(FXEffect* container, const FXVec3& origin, const FXVec3& direction, FXVec3* outPoint,
                      FXEffect** outEffect, float* outDistance);
    virtual void updateLogic();

    // Scene instances are skipped by picking (their layers are copies).
    virtual bool isSceneInstance() const { return false; }
    bool isVisible() const { return (flags & 8) != 0; }
    FXEffect* getParent() const { return parent; }
    void setParent(FXEffect* effect) { parent = effect; }
    const std::vector<FXRef<FXEffect>>& getChildren() const { return children; }

    static bool loadCached(FXRef<FXEffect>* out, const char* path);
    static bool loadCachedOfClass(FXRef<FXEffect>* out, const char* path, const char* className);

    // XML form.
    static TiXmlElement* writeXml(FXEffect* object);
    static void readXml(TiXmlElement* element, FXRef<FXEffect>* out);
    static void loadFile(FXRef<FXEffect>* out, const char* path);
    static void loadText(FXRef<FXEffect>* out, const char* text);

    FXVec3 position;
    FXVec3 rotation;
    FXVec3 scale{1.0f, 1.0f, 1.0f};
    char sourceFile[261] = {};
    FXEffect* parent = nullptr;  // not counted; cleared when that parent dies or lets the object go
    FXRef<FXLogic> logic;
    std::string name;
    std::vector<FXRef<FXEffect>> children;
    ZEMA::PNode* sceneNode = nullptr;
    FXRef<FXShader> shader;
    uint8_t flags = 0x0B;
    float gain[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool active = true;
};

class FXInstance : public FXEffect {
public:
    ~FXInstance() override;
    const char* className() const override { return "class FXInstance"; }
    const FXPropertyTable& getProperties() override;
    virtual void setSource(FXEffect* effect) { source.set(effect); }
    FXRef<FXEffect> source;
};

// The base of the motion logics; the concrete logics live with the particle system.
class FXLogic : public FXSeriable {
public:
    const char* className() const override { return "class FXLogic"; }
    virtual void update(FXLogicControl* /*control*/, float /*clock*/) {}
};

// Seconds of effect time, advanced by the deferred renderer.
extern float fxClock;

class FXEffectDatabase {
public:
    struct Entry {
        uint32_t hash;
        std::string path;
        FXEffect* effect;
    };
    static Entry* find(const char* path);
    static void insert(const char* path, FXEffect* effect);
    static void erase(const char* path, FXEffect* effect);
    static size_t size();
};

// Copies a class's parent table into its own and appends the own entries; run by the classes'
// static registrations.
FXPropertyTable& fxPropertyTable(const char* className);

// Registers the classes of this library (idempotent; static initialisation also runs it).
void fxRegisterEffectClasses();

// Value elements shared by every effects class.
void writeFloatElement(TiXmlElement* parent, const char* name, float value);
bool readFloatElement(TiXmlElement* element, const char* name, float* value);
void writeIntElement(TiXmlElement* parent, const char* name, int32_t value);
bool readIntElement(TiXmlElement* element, const char* name, int32_t* value);
void writeBoolElement(TiXmlElement* parent, const char* name, bool value);
bool readBoolElement(TiXmlElement* element, const char* name, bool* value);
void writeVector2Element(TiXmlElement* parent, const char* name, const float* value);
bool readVector2Element(TiXmlElement* element, const char* name, float* value);
void writeVector3Element(TiXmlElement* parent, const char* name, const float* value);
bool readVector3Element(TiXmlElement* element, const char* name, float* value);
void writeVector4Element(TiXmlElement* parent, const char* name, const float* value);
bool readVector4Element(TiXmlElement* element, const char* name, float* value);
void writeTextElement(TiXmlElement* parent, const char* name, const char* text);
bool readTextElement(TiXmlElement* element, const char* name, char* buffer, size_t length);
void writeLogicElement(TiXmlElement* parent, FXLogic* logic);
bool readLogicElement(TiXmlElement* element, FXRef<FXLogic>* logic);
// A number attribute: missing or malformed reads 0.
float fxAttributeFloat(TiXmlElement* element, const char* name);
