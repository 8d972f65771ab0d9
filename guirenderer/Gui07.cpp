/*
 * Wraps the installed GUI library's calls for input, drawing, layouts, schemes and window queries.
 * Sheet and pointer calls reach the default GUI context through one helper that answers null
 * without a system, while key codes are handed on to GuiKeys. Textures of a scheme are shared
 * through a use count kept per scheme name, and just the steps from 0 to 1 and from 1 to 0 touch
 * them. The counts have to be forgotten when the system goes, or a new system would start with old
 * uses.
 */
#include "Gui07.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/Scheme.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include "GuiKeys.h"
#include "VorneTexture.h"

#include <map>

namespace gui07 {

const CEGUI::String EVENT_MOUSE_ENTER = CEGUI::Window::EventMouseEntersSurface;
const CEGUI::String EVENT_MOUSE_LEAVE = CEGUI::Window::EventMouseLeavesSurface;
const CEGUI::String EVENT_TEXTURES_INVALIDATED = "TexturesInvalidated";

namespace {

CEGUI::GUIContext* context()
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    return system ? &system->getDefaultGUIContext() : nullptr;
}

// Built on first use and shared by acquire, release and forget. A scheme whose count fell to 0
// keeps its entry, so a missing entry and a 0 mean the same.
std::map<CEGUI::String, int>& schemeUses()
{
    static std::map<CEGUI::String, int> uses;
    return uses;
}

// Each texture of the scheme's imagesets (the renderer names an imageset's texture after it).
template <typename Visit>
void forSchemeTextures(const CEGUI::String& name, Visit visit)
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    if (!system || !CEGUI::SchemeManager::getSingleton().isDefined(name)) return;
    CEGUI::Renderer* renderer = system->getRenderer();
    const CEGUI::Scheme& scheme = CEGUI::SchemeManager::getSingleton().get(name);
    for (auto it = scheme.getXMLImagesets(); !it.isAtEnd(); ++it) {
        const CEGUI::String& imageset = it.getCurrentValue().name;
        // An imageset with no texture under its name is passed over, because asking the renderer
        // for an unknown texture throws. The cast relies on the renderer's textures being
        // VorneTexture objects.
        if (renderer->isTextureDefined(imageset))
            visit(static_cast<CEGUI::VorneTexture&>(renderer->getTexture(imageset)));
    }
}

// Compares the first six characters; a shorter name such as "__au" does not match.
bool isAutoName(const CEGUI::String& name) { return name.compare(0, 6, "__auto") == 0; }

// Walks the whole tree. A part the widget made keeps its name, but its children are still visited:
// with prefix "P1_", "Menu" becomes "P1_Menu", "__autoTitle" stays, and a "Label" below it becomes
// "P1_Label".
void applyNamePrefix(CEGUI::Window* window, const CEGUI::String& prefix)
{
    if (!window->isAutoWindow() && !isAutoName(window->getName())) window->setName(prefix + window->getName());
    for (size_t i = 0; i < window->getChildCount(); ++i) applyNamePrefix(window->getChildAtIdx(i), prefix);
}

} // namespace

bool hasSystem() { return CEGUI::System::getSingletonPtr() != nullptr; }

CEGUI::Window* getGUISheet()
{
    CEGUI::GUIContext* c = context();
    return c ? c->getRootWindow() : nullptr;
}

CEGUI::Window* setGUISheet(CEGUI::Window* sheet)
{
    CEGUI::GUIContext* c = context();
    if (!c) return nullptr;
    CEGUI::Window* previous = c->getRootWindow();
    c->setRootWindow(sheet);
    return previous;
}

void renderGUI()
{
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr()) system->renderAllGUIContexts();
}

void injectTimePulse(float seconds)
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    if (!system) return;
    // The system's pulse drives animations, the context's the windows (tooltips, auto-repeat).
    system->injectTimePulse(seconds);
    system->getDefaultGUIContext().injectTimePulse(seconds);
}

bool injectMousePosition(float x, float y)
{
    // False means either that no system exists or that the library did not handle the event; the
    // caller cannot tell which.
    CEGUI::GUIContext* c = context();
    return c && c->injectMousePosition(x, y);
}

bool injectMouseButtonDown(CEGUI::MouseButton button)
{
    CEGUI::GUIContext* c = context();
    return c && c->injectMouseButtonDown(button);
}

bool injectMouseButtonUp(CEGUI::MouseButton button)
{
    CEGUI::GUIContext* c = context();
    return c && c->injectMouseButtonUp(button);
}

bool injectMouseWheelChange(float delta)
{
    CEGUI::GUIContext* c = context();
    return c && c->injectMouseWheelChange(delta);
}

bool injectKeyDown(uint32_t code) { return GuiKeys::injectKeyDown(code); }
bool injectKeyUp(uint32_t code) { return GuiKeys::injectKeyUp(code); }

