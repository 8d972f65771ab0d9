/*
 * Gives back what a game state loaded and sets the font or animation of a window. The release
 * walks three lists from the back, sprite sets first, then fonts, then texture paths; the window
 * helpers look up the text or sprite and do nothing when that lookup gives null.
 */
#include "StateResources.h"

#include "foundation/GameStateMachine/GameState.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"

void releaseStateResources(GameState* state)
{
    if (!state) return;
    for (auto it = state->loadedSpriteSets.rbegin(); it != state->loadedSpriteSets.rend(); ++it)
        releaseSpriteResources(static_cast<int32_t>(*it));
    for (auto it = state->loadedFonts.rbegin(); it != state->loadedFonts.rend(); ++it)
        if (*it) BitmapFont::release(static_cast<BitmapFont*>(*it));
    for (auto it = state->loadedTexturePaths.rbegin(); it != state->loadedTexturePaths.rend(); ++it)
        TextureManager_v2::destroyByPath(it->c_str());
    // Emptied last, so that a second call finds nothing to release twice.
    state->loadedSpriteSets.clear();
    state->loadedFonts.clear();
    state->loadedTexturePaths.clear();
}

void setWindowTextFont(CEGUI::Window* window, int32_t fontIndex)
{
    if (BitmapText* text = IMenuState::findWindowText(window)) text->setFontByIndex(fontIndex);
}

void playWindowSpriteAnimation(CEGUI::Window* window, int32_t animation)
{
    if (Sprite* sprite = IMenuState::findWindowSprite(window)) sprite->playAnimation(animation);
}
