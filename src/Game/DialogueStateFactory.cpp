/*
 * Builds the dialogue screen and plugs it into the rest of the program. The screen wraps a
 * DialogueState and its view: each frame the view's stored clicks go in, the dialogue advances,
 * and the view is refreshed from the result. Two service objects let the dialogue and its script
 * commands reach sound, input, the state stack, strings and the map. They find the screen and the
 * engine through two file-level pointers, which are set by createDialogueState and cleared by
 * forgetDialogueState, so the two calls belong in pairs.
 */
#include "src/Game/DialogueStateFactory.h"

#include "src/Game/CompleteState.h"
#include "src/Game/DialogueStateView.h"
#include "src/Game/MenuState/adventure/MenuHeroState.h"
#include "src/Game/MenuState/title/MenuSlotSelect.h"
#include "src/Game/MenuState/adventure/MenuQuestState.h"

#include "foundation/GameStateMachine/GameState.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Locale/ILocale.h"
#include "foundation/Managers/SoundSystem.h"
#include "src/Engine.h"
#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Game/MapState/dialogue/DialogueState.h"
#include "src/Game/MapState/view/GameCameraBridge.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/MapStateFactory.h"
#include "src/Game/MapState/MapStateHost.h"
#include "src/Game/MapState/ProgramScriptServices.h"
#include "src/Game/PuzzleState/PuzzleState.h"

namespace {

bool onStack(const GameState* state)
{
    // A null state is answered here, so a screen that does not exist counts as not on the stack
    // and is never compared with a stack entry.
    if (!state) return false;
    for (int32_t i = 0; i < GameStateMachine::depth(); ++i)
        if (GameStateMachine::stateAt(i) == state) return true;
    return false;
}

// The game state around the dialogue; the dialogue itself keeps the lines, phases and boxes, the
// view draws them and hands it the clicks.
class DialogueScreen : public GameState {
public:
    void update(float frameTime) override
    {
        // Clicks go in before the update so that they take effect in this frame.
        view.readPointer(dialogue);
        dialogue.update(frameTime);
        // Asked again after the update, because the dialogue may have ended during it and then has
        // nothing to show.
        if (dialogue.isEntered()) view.sync(dialogue);
    }
    void enter() override
    {
        // The dialogue enters first: the view reads its entered flag and vertical offset, and
        // builds nothing if it did not stay entered.
        dialogue.enter();
        view.enter(dialogue);
    }
    void exit() override
    {
        view.exit();
        dialogue.exit();
    }
    const char* getName() const override { return DialogueState::getName(); }
    void unloadOnce() override
    {
        // Does nothing if exit() already took the view down.
        view.exit();
        dialogue.releaseWidgets();
    }

    DialogueState dialogue;
    DialogueStateView view;
};

// Owned here: made in createDialogueState and deleted in forgetDialogueState. The engine pointer
// below is only borrowed.
DialogueScreen* s_screen = nullptr;
Engine* s_application = nullptr;

class ProgramDialogueServices : public DialogueServices {
public:
    void playSound(const char* path) override { SoundSystem::playEvent(path); }
    bool isPressed(const char* action) override { return isGameInputPressed(action); }
    bool isDialogueTop() override { return GameStateMachine::isTop(s_screen); }
    // The battle's hint and tutorial pages open the dialogue over it: lower on the screen, and
    // skipped (Escape) like a battle's dialogue.
    bool isBattleOnStack() override { return onStack(PuzzleState::instance()); }
    void popDialogue() override
    {
        // pop() takes no state, so the check keeps a screen lying over the dialogue from being
        // removed in its place.
        if (GameStateMachine::isTop(s_screen)) GameStateMachine::pop();
    }
    std::string getString(int32_t group, int32_t id) override { return Locale::toUtf8(Locale::getString(group, id)); }
    int32_t findActorByKey(int32_t key) override { return MapActors::findIdByKey(key); }
    void showTalkIcon(int32_t actorId) override
    {
        // Without a map state the request is dropped; the other icon and HUD calls below do the
        // same.
        if (MapState* map = MapState::instance()) map->showTalkIcon(actorId);
    }
    void hideTalkIcon() override
    {
        if (MapState* map = MapState::instance()) map->hideTalkIcon();
    }
    void fadeOutHud() override
    {
        if (MapState* map = MapState::instance()) map->fadeOutHud();
    }
    void restoreHud() override
    {
        if (MapState* map = MapState::instance()) map->restoreHud();
    }
    // The HUD frame's width: 1920 on a wide screen, less on a narrower one.
    float screenWidth() override { return MapGameCamera::hudViewWidth(); }
};

class ProgramDialogueCommandServices : public ProgramCampaignCommandServices {
public:
    bool isDialogueOnStack() override { return onStack(s_screen); }
    bool isRewardOnStack() override { return s_application && onStack(s_application->completeState); }
    // The script's reward and message popups: the completion popup, described and pushed.
    void pushReward(int32_t kind, int32_t a, int32_t b, int32_t c) override { pushCompletePopup(kind, a, b, c); }
    void playSound(const char* path) override { SoundSystem::playEvent(path); }
    bool isSaveSlotMenuTop() override
    {
        MenuSlotSelect* slots = slotSelectMenu();
        return slots && s_application && s_application->isTopState(slots);
    }
};

// Both opener arguments are ignored, and nothing opens if no hero menu is registered.
void openHeroScreen(int32_t, int32_t)
{
    if (MenuHeroState* hero = heroMenu()) GameStateMachine::push(hero);
}

void openQuestScreen(int32_t, int32_t)
{
    if (MenuQuestState* quest = questMenu()) GameStateMachine::push(quest);
}

ProgramDialogueServices s_services;
ProgramDialogueCommandServices s_commandServices;

}  // namespace

// The application must not be null. Call forgetDialogueState before calling this again, as there
// is room for one screen only.
void createDialogueState(Engine* application)
{
    s_application = application;
    s_screen = new DialogueScreen;
    application->dialogueState = s_screen;
    setDialogueServices(&s_services);
    setDialogueCommandServices(&s_commandServices);
    installDialogueCommands(&s_screen->dialogue);
    // The hero and quest screens open over the map like the dialogue.
    auto* hero = new MenuHeroState;
    auto* quest = new MenuQuestState;
    // Each menu gets its engine before it is registered, and the openers come last, so a script
    // cannot open a menu that is not ready.
    hero->engine = application;
    quest->engine = application;
    setHeroMenu(hero);
    setQuestMenu(quest);
    setMapScreenOpener(MAP_SCREEN_HERO, &openHeroScreen);
    setMapScreenOpener(MAP_SCREEN_QUEST, &openQuestScreen);
}

void forgetDialogueState(Engine* application)
{
    // The openers go first so that the map cannot open a menu that is about to be deleted.
    setMapScreenOpener(MAP_SCREEN_HERO, nullptr);
    setMapScreenOpener(MAP_SCREEN_QUEST, nullptr);
    if (MenuHeroState* hero = heroMenu()) {
        hero->unload();
        delete hero;
    }
    if (MenuQuestState* quest = questMenu()) {
        quest->unload();
        delete quest;
    }
    // The commands hold a pointer to the dialogue inside s_screen, so they are detached before it
    // is deleted.
    installDialogueCommands(nullptr);
    if (s_screen) s_screen->dialogue.releaseWidgets();
    setDialogueCommandServices(nullptr);
    setDialogueServices(nullptr);
    // Members are destroyed in reverse order, so the view cleans up through its destructor before
    // the dialogue goes.
    delete s_screen;
    s_screen = nullptr;
    application->dialogueState = nullptr;
    s_application = nullptr;
}
