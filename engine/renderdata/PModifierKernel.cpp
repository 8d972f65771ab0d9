/*
 * Keeps kernel descriptors in a linked list searched by name, and assembles the built-in set from
 * the vertex, morph, converter and culling kernels. Constructing a descriptor only fills and
 * checks it; registerType makes it findable, and its destructor takes it out again.
 * registerBuiltInModifierTypes runs through the assembled set and registers the names not yet
 * taken. The list head is shared by all these functions and has no lock here, so callers must not
 * let changes overlap with other use.
 */
#include "PModifierKernel.h"

#include <array>
#include <cstring>
#include <utility>

#include "engine/core/EngineServices.h"
#include "engine/renderdata/PFormatConverters.h"
#include "engine/renderdata/PKernelCull.h"
#include "engine/renderdata/PKernelMorph.h"
#include "engine/renderdata/PVertexKernel.h"

namespace ZEMA {

const PModifierUserDataDescription P_MODIFIER_USER_DATA_COLOR = {"color", 1, 2};
const PModifierUserDataDescription P_MODIFIER_USER_DATA_WEIGHTS = {"weights", 0, 30};

namespace {
// Constant initialisation makes the head null before any global constructor runs, so descriptors
// defined in other files can be constructed in any order without the head being reset afterwards.
constinit PModifierType* g_registry = nullptr;
} // namespace

// m_packetKernel records which constructor ran: 0 goes with m_streamKernel, 1 with
// m_packetFunction. Test it before using either pointer.
PModifierType::PModifierType(const char* name, PModifierConstantsFunction constants, PModifierStreamFunction kernel,
                             uint32_t inputCount, uint32_t outputCount, const PModifierStreamDescription* inputs,
                             const PModifierStreamDescription* outputs, uint32_t userDataCount,
                             const PModifierUserDataDescription* userData, uint32_t packetExtra, uint32_t userFlags)
    : m_name(name), m_inputCount(inputCount), m_outputCount(outputCount), m_inputs(inputs), m_outputs(outputs),
      m_constants(constants), m_packetExtra(packetExtra), m_userFlags(userFlags), m_packetKernel(0),
      m_outputPrimitive(P_MODIFIER_PRIMITIVE_NONE), m_userDataCount(userDataCount), m_userData(userData),
      m_streamKernel(kernel)
{
    validate();
}

PModifierType::PModifierType(const char* name, PModifierConstantsFunction constants, PModifierPacketFunction kernel,
                             uint32_t inputCount, uint32_t outputCount, const PModifierStreamDescription* inputs,
                             const PModifierStreamDescription* outputs, const PModifierStreamDescription* indexStream,
                             uint32_t userDataCount, const PModifierUserDataDescription* userData, uint32_t userFlags,
                             PModifierPacketSizeFunction packetSize, uint32_t outputPrimitive, uint32_t packetExtra)
    : m_name(name), m_inputCount(inputCount), m_outputCount(outputCount), m_inputs(inputs), m_outputs(outputs),
      m_indexStream(indexStream), m_constants(constants), m_packetExtra(packetExtra), m_userFlags(userFlags),
      m_packetKernel(1), m_outputPrimitive(outputPrimitive), m_packetSize(packetSize), m_userDataCount(userDataCount),
      m_userData(userData), m_packetFunction(kernel)
{
    validate();
}

PModifierType::~PModifierType()
{
    // Keeps the list from pointing at a destroyed descriptor; for one that was never registered
    // the search finds nothing and changes nothing.
    unregister(this);
}

PResult PModifierType::registerType(PModifierType* type)
{
    if (!type || !type->m_name)
        return P_ERR_INSUFFICIENT_DATA;
    // Also refuses a second registration of the same object, which would otherwise link it to
    // itself and make every walk endless.
    if (find(type->m_name))
        return P_ERR_NAME_EXISTS;
    // New entries go to the front, so first() returns the latest registration.
    type->m_next = g_registry;
    g_registry = type;
    return P_OK;
}

PModifierType* PModifierType::find(const char* name)
{
    if (!name)
        return nullptr;
    for (PModifierType* type = g_registry; type; type = type->m_next)
        if (std::strcmp(type->m_name, name) == 0)
            return type;
    return nullptr;
}

void PModifierType::unregister(PModifierType* type)
{
    // Walking the address of each link, not the entries, lets the head and a middle entry be
    // unlinked by the same assignment.
    for (PModifierType** link = &g_registry; *link; link = &(*link)->m_next)
        if (*link == type) {
            *link = type->m_next;
            type->m_next = nullptr;
            return;
        }
}

PModifierType* PModifierType::first()
{
    return g_registry;
}

// Requires each nonzero output key to be unique among the outputs and to occur on exactly one
// input. Input keys 1, 2 with output keys 1, 0 pass; output keys 1, 1 fail, and so do input keys
// 1, 1 with output key 1. It only reports and returns a verdict: the constructors do not act on
// it.
bool PModifierType::validate() const
{
    bool valid = true;
    for (uint32_t o = 0; o < m_outputCount; ++o) {
        const uint32_t key = m_outputs[o].pairingKey;
        if (key == 0)
            continue;
        // Looking only at later outputs reports each clashing pair once.
        for (uint32_t later = o + 1; later < m_outputCount; ++later)
            if (m_outputs[later].pairingKey == key) {
                emptyFunction(m_name, "output pairing key used twice", key);
                valid = false;
            }
        uint32_t matches = 0;
        for (uint32_t i = 0; i < m_inputCount; ++i)
            if (m_inputs[i].pairingKey == key)
                ++matches;
        if (matches != 1) {
            emptyFunction(m_name, "output pairing key must match exactly one input", key);
            valid = false;
        }
    }
    return valid;
}

// ---- built-in kernels ------------------------------------------------------------------------------

namespace {

// A format converter as a stream kernel: one stream in, one out, no render data types named.
struct ConverterKernel {
    explicit ConverterKernel(const PFormatConverter& converter)
        : input{nullptr, converter.inputTypeId, 0}, output{nullptr, converter.outputTypeId, 0},
          type(converter.name, nullptr, converter.function, 1, 1, &input, &output, 0, nullptr)
    {
    }
    // Must stay declared before type, whose constructor receives the addresses of both
    // descriptions and reads them while validating. For the same reason a ConverterKernel must not
    // be copied or moved: the copy's type would still point into the source.
    PModifierStreamDescription input;
    PModifierStreamDescription output;
    PModifierType type;
};

template <size_t... I>
std::array<ConverterKernel, sizeof...(I)> makeConverterKernels(std::index_sequence<I...>)
{
    // Each element is constructed in place from a temporary expression, without a copy, so the
    // addresses held in its type remain right.
    return {ConverterKernel(getFormatConverters()[I])...};
}

std::array<ConverterKernel, P_FORMAT_CONVERTER_COUNT> s_converterKernels =
    makeConverterKernels(std::make_index_sequence<P_FORMAT_CONVERTER_COUNT>());

PModifierType* converterKernel(const char* name)
{
    for (ConverterKernel& kernel : s_converterKernels)
        if (std::strcmp(kernel.type.name(), name) == 0)
            return &kernel.type;
    return nullptr;
}

struct BuiltInList {
    // The morph, converter and culling kernels take 9 + 32 + 2 + 8 = 51 slots, leaving 14 for
    // vertex kernels. Entries past the capacity are dropped silently, and the culling kernels,
    // added last, would go first, so raise both 65s when adding kernels.
    PModifierType* types[65];
    uint32_t count = 0;
    void add(PModifierType* type)
    {
        if (type && count < 65)
            types[count++] = type;
    }
};

BuiltInList buildBuiltInList()
{
    BuiltInList list;
    uint32_t vertexCount = 0;
    PModifierType* const* vertex = vertexModifierTypes(&vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        list.add(vertex[i]);
    for (PModifierType* morph : {&g_morph22, &g_morph32, &g_morph42, &g_morph23, &g_morph33, &g_morph43,
                                 &g_morph24, &g_morph34, &g_morph44})
        list.add(morph);
    // Float to Half, UByte, UShort and Short; UByte, UShort, Short and Half to Float.
    for (uint32_t i = 0; i < 32; ++i)
        list.add(&s_converterKernels[i].type);
    // Found by name because the loop above covers only the first 32 table positions; a name that
    // is not found gives null, which add ignores.
    list.add(converterKernel("Float3To11_11_10"));
    list.add(converterKernel("11_11_10ToFloat3"));
    for (PModifierType* cull : {&g_cullTriUShortWSTex, &g_cullTriUIntWSTex, &g_cullTriUShortLSTex,
                                &g_cullTriUIntLSTex, &g_cullTriUShortWSUntex, &g_cullTriUIntWSUntex,
                                &g_cullTriUShortLSUntex, &g_cullTriUIntLSUntex})
        list.add(cull);
    return list;
}

} // namespace

PModifierType* const* builtInModifierTypes(uint32_t* count)
{
    // Built once, on the first call. That call must come after this file's globals are
    // initialised, because the lookup by name reads the converter kernels.
    static const BuiltInList list = buildBuiltInList();
    if (count)
        *count = list.count;
    return list.types;
}

void registerBuiltInModifierTypes()
{
    uint32_t count = 0;
    PModifierType* const* types = builtInModifierTypes(&count);
    // Skipping taken names makes repeated calls harmless and lets a type registered earlier under
    // a built-in name stay in place.
    for (uint32_t i = 0; i < count; ++i)
        if (!PModifierType::find(types[i]->name()))
            PModifierType::registerType(types[i]);
}

} // namespace ZEMA
