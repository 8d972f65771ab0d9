/*
 * Walks an XML binding tree and applies it to a live CEGUI window tree. The parsed document stays
 * in memory until the next load or unload, and applySection starts at the first matching child of
 * its root. From there runElement recurses and hands the current window down: a widget element
 * swaps it for its own subtree through bindWidget, and an if element gates its subtree through
 * evaluateCondition. RichText supplies both what the windows show and the values conditions test.
 */
#include "MenuLayoutXml.h"

#include <CEGUI/CEGUI.h>
#include <tinyxml.h>

#include "RichText.h"
#include "engine/core/PMemory.h"
#include "foundation/GuiLock.h"
#include "foundation/IEngine.h"
#include "foundation/Util.h"

namespace {

std::string attribute(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// The cast selects CEGUI's UTF-8 constructor; a plain char pointer would be taken byte by byte and
// garble non-ASCII names.
CEGUI::String guiString(const std::string& text) { return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text.c_str())); }

} // namespace

// Defined here because the header only forward-declares TiXmlDocument, and unique_ptr needs the
// complete type to delete it.
MenuLayoutXml::MenuLayoutXml() = default;
MenuLayoutXml::~MenuLayoutXml() = default;

void MenuLayoutXml::load(const std::string& path)
{
    unload();
    // Created before the file is read, so isLoaded is true even after a missing file; the root is
    // then null and no section matches.
    m_document = std::make_unique<TiXmlDocument>(path.c_str());
    uint32_t length = 0;
    void* data = IEngine::loadFile(path.c_str(), &length, nullptr, 0, false);
    if (!data) return;
    // The block ends with a zero byte of its own, counted in the length.
    const std::string text(static_cast<const char*>(data), length ? length - 1 : 0);
    ZEMA::alignedFree(data);
    m_document->Parse(text.c_str());
    if (m_document->Error()) {
        // Whatever the parser built before the error would bind a random part of the file.
        logAssert("false", "Menu\\MenuLayoutXml", "MenuLayoutXml::load", __LINE__,
                  "Failed to parse menu bindings %s: %s (row %d, column %d)\n", path.c_str(), m_document->ErrorDesc(),
                  m_document->ErrorRow(), m_document->ErrorCol());
        m_document->Clear();
        m_document->ClearError();
    }
}

void MenuLayoutXml::unload() { m_document.reset(); }

bool MenuLayoutXml::hasSection(const std::string& name) const
{
    const TiXmlElement* root = m_document ? m_document->RootElement() : nullptr;
    for (const TiXmlElement* section = root ? root->FirstChildElement() : nullptr; section;
         section = section->NextSiblingElement())
        if (section->ValueStr() == name) return true;
    return false;
}

void MenuLayoutXml::applySection(CEGUI::Window* window, const std::string& name)
{
    const TiXmlElement* root = m_document ? m_document->RootElement() : nullptr;
    if (!root) return;
    GuiLock lock;
    for (const TiXmlElement* section = root->FirstChildElement(); section; section = section->NextSiblingElement())
        if (section->ValueStr() == name) {
            runElement(window, section);
            return;
        }
}

// Returns false only for an if whose own condition failed; failures further down stay inside the
// loop. The window is passed by value, so siblings of a widget still see the parent's window.
bool MenuLayoutXml::runElement(CEGUI::Window* current, const TiXmlElement* element)
{
    bool result = true;
    const std::string& tag = element->ValueStr();
    if (tag == "widget")
        current = bindWidget(element, current);
    else if (tag == "if")
        result = evaluateCondition(element);
    if (!result) return false;
    // An "else" pairs with the element just before it and runs only when that one failed.
    bool last = true;
    // After a failed if, an else runs and sets last to true, so a second else right behind it is
    // skipped. A widget between the two also sets last to true.
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "else")
            last = runElement(current, child);
        else if (!last)
            last = runElement(current, child);
    }
    return result;
}

CEGUI::Window* MenuLayoutXml::bindWidget(const TiXmlElement* element, CEGUI::Window* current)
{
    if (!current) return current;
    const std::string name = attribute(element, "name");
    const std::string data = attribute(element, "data");
    const std::string state = attribute(element, "state");
    const std::string type = attribute(element, "type");
    const std::string handle = attribute(element, "handle");

    CEGUI::Window* window = name.empty() ? nullptr : current->getChildRecursive(guiString(name));
    if (!window) {
        // Without a type nothing can be created, so the children bind against the parent window
        // instead.
        if (type.empty()) return current;
        try {
            window = CEGUI::WindowManager::getSingleton().createWindow(guiString(type), guiString(name));
        } catch (const CEGUI::Exception&) {
            return current;
        }
        current->addChild(window);
    }
    if (data.empty())
        window->setText("");
    else
        RichText::build(window, data, handle);
    // Set on each binding, so a widget without the disable state is enabled again.
    window->setEnabled(state != "disable");
    return window;
}

bool MenuLayoutXml::evaluateCondition(const TiXmlElement* element)
{
    const std::string condition = attribute(element, "condition");
    const std::string minimum = attribute(element, "min");
    const std::string maximum = attribute(element, "max");
    const std::string handle = attribute(element, "handle");
    if (condition.empty()) return true;
    const int32_t value = RichText::readInteger(Utf8::fromWide(RichText::resolveItemText(condition, handle, nullptr)));
    // Both bounds are inclusive and count only as a pair: 2 and 5 accept 5 but not 6.
    if (!minimum.empty() && !maximum.empty())
        return RichText::readInteger(minimum) <= value && value <= RichText::readInteger(maximum);
    return value != 0;
}
