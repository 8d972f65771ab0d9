// Decks of windows. DeckBehaviour shows exactly one window of a set keyed by number.
// StateDeckBehaviour maps state numbers to sections of a menu screen's binding file and applies the
// section of the current state to one window. Neither owns its windows.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Behaviour.h"

class MenuState;

namespace CEGUI {
class Window;
}

class DeckBehaviour : public Behaviour {
public:
    // Forgets the players and the cards (the windows are not touched).
    void clear() override;
    // A later card with the same key replaces the window.
    void addCard(int32_t key, CEGUI::Window* window) { cards[key] = window; }
    // Shows the key's window and hides every other (a key not in the deck hides them all); nothing
    // when the key is already the shown one.
    void showCard(int32_t key);
    int32_t getShownKey() const { return shownKey; }

protected:
    std::map<int32_t, CEGUI::Window*> cards;
    int32_t shownKey = -1;
};

// Other screen texts call setSectionName "addState" and setTargetWindow "setRootWindow".
class StateDeckBehaviour : public Behaviour {
public:
    explicit StateDeckBehaviour(MenuState* ownerScreen) : owner(ownerScreen) {}

    // Forgets the window and the state; the players and the section names stay.
    void clear() override;
    void setTargetWindow(CEGUI::Window* window) { targetWindow = window; }
    void setSectionName(int32_t state, const std::string& name) { sectionNames[state] = name; }
    // A new state applies its section (an empty name when none was given) to the target window.
    void setState(int32_t state);
    int32_t getState() const { return currentState; }

protected:
    CEGUI::Window* targetWindow = nullptr;
    std::map<int32_t, std::string> sectionNames;
    int32_t currentState = -1;
    MenuState* owner = nullptr;
};
