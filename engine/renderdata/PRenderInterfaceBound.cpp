/*
 * Keeps an object's device-side data in step with its local state, with one binding per render
 * interface. A use enters at getBoundData, which finds or creates the binding; applyPendingChanges
 * then hands the dirty mask to the subclass and clears it. Both apply the discard rule afterwards,
 * which may drop the local copy once the device side has been served. The first list node is part
 * of the object and the others are heap blocks, so inserting and removing move contents through
 * that node. Reading, writing and cloning carry the flags word but not the bindings.
 */
#include "PRenderInterfaceBound.h"

#include "engine/core/PEngine.h"
#include "engine/core/PParser.h"

namespace ZEMA {

namespace Attr {
int32_t RENDERINTERFACEBOUND_localData, RENDERINTERFACEBOUND_isRenderTarget, RENDERINTERFACEBOUND_allocateSystem,
    RENDERINTERFACEBOUND_prioritizeRead, RENDERINTERFACEBOUND_automaticBind, RENDERINTERFACEBOUND_discardLocalAfterBind,
    RENDERINTERFACEBOUND_allocationStrategy;
}

namespace {
const PAttributeDefinition s_boundAttributes[] = {
    {"localData", &Attr::RENDERINTERFACEBOUND_localData, P_ATTR_INT},
    {"isRenderTarget", &Attr::RENDERINTERFACEBOUND_isRenderTarget, P_ATTR_INT},
    {"allocateSystem", &Attr::RENDERINTERFACEBOUND_allocateSystem, P_ATTR_INT},
    {"prioritizeRead", &Attr::RENDERINTERFACEBOUND_prioritizeRead, P_ATTR_INT},
    {"automaticBind", &Attr::RENDERINTERFACEBOUND_automaticBind, P_ATTR_INT},
    {"discardLocalAfterBind", &Attr::RENDERINTERFACEBOUND_discardLocalAfterBind, P_ATTR_INT},
    {"allocationStrategy", &Attr::RENDERINTERFACEBOUND_allocationStrategy, P_ATTR_INT},
};

// The five plain flags with their attributes and the values a file means when it leaves them out.
struct FlagAttribute {
    // Held by address, so each use reads the variable's current value and not a copy taken when
    // the table was initialised.
    int32_t* index;
    uint32_t flag;
    // read() starts from this value and write() omits a flag that equals it, so changing one
    // changes what existing files mean.
    bool defaultOn;
};
const FlagAttribute s_flagAttributes[] = {
    {&Attr::RENDERINTERFACEBOUND_isRenderTarget, PRenderInterfaceBound::IS_RENDER_TARGET, false},
    {&Attr::RENDERINTERFACEBOUND_allocateSystem, PRenderInterfaceBound::ALLOCATE_SYSTEM, false},
    {&Attr::RENDERINTERFACEBOUND_prioritizeRead, PRenderInterfaceBound::PRIORITIZE_READ, true},
    {&Attr::RENDERINTERFACEBOUND_automaticBind, PRenderInterfaceBound::AUTOMATIC_BIND, true},
    {&Attr::RENDERINTERFACEBOUND_discardLocalAfterBind, PRenderInterfaceBound::DISCARD_LOCAL_AFTER_BIND, false},
};
// Bits 1 to 5, together 0x3E. LOCAL_DATA is left out because that bit has to change together with
// createLocalData or releaseLocalData.
constexpr uint32_t PLAIN_FLAGS = PRenderInterfaceBound::IS_RENDER_TARGET | PRenderInterfaceBound::ALLOCATE_SYSTEM |
                                 PRenderInterfaceBound::PRIORITIZE_READ | PRenderInterfaceBound::AUTOMATIC_BIND |
                                 PRenderInterfaceBound::DISCARD_LOCAL_AFTER_BIND;

// One stateless instance shared by the objects that keep the default manager; they point at it and
// do not own it.
PRenderInterfaceBound::PLocalDataManagerCore s_coreManager;
} // namespace

// The null third argument stands where instantiable types pass a create function: this class has
// pure virtual methods and cannot be built on its own.
ZEMA_DEFINE_TYPE(PRenderInterfaceBound, "RENDERINTERFACEBOUND", nullptr, PObject, s_boundAttributes);

// ---- local data managers ------------------------------------------------------------------------

PResult PRenderInterfaceBound::PLocalDataManagerCore::freeLocalData(PRenderInterfaceBound*, void* block)
{
    alignedFree(block);
    return P_OK;
}

PResult PRenderInterfaceBound::PLocalDataManagerCore::prepareLocalData(PRenderInterfaceBound*, void*)
{
    return P_OK;
}

PRenderInterfaceBound::PLocalDataManager* PRenderInterfaceBound::coreLocalDataManager()
{
    return &s_coreManager;
}

// ---- the object ---------------------------------------------------------------------------------

PRenderInterfaceBound::PRenderInterfaceBound(PDatabase* database, const char* name)
    : PObject(database, name), localDataManager(&s_coreManager)
{
}

PRenderInterfaceBound::~PRenderInterfaceBound()
{
    // Starts at the second node, since the first is a member and must not go to alignedFree. The
    // next pointer is read before its node is freed.
    PBoundDataNode* node = m_binding.next;
    while (node) {
        PBoundDataNode* next = node->next;
        alignedFree(node);
        node = next;
    }
    m_binding = PBoundDataNode{};
}

PResult PRenderInterfaceBound::createLocalData()
{
    // The base class has no storage of its own, so switching local data on succeeds without
    // allocating.
    return P_OK;
}

void PRenderInterfaceBound::releaseLocalData() {}

PResult PRenderInterfaceBound::setAllocationStrategy(uint32_t value)
{
    // The values are bits 6-7 in place, not numbers from 0 to 3: 128 is accepted and 2 is refused.
    // This also keeps the OR below from touching other flags.
    if (value != 0 && value != 64 && value != 128 && value != 192)
        return P_ERR_OUT_OF_RANGE;
    m_flags = (m_flags & ~ALLOCATION_STRATEGY_MASK) | value;
    return P_OK;
}

void PRenderInterfaceBound::markDirty(uint32_t bits)
{
    // Nodes without data are passed over, because data created later starts with an empty mask in
    // getBoundData.
    for (PBoundDataNode* node = &m_binding; node; node = node->next)
        if (node->data)
            node->dirtyMask |= bits;
}

PBoundDataNode* PRenderInterfaceBound::findBinding(uint32_t interfaceId)
{
    // Free nodes carry the identity 0, so a search for 0 would otherwise return one of them as a
    // match.
    if (interfaceId == 0)
        return nullptr;
    for (PBoundDataNode* node = &m_binding; node; node = node->next)
        if (node->interfaceId == interfaceId)
            return node;
    return nullptr;
}

// releaseBoundData is pure virtual here, so this must run while the subclass part still exists;
// the base destructor would be too late.
void PRenderInterfaceBound::releaseRenderData()
{
    for (PBoundDataNode* node = &m_binding; node; node = node->next) {
        if (!node->interfaceId)
            continue;
        // The interface is looked up by identity because it may be gone by now. In that case the
        // lookup gives null and the node is left as it is.
        PRenderInterface* renderInterface = PRenderInterface::find(node->interfaceId);
        if (renderInterface && node->data) {
            releaseBoundData(renderInterface, node->data);
            node->data = nullptr;
            node->interfaceId = 0;
        }
    }
}

void PRenderInterfaceBound::applyDiscardRule()
{
    // Clearing LOCAL_DATA makes this a single step for each local copy: later calls fail the
    // second test until local data is switched on again.
    if ((m_flags & DISCARD_LOCAL_AFTER_BIND) && (m_flags & LOCAL_DATA) && !getEngineOptionFlag()) {
        releaseLocalData();
        m_flags &= ~LOCAL_DATA;
    }
}

PResult PRenderInterfaceBound::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // Preset to what an absent attribute means, since the result of getAttribute is not checked.
    // The flags and the strategy below work the same way.
    int32_t value = 1;
    parser->getAttribute(Attr::RENDERINTERFACEBOUND_localData, &value);
    const bool local = value != 0;
    // Only a change acts. An object still at DEFAULT_FLAGS already has the bit, so a file with
    // localData 1 does not call createLocalData here.
    if (local != keepsLocalData()) {
        if (local) {
            m_flags |= LOCAL_DATA;
            const PResult result = createLocalData();
            if (result != P_OK)
                return result;
        } else {
            releaseLocalData();
            m_flags &= ~LOCAL_DATA;
        }
    }
    for (const FlagAttribute& f : s_flagAttributes) {
        value = f.defaultOn ? 1 : 0;
        parser->getAttribute(*f.index, &value);
        setFlag(f.flag, value != 0);
    }
    value = DEFAULT_ALLOCATION_STRATEGY;
    parser->getAttribute(Attr::RENDERINTERFACEBOUND_allocationStrategy, &value);
    // A negative number from the file becomes a large unsigned one, such as -64 turning into
    // 0xFFFFFFC0, and is refused as out of range.
    const PResult result = setAllocationStrategy(static_cast<uint32_t>(value));
    if (result != P_OK)
        return result;
    return PObject::read(parser);
}

