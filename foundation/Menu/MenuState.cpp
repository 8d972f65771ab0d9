#include "MenuState.h"

#include "GuiLockRelease.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/Sprite.h"

MenuState::~MenuState() { m_layoutXml.unload(); }

void MenuState::addResource(int32_t spriteRow)
{
    {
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
    if (font) loadedFonts.push_back(font);
}
