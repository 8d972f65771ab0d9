// The Cg runtime stand-in. Handles are numbers that are never reused, looked up under one lock, so
// a stale or foreign handle is reported as an error instead of being dereferenced.
#include "Cg/cg.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Cg/cg_test_double.h"

namespace {

using Id = uintptr_t;

// One node of a program's parameter tree. Links to the program, parent and children are ids looked
// up in Runtime, not pointers.
struct Parameter {
    Id program = 0;
    CgScriptedParameter desc;     // children moved into `children`
    CGenum nameSpace = CG_PROGRAM;
    Id parent = 0;                // 0 at the top level
    std::vector<Id> children;
    size_t siblingIndex = 0;      // position among the parent's children or the namespace's top level
    // SIZE_MAX remains for structs, arrays and anything with children; cgGetNextLeafParameter
    // recognises non-leaves by it.
    size_t leafIndex = SIZE_MAX;  // position in the namespace's leaf list
};

// Holds its parameters by id; the nodes themselves live in Runtime::parameters and must be erased
// together with the program.
struct Program {
    Id context = 0;
    std::string source;
    std::string entry;
    std::string compiled;
    CGprofile profile = CG_PROFILE_UNKNOWN;
    std::vector<Id> parameters;       // every parameter, for destruction
    // siblingIndex and leafIndex are positions in these lists, so removing or reordering entries
    // would break the walk to the next parameter.
    std::vector<Id> top[2];           // per namespace: CG_PROGRAM, CG_GLOBAL
    std::vector<Id> leaves[2];
};

struct Context {
    std::vector<Id> programs;
};

// All state behind the handles. Contexts list their programs and programs their parameters, so
// destruction runs downwards through the ids. The lock guards all fields.
struct Runtime {
    std::mutex lock;
    // Starts at 1 so that 0 can mean a null handle or no parent.
    Id next = 1;
    // References to elements of these maps survive the insertion of others, which cgCreateProgram
    // and addParameter rely on while they add parameters.
    std::unordered_map<Id, Context> contexts;
    std::unordered_map<Id, Program> programs;
    std::unordered_map<Id, Parameter> parameters;
    std::map<std::string, CgScriptedProgram> scripted;
    CgCompileRequest lastRequest;
};

// Built on first use, so calls made during static initialisation elsewhere find it ready.
Runtime& runtime()
{
    static Runtime instance;
    return instance;
}

// Holds just the latest error, since a new one overwrites the old. It is atomic so that cgGetError
// can read it without the runtime lock.
std::atomic<CGerror> g_error{CG_NO_ERROR};

void raise(CGerror error) { g_error.store(error); }

// A handle is the id itself cast to a pointer type. It points at nothing and must go through the
// maps.
template <class Handle>
Id idOf(Handle handle)
{
    return reinterpret_cast<Id>(handle);
}
template <class Handle>
Handle handleOf(Id id)
{
    return reinterpret_cast<Handle>(id);
}

// Index into Program::top and Program::leaves, or -1 for any other value, which must not be used
// as an index.
int namespaceSlot(CGenum nameSpace)
{
    if (nameSpace == CG_PROGRAM) return 0;
    if (nameSpace == CG_GLOBAL) return 1;
    return -1;
}

// The parameter behind a handle, or null with the error raised. Caller holds the lock.
Parameter* findParameter(Runtime& rt, CGparameter handle)
{
    auto it = rt.parameters.find(idOf(handle));
    if (it == rt.parameters.end()) {
        raise(CG_INVALID_PARAM_HANDLE_ERROR);
        return nullptr;
    }
    return &it->second;
}

// Raises the error itself, so callers just return on null. The caller holds the lock, and the
// pointer is good only until the program is destroyed.
Program* findProgram(Runtime& rt, CGprogram handle)
{
    auto it = rt.programs.find(idOf(handle));
    if (it == rt.programs.end()) {
        raise(CG_INVALID_PROGRAM_HANDLE_ERROR);
        return nullptr;
    }
    return &it->second;
}

// Adds a parameter and then its subtree, depth first, so a parent's id comes before its
// children's: a struct with two floats may get ids 5, 6 and 7. Both program.parameters and the
// leaf lists keep this order. The caller holds the lock and passes CG_PROGRAM or CG_GLOBAL, since
// the slot is used as an index unchecked.
Id addParameter(Runtime& rt, Id programId, Program& program, const CgScriptedParameter& desc, CGenum nameSpace,
                Id parent, size_t siblingIndex)
{
    const Id id = rt.next++;
    Parameter& p = rt.parameters[id];
    p.program = programId;
    p.desc = desc;
    // The children become nodes of their own below; keeping them here too would store the subtree
    // again at each level.
    p.desc.children.clear();
    p.nameSpace = nameSpace;
    p.parent = parent;
    p.siblingIndex = siblingIndex;
    program.parameters.push_back(id);
    const int slot = namespaceSlot(nameSpace);
    if (desc.children.empty() && desc.type != CG_STRUCT && desc.type != CG_ARRAY) {
        p.leafIndex = program.leaves[slot].size();
        program.leaves[slot].push_back(id);
    }
    std::vector<Id> children;
    for (size_t i = 0; i < desc.children.size(); ++i)
        children.push_back(addParameter(rt, programId, program, desc.children[i], nameSpace, id, i));
    // The children's ids are known only after the recursion, so the list is stored last.
    rt.parameters.at(id).children = std::move(children);
    return id;
}

// The caller holds the lock and takes care of the context's program list, which is not touched
// here. An unknown id is ignored.
void destroyProgramLocked(Runtime& rt, Id id)
{
    auto it = rt.programs.find(id);
    if (it == rt.programs.end()) return;
    for (Id p : it->second.parameters) rt.parameters.erase(p);
    rt.programs.erase(it);
}

// Relies on each family's enum values being consecutive: scalar, three vectors, then matrices row
// by row. CG_FLOAT3x2 is offset 4 + 2 * 4 + 1 = 13, which is "float3x2" in the table. Null means
// the type is not numeric.
const char* numericTypeName(CGtype type)
{
    static const char* const kHalf[] = {"half",    "half2",   "half3",   "half4",   "half1x1", "half1x2", "half1x3",
                                        "half1x4", "half2x1", "half2x2", "half2x3", "half2x4", "half3x1", "half3x2",
                                        "half3x3", "half3x4", "half4x1", "half4x2", "half4x3", "half4x4"};
    static const char* const kFloat[] = {"float",    "float2",   "float3",   "float4",   "float1x1", "float1x2",
                                         "float1x3", "float1x4", "float2x1", "float2x2", "float2x3", "float2x4",
                                         "float3x1", "float3x2", "float3x3", "float3x4", "float4x1", "float4x2",
                                         "float4x3", "float4x4"};
    static const char* const kInt[] = {"int", "int2", "int3", "int4"};
    static const char* const kBool[] = {"bool", "bool2", "bool3", "bool4"};
    const int t = static_cast<int>(type);
    if (t >= CG_HALF && t <= CG_HALF4x4) return kHalf[t - CG_HALF];
    if (t >= CG_FLOAT && t <= CG_FLOAT4x4) return kFloat[t - CG_FLOAT];
    if (t >= CG_INT && t <= CG_INT4) return kInt[t - CG_INT];
    if (t >= CG_BOOL && t <= CG_BOOL4) return kBool[t - CG_BOOL];
    return nullptr;
}

// The first parameter of a namespace in one of a program's lists (top level or leaves).
CGparameter firstOf(CGprogram program, CGenum nameSpace, std::vector<Id> (Program::*lists)[2])
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Program* p = findProgram(rt, program);
    if (!p) return nullptr;
    const int slot = namespaceSlot(nameSpace);
    if (slot < 0) {
        raise(CG_INVALID_ENUMERANT_ERROR);
        return nullptr;
    }
    // The member pointer selects the top-level or the leaf lists, so both public lookups share the
    // same checks. An empty list gives null without an error.
    const std::vector<Id>& list = (p->*lists)[slot];
    return list.empty() ? nullptr : handleOf<CGparameter>(list.front());
}

