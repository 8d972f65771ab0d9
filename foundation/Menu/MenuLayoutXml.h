// One menu's binding file ("res/menus/menudata/<menu>.xml"): per named section, which windows of the
// layout show which localized text, statistic, sprite or font, which windows are made on the fly,
// which are disabled, and which bindings apply only under a condition on the game's state.
//
//   <menu>
//     <init>
//       <widget name="title" data="Locale::12|Sprite::menu_common+backbutton" state="disable"/>
//       <if condition="Stat::Screen_SD"> <widget name="sd_only" .../> </if>
//       <else> <widget name="wide_only" .../> </else>
//     </init>
//   </menu>
#pragma once

#include <memory>
#include <string>

namespace CEGUI { class Window; }
class TiXmlDocument;
class TiXmlElement;

class MenuLayoutXml {
public:
    static constexpr const char* MENU_DATA_DIRECTORY = "res/menus/menudata/";

    MenuLayoutXml();
    ~MenuLayoutXml();
    MenuLayoutXml(const MenuLayoutXml&) = delete;
    MenuLayoutXml& operator=(const MenuLayoutXml&) = delete;

    // Replaces the document with the file's. A missing file, and a file that does not parse (which
    // is reported), leave an empty document that binds nothing.
    void load(const std::string& path);
    void unload();
    bool isLoaded() const { return m_document != nullptr; }
    // True when the document holds a section of that name.
    bool hasSection(const std::string& name) const;

    // Runs the first section of that name with the window as the current window.
    void applySection(CEGUI::Window* window, const std::string& name);

    bool runElement(CEGUI::Window* current, const TiXmlElement* element);
    CEGUI::Window* bindWidget(const TiXmlElement* element, CEGUI::Window* current);
    bool evaluateCondition(const TiXmlElement* element);

private:
    std::unique_ptr<TiXmlDocument> m_document;
};
