#include "CEGUIManager.h"

#include <cctype>
#include <map>

#include "IMenuState.h"
#include "foundation/DataDigest.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Util.h"

namespace {

template <class T>
struct Entry {
    T* object = nullptr;
    int32_t references = 0;
    // A scheme's declared name, kept so that its entry can be checked without touching the scheme.
    CEGUI::String name;
};

std::map<std::string, Entry<CEGUI::Window>>& layouts()
{
    static std::map<std::string, Entry<CEGUI::Window>> registry;
    return registry;
}

std::map<std::string, Entry<CEGUI::Scheme>>& schemes()
{
    static std::map<std::string, Entry<CEGUI::Scheme>> registry;
    return registry;
}

CEGUI::String guiString(const std::string& text)
{
    return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text.c_str()));
}

CEGUI::Window* loadLayoutFile(const std::string& fileName)
{
    try {
        return CEGUI::WindowManager::getSingleton().loadLayoutFromFile(guiString(fileName));
    } catch (const CEGUI::Exception&) {
        return nullptr;
    }
}

// A screen cannot be shown without its layout, so a layout that will not load is missing or damaged
// data and stops the game. The narrow "_SD" forms are exempt: screens fall back from them to the
// full layout.
void stopUnlessNarrowForm(const std::string& fileName)
{
    if (!isShippedDataRequired()) return;
    static const std::string narrowEnding = "_sd.layout";
    std::string lower = fileName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() >= narrowEnding.size() &&
        lower.compare(lower.size() - narrowEnding.size(), narrowEnding.size(), narrowEnding) == 0)
        return;
    IEngine::stopForData("the screen layout " + fileName + " is missing or damaged");
}

// Names are unique only among siblings, so the prefix goes on every window the layout itself named;
// auto windows keep theirs because their owners find them by it.
void prefixNames(CEGUI::Window* window, const CEGUI::String& prefix)
{
    if (!window->isAutoWindow()) window->setName(prefix + window->getName());
    for (size_t i = 0; i < window->getChildCount(); ++i) prefixNames(window->getChildAtIdx(i), prefix);
}

CEGUI::Window* registerLayout(const std::string& key, CEGUI::Window* root)
{
    layouts()[key] = {root, 1, {}};
    return root;
}

// The registered root with one more reference, or null. An entry whose windows the library has
// already destroyed (the GUI system was shut down and made anew) is forgotten and loaded again.
CEGUI::Window* takeLayout(const std::string& key)
{
    auto it = layouts().find(key);
    if (it == layouts().end()) return nullptr;
    if (!CEGUI::WindowManager::getSingleton().isAlive(it->second.object)) {
        layouts().erase(it);
        return nullptr;
    }
    ++it->second.references;
    return it->second.object;
}

// True while the scheme manager still holds the very scheme the entry was made for.
bool isRegisteredSchemeAlive(const Entry<CEGUI::Scheme>& entry)
{
    CEGUI::SchemeManager& manager = CEGUI::SchemeManager::getSingleton();
    return manager.isDefined(entry.name) && &manager.get(entry.name) == entry.object;
}

} // namespace

namespace CEGUIManager {

std::string prefixedLayoutKey(const std::string& fileName, const std::string& prefix)
{
    const size_t slash = fileName.find_last_of("/\\");
    if (slash == std::string::npos) return prefix + fileName;
    return fileName.substr(0, slash + 1) + prefix + fileName.substr(slash + 1);
}

CEGUI::Window* createLayout(const std::string& fileName)
{
    GuiLock lock;
    if (CEGUI::Window* loaded = takeLayout(fileName)) return loaded;
    CEGUI::Window* root = loadLayoutFile(fileName);
    if (!root) {
        logAssert("false", "Menu\\CEGUIManager", "CEGUIManager::createLayout", 91, "Failed to load window layout %s\n",
                  fileName.c_str());
        stopUnlessNarrowForm(fileName);
        return nullptr;
    }
    return registerLayout(fileName, root);
}

CEGUI::Window* createLayoutWithPrefix(const std::string& fileName, const std::string& prefix)
{
    GuiLock lock;
    const std::string key = prefixedLayoutKey(fileName, prefix);
    if (CEGUI::Window* loaded = takeLayout(key)) return loaded;
    CEGUI::Window* root = loadLayoutFile(fileName);
    if (!root) {
        logAssert("false", "Menu\\CEGUIManager", "CEGUIManager::createLayoutWithPrefix", 57,
                  "Failed to load window layout %s with prefix %s\n", fileName.c_str(), prefix.c_str());
        stopUnlessNarrowForm(fileName);
        return nullptr;
    }
    prefixNames(root, guiString(prefix));
    return registerLayout(key, root);
}

void destroyLayout(CEGUI::Window* root)
{
    if (!root) return;
    GuiLock lock;
    for (auto it = layouts().begin(); it != layouts().end(); ++it) {
        if (it->second.object != root) continue;
        if (--it->second.references <= 0) {
            layouts().erase(it);
            // The attachments of the tree go with it: left registered, they would outlive their
            // windows and turn up on any new window made at the same address.
            IMenuState::releaseWindowTree(root);
            CEGUI::WindowManager::getSingleton().destroyWindow(root);
        }
        return;
    }
}

CEGUI::Scheme* loadScheme(const std::string& fileName, bool loadResources)
{
    GuiLock lock;
    CEGUI::SchemeManager& manager = CEGUI::SchemeManager::getSingleton();
    auto it = schemes().find(fileName);
    if (it != schemes().end()) {
        if (isRegisteredSchemeAlive(it->second)) {
            ++it->second.references;
            if (loadResources) it->second.object->loadResources();
            return it->second.object;
        }
        schemes().erase(it);
    }
    const bool automatic = manager.getAutoLoadResources();
    CEGUI::Scheme* scheme = nullptr;
    manager.setAutoLoadResources(loadResources);
    try {
        scheme = &manager.createFromFile(guiString(fileName));
    } catch (const CEGUI::Exception&) {
        scheme = nullptr;
    }
    manager.setAutoLoadResources(automatic);
    if (!scheme) return nullptr;
    schemes()[fileName] = {scheme, 1, scheme->getName()};
    return scheme;
}

void unloadSchemeByString(const CEGUI::String& schemeName)
{
    GuiLock lock;
    for (auto it = schemes().begin(); it != schemes().end(); ++it) {
        if (it->second.name != schemeName) continue;
        if (--it->second.references > 0) return;
        schemes().erase(it);
        CEGUI::SchemeManager& manager = CEGUI::SchemeManager::getSingleton();
        if (manager.isDefined(schemeName)) manager.destroy(schemeName);
        return;
    }
}

void unloadScheme(const std::string& schemeName) { unloadSchemeByString(guiString(schemeName)); }

int32_t layoutReferences(const std::string& key)
{
    GuiLock lock;
    auto it = layouts().find(key);
    return it == layouts().end() ? 0 : it->second.references;
}

int32_t schemeReferences(const std::string& fileName)
{
    GuiLock lock;
    auto it = schemes().find(fileName);
    return it == schemes().end() ? 0 : it->second.references;
}

void forgetAll()
{
    GuiLock lock;
    layouts().clear();
    schemes().clear();
}

} // namespace CEGUIManager
