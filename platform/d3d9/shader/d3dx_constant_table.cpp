// ID3DXConstantTable over a parsed "CTAB" block. Structure members and array elements get their
// own handles on first request; their registers and default values are laid out from their
// parent's, and never reach past the registers the parent was given.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <unordered_set>

#include "constant_table.h"
#include "d3dx_internal.h"

namespace d3d9sw {

namespace {

class ConstantTable final : public D3DXObject<ID3DXConstantTable> {
public:
    // The nodes keep pointers to the types and default values inside data_, so data_ must not
    // change once they exist.
    ConstantTable(ConstantTableData data, const uint8_t* raw, size_t rawBytes) : data_(std::move(data))
    {
        // Rounds up to DWORDs with a zeroed tail, so 30 bytes take 8 DWORDs; rawBytes_ keeps the
        // exact 30 for GetBufferSize.
        raw_.assign((rawBytes + 3) / 4, 0);
        if (rawBytes) std::memcpy(raw_.data(), raw, rawBytes);
        rawBytes_ = rawBytes;
        for (const CtabConstant& c : data_.constants) {
            Node& n = newNode(&c.type, c.name, c.registerSet, c.registerIndex, c.registerCount,
                              c.defaultValue.empty() ? nullptr : c.defaultValue.data(), c.type.elements);
            top_.push_back(&n);
        }
    }

    LPVOID GetBufferPointer() override { return raw_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(rawBytes_); }

    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override
    {
        if (!desc) return D3DERR_INVALIDCALL;
        desc->Creator = data_.creator.c_str();
        desc->Version = data_.version;
        desc->Constants = static_cast<UINT>(top_.size());
        return S_OK;
    }

    HRESULT GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* desc, UINT* count) override
    {
        Node* n = resolve(handle);
        if (!n) return D3DERR_INVALIDCALL;
        // Without a count the caller has room for the one description.
        if (desc && (!count || *count >= 1)) fill(*n, *desc);
        // On entry count is the caller's room, on return the number of descriptions the handle
        // has. With room for 0 nothing is filled in, yet 1 is still reported.
        if (count) *count = 1;
        return S_OK;
    }

    // A null parent lists the top-level constants. A parent that is not a structure has no
    // children, so every index gives null.
    D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override
    {
        const std::vector<Node*>* list = children(parent);
        if (!list || index >= list->size()) return nullptr;
        return handleOf((*list)[index]);
    }

    // Walks the path one name at a time. For "lights[2].color" it finds "lights" in the starting
    // list, moves to its element 2, then looks for "color" among that element's members. Any step
    // that fails ends the search with null.
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (!name) return nullptr;
        Node* current = nullptr;
        if (parent) {
            current = resolve(parent);
            if (!current) return nullptr;
        }
        // a path of member names, each optionally followed by [index]
        const char* p = name;
        for (;;) {
            const char* end = p;
            while (*end && *end != '.' && *end != '[') ++end;
            // An array of structures named without an index lists members laid out from its first
            // register, so they start where those of element 0 do.
            const std::vector<Node*>* list = current ? members(*current) : &top_;
            if (!list) return nullptr;
            Node* found = nullptr;
            // Lengths are compared too, so "light" does not match "lights". Of duplicate names the
            // first one wins.
            for (Node* c : *list)
                if (c->name.size() == static_cast<size_t>(end - p) && c->name.compare(0, c->name.size(), p, end - p) == 0) {
                    found = c;
                    break;
                }
            if (!found) return nullptr;
            current = found;
            p = end;
            // An element counts as its own element 0, so "m[1][0]" ends at the same node as
            // "m[1]", while "m[1][1]" fails.
            while (*p == '[') {
                char* after = nullptr;
                const unsigned long index = std::strtoul(p + 1, &after, 10);
                // Empty brackets leave after at p + 1. Element counts are 16 bits wide, so a
                // larger index cannot be valid, and rejecting it here keeps the cast below from
                // truncating it to one that is.
                if (after == p + 1 || *after != ']' || index > 0xFFFFu) return nullptr;
                current = element(*current, static_cast<uint32_t>(index));
                if (!current) return nullptr;
                p = after + 1;
            }
            if (*p == 0) return handleOf(current);
            if (*p != '.') return nullptr;
            ++p;
        }
    }

    D3DXHANDLE GetConstantElement(D3DXHANDLE handle, UINT index) override
    {
        Node* n = resolve(handle);
        if (!n) return nullptr;
        Node* e = element(*n, index);
        return e ? handleOf(e) : nullptr;
    }

private:
    // What a handle points at: a constant, a structure member or one array element. Type and
    // default value are borrowed from data_, and the child nodes are owned by nodes_.
    struct Node {
        const CtabType* type;
        std::string name;
        uint16_t registerSet;
        uint32_t registerIndex;
        uint32_t registerCount;
        const uint8_t* defaultValue;
        uint32_t elements;              // 1 for one element of an array
        bool membersBuilt = false;
        std::vector<Node*> members;
        std::map<uint32_t, Node*> elementNodes;
    };

