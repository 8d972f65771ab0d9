// Engine-wide settings made before start-up, the version string, and the engine utilities that
// start and stop with the engine.
#pragma once

#include <cstdint>

#include "PResult.h"

namespace ZEMA {

class PCameraNode;
class PDatabase;
class PNode;
class PRenderDataSource;
class PSegmentSet;
struct PElementDescription;

// The version and release name, e.g. 2.5.0.0 "Kestrune" (never null). The version is the text up
// to the first blank.
const char* getVersionString();

// The engine option flag: per-database object pools off, local data of bound objects kept, unknown
// modifier entries and image-block types kept. Set before ZEMA::initialize.
void setEngineOptionFlag(bool flag);
bool getEngineOptionFlag();

// Threads of the shared worker pool; 0 (the default) means no pool.
void setWorkerThreadCount(uint32_t count);
uint32_t getWorkerThreadCount();

// Set by engine start-up once it has completed, cleared by shut-down.
bool isEngineInitialized();
void setEngineInitialized(bool initialized);

// An engine utility: a static object that registers itself on construction into one list in
// ascending priority (before the first utility of equal or greater priority, so among equals the
// one registered last comes first); the engine initialises and terminates the list in that order.
class PUtility {
public:
    PUtility(const char* name, uint32_t priority);
    virtual ~PUtility();                 // leaves the list
    virtual PResult initialize();        // the base does nothing and returns 0
    virtual PResult terminate();         // the base does nothing and returns 0

    const char* name() const { return m_name; }
    uint32_t priority() const { return m_priority; }
    PUtility* next() const { return m_next; }

    static void registerUtility(PUtility* utility);
    static void unregisterUtility(PUtility* utility);
    static PUtility* first();
    // Initialises every utility in list order; the first non-zero result stops and is returned.
    static PResult initializeAll();
    // Terminates every utility in list order.
    static void terminateAll();

    // Scene helpers of the application (engine/utility/PSceneUtility.h).
    static PCameraNode* createSimpleCamera(PNode* parent, float x, float y, float z);
    static PRenderDataSource* createRenderDataSource(PDatabase* database, const char* name, uint32_t vertexCount,
                                                     uint32_t indexCount, uint32_t indexType, uint32_t primitive,
                                                     uint32_t streamCount, const PElementDescription* streams,
                                                     PResult* result);
    static PSegmentSet* createSegmentSet(PDatabase* database, const char* name, uint32_t vertexCount,
                                         uint32_t indexCount, uint32_t indexType, uint32_t primitive,
                                         uint32_t streamCount, const PElementDescription* streams, PResult* result);
    static PSegmentSet* createFullscreenSegmentSet(PDatabase* database, float uScale, float vScale, PResult* result,
                                                   bool flipY);
    static void destroySegmentSet(PSegmentSet* segmentSet);

    PUtility(const PUtility&) = delete;
    PUtility& operator=(const PUtility&) = delete;

private:
    PUtility* m_next = nullptr;
    const char* m_name;
    uint32_t m_priority;
};

} // namespace ZEMA
