// A GUI screen drawn on the software device: the sample data's base look generated from its
// readable sources, the pass-through shaders built, the frame read back for comparison with a
// stored picture.
#pragma once

#include <fstream>
#include <iterator>

#include "GuiData.h"
#include "GuiFixture.h"
#include "ShaderBuilder.h"
#include "engine/scene/PCameraNode.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "engine/scene/PRootNode.h"
#include "MenuCamera.h"
#include "tests/fixtures/PngPicture.h"
#include "tests/fixtures/FramesUntil.h"
#include "tests/fixtures/SoftwareDevice.h"

namespace guitest {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

inline void generateSampleLook()
{
    std::string error;
    ASSERT_TRUE(guidata::generate(std::string(TW_SOURCE_DIR) + "/tools/gui_data/src", "res/menus",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &error))
        << error;
}

class GuiScreenTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(screen.open("GuiScreenWindow", "gui", kWidth, kHeight));
        ThreadedRenderInterfaceAction::setRenderInterface(screen.renderInterface);
    }

    void TearDown() override
    {
        GuiTest::TearDown();
        screen.close();
    }

    // The shader builder's program (source and object code) under res/shaders_win32.
    static void writeShaderProgram(const char* name)
    {
        std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/shader_builder/src/" + name + ".asm");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        const std::vector<uint8_t> code = shaderbuilder::assemble(text, &error);
        ASSERT_FALSE(code.empty()) << name << ": " << error;
        const bool vertex = std::string(name).find("vert") != std::string::npos;
        writeBytes(std::string("res/shaders_win32/") + name + ".cg", std::vector<uint8_t>(text.begin(), text.end()));
        writeBytes(std::string("res/shaders_win32/") + name + (vertex ? ".cgvpo" : ".cgfpo"), code);
    }

    void buildShaders()
    {
        for (const char* name : {"pass_vert", "pass_frag"}) writeShaderProgram(name);
        ZEMA::PDatabaseLock lock(databaseId, false);
        delete lock->findObject("Passthrough");
        ASSERT_NE(ShaderManager::createSinglePassShader(lock.get(), "Passthrough", "pass_vert.cg", "main",
                                                        "pass_frag.cg", "main", "res/shaders_win32"),
                  nullptr);
        ShaderManager::compilePendingShaders();
        ShaderManager::setDefaultShader(lock.get(), "Passthrough");
    }

    // The menu scene through the menu camera onto the device, compared with the stored picture
    // (a path under the source tree); the actual frame lands in the test's folder on a difference.
    // Empty when they match, else why not.
    // Pushed states finish their preload and are entered, then two GUI frames run.
    static void runUntilShown()
    {
        ASSERT_TRUE(twtest::framesUntilSettled([] {
            GameStateMachine::update(0.016f);
            ThreadedRenderInterfaceAction::processQueue();
        })) << "the preload never ended";
        for (int frame = 0; frame < 2; ++frame) {
            GameStateMachine::update(0.016f);
            ASSERT_TRUE(renderGuiFrame());
        }
    }

    std::string drawAndCompare(const std::string& expected, const std::string& actualName)
    {
        ZEMA::PCameraNode* camera = menuCamera(databaseId);
        ZEMA::PCoreD3DRenderInterface* ri = screen.renderInterface;
        ri->setViewport(0, 0, kWidth, kHeight);
        ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
        if (!ri->beginScene(ZEMA::PRenderInterface::CLEAR_COLOUR | ZEMA::PRenderInterface::CLEAR_DEPTH))
            return "no scene began";
        const int32_t drawn = renderSceneFast(camera, ri, menuScene->root);
        if (!ri->endScene()) return "the scene did not end";
        if (drawn != 0) return "drawing failed: " + std::to_string(drawn);
        std::vector<uint8_t> frame;
        if (!screen.readFrame(&frame)) return "no frame to read";
        return twtest::compareWithStoredPng(std::string(TW_SOURCE_DIR) + "/" + expected,
                                            (previous / actualName).string(), frame, kWidth, kHeight, 6, 60);
    }

    twtest::SoftwareDevice screen;
};


} // namespace guitest