PResult PRenderInterfaceBound::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = P_OK;
    if (!keepsLocalData()) {
        const int32_t off = 0;
        result = parser->writeAttribute(Attr::RENDERINTERFACEBOUND_localData, P_ATTR_INT, &off);
    }
    for (const FlagAttribute& f : s_flagAttributes) {
        const bool on = (m_flags & f.flag) != 0;
        // Only deviations are written: PRIORITIZE_READ appears as 0 when off, IS_RENDER_TARGET as
        // 1 when on. After the first failure the remaining flags are skipped.
        if (result == P_OK && on != f.defaultOn) {
            const int32_t value = on ? 1 : 0;
            result = parser->writeAttribute(*f.index, P_ATTR_INT, &value);
        }
    }
    // DEFAULT_FLAGS leaves bits 6-7 clear, so a newly built object has strategy 0 and writes it.
    // Left out, it would read back as 64.
    if (result == P_OK && allocationStrategy() != DEFAULT_ALLOCATION_STRATEGY) {
        const int32_t value = static_cast<int32_t>(allocationStrategy());
        result = parser->writeAttribute(Attr::RENDERINTERFACEBOUND_allocationStrategy, P_ATTR_INT, &value);
    }
    if (result == P_OK)
        result = PObject::write(parser);
    return result;
}

