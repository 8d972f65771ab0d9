/*
 * Shows a long column of child windows through a container of limited height. The children are the
 * items themselves: refresh hides those outside the scroll window and stacks the rest from the
 * top. Pointer, click and step input change selection and previousSelection and then call refresh,
 * which scrolls by their difference. layoutItems has to run before refresh, since it sets the
 * visibleCount that refresh scrolls and hides by; the constructor calls them in that order.
 */
#include "Listbox.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>

#include "ListboxStatic.h"
#include "VorneWidgets.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Menu/SpritePathTable.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Sprite.h"

IListbox::IListbox(CEGUI::Window* containerWindow, float itemSpacing, void* ownerHandle)
    : container(containerWindow), owner(ownerHandle), spacing(itemSpacing)
{
    if (container && owner) {
        createArrow(true);
        createArrow(false);
        layoutItems();
        refresh();
    }
}

// The items are unsubscribed while the container is still set, because getItemCount gives 0
// without one. The destructor is defaulted, so the arrows and their buttons are released only
// here.
void IListbox::reset()
{
    for (int32_t i = 0; i < getItemCount(); ++i) getItem(i)->removeAllEvents();
    container = nullptr;
    owner = nullptr;
    selection = previousSelection = scrollOffset = visibleCount = 0;
    spacing = 0.0f;
    if (upArrow) NewSpriteManager::destroySprite(upArrow);
    if (downArrow) NewSpriteManager::destroySprite(downArrow);
    upArrow = downArrow = nullptr;
    if (CEGUI::WindowManager* windows = CEGUI::WindowManager::getSingletonPtr()) {
        if (upButton) windows->destroyWindow(upButton);
        if (downButton) windows->destroyWindow(downButton);
    }
    upButton = downButton = nullptr;
    upShown = downShown = false;
}

int32_t IListbox::getItemCount() const { return container ? static_cast<int32_t>(container->getChildCount()) : 0; }

CEGUI::Window* IListbox::getItem(int32_t index) const
{
    return index >= 0 && index < getItemCount() ? container->getChildAtIdx(static_cast<size_t>(index)) : nullptr;
}

CEGUI::Window* IListbox::getSelectedItem() const { return getItem(selection); }

int32_t IListbox::indexOf(const CEGUI::Window* window) const
{
    for (int32_t i = 0; i < getItemCount(); ++i)
        if (getItem(i) == window) return i;
    return -1;
}

void IListbox::select(int32_t index)
{
    if (!container || index < 0 || index >= getItemCount()) return;
    previousSelection = selection;
    selection = index;
    refresh();
}

void IListbox::moveSelection(int32_t step)
{
    if (!container || step == 0 || !getSelectedItem()) return;
    const int32_t s = selection;
    // The upper clamp is the count, one past the last index, so an overshoot is caught by the
    // range test below: with 10 items, 8 + 5 becomes 10 and nothing moves, while 3 - 5 becomes 0
    // and selects the first item.
    const int32_t t = step > 0 ? std::min(s + step, getItemCount()) : std::max(s + step, 0);
    if (t == s || t < 0 || t >= getItemCount()) return;
    previousSelection = selection;
    selection = t;
    refresh();
}

void IListbox::setEquippedIndex(int32_t index)
{
    equippedIndex = index;
    refresh();
}

void IListbox::showArrows(bool up, bool down)
{
    upShown = up && upArrow;
    downShown = down && downArrow;
    if (upArrow) upArrow->setVisible(upShown);
    if (downArrow) downArrow->setVisible(downShown);
}

// True works the arrows out from the scroll position and does not force them on. A hide lasts
// until the next refresh, which sets them again.
void IListbox::setArrowsVisible(bool flag)
{
    if (!flag) {
        showArrows(false, false);
        return;
    }
    showArrows(scrollOffset > 0, scrollOffset + visibleCount < getItemCount());
}

void IListbox::setUpArrowAnimation(bool flag)
{
    if (upArrow) upArrow->playAnimation(flag ? 1 : 0);
}

void IListbox::setDownArrowAnimation(bool flag)
{
    if (downArrow) downArrow->playAnimation(flag ? 1 : 0);
}

void IListbox::setMouseEnabled(bool flag)
{
    for (CEGUI::Window* window : {upButton, downButton, container})
        if (window) window->setMousePassThroughEnabled(!flag);
    for (int32_t i = 0; i < getItemCount(); ++i) getItem(i)->setMousePassThroughEnabled(!flag);
}

// The entry handler is bound to this list, so the items must be unsubscribed through reset before
// the list goes away.
void IListbox::subscribeItems(EventHandler handler)
{
    for (int32_t i = 0; i < getItemCount(); ++i) {
        CEGUI::Window* item = getItem(i);
        item->subscribeEvent(CEGUI::Window::EventMouseButtonDown, CEGUI::Event::Subscriber(handler));
        item->subscribeEvent(CEGUI::Window::EventMouseEntersSurface,
                             CEGUI::Event::Subscriber(&IListbox::onItemEntered, this));
    }
}

