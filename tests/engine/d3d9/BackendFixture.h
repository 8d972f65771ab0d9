// The software device of the stand-in's own device tests (a headless window, the device made as the
// program's window makes it), seen through a recording device.
#pragma once

#include <gtest/gtest.h>

#include "RecordingDevice.h"
#include "tests/platform/d3d9/test_device_fixture.h"

namespace d3d9backendtest {

class DeviceFixture : public d3d9test::DeviceTest {
protected:
    void SetUp() override
    {
        d3d9test::DeviceTest::SetUp();
        ASSERT_NE(d3d9test::DeviceTest::device, nullptr);
        realDevice = d3d9test::DeviceTest::device;
        presentParameters = pp;
        presentParameters.hDeviceWindow = window;
        device = new RecordingDevice(realDevice);
    }

    void TearDown() override
    {
        // The recorder lets go of the device first; the base checks that nothing else holds it.
        if (device) device->Release();
        device = nullptr;
        d3d9test::DeviceTest::TearDown();
    }

    DWORD deviceRenderState(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        realDevice->GetRenderState(state, &value);
        return value;
    }

    IDirect3DDevice9* realDevice = nullptr;
    // The recorder in front of the device; the tests talk to the device through it.
    RecordingDevice* device = nullptr;
    D3DPRESENT_PARAMETERS presentParameters{};
};

}  // namespace d3d9backendtest
