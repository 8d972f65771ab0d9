// The model of the unit-selection screen: each player of the choosing team browses the faction's
// unit list, places core units into the three core slots shared by the team and special units into
// his own two special slots, and declares himself ready. Choices go straight into the battle
// profiles. Once everyone is ready (or a player steps back) the model waits one second and hands the
// screen switch to its host. The model owns no windows: the screen gives it its navigations, decks
// and sprites and keeps them alive while the model runs.
#pragma once

#include <cstdint>
#include <vector>

class NavigateBehaviour;
class QELInventoryPanel;
class StateDeckBehaviour;
class Sprite;

namespace CEGUI {
class EventArgs;
class Window;
}

// What the model needs of its screen and of the match. The screen implements it; tests give their own.
class UnitSelectHost {
public:
    virtual ~UnitSelectHost() = default;
    virtual int32_t gameMode() const = 0;   // 0 campaign, 1 local multiplayer, 2 and 3 online
    // Battle-profile slot (0..3) of a player (controller); -1 when none.
    virtual int32_t profileSlotOf(int32_t player) const = 0;
    // The hero-select screen's local profile index (animation base of the ready sprites); -1 unknown.
    virtual int32_t localProfile() const { return -1; }
    // Whether the special types 5 and 8 are unlocked for the players of this screen.
    virtual bool specialsUnlocked() const { return true; }
    // Players in the match (the second player's portrait sprites follow only above two).
    virtual int32_t maxPlayers() const { return 2; }
    virtual int32_t lastInputDeviceKind() const { return 1; }
    virtual bool isInputPressed(const char* /*name*/) const { return false; }
    // State 5: back to the previous screen; state 7: on to the next one.
    virtual void leaveBackwards() = 0;
    virtual void leaveForwards() = 0;

    // Online the session decides the ready flags: a player's wish goes to it (sessionDecidesReady),
    // and its answer comes back in the session step, which runs every frame before the players do.
    virtual bool sessionDecidesReady() const { return false; }
    virtual void sendReady(int32_t /*player*/, bool /*flag*/) {}
    virtual void sessionStep(class UnitSelectBehaviour& /*model*/) {}
    // A player's army changed: online the other machines hear of it.
    virtual void armyChanged(int32_t /*player*/) {}
    // Online only the local user's own players run the timed steps.
    virtual bool isLocalPlayer(int32_t /*player*/) const { return true; }

    // Online a player who backs out of the list is asked whether he leaves the session: the
    // question stays open while asked each frame; -1 no answer yet, 0 no, 1 yes.
    virtual bool isOnline() const { return gameMode() == 2 || gameMode() == 3; }
    virtual int32_t askLeaveQuestion() { return 1; }
    virtual void dismissQuestion() {}
    // The yes answer: the session is left and the online menu comes back.
    virtual void leaveOnline() {}
};

class UnitSelectBehaviour {
public:
    struct PlayerRecord {
        int32_t state = 0;
        bool backRequested = false;
        bool ready = false;
        int32_t voiceStatus = 3;
    };

    static constexpr int32_t MAX_PLAYERS = 4;
    static constexpr int32_t EMPTY_TYPE = 255;
    static constexpr int32_t EMPTY_ICON_FRAME = 27;

    UnitSelectBehaviour();
    virtual ~UnitSelectBehaviour();
    UnitSelectBehaviour(const UnitSelectBehaviour&) = delete;
    UnitSelectBehaviour& operator=(const UnitSelectBehaviour&) = delete;

    // Forgets every reference and player and puts every value back to its start.
    virtual void reset();

    void setHost(UnitSelectHost* screen) { host = screen; }
    void setUnitList(NavigateBehaviour* list) { unitList = list; }
    void setUnitBadges(NavigateBehaviour* badges) { unitBadges = badges; }
    void setSectionDecks(StateDeckBehaviour* first, StateDeckBehaviour* second);
    void setCorePanel(QELInventoryPanel* panel) { corePanel = panel; }
    void setCoreIcons(NavigateBehaviour* icons) { coreIcons = icons; }
    void setSpecialPanelA(QELInventoryPanel* panel) { specialPanelA = panel; }
    void setSpecialIconsA(NavigateBehaviour* icons) { specialIconsA = icons; }
    void setSpecialPanelB(QELInventoryPanel* panel) { specialPanelB = panel; }
    void setSpecialIconsB(NavigateBehaviour* icons) { specialIconsB = icons; }
    void setInfoWindows(NavigateBehaviour* windows) { infoWindows = windows; }
    // Ready sprites of the first and second player and their pad hints; all start hidden.
    void setPlayerSprites(Sprite* readyA, Sprite* readyB, Sprite* padHintA, Sprite* padHintB);
    // Microphone sprites; shown.
    void setVoiceSprites(Sprite* a, Sprite* b);
    // The root of the screen, whose fifth-special windows the unlock rule shows or hides.
    void setRootWindow(CEGUI::Window* root) { rootWindow = root; }

