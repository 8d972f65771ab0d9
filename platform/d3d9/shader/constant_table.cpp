/*
 * Converts a shader constant table between its packed byte block and ConstantTableData, and can
 * append it to shader code as a comment. Reading goes through TableReader, which checks each
 * offset against the block before following it and recurses through nested structure types.
 * Writing goes through TableWriter, which reserves fixed-size entries first, appends the names,
 * types and defaults they refer to, then patches in the offsets. Offsets in both directions count
 * from the start of the block. The size helpers work on the decoded types, and the reader uses one
 * of them to find how long a default value is.
 */
#include "constant_table.h"

#include <cstddef>
#include <cstring>

#include "d3dx9shader.h"

namespace d3d9sw {

namespace {

constexpr size_t kHeaderSize = 28;
constexpr size_t kConstantEntrySize = 20;
constexpr size_t kTypeEntrySize = 16;
constexpr size_t kMemberEntrySize = 8;
// The reader and writer address fields by literal offsets such as entry + 12. These checks stop
// the build if the D3DX structures have another layout, for instance with 8-byte offset fields.
static_assert(sizeof(D3DXSHADER_CONSTANTTABLE) == kHeaderSize);
static_assert(sizeof(D3DXSHADER_CONSTANTINFO) == kConstantEntrySize);
static_assert(offsetof(D3DXSHADER_CONSTANTINFO, TypeInfo) == 12);
static_assert(sizeof(D3DXSHADER_TYPEINFO) == kTypeEntrySize);
static_assert(offsetof(D3DXSHADER_TYPEINFO, StructMemberInfo) == 12);
static_assert(sizeof(D3DXSHADER_STRUCTMEMBERINFO) == kMemberEntrySize);
// Type offsets may point back to an enclosing type, so recursion needs a limit. Depth starts at 0,
// which allows 17 levels.
constexpr unsigned kMaxTypeDepth = 16;
// Counted over the whole table, not per constant. A type reached by several references counts each
// time, which bounds the work when nested structures share entries and would otherwise multiply.
constexpr unsigned kMaxTypeEntries = 4096;

bool isObjectType(const CtabType& t) { return t.cls == kCtabObject; }

class TableReader {
public:
    TableReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool fail(const std::string& why)
    {
        // Keeps the first message. Returning false lets callers write return fail(...) in one
        // step.
        if (error_.empty()) error_ = "constant table: " + why;
        return false;
    }
    bool u16(size_t offset, uint16_t& v)
    {
        // Testing offset > size_ first keeps the subtraction from wrapping; offset + 2 is never
        // computed, so it cannot overflow either.
        if (offset > size_ || size_ - offset < 2) return fail("field outside the block");
        v = static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
        return true;
    }
    bool u32(size_t offset, uint32_t& v)
    {
        if (offset > size_ || size_ - offset < 4) return fail("field outside the block");
        v = static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
            (static_cast<uint32_t>(data_[offset + 2]) << 16) | (static_cast<uint32_t>(data_[offset + 3]) << 24);
        return true;
    }
    // A zero-terminated string at the offset; the terminator must lie inside the block.
    bool string(uint32_t offset, std::string& s)
    {
        if (offset >= size_) return fail("string outside the block");
        // The search stops at the end of the block, so a missing terminator is reported instead of
        // being read past.
        const void* end = std::memchr(data_ + offset, 0, size_ - offset);
        if (!end) return fail("string without its terminator");
        s.assign(reinterpret_cast<const char*>(data_ + offset), static_cast<const uint8_t*>(end) - (data_ + offset));
        return true;
    }
    // Fills t from a 16-byte type entry, then follows the member list if it is a structure. On
    // failure t may be partly filled.
    bool type(uint32_t offset, CtabType& t, unsigned depth)
    {
        if (depth > kMaxTypeDepth) return fail("types nested too deeply");
        if (++typeEntries_ > kMaxTypeEntries) return fail("too many type entries");
        uint16_t memberCount = 0;
        uint32_t memberOffset = 0;
        if (!u16(offset, t.cls) || !u16(offset + 2, t.type) || !u16(offset + 4, t.rows) ||
            !u16(offset + 6, t.columns) || !u16(offset + 8, t.elements) || !u16(offset + 10, memberCount) ||
            !u32(offset + 12, memberOffset))
            return false;
        if (t.cls > kCtabStruct) return fail("unknown parameter class");
        // Zero elements means a single value, so later size calculations can multiply by the count
        // directly.
        if (t.elements == 0) t.elements = 1;
        if (t.cls != kCtabStruct) return true;
        if (memberCount == 0) return fail("structure without members");
        // Dividing the remaining space avoids an overflowing product: with 20 bytes left, 20 / 8
        // allows two members. It also runs before the resize, so the allocation is backed by real
        // data.
        if (memberOffset > size_ || (size_ - memberOffset) / kMemberEntrySize < memberCount)
            return fail("member entries outside the block");
        t.members.resize(memberCount);
        for (uint16_t i = 0; i < memberCount; ++i) {
            const size_t entry = static_cast<size_t>(memberOffset) + i * kMemberEntrySize;
            uint32_t nameOffset = 0, typeOffset = 0;
            if (!u32(entry, nameOffset) || !u32(entry + 4, typeOffset)) return false;
            if (!string(nameOffset, t.members[i].name)) return false;
            if (!type(typeOffset, t.members[i].type, depth + 1)) return false;
        }
        return true;
    }

