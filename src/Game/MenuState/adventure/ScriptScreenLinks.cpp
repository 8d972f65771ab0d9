#include "src/Game/MenuState/adventure/ScriptScreenLinks.h"

#include "src/Game/MenuState/common/MenuPromptState.h"
#include "src/Game/MenuState/versus/MenuUnitSelect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "src/Game/MapState/ProgramScriptServices.h"

namespace {

// The script asks with player 0's controller: the campaign is one player's.
constexpr int32_t kScriptController = 0;

void showScriptQuestion(int32_t textId, int32_t yesLabel, int32_t noLabel)
{
    if (MenuPromptState* prompt = promptInstance()) prompt->showQuestion(textId, yesLabel, noLabel, false, kScriptController);
}

int32_t scriptPromptResult()
{
    MenuPromptState* prompt = promptInstance();
    // No popup to ask with: answered no, so that the script is not held for ever.
    return prompt ? prompt->getResult() : MenuPromptState::RESULT_NO;
}

void dismissScriptPrompt()
{
    if (MenuPromptState* prompt = promptInstance()) prompt->dismiss();
}

// Over the map the unit screen's layout is the adventure's, which the screen does not load itself.
void pushCampaignUnitSelection()
{
    MenuUnitSelect* screen = MenuUnitSelect::instance();
    if (!screen) return;
    if (!screen->isLoaded()) screen->load();
    GameStateMachine::push(screen);
}

bool unitSelectionOnTop()
{
    MenuUnitSelect* screen = MenuUnitSelect::instance();
    return screen && GameStateMachine::isTop(screen);
}

}  // namespace

void createScriptScreenLinks(Engine*)
{
    ScriptScreenLinks& links = scriptScreenLinks();
    links.showQuestion = &showScriptQuestion;
    links.promptResult = &scriptPromptResult;
    links.dismissPrompt = &dismissScriptPrompt;
    links.pushUnitSelection = &pushCampaignUnitSelection;
    links.isUnitSelectionTop = &unitSelectionOnTop;
}

void forgetScriptScreenLinks(Engine*) { scriptScreenLinks() = ScriptScreenLinks{}; }