CEGUI::Window* loadWindowLayout(const CEGUI::String& file, const CEGUI::String& prefix, const CEGUI::String& group)
{
    if (!hasSystem()) return nullptr;
    // An empty group leaves the choice to the window manager's default group. Renaming comes after
    // loading, so handlers or lookups that run during the load see the names without the prefix.
    CEGUI::Window* root = CEGUI::WindowManager::getSingleton().loadLayoutFromFile(file, group);
    if (root && !prefix.empty()) applyNamePrefix(root, prefix);
    return root;
}

CEGUI::Window* findChild(CEGUI::Window* root, const CEGUI::String& name)
{
    return root ? root->getChildRecursive(name) : nullptr;
}

CEGUI::Window* findDirectChild(const CEGUI::Window* parent, const CEGUI::String& name)
{
    if (!parent) return nullptr;
    // The library reads a name with "/" as a path; the game's names may contain one.
    for (size_t i = 0; i < parent->getChildCount(); ++i)
        if (parent->getChildAtIdx(i)->getName() == name) return parent->getChildAtIdx(i);
    return nullptr;
}

void destroyWindow(CEGUI::Window* window)
{
    // The library moves the window to its dead pool first and frees it when that pool is cleaned.
    if (window && hasSystem()) CEGUI::WindowManager::getSingleton().destroyWindow(window);
}

bool isVisible(const CEGUI::Window* window) { return window && window->isEffectiveVisible(); }

bool isDisabled(const CEGUI::Window* window) { return window && window->isEffectiveDisabled(); }

CEGUI::Scheme& createScheme(const CEGUI::String& file, bool loadResources, const CEGUI::String& group)
{
    // Needs a live GUI system, since the scheme manager is a singleton that exists only with one.
    CEGUI::SchemeManager& schemes = CEGUI::SchemeManager::getSingleton();
    const bool previous = schemes.getAutoLoadResources();
    // This switch belongs to the manager and affects every scheme made while it is set, so the old
    // value is put back on success and on failure alike.
    schemes.setAutoLoadResources(loadResources);
    CEGUI::Scheme* scheme = nullptr;
    CEGUI_TRY { scheme = &schemes.createFromFile(file, group); }
    CEGUI_CATCH(...)
    {
        schemes.setAutoLoadResources(previous);
        CEGUI_RETHROW;
    }
    schemes.setAutoLoadResources(previous);
    return *scheme;
}

std::string formatting07(const CEGUI::Window* window, const char* property)
{
    if (!window || !window->isPropertyPresent(property)) return std::string();
    const std::string value = window->getProperty(property).c_str();
    // The library uses one word for both directions, so the property's first letter decides:
    // "CentreAligned" gives "HorzCentred" for "HorzFormatting" and "VertCentred" for
    // "VertFormatting". Values not listed here, such as "LeftAligned", pass through unchanged.
    if (value == "CentreAligned") return property[0] == 'H' ? "HorzCentred" : "VertCentred";
    if (value == "WordWrapCentreAligned") return "WordWrapCentred";
    if (value == "Justified") return "HorzJustified";
    return value;
}

void acquireSchemeTextures(const CEGUI::String& scheme)
{
    if (!hasSystem() || !CEGUI::SchemeManager::getSingleton().isDefined(scheme)) return;
    // A new entry starts at 0. Two acquires and two releases count 1, 2, 1, 0: the textures are
    // taken back at the first step and given up at the last.
    if (++schemeUses()[scheme] == 1)
        forSchemeTextures(scheme, [](CEGUI::VorneTexture& texture) { texture.reacquireEngineTexture(); });
}

void releaseSchemeTextures(const CEGUI::String& scheme)
{
    auto it = schemeUses().find(scheme);
    // A release without a matching acquire stops here, so the count cannot go below 0 and spoil
    // the next acquire.
    if (it == schemeUses().end() || it->second <= 0) return;
    if (--it->second == 0)
        forSchemeTextures(scheme, [](CEGUI::VorneTexture& texture) { texture.releaseEngineTexture(); });
}

int schemeTextureUses(const CEGUI::String& scheme)
{
    // Uses find rather than the index operator so that asking does not add an entry.
    const auto it = schemeUses().find(scheme);
    return it == schemeUses().end() ? 0 : it->second;
}

void forgetSchemeTextureUses() { schemeUses().clear(); }

void notifyTexturesInvalidated(CEGUI::Window* window)
{
    if (!window) return;
    // The geometry goes before the event fires, so handlers never see quads that still refer to
    // the old textures. A window is told before its children.
    window->getGeometryBuffer().reset();
    window->invalidate();
    CEGUI::WindowEventArgs args(window);
    window->fireEvent(EVENT_TEXTURES_INVALIDATED, args);
    for (size_t i = 0; i < window->getChildCount(); ++i) notifyTexturesInvalidated(window->getChildAtIdx(i));
}

} // namespace gui07