    bool read(ConstantTableData& out)
    {
        uint32_t headerSize = 0, creator = 0, count = 0, infos = 0, target = 0;
        if (!u32(0, headerSize) || !u32(4, creator) || !u32(8, out.version) || !u32(12, count) ||
            !u32(16, infos) || !u32(20, out.flags) || !u32(24, target))
            return false;
        // The size is only range-checked; fields are read at fixed offsets, so a larger header is
        // accepted.
        if (headerSize < kHeaderSize || headerSize > size_) return fail("bad header size");
        // Offset 0 stands for an absent string, as it does for the target, constant names and
        // default values below.
        if (creator && !string(creator, out.creator)) return false;
        if (target && !string(target, out.target)) return false;
        // Limits the resize before any entry is read: a 100-byte block can hold at most 5 entries.
        // Whether the entries really fit at infos is checked field by field in the loop.
        if (count > (size_ / kConstantEntrySize)) return fail("more constants than the block holds");
        out.constants.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            CtabConstant& c = out.constants[i];
            const size_t entry = static_cast<size_t>(infos) + i * kConstantEntrySize;
            uint32_t nameOffset = 0, typeOffset = 0, defaultOffset = 0;
            if (!u32(entry, nameOffset) || !u16(entry + 4, c.registerSet) || !u16(entry + 6, c.registerIndex) ||
                !u16(entry + 8, c.registerCount) || !u32(entry + 12, typeOffset) || !u32(entry + 16, defaultOffset))
                return false;
            if (c.registerSet > kCtabSampler) return fail("unknown register set");
            if (nameOffset && !string(nameOffset, c.name)) return false;
            if (!type(typeOffset, c.type, 0)) return false;
            if (defaultOffset) {
                // The length comes from the decoded type, so the type must be read first. A 4x4
                // matrix with one element takes 64 bytes.
                const uint32_t bytes = ctabTypeBytes(c.type);
                if (defaultOffset > size_ || size_ - defaultOffset < bytes) return fail("default value outside the block");
                c.defaultValue.assign(data_ + defaultOffset, data_ + defaultOffset + bytes);
            }
        }
        return true;
    }

    const std::string& error() const { return error_; }

private:
    const uint8_t* data_;
    size_t size_;
    unsigned typeEntries_ = 0;
    std::string error_;
};

class TableWriter {
public:
    std::vector<uint8_t> bytes;

