#include "QELInventoryPanel.h"

#include "foundation/InputMapping/GameInputs.h"

bool QELInventoryPanel::onInventoryKeyDown(const CEGUI::EventArgs& args)
{
    const int32_t player = guiPlayer();
    if (player == -1 || !isActive(player)) return false;
    NavigateBehaviour::onKeyDown(args);
    if (isGameInputPressed("MenuCancelBack") || isGameInputPressed("MenuCancelBackAlt")) deactivate(player);
    return false;
}
