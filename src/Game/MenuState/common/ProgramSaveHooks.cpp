/*
 * Carries out the save code's requests by passing them to the battle's units, the critical message
 * popup and the background effect. One close callback is held at a time: showCriticalMessage
 * stores it and messageClosed runs it.
 */
#include "src/Game/MenuState/common/ProgramSaveHooks.h"

#include <utility>

#include "src/Game/MenuState/common/MenuCriticalMessageState.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/Locale/ILocale.h"
#include "windows.h"
#include "src/Game/PuzzleState/Entities/Units.h"

namespace {

ProgramSaveHooks s_hooks;
std::function<void()> s_onClose;

void messageClosed(int32_t, int32_t)
{
    // The callback is moved out and the slot cleared before the call, so a callback that shows
    // another message can store its own without losing it.
    std::function<void()> onClose = std::move(s_onClose);
    s_onClose = nullptr;
    if (onClose) onClose();
}

}  // namespace

// The leading :: picks the free function; without it the method would call itself.
void ProgramSaveHooks::unlockUnit(int32_t n) { ::unlockUnit(n); }

void ProgramSaveHooks::showCriticalMessage(int32_t textId, int32_t buttonTextId, std::function<void()> onClose)
{
    const std::u16string message = localizedString(textId);
    OutputDebugStringA(("Save message: " + Locale::toUtf8(message) + "\n").c_str());
    MenuCriticalMessageState* critical = criticalMessageInstance();
    if (!critical) return;
    s_onClose = std::move(onClose);
    critical->showWithCallback(message, localizedString(buttonTextId), &messageClosed, 0);
}

bool ProgramSaveHooks::isCriticalMessageTop()
{
    const MenuCriticalMessageState* critical = criticalMessageInstance();
    return critical && GameStateMachine::isTop(critical);
}

void ProgramSaveHooks::resetBackgroundEffect() { BgEffect::reset(); }

void installProgramSaves() { setSaveHooks(&s_hooks); }
