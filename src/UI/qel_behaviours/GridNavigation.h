// The grid step shared by the list and the grid navigations. Items are laid out column by column
// (index = column x rows + row). A move of (dx, dy) tries 1, 2, 3 ... steps in that direction, each
// coordinate clamped to the grid, and takes the first candidate the caller accepts: the focus jumps
// over items that cannot take it, and at an edge the clamped candidate is the current item. A
// layout with more cells than items has cells past the last item: those hold nothing and are
// skipped, never read.
#pragma once

#include <algorithm>
#include <cstdint>

struct GridNavigation {
    // An unset layout (or one without cells) is the default single column of every item.
    GridNavigation(int32_t rowCount, int32_t columnCount, int32_t itemCount)
        : rows(rowCount > 0 && columnCount > 0 ? rowCount : itemCount),
          columns(rowCount > 0 && columnCount > 0 ? columnCount : 1), count(itemCount)
    {
    }

    // The cell `steps` moves away; -1 when it lies past the last item.
    int32_t candidate(int32_t current, int32_t dx, int32_t dy, int32_t steps) const
    {
        const int32_t column = std::clamp(current / rows + steps * dx, 0, columns - 1);
        const int32_t row = std::clamp(current % rows + steps * dy, 0, rows - 1);
        const int32_t index = column * rows + row;
        return index < count ? index : -1;
    }

    // The first accepted candidate, or -1 when none is.
    template <typename Accept>
    int32_t search(int32_t current, int32_t dx, int32_t dy, Accept accept) const
    {
        if (rows <= 0) return -1;
        for (int32_t steps = 1; steps <= rows || steps <= columns; ++steps) {
            const int32_t index = candidate(current, dx, dy, steps);
            if (index >= 0 && accept(index)) return index;
        }
        return -1;
    }

    int32_t rows;
    int32_t columns;
    int32_t count;
};