// A property of a parameter, or `fallback` (with the error raised) for a bad handle.
template <class T, class Read>
T parameterProperty(CGparameter handle, T fallback, Read read)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Parameter* p = findParameter(rt, handle);
    return p ? read(*p) : fallback;
}

}  // namespace

// ---- contexts and programs ---------------------------------------------------------------------------

CGcontext cgCreateContext(void)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    const Id id = rt.next++;
    rt.contexts[id];
    return handleOf<CGcontext>(id);
}

void cgDestroyContext(CGcontext context)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    auto it = rt.contexts.find(idOf(context));
    if (it == rt.contexts.end()) {
        raise(CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    // The loop may walk this list directly because destroyProgramLocked leaves it alone; the list
    // goes with the context afterwards.
    for (Id program : it->second.programs) destroyProgramLocked(rt, program);
    rt.contexts.erase(it);
}

CGprogram cgCreateProgram(CGcontext context, CGenum type, const char* program, CGprofile profile, const char* entry,
                          const char** args)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    auto ctx = rt.contexts.find(idOf(context));
    if (ctx == rt.contexts.end()) {
        raise(CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    if (type != CG_SOURCE && type != CG_OBJECT) {
        raise(CG_INVALID_ENUMERANT_ERROR);
        return nullptr;
    }
    if (!program) {
        raise(CG_INVALID_POINTER_ERROR);
        return nullptr;
    }
    // The request is recorded before the script lookup, so a test can also inspect one that fails
    // to compile. Calls refused above for a bad context, type or null source leave the previous
    // record in place.
    CgCompileRequest request;
    request.made = true;
    request.source = program;
    request.profile = profile;
    request.entry = entry ? entry : "";
    // The arguments end with a null pointer; a null array counts as no arguments.
    for (const char** arg = args; arg && *arg; ++arg) request.args.emplace_back(*arg);
    rt.lastRequest = request;

    // Only scripted sources "compile"; there is no compiler (and compiled object code is not
    // understood either).
    auto scripted = rt.scripted.find(request.source);
    // The source text must match a scripted one exactly, since it is the map key.
    if (type != CG_SOURCE || scripted == rt.scripted.end()) {
        raise(CG_COMPILER_ERROR);
        return nullptr;
    }
    const Id id = rt.next++;
    Program& made = rt.programs[id];
    made.context = ctx->first;
    made.source = request.source;
    // A missing entry becomes "main" for the program, while the recorded request keeps it empty.
    made.entry = entry ? entry : "main";
    made.compiled = scripted->second.compiled;
    made.profile = profile;
    size_t counts[2] = {0, 0};
    for (const CgScriptedParameter& p : scripted->second.parameters) {
        // Anything but CG_GLOBAL goes to the program namespace, which keeps the slot a valid index
        // for addParameter.
        const int slot = namespaceSlot(p.nameSpace) == 1 ? 1 : 0;
        // Siblings are counted per namespace to match positions in top: a program, a global and
        // another program parameter get 0, 0 and 1.
        const Id pid = addParameter(rt, id, made, p, slot ? CG_GLOBAL : CG_PROGRAM, 0, counts[slot]++);
        made.top[slot].push_back(pid);
    }
    ctx->second.programs.push_back(id);
    return handleOf<CGprogram>(id);
}

void cgDestroyProgram(CGprogram program)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Program* p = findProgram(rt, program);
    if (!p) return;
    auto ctx = rt.contexts.find(p->context);
    // The id leaves the context's list before the program is destroyed, because p->context is gone
    // afterwards and a stale id would stay listed.
    if (ctx != rt.contexts.end()) std::erase(ctx->second.programs, idOf(program));
    destroyProgramLocked(rt, idOf(program));
}

const char* cgGetProgramString(CGprogram program, CGenum which)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Program* p = findProgram(rt, program);
    if (!p) return nullptr;
    switch (which) {
    // These strings belong to the stored program, so the pointers last until it is destroyed and
    // must not be freed by the caller.
    case CG_COMPILED_PROGRAM: return p->compiled.c_str();
    case CG_PROGRAM_SOURCE: return p->source.c_str();
    case CG_PROGRAM_ENTRY: return p->entry.c_str();
    default: raise(CG_INVALID_ENUMERANT_ERROR); return nullptr;
    }
}

