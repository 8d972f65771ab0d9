// Grid moves over a list of behaviours (the hero panels of the multiplayer hero-select screen). It
// only computes the target of a move: focusing, highlighting and sounds are the subclass's.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Behaviour.h"

namespace CEGUI {
class EventArgs;
}

class AdvNavigateBehaviour : public Behaviour {
public:
    AdvNavigateBehaviour();

    // Forgets the items, the layout and the players; the focus and activation maps stay.
    void clear() override;
    void activate(int32_t player) override;
    void deactivate(int32_t player) override;

    void configure(int32_t rowCount, int32_t columnCount, bool layoutFlag);
    // Items must be live behaviours; no duplicate check.
    void addItem(Behaviour* item) { items.push_back(item); }
    int32_t size() const { return static_cast<int32_t>(items.size()); }
    // The index must be valid.
    Behaviour* get(int32_t index) const { return items[static_cast<size_t>(index)]; }

    void setFocusIndex(int32_t index, int32_t player);
    // The first candidate in the direction whose item is not disabled (the current index at an edge
    // or when every candidate is disabled); -1 for no direction, no items or a focus outside them.
    int32_t findMove(int32_t dx, int32_t dy, int32_t player);
    // The key step of the subclass's "KeyDown" handler: *outIndex = findMove of the key's direction
    // (-1 for a key that is none) for the GUI player, whose activation "MenuOkContinue" sets. Nothing
    // without a GUI player or while it is inactive. Returns false (the event stays unhandled).
    bool handleKey(const CEGUI::EventArgs& args, int32_t* outIndex);
    // After the items are added: missing focus entries of players 0.. become 0, an unset layout one column.
    void refreshFocus();

protected:
    std::vector<Behaviour*> items;
    std::map<int32_t, int32_t> focus;
    std::map<int32_t, bool> activated;
    int32_t rows = -1;
    int32_t columns = -1;
    bool layoutSet = true;
};
