// The two states that carry the program from a black window to the intro. The first one's preload
// mounts the boot archives and builds the default loading screen and the text overlay; the second
// one's preload is the whole start-up loader, shown behind the default loading screen.
#pragma once

#include "foundation/GameStateMachine/GameState.h"

class Engine;

class PreLoadingScreenInitState : public GameState {
public:
    explicit PreLoadingScreenInitState(Engine* application);
    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float) override {}

    Engine* application;
};

class InitState : public GameState {
public:
    explicit InitState(Engine* application);
    void preload(PreloadContext* context) override;
    void enter() override;
    void exit() override;
    void update(float) override {}

    // Whether the loader ran every step (false when a quit stopped it).
    bool finished = false;
    Engine* application;
    int32_t unusedWord = 0;
};

// Plugs the sound system, the music director, the input layer and the boot states into the
// application object's frame, start-up and shutdown. Called by main before the framework starts.
void installBootModules();

// The sprites' animation sounds and the printed texts' ticks go to the sound system (part of
// installBootModules): the presentation layer is built below it and reaches it through its hooks.
void installPresentationSound();