    // Returns an offset, not a pointer, because later appends may reallocate the buffer. New bytes
    // are zero, so fields that are not patched, such as the two bytes at entry + 10 of a constant,
    // stay 0.
    size_t reserve(size_t n)
    {
        align();
        const size_t at = bytes.size();
        bytes.resize(at + n, 0);
        return at;
    }
    void align()
    {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    void put16(size_t at, uint32_t v)
    {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Strings are packed without padding; the next reserve realigns. Equal strings are stored
    // again each time.
    uint32_t string(const std::string& s)
    {
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return static_cast<uint32_t>(at);
    }
    uint32_t type(const CtabType& t)
    {
        const size_t at = reserve(kTypeEntrySize);
        put16(at, t.cls);
        put16(at + 2, t.type);
        put16(at + 4, t.rows);
        put16(at + 6, t.columns);
        put16(at + 8, t.elements);
        put16(at + 10, static_cast<uint32_t>(t.members.size()));
        if (!t.members.empty()) {
            // The member array is reserved in one piece before any name or nested type is
            // appended, since the reader expects the entries to be contiguous. Without members,
            // the offset stays 0.
            const size_t members = reserve(t.members.size() * kMemberEntrySize);
            put32(at + 12, static_cast<uint32_t>(members));
            for (size_t i = 0; i < t.members.size(); ++i) {
                const uint32_t name = string(t.members[i].name);
                const uint32_t memberType = type(t.members[i].type);
                put32(members + i * kMemberEntrySize, name);
                put32(members + i * kMemberEntrySize + 4, memberType);
            }
        }
        return static_cast<uint32_t>(at);
    }
};

}  // namespace

// Sizes are summed in 64 bits and saturated: a hostile table may nest large arrays.
uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

uint32_t ctabTypeBytes(const CtabType& type)
{
    uint64_t one = 0;
    if (type.cls == kCtabStruct) {
        for (const CtabMember& m : type.members) one += ctabTypeBytes(m.type);
    } else if (isObjectType(type)) {
        one = 4;
    } else {
        // Four bytes per component: 3 rows by 4 columns is 48 bytes, and an array of two such
        // matrices is 96.
        one = 4u * static_cast<uint64_t>(type.rows) * type.columns;
    }
    return saturate(one * (type.elements ? type.elements : 1u));
}

// Counts registers by layout: a 4-row, 3-column matrix takes 4 when stored by rows and 3 by
// columns. Scalars, vectors and objects take one per element, and structures add up their members.
uint32_t ctabTypeRegisters(const CtabType& type)
{
    uint64_t one = 0;
    switch (type.cls) {
    case kCtabStruct:
        for (const CtabMember& m : type.members) one += ctabTypeRegisters(m.type);
        break;
    case kCtabMatrixRows:
        one = type.rows;
        break;
    case kCtabMatrixColumns:
        one = type.columns;
        break;
    default:
        one = 1;
        break;
    }
    return saturate(one * (type.elements ? type.elements : 1u));
}

bool readConstantTable(const uint8_t* data, size_t bytes, ConstantTableData& out, std::string* error)
{
    // Cleared at the start and again after a failure, so the caller never sees a half-read table.
    out = ConstantTableData{};
    if (!data) {
        if (error) *error = "constant table: no data";
        return false;
    }
    TableReader reader(data, bytes);
    if (reader.read(out)) return true;
    if (error) *error = reader.error();
    out = ConstantTableData{};
    return false;
}

std::vector<uint8_t> writeConstantTable(const ConstantTableData& table)
{
    TableWriter w;
    const size_t header = w.reserve(kHeaderSize);
    // The entries must directly follow one another: with two constants they start at 28 and 48,
    // and the first name goes to 68.
    const size_t infos = w.reserve(table.constants.size() * kConstantEntrySize);
    w.put32(header, kHeaderSize);
    w.put32(header + 8, table.version);
    w.put32(header + 12, static_cast<uint32_t>(table.constants.size()));
    w.put32(header + 16, static_cast<uint32_t>(infos));
    w.put32(header + 20, table.flags);
    for (size_t i = 0; i < table.constants.size(); ++i) {
        const CtabConstant& c = table.constants[i];
        const size_t entry = infos + i * kConstantEntrySize;
        const uint32_t name = w.string(c.name);
        const uint32_t type = w.type(c.type);
        uint32_t defaultValue = 0;
        if (!c.defaultValue.empty()) {
            defaultValue = static_cast<uint32_t>(w.reserve(c.defaultValue.size()));
            // The buffer address is taken after reserve, which may have moved the storage.
            std::memcpy(w.bytes.data() + defaultValue, c.defaultValue.data(), c.defaultValue.size());
        }
        w.put32(entry, name);
        w.put16(entry + 4, c.registerSet);
        w.put16(entry + 6, c.registerIndex);
        w.put16(entry + 8, c.registerCount);
        w.put32(entry + 12, type);
        w.put32(entry + 16, defaultValue);
    }
    // The string is appended before put32 indexes the buffer. An empty string still gets its
    // terminator and a nonzero offset.
    w.put32(header + 4, w.string(table.creator));
    w.put32(header + 24, w.string(table.target));
    w.align();
    // A member of a local object is not moved implicitly on return, so without std::move the
    // buffer would be copied.
    return std::move(w.bytes);
}

bool appendConstantTableComment(std::vector<DWORD>& code, const ConstantTableData& table)
{
    const std::vector<uint8_t> bytes = writeConstantTable(table);
    // The extra DWORD is the FourCC; the comment token does not count itself. A 60-byte table
    // gives 16 and adds 17 DWORDs to the code.
    const size_t dwords = 1 + bytes.size() / 4;
    // The length must fit the token's size field. The test comes before the first push, so code is
    // unchanged on failure.
    if (dwords > (D3DSI_COMMENTSIZE_MASK >> D3DSI_COMMENTSIZE_SHIFT)) return false;
    code.push_back(D3DSHADER_COMMENT(dwords));
    code.push_back(kConstantTableFourCC);
    // The final align in writeConstantTable makes the size a multiple of 4, which keeps bytes[i +
    // 3] in range.
    for (size_t i = 0; i < bytes.size(); i += 4)
        code.push_back(static_cast<DWORD>(bytes[i]) | (static_cast<DWORD>(bytes[i + 1]) << 8) |
                       (static_cast<DWORD>(bytes[i + 2]) << 16) | (static_cast<DWORD>(bytes[i + 3]) << 24));
    return true;
}

}  // namespace d3d9sw
