/*
 * Both behaviours remember what they applied last and return early on a repeat, so callers can ask
 * every frame.
 */
#include "DeckBehaviour.h"

#include "foundation/GuiLock.h"
#include "foundation/Menu/MenuState.h"

void DeckBehaviour::clear()
{
    Behaviour::clear();
    // With the key back at -1, showCard(-1) right after clear returns early and hides nothing.
    shownKey = -1;
    cards.clear();
}

void DeckBehaviour::showCard(int32_t key)
{
    if (key == shownKey) return;
    shownKey = key;
    GuiLock lock;
    for (const auto& [cardKey, window] : cards) IMenuState::showWindow(window, cardKey == key);
}

void StateDeckBehaviour::clear()
{
    targetWindow = nullptr;
    currentState = -1;
}

void StateDeckBehaviour::setState(int32_t state)
{
    if (state == currentState) return;
    currentState = state;
    if (!owner) return;
    auto it = sectionNames.find(state);
    GuiLock lock;
    owner->layoutXml().applySection(targetWindow, it == sectionNames.end() ? std::string() : it->second);
}