    // Every node must be made here, since resolve accepts only addresses entered in handles_. An
    // element count of 0 is stored as 1.
    Node& newNode(const CtabType* type, const std::string& name, uint16_t set, uint32_t index, uint32_t count,
                  const uint8_t* defaultValue, uint32_t elements)
    {
        nodes_.push_back(Node{type, name, set, index, count, defaultValue, elements ? elements : 1u, false, {}, {}});
        Node& n = nodes_.back();
        handles_.insert(&n);
        return n;
    }

    static D3DXHANDLE handleOf(const Node* n) { return reinterpret_cast<D3DXHANDLE>(n); }

    // A handle may be a node's address or a plain name. The address is looked up without being
    // dereferenced, and anything unknown is read as a zero-terminated path from the top level.
    // That lookup passes a null parent, so it does not come back here.
    Node* resolve(D3DXHANDLE handle)
    {
        if (!handle) return nullptr;
        const Node* n = reinterpret_cast<const Node*>(handle);
        if (handles_.count(n)) return const_cast<Node*>(n);
        D3DXHANDLE byName = GetConstantByName(nullptr, handle);
        return byName ? const_cast<Node*>(reinterpret_cast<const Node*>(byName)) : nullptr;
    }

    const std::vector<Node*>* children(D3DXHANDLE parent)
    {
        if (!parent) return &top_;
        Node* n = resolve(parent);
        return n ? members(*n) : nullptr;
    }

    // The ctabType functions count the whole array, so one element's share is the total divided by
    // the type's own count: 16 registers over 4 elements give 4.
    static uint32_t perElement(uint32_t total, const CtabType& t) { return total / (t.elements ? t.elements : 1u); }

    // Register numbers are counted in 64 bits: a hostile table may declare huge nested arrays.
    static uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
    // Registers [start, start + wanted) clipped to the end of the parent's registers.
    static uint32_t clip(uint64_t start, uint64_t wanted, uint64_t parentEnd)
    {
        // Without this test the unsigned subtraction below would wrap. With a parent end of 8, a
        // start of 6 wanting 4 registers gets 2, and a start of 8 gets none.
        if (start >= parentEnd) return 0;
        return clamp32(wanted < parentEnd - start ? wanted : parentEnd - start);
    }

    // Builds the member nodes on the first call and returns the same list afterwards, so member
    // handles stay stable. Adding to nodes_ in the loop leaves n valid because a deque does not
    // move its elements on push_back.
    const std::vector<Node*>* members(Node& n)
    {
        if (n.type->cls != kCtabStruct) return nullptr;
        if (!n.membersBuilt) {
            n.membersBuilt = true;
            // Advances by the full declared sizes, even past the end, so clipping one member does
            // not shift the next. A structure at c10 with 4 registers, holding a vector, a
            // 4-register matrix and a vector, gives c10 (1 register), c11 (3 of 4) and c15 (0).
            uint64_t reg = n.registerIndex;
            size_t offset = 0;
            const uint64_t end = static_cast<uint64_t>(n.registerIndex) + n.registerCount;
            for (const CtabMember& m : n.type->members) {
                const uint32_t regs = ctabTypeRegisters(m.type);
                Node& child = newNode(&m.type, m.name, n.registerSet, clamp32(reg), clip(reg, regs, end),
                                      n.defaultValue ? n.defaultValue + offset : nullptr, m.type.elements);
                n.members.push_back(&child);
                reg += regs;
                // Bytes advance apart from registers: a three-component vector takes one register
                // but only 12 bytes of default value.
                offset += ctabTypeBytes(m.type);
            }
        }
        return &n.members;
    }

    Node* element(Node& n, uint32_t index)
    {
        // Something that is not an array is its own element 0, so no second node is made for it.
        if (n.elements <= 1) return index == 0 ? &n : nullptr;
        if (index >= n.elements) return nullptr;
        // Asking for the same element again must return the same handle, so elements are kept by
        // index.
        auto found = n.elementNodes.find(index);
        if (found != n.elementNodes.end()) return found->second;
        const uint32_t regs = perElement(ctabTypeRegisters(*n.type), *n.type);
        const uint32_t bytes = perElement(ctabTypeBytes(*n.type), *n.type);
        const uint64_t start = n.registerIndex + static_cast<uint64_t>(index) * regs;
        const uint64_t end = static_cast<uint64_t>(n.registerIndex) + n.registerCount;
        // The element shares the array's type, and the final 1 is what marks it as a single
        // element. For 4x4 matrices at c20 with 10 registers, element 2 starts at c28, keeps 2 of
        // its 4 registers, and has its default value at byte 128.
        Node& e = newNode(n.type, n.name, n.registerSet, clamp32(start), clip(start, regs, end),
                          n.defaultValue ? n.defaultValue + static_cast<size_t>(index) * bytes : nullptr, 1);
        n.elementNodes.emplace(index, &e);
        return &e;
    }

