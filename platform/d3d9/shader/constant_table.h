// The constant table a compiled shader carries in its "CTAB" comment: which named constants the
// program reads, in which registers, of which type. Read and written field by field at the
// offsets the format gives (all offsets count from the first byte after the "CTAB" code).
//
// Layout (little-endian):
//   table header, 28 bytes: Size (=28), Creator (offset of a string), Version (the shader's
//     version token), Constants (count), ConstantInfo (offset of the first entry), Flags,
//     Target (offset of a string such as "vs_3_0")
//   constant entry, 20 bytes: Name (offset), RegisterSet (16 bits), RegisterIndex (16),
//     RegisterCount (16), reserved (16), TypeInfo (offset), DefaultValue (offset, 0 = none)
//   type entry, 16 bytes: Class, Type, Rows, Columns, Elements, StructMembers (16 bits each),
//     StructMemberInfo (offset of StructMembers member entries)
//   member entry, 8 bytes: Name (offset), TypeInfo (offset)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9types_shader.h"

namespace d3d9sw {

constexpr DWORD kConstantTableFourCC = MAKEFOURCC('C', 'T', 'A', 'B');

// Parameter classes and types as the table stores them (the D3DXPC_* and D3DXPT_* values).
enum CtabClass : uint16_t {
    kCtabScalar = 0,
    kCtabVector = 1,
    kCtabMatrixRows = 2,
    kCtabMatrixColumns = 3,
    kCtabObject = 4,
    kCtabStruct = 5,
};
enum CtabRegisterSet : uint16_t { kCtabBool = 0, kCtabInt4 = 1, kCtabFloat4 = 2, kCtabSampler = 3 };

struct CtabMember;

struct CtabType {
    uint16_t cls = kCtabVector;
    uint16_t type = 3;                // D3DXPT_FLOAT
    uint16_t rows = 1;
    uint16_t columns = 4;
    uint16_t elements = 1;            // 1 for a constant that is not an array
    std::vector<CtabMember> members;  // structures only
};

struct CtabMember {
    std::string name;
    CtabType type;
};

struct CtabConstant {
    std::string name;
    uint16_t registerSet = kCtabFloat4;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 1;
    CtabType type;
    std::vector<uint8_t> defaultValue;   // empty: none; else ctabTypeBytes(type) bytes
};

struct ConstantTableData {
    std::string creator;
    DWORD version = 0;
    DWORD flags = 0;
    std::string target;
    std::vector<CtabConstant> constants;
};

// Size of one value of the type in bytes (4 per scalar component; 4 for a sampler or texture
// handle) and the registers it takes (matrices one register per row or per column as their
// class says, a structure the sum of its members), both times the element count.
uint32_t ctabTypeBytes(const CtabType& type);
uint32_t ctabTypeRegisters(const CtabType& type);

// Reads a table from the bytes after the "CTAB" code. Returns false (with a reason) when a
// header field, entry, offset or string lies outside the block, when types nest deeper than 16
// levels or expand past 4096 type entries (a table whose types refer to themselves), or when a
// default value does not fit.
bool readConstantTable(const uint8_t* data, size_t bytes, ConstantTableData& out, std::string* error = nullptr);

// The bytes of a table, to follow the "CTAB" code; padded to a multiple of 4.
std::vector<uint8_t> writeConstantTable(const ConstantTableData& table);

// Appends a comment token and block holding "CTAB" and the table to byte code under assembly;
// false (nothing appended) when the table is too large for one comment (32767 DWORDs).
bool appendConstantTableComment(std::vector<DWORD>& code, const ConstantTableData& table);

}  // namespace d3d9sw