    void addPlayer(int32_t player);
    int32_t playerCount() const { return static_cast<int32_t>(players.size()); }
    int32_t playerAt(int32_t position) const;
    int32_t positionOf(int32_t player) const;

    void start();
    void update(float frameTime);
    bool onKeyDown(const CEGUI::EventArgs& args);
    // The key handling of onKeyDown for a key code (the GUI player acts).
    void handleKey(int32_t keyCode);

    // The GUI player's ready flag: set while browsing, withdrawn while waiting for the others.
    void setReady(bool flag);
    bool allReady() const;

    void assignUnit(int32_t player, int32_t slot, int32_t type);
    void clearSlot(int32_t player, int32_t slot);
    int32_t getGameData_nonCoreUnitQuantity(int32_t type) const;
    int32_t getGameData_unitValue(int32_t type) const;
    QELInventoryPanel* specialPanelOf(int32_t player) const;
    // The type under the player's cursor in the unit list; -1 without one.
    int32_t typeUnderCursor(int32_t player) const;

    void setState(int32_t player, int32_t state);
    bool isLeavePromptPending() const { return leavePrompt; }

    // Two against two online, a player as his teammate's machine hears of him: his state and the
    // focus of the unit list, the core panel and his special panel; their activations and his back
    // request.
    void describePlayer(int32_t player, int32_t values[4], uint8_t flags[4]) const;
    // The teammate's state and cursors as heard from his machine taken over. armyChanged: the army
    // his machine sent differs from his profile's (he chose a slot rather than backed out of it).
    void followTeammate(int32_t player, const int32_t values[4], bool armyChanged);
    const PlayerRecord& record(int32_t player) const { return records[player & 3]; }
    PlayerRecord& record(int32_t player) { return records[player & 3]; }

    // The unit engine clock (seconds); tests put their own in.
    static void setClock(double (*clock)());

    // The highlight frame of a unit window under one player's cursor (the visual step's rule).
    static int32_t cursorFrame(int32_t position, bool sharedCursor, int32_t state, int32_t type);
    // The icon frame of an army slot holding a type; faction is the colour of special types.
    static int32_t slotIconFrame(int32_t slot, int32_t type, int32_t colour);

private:
    int32_t profileSlotOf(int32_t player) const;
    void browse(int32_t player);
    // States 1 and 2: the core slots shared by the team, or the player's own special slots.
    void chooseSlot(int32_t player, bool core);
    void wait(int32_t player);
    void timedStep(int32_t player);
    void leaveState(int32_t player, int32_t next);
    void enterState(int32_t player, int32_t state);
    void dropDuplicateSpecial(int32_t player, int32_t slot);
    void visualStep(float frameTime);
    void refreshSlotIcons(QELInventoryPanel* panel, NavigateBehaviour* icons, bool core);
    int32_t typeOfItem(CEGUI::Window* item) const;
    Sprite* itemSprite(CEGUI::Window* item) const;
    bool specialTypeLocked(int32_t type) const;

    UnitSelectHost* host = nullptr;
    PlayerRecord records[MAX_PLAYERS];
    NavigateBehaviour* unitList = nullptr;
    NavigateBehaviour* unitBadges = nullptr;
    StateDeckBehaviour* sectionDeckA = nullptr;
    StateDeckBehaviour* sectionDeckB = nullptr;
    QELInventoryPanel* corePanel = nullptr;
    NavigateBehaviour* coreIcons = nullptr;
    QELInventoryPanel* specialPanelA = nullptr;
    NavigateBehaviour* specialIconsA = nullptr;
    QELInventoryPanel* specialPanelB = nullptr;
    NavigateBehaviour* specialIconsB = nullptr;
    NavigateBehaviour* infoWindows = nullptr;
    Sprite* readySpriteA = nullptr;
    Sprite* readySpriteB = nullptr;
    Sprite* padHintSpriteA = nullptr;
    Sprite* padHintSpriteB = nullptr;
    Sprite* voiceSpriteA = nullptr;
    Sprite* voiceSpriteB = nullptr;
    CEGUI::Window* rootWindow = nullptr;
    std::vector<int32_t> players;
    bool leavePrompt = false;
    float stepDelay = 1.0f;
    double deadline = 0.0;
    float pulseA = 1.0f;
    float pulseSpeedA = -0.065f;
    float pulseB = 1.0f;
    float pulseSpeedB = -0.065f;
    float tickAccumulator = 0.0f;
};
