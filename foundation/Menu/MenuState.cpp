/*
 * Ties the sprite sets, fonts and texture paths a menu has loaded to the lifetime of its state.
 * The add methods load first and record afterwards, and the destructor walks those records to give
 * everything back.
 */
#include "MenuState.h"

#include "GuiLockRelease.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/Sprite.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"

MenuState::~MenuState()
{
    // The windows before what their attachments were drawn with, as exit has it.
    releaseRootWindow();
    m_layoutXml.unload();
    releaseStateResources(*this);
}

// Emptying each list after its walk means a second call releases nothing twice.
void releaseStateResources(GameState& state)
{
    // Newest first, as they were taken.
    for (auto it = state.loadedSpriteSets.rbegin(); it != state.loadedSpriteSets.rend(); ++it)
        releaseSpriteResources(static_cast<int32_t>(*it));
    state.loadedSpriteSets.clear();
    for (auto it = state.loadedFonts.rbegin(); it != state.loadedFonts.rend(); ++it)
        BitmapFont::release(static_cast<BitmapFont*>(*it));
    state.loadedFonts.clear();
    for (auto it = state.loadedTexturePaths.rbegin(); it != state.loadedTexturePaths.rend(); ++it)
        TextureManager_v2::destroyByPath(it->c_str());
    state.loadedTexturePaths.clear();
}

void MenuState::addResource(int32_t spriteRow)
{
    {
        // The braces end the GuiLockRelease before the list is changed.
        GuiLockRelease unlocked;
        preloadSpriteResources(spriteRow);
    }
    loadedSpriteSets.push_back(static_cast<uint32_t>(spriteRow));
}

void MenuState::addResourceId(int32_t fontIndex)
{
    BitmapFont* font = nullptr;
    {
        GuiLockRelease unlocked;
        font = BitmapFont::loadByIndex(fontIndex);
    }
    // A font that failed to load is not recorded, so the release loop meets no null from here.
    if (font) loadedFonts.push_back(font);
}