// ---- parameters -------------------------------------------------------------------------------------

CGparameter cgGetFirstParameter(CGprogram program, CGenum nameSpace)
{
    return firstOf(program, nameSpace, &Program::top);
}

CGparameter cgGetNextParameter(CGparameter current)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Parameter* p = findParameter(rt, current);
    if (!p) return nullptr;
    const std::vector<Id>* siblings = nullptr;
    // Members and elements continue within their parent, top-level parameters within their
    // namespace. The last one gives null without an error.
    if (p->parent) {
        siblings = &rt.parameters[p->parent].children;
    } else {
        siblings = &rt.programs[p->program].top[namespaceSlot(p->nameSpace)];
    }
    const size_t next = p->siblingIndex + 1;
    return next < siblings->size() ? handleOf<CGparameter>((*siblings)[next]) : nullptr;
}

CGparameter cgGetFirstLeafParameter(CGprogram program, CGenum nameSpace)
{
    return firstOf(program, nameSpace, &Program::leaves);
}

// Unlike cgGetNextParameter, this walk crosses struct and array borders. For a struct with members
// a and b followed by a float c, the leaf after b is c, whereas the next parameter after b is
// null.
CGparameter cgGetNextLeafParameter(CGparameter current)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Parameter* p = findParameter(rt, current);
    if (!p) return nullptr;
    if (p->leafIndex == SIZE_MAX) {
        raise(CG_INVALID_PARAMETER_ERROR);
        return nullptr;
    }
    const std::vector<Id>& leaves = rt.programs[p->program].leaves[namespaceSlot(p->nameSpace)];
    const size_t next = p->leafIndex + 1;
    return next < leaves.size() ? handleOf<CGparameter>(leaves[next]) : nullptr;
}

