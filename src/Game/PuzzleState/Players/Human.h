// The player driven by the local mouse, keyboard and pad: turns game-input presses into battle
// actions, mirrors its cursor into the action stream at a limited rate and waits for each game
// action to come back through the queue before it sends the next.
#pragma once

#include <cstdint>

#include "Player.h"

class Sprite;

// What the human input reads from its surroundings. The default reads the game-input front end,
// the engine clock and the window; tests install a scripted one.
class HumanInputPort {
public:
    virtual ~HumanInputPort() = default;
    virtual bool pressed(const char* name) const;
    virtual bool down(const char* name) const;
    virtual float holdTime(const char* name) const;
    // The pointer in window pixels.
    virtual void mouse(float* x, float* y) const;
    virtual bool mouseUsedLast() const;
    // Seconds of the engine clock.
    virtual double now() const;
    virtual void windowSize(int32_t* width, int32_t* height) const;
    // The voice-chat talking state of a player (server machine only).
    virtual bool voiceTalking(const Player&) const { return false; }
    // In an offline one-against-one match only the battle's HUD player reads the local input.
    virtual bool offlineOneVsOne() const { return false; }
};
void setHumanInputPort(HumanInputPort* port);
HumanInputPort& humanInput();

// Entries of the game's action-name table that the battle input uses.
enum HumanInputAction : int32_t {
    HI_LEFT = 0, HI_RIGHT, HI_UP, HI_DOWN, HI_REINFORCE_LEFT, HI_REINFORCE_RIGHT, HI_GRID_LEFT, HI_GRID_RIGHT,
    HI_GRAB_LAUNCH, HI_DELETE_UNIT, HI_END_TURN, HI_HERO_SPELL, HI_ACTION_COUNT
};
// The name of an entry ("" for -1 or outside the table).
const char* humanInputActionName(int32_t index);

// The battle camera the pointer is unprojected through.
struct BattlePointerCamera {
    float fovDegrees = 45.0f;
    float nearPlane = 1.0f;
    float farPlane = 10000.0f;
};

class Human : public Player {
public:
    static constexpr float kCursorInterval = 0.25f;
    static constexpr float kSignalInterval = 0.5f;
    static constexpr int32_t kNoAction = 5;  // the queue's "none" code

    Human() = default;
    ~Human() override;
    void update(float frameTime) override;

    void issueAction(int32_t code, int32_t argument, int16_t flags);
    void clearPendingAction();
    bool matchesPendingAction(const BattleAction* action) const;
    void setTalking(bool flag);

    // Window pixels -> cell of this player's board (may lie outside it).
    void mouseToCell(float mouseX, float mouseY, int32_t* column, int32_t* row) const;
    static bool isMouseOverSprite(float x, float y, const Sprite* sprite);
    bool isMouseOverHudElement(float x, float y, int32_t element) const;
    static void setPointerCamera(const BattlePointerCamera& camera);

    uint8_t highlight = 0;
    int32_t syncedRow = -1;
    int32_t syncedColumn = -1;
    float grabHoldTime = -1.0f;
    float lastQueuedTime = -1000.0f;
    float lastSignalTime = -1000.0f;
    // The action the local input is waiting to see carried out (kNoAction = none).
    int32_t awaitedCode = kNoAction;
    int32_t awaitedArgument = -1;
    int32_t awaitedChecksum = -1;

private:
    bool isHeld() const { return held != nullptr; }
    int32_t cursorCell() const;
    void pickOrDrop();
    void signalOrDelete();
    void castOrRefuse();
    void reinforceOrRefuse();
    void moveRow(int32_t direction);
    void updateHighlight();
};
