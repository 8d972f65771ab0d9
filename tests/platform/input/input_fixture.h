// SDL virtual joysticks stand in for pads; pushed SDL events stand in for keyboard and mouse.
#pragma once

#include "dinput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

// Filled in by a virtual pad's rumble callback: the number of calls and the strengths from the
// latest one.
struct RumbleRecord {
    int calls = 0;
    Uint16 low = 0;
    Uint16 high = 0;
};

// Starts each test with no virtual devices attached and owns every joystick handle it opens, so
// tests must not close them.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        detachAll();
    }

    void TearDown() override
    {
        // Handles are closed before their devices are detached, and queued events are flushed so
        // that input pushed by one test cannot reach the next.
        for (SDL_Joystick* j : open_)
            SDL_JoystickClose(j);
        open_.clear();
        detachAll();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    }

    // A game controller with the standard layout (SDL_CONTROLLER_AXIS_* / _BUTTON_* numbering);
    // returns an open handle to drive it with SDL_JoystickSetVirtual*.
    SDL_Joystick* attachGamepad(Uint16 vendor, Uint16 product, RumbleRecord* rumble = nullptr)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = "Test Pad";
        // SDL hands this pointer back to the callback, so the record must outlive the attached
        // pad. Without a record no callback is set and the pad has no rumble.
        desc.userdata = rumble;
        if (rumble)
            desc.Rumble = [](void* user, Uint16 low, Uint16 high) {
                auto* r = static_cast<RumbleRecord*>(user);
                ++r->calls;
                r->low = low;
                r->high = high;
                // Zero tells SDL that the rumble succeeded.
                return 0;
            };
        return attach(desc);
    }

    // A plain joystick (no game-controller mapping).
    SDL_Joystick* attachJoystick(Uint16 vendor, Uint16 product, int axes = 3, int buttons = 12, int hats = 1)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = "Test Stick";
        return attach(desc);
    }

    // Detaching needs a device index, which shifts as devices come and go, so the device is looked
    // up by its stable instance id. The handle stays open until TearDown, as with a pad pulled out
    // during play.
    void detach(SDL_Joystick* j)
    {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
    }

    static void pushKey(SDL_Scancode code, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        // Only the scancode is filled in; the virtual key code stays 0, so code under test has to
        // read scancodes.
        e.key.keysym.scancode = code;
        push(e);
    }

    static void push(SDL_Event& e)
    {
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative value on error.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_PumpEvents();
    }

private:
    SDL_Joystick* attach(const SDL_VirtualJoystickDesc& desc)
    {
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        EXPECT_NE(j, nullptr) << SDL_GetError();
        if (j)
            open_.push_back(j);
        return j;
    }

    static void detachAll()
    {
        // Counts down because detaching a device moves the later ones to lower indices: going up,
        // removing 0 would turn 1 into 0 and skip it. Real joysticks are left alone.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
    }

    std::vector<SDL_Joystick*> open_;
};

// A window handle for the cooperative level; the stand-in only needs it to be there.
inline HWND testWindow()
{
    // Being static, it gives a non-null address that stays the same for the whole run.
    static int window;
    return reinterpret_cast<HWND>(&window);
}

// The fixture with a DirectInput interface, as the framework creates it.
class DirectInputTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<LPVOID*>(&di_), nullptr),
                  DI_OK);
    }
    void TearDown() override
    {
        // The interface is released while SDL is still running, before the base class shuts its
        // subsystems down. It is null if creation failed.
        if (di_)
            di_->Release();
        InputTest::TearDown();
    }

    IDirectInput8A* di_ = nullptr;
};