CGparameter cgGetNamedParameter(CGprogram program, const char* name)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Program* p = findProgram(rt, program);
    if (!p) return nullptr;
    if (!name) {
        raise(CG_INVALID_POINTER_ERROR);
        return nullptr;
    }
    // Searches in creation order and includes nested parameters, so the first match wins when
    // names repeat. The stored name is compared whole; an unknown name gives null without raising
    // an error.
    for (Id id : p->parameters)
        if (rt.parameters[id].desc.name == name) return handleOf<CGparameter>(id);
    return nullptr;
}

// Gives the entry point to a struct's members; cgGetNextParameter leads through the rest. An empty
// struct gives null without an error.
CGparameter cgGetFirstStructParameter(CGparameter parameter)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Parameter* p = findParameter(rt, parameter);
    if (!p) return nullptr;
    if (p->desc.type != CG_STRUCT) {
        raise(CG_INVALID_PARAMETER_ERROR);
        return nullptr;
    }
    return p->children.empty() ? nullptr : handleOf<CGparameter>(p->children.front());
}

CGparameter cgGetArrayParameter(CGparameter parameter, int index)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    Parameter* p = findParameter(rt, parameter);
    if (!p) return nullptr;
    if (p->desc.type != CG_ARRAY) {
        raise(CG_ARRAY_PARAM_ERROR);
        return nullptr;
    }
    // Valid indexes run from 0 to the number of children minus 1. A bad index raises a different
    // error from a parameter that is not an array.
    if (index < 0 || static_cast<size_t>(index) >= p->children.size()) {
        raise(CG_INVALID_PARAMETER_ERROR);
        return nullptr;
    }
    return handleOf<CGparameter>(p->children[static_cast<size_t>(index)]);
}

// Raises no error for an unknown handle, so it can be used to test one without disturbing the
// pending error.
CGbool cgIsParameter(CGparameter parameter)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    return rt.parameters.count(idOf(parameter)) ? CG_TRUE : CG_FALSE;
}

CGbool cgIsParameterReferenced(CGparameter parameter)
{
    return parameterProperty(parameter, CG_FALSE, [](const Parameter& p) { return p.desc.referenced ? CG_TRUE : CG_FALSE; });
}

CGenum cgGetParameterDirection(CGparameter parameter)
{
    return parameterProperty(parameter, CG_ERROR, [](const Parameter& p) { return p.desc.direction; });
}

