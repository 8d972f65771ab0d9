/*
 * Turns key presses into target indices on a grid of items, separately for each player. Items and
 * a layout come first, then refreshFocus fills in what is unset; after that handleKey maps a key
 * to a direction and findMove looks up the target. The computed index is only handed back: the
 * focus map changes when setFocusIndex is called with it.
 */
#include "AdvNavigateBehaviour.h"

#include <CEGUI/InputEvent.h>

#include "GridNavigation.h"
#include "foundation/InputMapping/MenuKeyCodes.h"
#include "guirenderer/GuiKeys.h"

AdvNavigateBehaviour::AdvNavigateBehaviour() { Behaviour::clear(); }

void AdvNavigateBehaviour::clear()
{
    rows = columns = -1;
    layoutSet = true;
    items.clear();
    Behaviour::clear();
}

void AdvNavigateBehaviour::activate(int32_t player)
{
    if (!isActive(player)) Behaviour::activate(player);
}

void AdvNavigateBehaviour::deactivate(int32_t player)
{
    if (isActive(player)) Behaviour::deactivate(player);
}

void AdvNavigateBehaviour::configure(int32_t rowCount, int32_t columnCount, bool layoutFlag)
{
    rows = rowCount;
    columns = columnCount;
    layoutSet = layoutFlag;
}

void AdvNavigateBehaviour::setFocusIndex(int32_t index, int32_t player)
{
    // Moving the focus withdraws the confirmation, so an activation holds only for the index it
    // was given on.
    focus[player] = index;
    activated[player] = false;
}

int32_t AdvNavigateBehaviour::findMove(int32_t dx, int32_t dy, int32_t player)
{
    if ((dx == 0 && dy == 0) || items.empty()) return -1;
    // A player without an entry starts at index 0, and the entry is stored even if no move
    // follows.
    const int32_t current = focus.try_emplace(player, 0).first->second;
    if (current < 0 || current >= size()) return -1;
    const int32_t target =
        GridNavigation(rows, columns, size()).search(current, dx, dy, [this](int32_t i) { return !get(i)->isDisabled(); });
    return target < 0 ? current : target;
}

bool AdvNavigateBehaviour::handleKey(const CEGUI::EventArgs& args, int32_t* outIndex)
{
    const int32_t player = guiPlayer();
    if (player == -1 || !isActive(player)) return false;
    const int32_t code = static_cast<int32_t>(GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(args)));
    const int32_t dx = code == getMenuKeyCode("Right") ? 1 : code == getMenuKeyCode("Left") ? -1 : 0;
    const int32_t dy = code == getMenuKeyCode("Up") ? -1 : code == getMenuKeyCode("Down") ? 1 : 0;
    // The confirm key has no direction, so it yields -1 here and only sets the activation below.
    if (outIndex) *outIndex = findMove(dx, dy, player);
    if (code == getMenuKeyCode("MenuOkContinue")) activated[player] = true;
    return false;
}

// With a single entry for player 3, the loop adds 0, 1 and 2 and stops at four entries; an empty
// map gains none.
void AdvNavigateBehaviour::refreshFocus()
{
    // Filling a gap adds an entry, so the walk reaches further.
    for (int32_t player = 0; player < static_cast<int32_t>(focus.size()); ++player) focus.try_emplace(player, 0);
    if (rows == -1 || columns == -1) {
        rows = size();
        columns = 1;
        layoutSet = true;
    }
}
