// Objects with device-side data (textures, data blocks, index sources, render instances).
//
// Such an object keeps, per render interface, one binding node: the back end's data object, the
// interface's identity and a dirty mask of what must be uploaded again. The first node is embedded
// in the object; bindings to further interfaces get nodes of their own. The back end fetches the
// data on every use through getBoundData, which creates it on first use and brings it up to date
// when the mask is not 0, so a changed object is uploaded again on its next use. Objects mark
// changes by OR-ing bits into the mask of every node that holds data (markDirty); each class defines
// its bits.
//
// A flags word says how local (system-memory) data and device data are managed.
#pragma once

#include <cstdint>

#include "engine/core/PObject.h"
#include "PRenderInterface.h"

namespace ZEMA {

namespace Attr {
extern int32_t RENDERINTERFACEBOUND_localData, RENDERINTERFACEBOUND_isRenderTarget,
    RENDERINTERFACEBOUND_allocateSystem, RENDERINTERFACEBOUND_prioritizeRead, RENDERINTERFACEBOUND_automaticBind,
    RENDERINTERFACEBOUND_discardLocalAfterBind, RENDERINTERFACEBOUND_allocationStrategy;
}

// One binding of an object to one render interface.
struct PBoundDataNode {
    PBoundDataNode* next = nullptr;
    PRenderInterfaceBoundData* data = nullptr;
    uint32_t interfaceId = 0;            // 0: the node is free
    uint32_t dirtyMask = 0xFFFFFFFFu;
};

class PRenderInterfaceBound : public PObject {
    ZEMA_DECLARE_TYPE()
public:
    // Flags word.
    static constexpr uint32_t LOCAL_DATA = 1u << 0;
    static constexpr uint32_t IS_RENDER_TARGET = 1u << 1;
    static constexpr uint32_t ALLOCATE_SYSTEM = 1u << 2;
    static constexpr uint32_t PRIORITIZE_READ = 1u << 3;
    static constexpr uint32_t AUTOMATIC_BIND = 1u << 4;
    static constexpr uint32_t DISCARD_LOCAL_AFTER_BIND = 1u << 5;
    static constexpr uint32_t ALLOCATION_STRATEGY_MASK = 0xC0u;
    static constexpr uint32_t DEFAULT_FLAGS = LOCAL_DATA | PRIORITIZE_READ | AUTOMATIC_BIND;
    static constexpr uint32_t DEFAULT_ALLOCATION_STRATEGY = 64;   // what a file that names none means
    // Dirty bits every layout or storage change sets: bit 4 and up.
    static constexpr uint32_t DIRTY_CONTENT = 0xFFFFFFF0u;

    // Who owns local data blocks: their release, and the preparation before a block's bytes are read
    // or written.
    class PLocalDataManager {
    public:
        virtual ~PLocalDataManager() = default;
        virtual PResult freeLocalData(PRenderInterfaceBound* object, void* block) = 0;
        virtual PResult prepareLocalData(PRenderInterfaceBound* object, void* block) = 0;
    };
    // The engine's manager: blocks come from and go back to the engine allocator.
    class PLocalDataManagerCore : public PLocalDataManager {
    public:
        PResult freeLocalData(PRenderInterfaceBound* object, void* block) override;
        PResult prepareLocalData(PRenderInterfaceBound* object, void* block) override;
    };
    static PLocalDataManager* coreLocalDataManager();

    PRenderInterfaceBound(PDatabase* database, const char* name);
    // Frees the binding nodes. The device data must have been released by the subclass
    // (releaseRenderData) before.
    ~PRenderInterfaceBound() override;

    PResult read(PParser* parser) override;
    PResult write(PParser* parser) override;
    PResult cloneInto(PObject* target, PLinkHandler* handler) override;

    // ---- bound slots (9 to 13) ---------------------------------------------------------------------
    // A new back-end data object for the interface, or null.
    virtual PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) = 0;
    // Brings existing data up to date with the dirty mask; the (possibly replaced) data.
    virtual PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface,
                                                       PRenderInterfaceBoundData* data, uint32_t dirtyMask) = 0;
    virtual void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) = 0;
    virtual PResult createLocalData();
    virtual void releaseLocalData();

    // 0, 64, 128 or 192 (bits 6-7); 3 for any other value (nothing changes).
    PResult setAllocationStrategy(uint32_t value);
    uint32_t allocationStrategy() const { return m_flags & ALLOCATION_STRATEGY_MASK; }
    uint32_t flags() const { return m_flags; }
    bool keepsLocalData() const { return (m_flags & LOCAL_DATA) != 0; }
    void setFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }

    // ORs bits into the dirty mask of every binding that holds data.
    void markDirty(uint32_t bits);
    // The binding for an interface identity, or null.
    PBoundDataNode* findBinding(uint32_t interfaceId);
    PBoundDataNode* firstBinding() { return &m_binding; }
    // Releases the device data of every binding whose interface is still alive and clears those
    // bindings (the nodes stay). Subclass destructors call it.
    void releaseRenderData();

    PLocalDataManager* localDataManager;

protected:
    uint32_t m_flags = DEFAULT_FLAGS;

private:
    friend PRenderInterfaceBoundData* getBoundData(PRenderInterfaceBound*, PRenderInterface*);
    friend void removeBoundDataNode(PRenderInterface*, PRenderInterfaceBound*);
    friend void applyPendingChanges(PRenderInterfaceBound*, PRenderInterface*, PBoundDataNode*);
    // Drops the local copy after binding when the object asks for it and the engine does not keep
    // local data.
    void applyDiscardRule();

    PBoundDataNode m_binding;
};

// The object's data for the interface, created on first use (null when it cannot be) and brought up
// to date with its pending changes. Callers skip the object when the result is null.
PRenderInterfaceBoundData* getBoundData(PRenderInterfaceBound* object, PRenderInterface* renderInterface);
// Runs updateBoundData when the node's mask is not 0, then clears the mask.
void applyPendingChanges(PRenderInterfaceBound* object, PRenderInterface* renderInterface, PBoundDataNode* node);
// Releases the object's data for the interface and removes its binding; true when there was one.
bool unbindFromInterface(PRenderInterfaceBound* object, PRenderInterface* renderInterface);
// Removes the interface's binding node without releasing its data (the caller has).
void removeBoundDataNode(PRenderInterface* renderInterface, PRenderInterfaceBound* object);

} // namespace ZEMA
