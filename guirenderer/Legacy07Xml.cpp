/*
 * Turns older CEGUI XML text into the form the current library reads, working on a TinyXML tree in
 * between. migrateLegacy07Xml searches the text for a known root tag, parses it, and takes a Kind
 * and a version number from the root's tag. convertElement then walks the tree depth first, using
 * small converters that map one string to another or rewrite one element's attributes. The
 * caller's string is assigned only after the converted tree has been printed, so an early return
 * leaves it as it was.
 */
#include "Legacy07Xml.h"

#include <tinyxml.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

// Selects the rewrites convertElement applies. Imageset and Font have no branch of their own
// there: they get just the lower-cased attribute names and the image references, while Looks skips
// the lower-casing.
enum class Kind { Layout, Scheme, Imageset, Font, Looks };

// Changes the first letter only, and only within ASCII: "MaxHeight" becomes "maxHeight". An empty
// name is returned as it is.
std::string lowerFirst(std::string name)
{
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

// "set:X image:Y" names image Y of imageset X; the current library names it "X/Y".
std::string convertImageReference(const std::string& value)
{
    if (value.rfind("set:", 0) != 0) return value;
    const size_t image = value.find(" image:");
    if (image == std::string::npos) return value;
    // For "set:Buttons image:Up" the marker is found at 11, so 7 characters from 4 give "Buttons",
    // the text from 18 gives "Up", and the result is "Buttons/Up".
    return value.substr(4, image - 4) + "/" + value.substr(image + 7);
}

std::string convertFormatting(const std::string& value)
{
    static const std::map<std::string, std::string> renamed = {
        {"HorzCentred", "CentreAligned"},
        {"VertCentred", "CentreAligned"},
        {"HorzJustified", "Justified"},
        {"WordWrapCentred", "WordWrapCentreAligned"},
    };
    const auto it = renamed.find(value);
    return it == renamed.end() ? value : it->second;
}

const char* renamedProperty(const std::string& name)
{
    static const std::map<std::string, const char*> renamed = {
        {"UnifiedAreaRect", "Area"}, {"UnifiedPosition", "Position"}, {"UnifiedSize", "Size"},
        {"UnifiedMaxSize", "MaxSize"}, {"UnifiedMinSize", "MinSize"}, {"Tooltip", "TooltipText"},
    };
    const auto it = renamed.find(name);
    return it == renamed.end() ? nullptr : it->second;
}

// The stock renderers were "Falagard/X" and are "Core/X" now; the game's own keep their names.
std::string convertRenderer(const std::string& renderer)
{
    static const char* const stock[] = {
        "Button", "Default", "Editbox", "FrameWindow", "ItemEntry", "ItemListbox", "ListHeader",
        "ListHeaderSegment", "Listbox", "MenuItem", "Menubar", "MultiColumnList", "MultiLineEditbox",
        "PopupMenu", "ProgressBar", "ScrollablePane", "Scrollbar", "Slider", "Static", "StaticImage",
        "StaticText", "TabButton", "TabControl", "Titlebar", "ToggleButton", "Tooltip", "Tree"};
    // Needs its own test before the loop: SystemButton is not in the stock list and would
    // otherwise keep its old name.
    if (renderer == "Falagard/SystemButton") return "Core/Button";
    if (renderer.rfind("Falagard/", 0) != 0) return renderer;
    const std::string name = renderer.substr(9);
    for (const char* s : stock)
        if (name == s) return "Core/" + name;
    return renderer;
}

// Works from copies, because removing attributes while walking them would break the walk. All are
// removed before the first is set again, which keeps their order; if two names differ only in the
// case of the first letter, the later value wins.
void lowerAttributeNames(TiXmlElement* element)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) attributes.emplace_back(a->Name(), a->Value());
    for (const auto& a : attributes) element->RemoveAttribute(a.first.c_str());
    for (const auto& a : attributes) element->SetAttribute(lowerFirst(a.first).c_str(), a.second.c_str());
}

void renameAttribute(TiXmlElement* element, const char* from, const char* to)
{
    const char* value = element->Attribute(from);
    if (!value) return;
    // Attribute returns a pointer into the attribute that is about to be deleted, so the value is
    // copied first.
    const std::string kept = value;
    element->RemoveAttribute(from);
    element->SetAttribute(to, kept.c_str());
}

