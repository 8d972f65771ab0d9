// Menu keys and the GUI library's key events.
//
// The menus are driven by named game inputs: the input bridge injects each one as a key whose code
// is MENU_KEY_BASE (255) plus the input's GUI key number, and widgets and screens compare the codes
// of "KeyDown" and "KeyUp" events with those numbers. The GUI library, though, carries a key as a
// value of its key enumeration, whose range ends below 256: a larger code stored there is undefined
// behaviour (and what an enumeration sanitizer reports).
//
// So menu keys travel on a side channel. injectKeyDown/injectKeyUp deliver a menu key as the
// library's Key::Unknown and, for exactly as long as the library dispatches that one event, keep
// the real code beside it; keyCode() hands the real code to whoever handles the event. Codes below
// MENU_KEY_BASE are ordinary scan codes and go through the library unchanged.
//
//   bool onKeyDown(const CEGUI::EventArgs& e)
//   {
//       const uint32_t code = GuiKeys::keyCode(static_cast<const CEGUI::KeyEventArgs&>(e));
//       if (code == uint32_t(getMenuKeyCode("MenuCancelBack"))) ...
//   }
//
// The channel belongs to the thread that injects (the main thread, holding the GUI lock).
#pragma once

#include <cstdint>

namespace CEGUI {
class KeyEventArgs;
}

namespace GuiKeys {

constexpr uint32_t MENU_KEY_BASE = 255;

// Injects into the default GUI context; the library's answer (true: handled). False without a GUI.
bool injectKeyDown(uint32_t code);
bool injectKeyUp(uint32_t code);

// The code of a key event: the side channel's while a menu key is being delivered, else the
// event's own scan code.
uint32_t keyCode(const CEGUI::KeyEventArgs& args);

// The menu key being delivered on this thread, 0 when none.
uint32_t pendingMenuKey();

} // namespace GuiKeys
