// The base of every menu screen: a menu state with the screen's binding document.
#pragma once

#include "IMenuState.h"
#include "MenuLayoutXml.h"

class NavigateBehaviour;

// Releases, newest first, every sprite set, font and texture path the state recorded and empties
// the lists.
void releaseStateResources(GameState& state);

class MenuState : public IMenuState {
public:
    MenuState() = default;
    // Frees the binding document and gives back the resources the menu still holds.
    ~MenuState() override;
    void enter() override { IMenuState::enter(); }

    // Loads a sprite's texture and animation files now and keeps the row among the state's
    // resources.
    void addResource(int32_t spriteRow);
    // Loads a bitmap font of the font table now (shared, counted) and keeps it among the state's
    // resources.
    void addResourceId(int32_t fontIndex);

    MenuLayoutXml& layoutXml() { return m_layoutXml; }

    // Lays clickable buttons over the choices of the text under the root window, as items of the
    // navigation (the clickable-overlay manager, with this state first; a is its subscribe-keys
    // option, b the player). Defined with the menu screens' services (src/Game/MenuState).
    void attachClickableOverlay(CEGUI::Window* root, BitmapText* text, NavigateBehaviour* navigation, int32_t a,
                                int32_t b);

protected:
    MenuLayoutXml m_layoutXml;
};
