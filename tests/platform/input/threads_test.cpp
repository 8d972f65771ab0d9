/*
 * Runs XInput polling, DirectInput start-up and mouse input at the same time on three threads.
 * Worker threads count surprises in an atomic, and the main thread checks the totals after joining
 * them.
 */
#include "dinput.h"
#include "input_fixture.h"
#include "xinput.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Pads polled on two threads while a third starts DirectInput and moves the mouse: one SDL
// start, and every movement counted once. Run alone, this is the first use of SDL in the process.
TEST(InputThreads, CallersOnSeveralThreadsShareOneStartAndTheEventWatch)
{
    std::atomic<int> unexpected{0};
    auto pollPads = [&] {
        // Each of the four pad numbers is asked 50 times; with nothing attached, a different
        // answer counts as unexpected.
        for (int i = 0; i < 200; ++i) {
            XINPUT_STATE state;
            if (XInputGetState(static_cast<DWORD>(i % XUSER_MAX_COUNT), &state) != ERROR_DEVICE_NOT_CONNECTED)
                ++unexpected;
        }
    };
    // Needs no atomic: one thread writes it, and it is read only after the join.
    LONG moved = 0;
    auto moveMouse = [&] {
        IDirectInput8A* di = nullptr;
        if (DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<LPVOID*>(&di),
                               nullptr) != DI_OK) {
            ++unexpected;
            return;
        }
        IDirectInputDevice8A* mouse = nullptr;
        if (di->CreateDevice(GUID_SysMouse, &mouse, nullptr) != DI_OK || mouse->SetDataFormat(&c_dfDIMouse2) != DI_OK ||
            mouse->Acquire() != DI_OK) {
            ++unexpected;
        } else {
            for (int i = 0; i < 100; ++i) {
                SDL_Event e{};
                e.type = SDL_MOUSEMOTION;
                e.motion.xrel = 1;
                SDL_PushEvent(&e);
            }
            DIMOUSESTATE2 state{};
            if (mouse->GetDeviceState(sizeof state, &state) != DI_OK)
                ++unexpected;
            moved = state.lX;
        }
        // The mouse is null when creation failed, yet the DirectInput object must still be
        // released.
        if (mouse)
            mouse->Release();
        di->Release();
    };
    std::vector<std::thread> threads;
    threads.emplace_back(pollPads);
    threads.emplace_back(pollPads);
    threads.emplace_back(moveMouse);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(moved, 100);
    // Clears the pushed events so they do not reach later tests in the same process.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

} // namespace
