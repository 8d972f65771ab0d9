// Layouts and schemes shared by several screens or kept for the program's life, counted: a second
// request for a loaded one returns it, and only the last release destroys it. Screens that build
// their GUI afresh on every visit use the library directly.
#pragma once

#include <CEGUI/CEGUI.h>

#include <cstdint>
#include <string>

namespace CEGUIManager {

// The layout's root window, loaded on first use; null (and reported) when it cannot be loaded.
CEGUI::Window* createLayout(const std::string& fileName);
// The same with every window name of the layout prefixed, keyed by the file's directory, the prefix,
// then its own name: one layout loaded twice side by side under two prefixes is two layouts.
CEGUI::Window* createLayoutWithPrefix(const std::string& fileName, const std::string& prefix);
// Releases one reference of the layout this root window belongs to; unknown windows are left alone.
void destroyLayout(CEGUI::Window* root);

// The scheme, created on first use. With loadResources set its imagesets, fonts, looks and window
// types are loaded at creation (and again on a later request); clear defers them. Null when the
// scheme cannot be created.
CEGUI::Scheme* loadScheme(const std::string& fileName, bool loadResources);
// Releases one reference of the scheme whose declared name this is (not its file name).
void unloadScheme(const std::string& schemeName);
void unloadSchemeByString(const CEGUI::String& schemeName);

// The key a prefixed layout is registered under.
std::string prefixedLayoutKey(const std::string& fileName, const std::string& prefix);
// References held (0 when not registered).
int32_t layoutReferences(const std::string& key);
int32_t schemeReferences(const std::string& fileName);
// Forgets every entry without destroying anything (the GUI system is going away with them).
void forgetAll();

} // namespace CEGUIManager
