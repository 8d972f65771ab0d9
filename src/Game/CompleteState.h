// The reward and message popup of the game, pushed over the map, a battle or a menu: a unit offered
// to the army, an artifact offered for equipping, a unit or artifact shown for information,
// resources gained or lost, or a short message. Callers describe the popup with setup, then push
// the state. Offers have two pages (the information, then a yes/no question); the others one.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class Engine;

class CompleteState : public MenuState {
public:
    enum Type : int32_t {
        UNIT_OFFER = 0,
        ARTIFACT_OFFER = 1,
        ARTIFACT_INFO = 2,
        RESOURCES_GAINED = 3,
        MESSAGE = 4,
        UNIT_INFO = 6,
        RESOURCES_LOST = 7,
        MESSAGE_OK = 10,
    };

    CompleteState();
    ~CompleteState() override;

    // The next popup; the pointer argument of the original callers is not needed here. A unit offer
    // for a type already in one of the army's elite slots becomes the information popup.
    void setup(int32_t type, int32_t id, int32_t second = 0, int32_t third = 0);
    int32_t getType() const { return type; }

    void loadOnce(PreloadContext* context) override;
    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    void unloadOnce() override;
    const char* getName() const override { return "COMPLETE STATE"; }

    // The army screen a unit that fits no elite slot leads to (null: the popup just closes).
    static void setArmyScreen(GameState* screen);

    // ---- rules ----
    // The adventure stat a unit type's elite value is kept in; 0 for types without one.
    static int32_t eliteUnitValueStat(int32_t unitType);
    // The sprite-table row of an artifact's picture, and the animation it plays.
    static int32_t artifactSpriteIndex(int32_t artifactId, int32_t faction);
    static int32_t artifactAnimation(int32_t artifactId) { return artifactId >= 10 ? artifactId - 10 : artifactId; }
    // The faction's artifact text file, -1 for no faction.
    static int32_t artifactTextFile(int32_t faction);

    // ---- what the tests look at ----
    CEGUI::Window* popupRoot() const { return root; }
    bool onQuestionPage() const { return questionPage; }
    NavigateBehaviour& pageNavigation() { return page; }
    NavigateBehaviour& yesNoNavigation() { return yesNo; }
    NavigateBehaviour& infoNavigation() { return infoClick; }

private:
    CEGUI::Window* layoutOf(int32_t popupType) const;
    MenuLayoutXml* bindingOf(int32_t popupType);
    CEGUI::Window* find(const char* name) const;
    void setupPageNavigation();
    void setupYesNoNavigation();
    void attachInfoClick();
    void handleInput();
    void handleOfferInput();
    void handleCommonInput();
    bool showQuestionPage();
    void closeOrAdvance();
    void onConfirm();
    void acceptUnit();
    void placeEliteUnit();
    void declineUnit();
    void acceptArtifact();
    void declineArtifact();
    void artifactTutorial();
    // A new company of one of the two special unit types offers its practice bout on the map.
    void unitTutorial();
    bool coreUnitWithEmptyCore() const;
    static bool isTop(const GameState* state);

    int32_t type = -1;
    int32_t id = 0;
    int32_t second = 0;
    int32_t third = 0;
    float frames = 0.0f;
    bool questionPage = false;
    bool popRequested = false;

    CEGUI::Window* root = nullptr;
    CEGUI::Window* messageLayout = nullptr;
    CEGUI::Window* unitLayout = nullptr;
    CEGUI::Window* resourceLayout = nullptr;
    CEGUI::Window* artifactLayout = nullptr;
    CEGUI::Window* yesButton = nullptr;
    CEGUI::Window* noButton = nullptr;
    CEGUI::Window* infoWindow = nullptr;
    CEGUI::Window* infoItem = nullptr;
    CEGUI::Window* pageButton = nullptr;
    std::array<MenuLayoutXml, 5> bindings;  // message, resources lost, resources received, unit, artifact

    NavigateBehaviour page;
    NavigateBehaviour yesNo;
    NavigateBehaviour infoClick;
};

// The engine's state factory: the one popup, published as the engine's completion state.
void createCompleteState(Engine* engine);
void forgetCompleteState(Engine* engine);
CompleteState* completePopup();
// Describes the popup and pushes it, unless it is already on the stack (then false, reported).
bool pushCompletePopup(int32_t type, int32_t id, int32_t second = 0, int32_t third = 0);
