// The GUI calls the game's code makes, with the meaning the game relies on, over the installed GUI
// library (whose names and behaviour moved in places): the sheet is the default context's root
// window, a render pass draws every context, time pulses drive both the system and the context,
// layouts can be loaded under a name prefix, visibility counts the ancestors, and "MouseEnter" /
// "MouseLeave" are the events that actually fire. Every call does nothing (or answers null / false)
// while no GUI system exists. Callers hold the GUI lock (foundation/GuiLock.h).
#pragma once

#include <CEGUI/InputEvent.h>
#include <CEGUI/String.h>

#include <cstdint>
#include <string>

namespace CEGUI {
class Scheme;
class Window;
}

namespace gui07 {

// Event names. The library still accepts subscriptions to "MouseEnter" and "MouseLeave" but never
// fires them; these are the events that mean the pointer entered or left the window's own surface.
extern const CEGUI::String EVENT_MOUSE_ENTER;
extern const CEGUI::String EVENT_MOUSE_LEAVE;
// Fired on a window (and each descendant) whose textures were released and taken again.
extern const CEGUI::String EVENT_TEXTURES_INVALIDATED;

bool hasSystem();

// The sheet: the window the GUI draws and sends input to. Setting returns the replaced sheet, which
// stays alive (a screen restores it when it leaves). Null clears it.
CEGUI::Window* getGUISheet();
CEGUI::Window* setGUISheet(CEGUI::Window* sheet);

// One drawing pass over every context (the renderer records the drawing order).
void renderGUI();

void injectTimePulse(float seconds);
bool injectMousePosition(float x, float y);
bool injectMouseButtonDown(CEGUI::MouseButton button);
bool injectMouseButtonUp(CEGUI::MouseButton button);
bool injectMouseWheelChange(float delta);
// Any key code, menu keys included (see GuiKeys.h).
bool injectKeyDown(uint32_t code);
bool injectKeyUp(uint32_t code);

// A layout from the layouts group (or the group given). With a prefix, every window the layout
// names gets the prefix in front of its name, so that one layout can be loaded twice; the parts a
// widget makes itself ("__auto..." names) keep theirs. Throws what the library throws.
CEGUI::Window* loadWindowLayout(const CEGUI::String& file, const CEGUI::String& prefix = "",
                                const CEGUI::String& group = "");
// A descendant by its name (names may contain "/"); null when none.
CEGUI::Window* findChild(CEGUI::Window* root, const CEGUI::String& name);
// A direct child by its name; null when none.
CEGUI::Window* findDirectChild(const CEGUI::Window* parent, const CEGUI::String& name);
void destroyWindow(CEGUI::Window* window);

// Visible when the window and every ancestor are.
bool isVisible(const CEGUI::Window* window);
bool isDisabled(const CEGUI::Window* window);

// A scheme from its file; with loadResources false, its imagesets, fonts, looks and window types
// are left for a later Scheme::loadResources.
CEGUI::Scheme& createScheme(const CEGUI::String& file, bool loadResources, const CEGUI::String& group = "");

// "HorzFormatting" / "VertFormatting" as the game's data writes them ("HorzCentred", "VertCentred"),
// empty when the window has no such property.
std::string formatting07(const CEGUI::Window* window, const char* property);

// The textures of a scheme's imagesets by use count: the first acquire takes back any the last
// release gave up; the release that brings the count to zero gives them to the texture cache.
// Windows drawn with them are told first (notifyTexturesInvalidated). Unknown schemes: nothing.
void acquireSchemeTextures(const CEGUI::String& scheme);
void releaseSchemeTextures(const CEGUI::String& scheme);
int schemeTextureUses(const CEGUI::String& scheme);
// Every count back to none (the GUI system is going).
void forgetSchemeTextureUses();

// The window drops its cached geometry, asks for a redraw and fires EVENT_TEXTURES_INVALIDATED,
// then each descendant does the same.
void notifyTexturesInvalidated(CEGUI::Window* window);

} // namespace gui07
