/*
 * Injects keys into the default GUI context and gives handlers their codes back. Both inject calls
 * share one template, which holds a menu key's code in a thread-local variable during dispatch.
 * Handlers must call keyCode before that dispatch returns.
 */
#include "GuiKeys.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/System.h>

namespace GuiKeys {
namespace {

thread_local uint32_t t_pendingMenuKey = 0;

// Keeps the real code beside the event while the library dispatches it; restores what was there
// (a handler may itself inject a key).
class PendingKey {
public:
    explicit PendingKey(uint32_t code) : m_saved(t_pendingMenuKey) { t_pendingMenuKey = code; }
    ~PendingKey() { t_pendingMenuKey = m_saved; }

private:
    uint32_t m_saved;
};

template <typename Inject>
bool inject(uint32_t code, Inject injectScan)
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    if (!system) return false;
    CEGUI::GUIContext& context = system->getDefaultGUIContext();
    if (code < MENU_KEY_BASE) return injectScan(context, static_cast<CEGUI::Key::Scan>(code));
    PendingKey pending(code);
    return injectScan(context, CEGUI::Key::Unknown);
}

} // namespace

bool injectKeyDown(uint32_t code)
{
    return inject(code, [](CEGUI::GUIContext& c, CEGUI::Key::Scan scan) { return c.injectKeyDown(scan); });
}

bool injectKeyUp(uint32_t code)
{
    return inject(code, [](CEGUI::GUIContext& c, CEGUI::Key::Scan scan) { return c.injectKeyUp(scan); });
}

uint32_t keyCode(const CEGUI::KeyEventArgs& args)
{
    // Both tests are needed: if a handler for menu key 260 injects scan code 30, 260 is still
    // pending, but the inner event's scan code is not Unknown, so it reports 30.
    if (t_pendingMenuKey != 0 && args.scancode == CEGUI::Key::Unknown) return t_pendingMenuKey;
    return static_cast<uint32_t>(args.scancode);
}

uint32_t pendingMenuKey() { return t_pendingMenuKey; }

} // namespace GuiKeys