bool IListbox::onItemEntered(const CEGUI::EventArgs& args)
{
    const int32_t index = indexOf(static_cast<const CEGUI::WindowEventArgs&>(args).window);
    if (index >= 0) {
        previousSelection = selection;
        selection = index;
        refresh();
    }
    return true;
}

bool IListbox::onArrowClicked(const CEGUI::EventArgs& args)
{
    const CEGUI::Window* window = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    if (window == downButton) moveSelection(1);
    else if (window == upButton) moveSelection(-1);
    return false;
}

void IListbox::createArrow(bool up)
{
    if ((up ? upArrow : downArrow) || !container) return;
    const CEGUI::Rectf outer = container->getUnclippedOuterRect().get();
    const float centreX = outer.left() + (outer.right() - outer.left()) * 0.5f;
    const float y = up ? outer.top() - IMenuState::GUI_Y_ORIGIN : outer.bottom() - IMenuState::GUI_Y_ORIGIN - 40.0f;
    Sprite* sprite = NewSpriteManager::createSprite(spritePathOfRow(up ? UP_ARROW_SPRITE : DOWN_ARROW_SPRITE),
                                                    centreX, y, 0, false);
    // Without a sprite no button is made either, and showArrows treats the arrow as absent.
    if (!sprite) return;
    if (up) {
        sprite->playAnimation(1);
    } else {
        sprite->setPosition(sprite->getX(), sprite->getY() + sprite->getHeight(), 0.0f);
        sprite->playAnimation(3);
    }
    sprite->setVisible(false);
    CEGUI::Window* root = container;
    while (root->getParent()) root = root->getParent();
    // The click area is as wide as the container, centred on the sprite, and two sprite heights
    // tall; for the up arrow it starts one height further up. With width 300 and the sprite at x
    // 400 it spans 250 to 550.
    const float width = container->getPixelSize().d_width;
    const float top = IMenuState::guiYOfSprite(sprite->getY()) - (up ? sprite->getHeight() : 0.0f);
    CEGUI::Window* button = IMenuState::addHiddenButton(root, sprite->getX() - width / 2, top, width,
                                                        2.0f * sprite->getHeight(),
                                                        CEGUI::Event::Subscriber(&IListbox::onArrowClicked, this));
    (up ? upArrow : downArrow) = sprite;
    (up ? upButton : downButton) = button;
}

void IListbox::layoutItems()
{
    if (!container) return;
    float itemHeight = 0.0f;
    for (int32_t i = 0; i < getItemCount(); ++i) {
        CEGUI::Window* item = getItem(i);
        itemHeight = item->getPixelSize().d_height;
        item->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(0, itemHeight)));
    }
    // Uses the height of the last item, so the items are taken to be equally tall. A container of
    // 400 with items of 60 and a spacing of 10 shows 400 / 70 = 5 items, and a step of 0 shows
    // none.
    const float step = spacing + itemHeight;
    visibleCount = step > 0.0f ? static_cast<int32_t>(container->getPixelSize().d_height / step) : 0;
}

void IListbox::refresh()
{
    if (!container) return;
    const int32_t count = getItemCount();
    const int32_t d = selection - previousSelection;
    // Scrolling by the distance the selection moved keeps it in the window. With 5 visible of 10,
    // going from 4 to 7 takes the offset from 0 to 3, so 7 is the bottom item. The clamp holds the
    // last page at 10 - 5 = 5.
    if (selection >= scrollOffset + visibleCount) {
        scrollOffset += d;
        if (scrollOffset + visibleCount >= count) scrollOffset = count - visibleCount;
    } else if (selection < scrollOffset) {
        scrollOffset += d;
        if (scrollOffset < 0) scrollOffset = 0;
    }
    // The first correction may leave a list shorter than its window below zero.
    if (scrollOffset < 0) scrollOffset = 0;
    float y = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        CEGUI::Window* item = getItem(i);
        const bool shown = i >= scrollOffset && i < scrollOffset + visibleCount;
        IMenuState::showWindow(item, shown);
        if (shown) {
            item->setPosition(CEGUI::UVector2(CEGUI::UDim(0, 0), CEGUI::UDim(0, y)));
            y += spacing + item->getPixelSize().d_height;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        CEGUI::Window* item = getItem(i);
        // Children of other window types skip the highlight but still go through the font step
        // below.
        if (auto* highlight = dynamic_cast<CEGUI::HighlightItem*>(item)) {
            highlight->setEquipped(equippedIndex != -1 && i == equippedIndex);
            highlight->setSelected(i == selection);
        }
        const CEGUI::String textName = item->getName() + "__auto__text";
        // getChild throws for an unknown name, so isChild is asked first.
        CEGUI::Window* text = item->isChild(textName) ? item->getChild(textName) : nullptr;
        // A selected item that is disabled still gets the unselected font.
        if (BitmapText* bitmap = IMenuState::findWindowText(text))
            bitmap->setFontByIndex(listFontIndex(i == selection && !item->isDisabled()));
    }
    IMenuState::syncWindowAttachments(container);
    showArrows(scrollOffset > 0, scrollOffset + visibleCount < count);
}
