// Fake framework devices that live for the whole test program (the library's prototypes keep the
// device pointers they saw when they were registered), and a temporary data folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/framework/FWInput.h"
#include "engine/framework/FWInputDevices.h"
#include "foundation/DataDigest.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/InputMapping/InputMapping.h"
#include "tests/fixtures/ScratchFolder.h"

namespace inputtest {

namespace fs = std::filesystem;

struct FakeDevices {
    FWInputDevice keyboard{FW_DEVICE_KEYBOARD};
    FWInputDevice mouse{FW_DEVICE_MOUSE};
    FWInputDevicePad* pad;

    FakeDevices()
    {
        auto* record = new padRecord();
        record->xinput = 1;
        pad = new FWInputDevicePad(record);
    }
    void clear()
    {
        for (FWInputDevice* device : {static_cast<FWInputDevice*>(&keyboard), static_cast<FWInputDevice*>(&mouse),
                                      static_cast<FWInputDevice*>(pad)}) {
            std::fill(std::begin(device->axes), std::end(device->axes), 0);
            std::fill(std::begin(device->buttons), std::end(device->buttons), 0);
            std::fill(std::begin(device->keys), std::end(device->keys), 0);
        }
    }
    // Key numbers as the keyboard class names them (26 = "A").
    void key(int32_t number, bool down) { keyboard.keys[number - FW_FIRST_KEY] = down ? 0x80 : 0; }
    void padButton(int32_t index, bool down) { pad->buttons[index - FW_FIRST_BUTTON] = down ? 255 : 0; }
    void mouseButton(int32_t index, bool down) { mouse.buttons[index - FW_FIRST_BUTTON] = down ? 0x80 : 0; }
    // Pad axes 0..5 are normalised by 255.
    void padAxis(int32_t axis, int32_t raw) { pad->axes[axis] = raw; }
    void mouseAxis(int32_t axis, int32_t raw) { mouse.axes[axis] = raw; }
};

inline FakeDevices& devices()
{
    static FakeDevices* fakes = new FakeDevices();   // outlives every test; never destroyed
    return *fakes;
}

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Each test runs in a fresh temporary folder with the device classes registered and the fakes at rest.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setDataDigestTestEnabled(false);
        devices().clear();
        registerGameInputTypes();
        root = twtest::enterScratchFolder("tw_input_", &previous);
    }
    void TearDown() override
    {
        clearInputLibrary();
        twtest::leaveScratchFolder(root, previous);
    }

    fs::path root;
    fs::path previous;
};

} // namespace inputtest