PResult PRenderInterfaceBound::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PRenderInterfaceBound*>(target);
    // The bit and the storage change together; copying the bit alone could claim local data that
    // the clone never created.
    if (clone->keepsLocalData() != keepsLocalData()) {
        if (keepsLocalData()) {
            clone->m_flags |= LOCAL_DATA;
            result = clone->createLocalData();
            if (result != P_OK)
                return result;
        } else {
            clone->releaseLocalData();
            clone->m_flags &= ~LOCAL_DATA;
        }
    }
    // The mask is 0xFE, so the clone keeps bit 0, settled above, and bits 8 and up. With source
    // 0x59 and clone 0x19 this gives 0x01 | 0x58 = 0x59.
    clone->m_flags = (clone->m_flags & ~(PLAIN_FLAGS | ALLOCATION_STRATEGY_MASK)) |
                     (m_flags & (PLAIN_FLAGS | ALLOCATION_STRATEGY_MASK));
    return P_OK;
}

// ---- binding ------------------------------------------------------------------------------------

PRenderInterfaceBoundData* getBoundData(PRenderInterfaceBound* object, PRenderInterface* renderInterface)
{
    if (!object || !renderInterface)
        return nullptr;
    PBoundDataNode* node = object->findBinding(renderInterface->identity());
    if (!node) {
        // Created before the list is touched, so a failure leaves the existing bindings unchanged.
        PRenderInterfaceBoundData* data = object->createBoundData(renderInterface);
        if (!data)
            return nullptr;
        // Binding interfaces A, B and C in turn gives the list C, B, A. A free embedded node is
        // filled in place and keeps its next pointer. A pointer to the embedded node held across
        // this call may afterwards describe a different interface.
        PBoundDataNode& embedded = object->m_binding;
        if (embedded.interfaceId != 0) {
            // The new binding goes first; the embedded node's old contents move to a node of their own.
            auto* moved = static_cast<PBoundDataNode*>(alignedMalloc16(sizeof(PBoundDataNode)));
            if (!moved) {
                // The new data is not in the list yet, so nothing else would release it.
                object->releaseBoundData(renderInterface, data);
                return nullptr;
            }
            *moved = embedded;
            embedded.next = moved;
        }
        embedded.data = data;
        embedded.interfaceId = renderInterface->identity();
        // New data counts as current. The node default of all ones would trigger a full update
        // straight away.
        embedded.dirtyMask = 0;
        node = &embedded;
        // Needed here as well, because applyPendingChanges returns early for the empty mask just
        // set.
        object->applyDiscardRule();
    }
    applyPendingChanges(object, renderInterface, node);
    return node->data;
}

void applyPendingChanges(PRenderInterfaceBound* object, PRenderInterface* renderInterface, PBoundDataNode* node)
{
    if (!node || node->dirtyMask == 0)
        return;
    // The returned pointer replaces the old one, since the subclass may have exchanged the object.
    // A node without data only gets its mask cleared.
    if (node->data)
        node->data = object->updateBoundData(renderInterface, node->data, node->dirtyMask);
    // Cleared after the update, so bits set on this node during the call go too. The discard rule
    // follows last because an update may still need the local copy.
    node->dirtyMask = 0;
    object->applyDiscardRule();
}

bool unbindFromInterface(PRenderInterfaceBound* object, PRenderInterface* renderInterface)
{
    if (!object || !renderInterface)
        return false;
    PBoundDataNode* node = object->findBinding(renderInterface->identity());
    if (!node)
        return false;
    // Data can be null in a live binding, when an update returned null; the node is still removed
    // and the result is true.
    if (node->data) {
        object->releaseBoundData(renderInterface, node->data);
        node->data = nullptr;
    }
    removeBoundDataNode(renderInterface, object);
    return true;
}

void removeBoundDataNode(PRenderInterface* renderInterface, PRenderInterfaceBound* object)
{
    const uint32_t id = renderInterface->identity();
    PBoundDataNode& embedded = object->m_binding;
    if (embedded.interfaceId == id) {
        // The embedded node cannot be freed, so the second node's contents, including its next
        // pointer, move into it and the emptied heap node goes. Removing B from B, A leaves A
        // inside the object.
        if (PBoundDataNode* second = embedded.next) {
            embedded = *second;
            alignedFree(second);
        } else {
            embedded = PBoundDataNode{};
        }
        return;
    }
    // Walks with the predecessor so that a heap node can be unlinked; without a match the list
    // stays as it was.
    for (PBoundDataNode* previous = &embedded; previous->next; previous = previous->next) {
        PBoundDataNode* node = previous->next;
        if (node->interfaceId == id) {
            previous->next = node->next;
            alignedFree(node);
            return;
        }
    }
}

} // namespace ZEMA
