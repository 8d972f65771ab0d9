// Name-value tables of the enumerations that scene files store by name (render states, texel
// formats, light types, primitive types, network strategies). A table ends with an entry whose
// name is null; that entry's value is what any name outside the table reads as.
#pragma once

#include <cstdint>
#include <cstring>

namespace ZEMA {

struct PEnumEntry {
    const char* name;
    int32_t value;
};

struct PEnumTable {
    // The value of the first entry whose name equals `name` (case-sensitive); the end entry's value
    // for a null name or one outside the table.
    static int32_t getValue(const PEnumEntry* table, const char* name)
    {
        const PEnumEntry* entry = table;
        for (; entry->name != nullptr; ++entry)
            if (name != nullptr && std::strcmp(entry->name, name) == 0)
                return entry->value;
        return entry->value;
    }

    // The name of the first entry with that value; "UNKNOWN" when no named entry has it.
    static const char* getName(const PEnumEntry* table, int32_t value)
    {
        for (const PEnumEntry* entry = table; entry->name != nullptr; ++entry)
            if (entry->value == value)
                return entry->name;
        return "UNKNOWN";
    }

    // Whether a named entry carries exactly this name.
    static bool contains(const PEnumEntry* table, const char* name)
    {
        if (name == nullptr)
            return false;
        for (const PEnumEntry* entry = table; entry->name != nullptr; ++entry)
            if (std::strcmp(entry->name, name) == 0)
                return true;
        return false;
    }
};

} // namespace ZEMA
