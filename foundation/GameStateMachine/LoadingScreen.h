// What the game-state machine needs of a loading screen, a video player and the text overlay.
// The concrete screens, the player and the overlay implement these; the machine holds pointers only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZEMA { class PRenderInterface; }

class LoadingScreen {
public:
    virtual ~LoadingScreen() = default;
    virtual void update(float frameTime) = 0;
    virtual void render(ZEMA::PRenderInterface* renderInterface) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isHidden() = 0;
};

// The video player as the machine drives it. The player clears the machine's video flag itself
// (GameStateMachine::clearVideoFlag) once its last video has been closed.
class StateVideoPlayer {
public:
    virtual ~StateVideoPlayer() = default;
    virtual bool open(const char* name) = 0;
    virtual void playList(const std::vector<std::string>& names, uint8_t option) = 0;
    virtual void update(float frameTime) = 0;
    virtual void draw(ZEMA::PRenderInterface* renderInterface) = 0;
    virtual void close() = 0;
};

class StateTextOverlay {
public:
    virtual ~StateTextOverlay() = default;
    virtual void update() = 0;
    virtual void render(ZEMA::PRenderInterface* renderInterface) = 0;
};
