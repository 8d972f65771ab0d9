// The game's script globals live in the common script's part of the table: tests that read or write
// them load a common part that declares enough of them (once per program).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ScriptAssembler.h"
#include "engine/core/PMemory.h"
#include "foundation/HIOStream.h"
#include "src/Script/Script.h"

// Assembles the source and loads it as the common part.
inline void loadCommonScript(const std::string& source)
{
    const ScriptAssembly script = assembleScript(source);
    ASSERT_TRUE(script.ok) << script.error;
    auto* block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(script.bytes.size() + 1));
    std::memcpy(block, script.bytes.data(), script.bytes.size());
    HIOStream stream(block, static_cast<uint32_t>(script.bytes.size()), byteOrderLittle);
    ASSERT_TRUE(Script::loadCommon(stream));
}

// 90 globals "g0".. "g89" in front of the functions.
inline std::string withScriptGlobals(const std::string& functions)
{
    std::string source;
    for (int32_t i = 0; i < 90; ++i) source += "global g" + std::to_string(i) + " 0\n";
    return source + functions;
}

inline void loadCommonScriptGlobals()
{
    if (Script::getGlobalCount() >= 90) return;
    loadCommonScript(withScriptGlobals("function main\n    return\nend\n"));
}
