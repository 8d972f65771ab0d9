// What the effects tests that draw real frames share: the camera that shows the 1920 x 1080 world
// on the whole frame, the assembled shader programs beside their source, and the comparison of a
// frame with its stored picture (the frame is written out beside the tests when they differ).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EffectsFixture.h"
#include "ShaderBuilder.h"
#include "engine/scene/PCameraNode.h"
#include "tests/fixtures/PngPicture.h"

namespace effectstest {

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One of the shader builder's own programs.
inline std::string builderProgram(const char* name)
{
    return readAll(std::string(TW_SOURCE_DIR) + "/tools/shader_builder/src/" + name + ".asm");
}

// The program's source text as "<folder>/<name>.cg" with its object code beside it.
inline void writeProgram(const std::string& folder, const std::string& name, const std::string& text, bool vertex)
{
    std::string error;
    const std::vector<uint8_t> code = shaderbuilder::assemble(text, &error);
    ASSERT_FALSE(code.empty()) << name << ": " << error;
    writeText(folder + "/" + name + ".cg", text);
    writeText(folder + "/" + name + (vertex ? ".cgvpo" : ".cgfpo"), std::string(code.begin(), code.end()));
}

// A perspective camera over the 1920 x 1080 world, its top left corner at the origin (y downwards).
inline ZEMA::PCameraNode* frameCamera(uint32_t database, const char* objectName)
{
    ZEMA::PDatabaseLock lock(database, false);
    ZEMA::PResult result = 0;
    auto* camera =
        static_cast<ZEMA::PCameraNode*>(lock->createNewObject(&ZEMA::PCameraNode::s_typeRecord, objectName, &result));
    camera->setIsPerspective(true);
    camera->setAspect(16.0f / 9.0f);
    camera->setNearPlane(100.0f);
    camera->setFarPlane(10000.0f);
    camera->localMatrix.identity();
    camera->localMatrix.at(0, 3) = 960.0f;
    camera->localMatrix.at(1, 3) = -540.0f;
    camera->localMatrix.at(2, 3) = 540.0f / std::tan(camera->fov * 3.14159265f / 360.0f);
    return camera;
}

// Fails when the frame differs from expected/<name>.png beyond a small tolerance, and then writes
// it to <name>_actual.png in `outFolder`.
inline void expectStoredFrame(const std::vector<uint8_t>& frame, const std::string& name, uint32_t width,
                              uint32_t height, const std::filesystem::path& outFolder)
{
    const std::string expectedPath = std::string(TW_SOURCE_DIR) + "/tests/foundation/Effects/expected/" + name + ".png";
    std::vector<uint8_t> expected;
    const bool stored = twtest::readPng(expectedPath, &expected, width, height);
    uint32_t wrong = 0;
    if (stored)
        for (size_t i = 0; i < frame.size(); ++i)
            if (std::abs(int(frame[i]) - int(expected[i])) > 6)
                ++wrong;
    if (!stored || wrong > 40) {
        const std::string actual = (outFolder / (name + "_actual.png")).string();
        twtest::writePng(actual, frame, width, height);
        ADD_FAILURE() << (stored ? std::to_string(wrong) + " channel values differ" : "no stored picture")
                      << "; the frame is in " << actual;
    }
}

} // namespace effectstest