    // The name and default value are pointers into this table, so a description is usable only
    // while the table is alive.
    void fill(const Node& n, D3DXCONSTANT_DESC& d) const
    {
        const CtabType& t = *n.type;
        d.Name = n.name.c_str();
        d.RegisterSet = static_cast<D3DXREGISTER_SET>(n.registerSet);
        d.RegisterIndex = n.registerIndex;
        d.RegisterCount = n.registerCount;
        d.Class = static_cast<D3DXPARAMETER_CLASS>(t.cls);
        d.Type = static_cast<D3DXPARAMETER_TYPE>(t.type);
        d.Rows = t.rows;
        d.Columns = t.columns;
        d.Elements = n.elements;
        d.StructMembers = static_cast<UINT>(t.members.size());
        // Uses the node's count rather than the type's: an array of 3 four-component vectors
        // reports 48 bytes, one of its elements 16.
        d.Bytes = perElement(ctabTypeBytes(t), t) * n.elements;
        d.DefaultValue = n.defaultValue;
    }

    ConstantTableData data_;
    std::vector<DWORD> raw_;
    size_t rawBytes_ = 0;
    std::deque<Node> nodes_;         // never moves a node: handles point at them
    std::vector<Node*> top_;
    std::unordered_set<const Node*> handles_;
};

}  // namespace

HRESULT createConstantTable(const DWORD* code, const ShaderProgram& program, ID3DXConstantTable** table)
{
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    if (!findShaderComment(code, program, kConstantTableFourCC, &data, &bytes)) return D3DXERR_INVALIDDATA;
    return createConstantTable(data, bytes, table);
}

// The parsed data and the raw bytes are both copied into the object, so the caller may free the
// code afterwards. The output is written only on success.
HRESULT createConstantTable(const uint8_t* data, size_t bytes, ID3DXConstantTable** table)
{
    ConstantTableData parsed;
    if (!readConstantTable(data, bytes, parsed)) return D3DXERR_INVALIDDATA;
    ConstantTable* t = new (std::nothrow) ConstantTable(std::move(parsed), data, bytes);
    if (!t) return E_OUTOFMEMORY;
    *table = t;
    return S_OK;
}

}  // namespace d3d9sw

HRESULT D3DXGetShaderConstantTable(const DWORD* pFunction, UINT functionBytes, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (!ppConstantTable) return D3DERR_INVALIDCALL;
    *ppConstantTable = nullptr;
    if (!pFunction) return D3DERR_INVALIDCALL;
    d3d9sw::ShaderProgram program;
    if (d3d9sw::parseShaderProgram(pFunction, functionBytes / sizeof(DWORD), program))
        return d3d9sw::createConstantTable(pFunction, program, ppConstantTable);
    // The table is a comment: code of a shader model this reader does not run still has one right
    // after its version token.
    const size_t tokens = functionBytes / sizeof(DWORD);
    // The high word of the version token is 0xFFFE for vertex and 0xFFFF for pixel shaders; the
    // model number below it is not checked.
    if (tokens < 1 || ((pFunction[0] & 0xFFFF0000u) != 0xFFFE0000u && (pFunction[0] & 0xFFFF0000u) != 0xFFFF0000u))
        return D3DXERR_INVALIDDATA;
    // Only comments directly after the version token are searched; the first other token ends the
    // walk.
    for (size_t at = 1; at < tokens && (pFunction[at] & 0xFFFFu) == D3DSIO_COMMENT;) {
        const size_t length = (pFunction[at] & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
        // The loop condition keeps the subtraction from wrapping. With 10 tokens and a comment at
        // 1, at most 8 can follow it.
        if (length > tokens - at - 1) break;
        // An empty comment has no tag to read. The tag uses one DWORD of the length, so the table
        // is one DWORD shorter.
        if (length >= 1 && pFunction[at + 1] == d3d9sw::kConstantTableFourCC)
            return d3d9sw::createConstantTable(reinterpret_cast<const uint8_t*>(pFunction + at + 2),
                                               (length - 1) * sizeof(DWORD), ppConstantTable);
        at += length + 1;
    }
    return D3DXERR_INVALIDDATA;
}

HRESULT D3DXGetShaderConstantTable(const DWORD* pFunction, LPD3DXCONSTANTTABLE* ppConstantTable)
{
    // With no size given, the limit is 1048576 tokens, or 4194304 bytes, which fits a UINT.
    return D3DXGetShaderConstantTable(pFunction, static_cast<UINT>(d3d9sw::kUnboundedShaderTokens * sizeof(DWORD)),
                                      ppConstantTable);
}