// Converts the element, its following siblings and all their descendants; a null element ends the
// recursion. Attribute names are lowered before anything else because the lookups below ask for
// "name", "value" or "renderer" in lower case.
void convertElement(TiXmlElement* element, Kind kind)
{
    for (; element; element = element->NextSiblingElement()) {
        const std::string tag = element->ValueStr();
        // Looks already used lower-case attribute names.
        if (kind != Kind::Looks) lowerAttributeNames(element);
        for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            a->SetValue(convertImageReference(a->ValueStr()));

        if (kind == Kind::Layout && tag == "Property") {
            if (const char* name = element->Attribute("name")) {
                if (const char* renamed = renamedProperty(name)) element->SetAttribute("name", renamed);
                const std::string now = element->Attribute("name");
                const char* value = element->Attribute("value");
                if ((now == "HorzFormatting" || now == "VertFormatting") && value)
                    element->SetAttribute("value", convertFormatting(value).c_str());
            }
        }
        if (kind == Kind::Layout && tag == "AutoWindow") renameAttribute(element, "nameSuffix", "namePath");
        if (kind == Kind::Scheme && tag == "FalagardMapping") {
            if (const char* renderer = element->Attribute("renderer"))
                element->SetAttribute("renderer", convertRenderer(renderer).c_str());
        }
        if (kind == Kind::Scheme && (tag == "FalagardMapping" || tag == "WindowAlias")) {
            for (const char* name : {"targetType", "target"}) {
                const char* value = element->Attribute(name);
                if (value && std::strcmp(value, "DefaultGUISheet") == 0) element->SetAttribute(name, "DefaultWindow");
            }
        }
        // With imageset "Buttons" and image "Up" the name becomes "Buttons/Up"; without an image
        // it ends in the slash. The joined name is built before the removals because they free the
        // strings it reads.
        if (kind == Kind::Looks && (tag == "Image" || tag == "ImageDim") && element->Attribute("imageset")) {
            const char* image = element->Attribute("image");
            const std::string full = std::string(element->Attribute("imageset")) + "/" + (image ? image : "");
            element->RemoveAttribute("imageset");
            element->RemoveAttribute("image");
            element->SetAttribute("name", full.c_str());
            if (tag == "Image") renameAttribute(element, "type", "component");
        }
        if (kind == Kind::Looks && (tag == "HorzFormat" || tag == "VertFormat")) {
            if (const char* type = element->Attribute("type"))
                element->SetAttribute("type", convertFormatting(type).c_str());
        }
        convertElement(element->FirstChildElement(), kind);
    }
}

} // namespace

bool migrateLegacy07Xml(std::string& xml)
{
    // Only the library's own file kinds, recognised by their root element, and only when the root
    // has no version yet.
    const char* roots[] = {"<GUILayout", "<GUIScheme", "<Imageset", "<Font", "<Falagard"};
    // A plain text search spares other files the parse. A match anywhere will do here, since the
    // root tag is checked exactly after parsing.
    bool candidate = false;
    for (const char* root : roots) candidate = candidate || xml.find(root) != std::string::npos;
    if (!candidate) return false;

    TiXmlDocument document;
    document.Parse(xml.c_str());
    if (document.Error()) return false;
    TiXmlElement* root = document.RootElement();
    // The version written below makes a second call on converted text stop here.
    if (!root || root->Attribute("version")) return false;
    const std::string tag = root->ValueStr();
    Kind kind;
    const char* version;
    if (tag == "GUILayout") {
        kind = Kind::Layout;
        version = "4";
    } else if (tag == "GUIScheme") {
        kind = Kind::Scheme;
        version = "5";
    } else if (tag == "Imageset") {
        kind = Kind::Imageset;
        version = "2";
    } else if (tag == "Font") {
        kind = Kind::Font;
        version = "3";
    } else if (tag == "Falagard") {
        kind = Kind::Looks;
        version = "7";
    } else {
        return false;
    }
    convertElement(root, kind);
    // The program registers the linked window renderers itself; a scheme loads no module by name.
    if (kind == Kind::Scheme) {
        for (TiXmlElement* child = root->FirstChildElement(); child;) {
            // RemoveChild deletes the child, so its sibling has to be taken first.
            TiXmlElement* next = child->NextSiblingElement();
            if (child->ValueStr() == "WindowRendererSet") root->RemoveChild(child);
            child = next;
        }
    }
    root->SetAttribute("version", version);
    TiXmlPrinter printer;
    document.Accept(&printer);
    xml = printer.Str();
    return true;
}