CGenum cgGetParameterVariability(CGparameter parameter)
{
    return parameterProperty(parameter, CG_ERROR, [](const Parameter& p) { return p.desc.variability; });
}

const char* cgGetParameterName(CGparameter parameter)
{
    // The pointer outlives the lock: it refers to the stored name, which stays unchanged until the
    // program is destroyed.
    return parameterProperty<const char*>(parameter, nullptr, [](const Parameter& p) { return p.desc.name.c_str(); });
}

const char* cgGetParameterSemantic(CGparameter parameter)
{
    return parameterProperty<const char*>(parameter, nullptr, [](const Parameter& p) { return p.desc.semantic.c_str(); });
}

CGtype cgGetParameterType(CGparameter parameter)
{
    return parameterProperty(parameter, CG_UNKNOWN_TYPE, [](const Parameter& p) { return p.desc.type; });
}

unsigned long cgGetParameterResourceIndex(CGparameter parameter)
{
    return parameterProperty(parameter, 0ul, [](const Parameter& p) { return p.desc.resourceIndex; });
}

// ---- types and errors ------------------------------------------------------------------------------

const char* cgGetTypeString(CGtype type)
{
    // Numeric types are tried first; whatever neither step knows becomes "unknown", so the result
    // is never null.
    if (const char* name = numericTypeName(type)) return name;
    switch (type) {
    case CG_STRUCT: return "struct";
    case CG_ARRAY: return "array";
    case CG_SAMPLER1D: return "sampler1D";
    case CG_SAMPLER2D: return "sampler2D";
    case CG_SAMPLER3D: return "sampler3D";
    case CG_SAMPLERRECT: return "samplerRECT";
    case CG_SAMPLERCUBE: return "samplerCUBE";
    default: return "unknown";
    }
}

CGbool cgGetTypeSizes(CGtype type, int* nrows, int* ncols)
{
    int rows = 0, cols = 0;
    const int t = static_cast<int>(type);
    // CG_FLOAT3 has k = 2 and gives 1 row of 3 columns. CG_FLOAT3x2 has k = 13, so rows are 9 / 4
    // + 1 = 3 and columns 9 % 4 + 1 = 2.
    auto family = [&](int base) {
        const int k = t - base;   // 0..3 scalar and vectors, 4..19 matrices
        if (k < 4) {
            rows = 1;
            cols = k + 1;
        } else {
            rows = (k - 4) / 4 + 1;
            cols = (k - 4) % 4 + 1;
        }
    };
    if (t >= CG_HALF && t <= CG_HALF4x4) family(CG_HALF);
    else if (t >= CG_FLOAT && t <= CG_FLOAT4x4) family(CG_FLOAT);
    else if (t >= CG_INT && t <= CG_INT4) { rows = 1; cols = t - CG_INT + 1; }
    else if (t >= CG_BOOL && t <= CG_BOOL4) { rows = 1; cols = t - CG_BOOL + 1; }
    if (nrows) *nrows = rows;
    if (ncols) *ncols = cols;
    // Structs, arrays and samplers match no family, so both sizes are written as 0 and the result
    // is CG_FALSE. Either output pointer may be null.
    return rows ? CG_TRUE : CG_FALSE;
}

CGerror cgGetError(void)
{
    // Reading and clearing are one atomic step, so an error raised by another thread in between is
    // not lost.
    return g_error.exchange(CG_NO_ERROR);
}

// ---- test double --------------------------------------------------------------------------------------

namespace CgTestDouble {

// Scripting the same source again replaces the entry. Programs already created keep their own
// copies of the compiled text and parameters.
void setProgram(const std::string& source, const CgScriptedProgram& program)
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    rt.scripted[source] = program;
}

// Clears the scripts and the last request only. Contexts, programs, the id counter and a pending
// error stay, so handles from before remain valid.
void reset()
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    rt.scripted.clear();
    rt.lastRequest = CgCompileRequest{};
}

// Returns a copy, so the caller can read it after the lock is released while other threads create
// programs.
CgCompileRequest lastRequest()
{
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    return rt.lastRequest;
}

}  // namespace CgTestDouble
