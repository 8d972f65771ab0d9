// The game's own window types, window renderers and window properties.
//
// CEGUI::VorneButton ("CEGUI/VorneButton") is the item of every navigable menu: keyboard or pad
// focus shows as its hover look, the confirming input held shows its pushed look, and "Left" /
// "Right" held show the left and right push looks of value-setting items. Menu code drives items
// through its six virtual operations, so every navigable item is a VorneButton or an EquipButton
// ("CEGUI/EquipButton", the same button under another type name). CEGUI::HighlightItem
// ("CEGUI/HighlightItem") is the item of the scrolling item list, with an extra equipped look.
//
// Renderers: "Falagard/EquipButton" and "Falagard/SettingButton" pick a button's look,
// "Falagard/HighlightItem" an item's, and "Falagard/Sprite" draws nothing: the game draws such a
// window's picture and text itself, reading its "HorzFlip" and "FontScale" properties.
#pragma once

#include <CEGUI/WindowRendererSets/Core/ItemEntry.h>
#include <CEGUI/WindowRendererSets/Core/StaticText.h>
#include <CEGUI/widgets/ItemEntry.h>
#include <CEGUI/widgets/PushButton.h>

#include <cstdint>

class Sprite;

namespace CEGUI {

class VorneButton : public PushButton {
public:
    static const String WidgetTypeName;
    VorneButton(const String& type, const String& name);

    // Gives the hover look; true when the button already had it.
    virtual bool highlight();
    // Removes the hover, pushed and both push looks; false when the button had no hover look.
    virtual bool unhighlight();
    virtual void setItemValue(int32_t value) { d_itemValue = value; }
    virtual int32_t getItemValue() const { return d_itemValue; }
    virtual void setItemSprite(Sprite* sprite) { d_itemSprite = sprite; }
    virtual Sprite* getItemSprite() const { return d_itemSprite; }

    bool isLeftPush() const { return d_leftPush; }
    bool isRightPush() const { return d_rightPush; }

    // The menu input index a key code stands for: code - 255, where 8..11, 33..36, 58..61 and
    // 83..86 fold onto the index four lower; -1 outside 0..99.
    static int32_t menuInputIndex(uint32_t keyCode);

protected:
    void onActivated(ActivationEventArgs& e) override;
    void onDeactivated(ActivationEventArgs& e) override;
    // Only the plain window handling: the pointer leaving does not take the focus look away.
    void onMouseEnters(MouseEventArgs& e) override;
    void onMouseLeaves(MouseEventArgs& e) override;
    void onKeyDown(KeyEventArgs& e) override;
    void onKeyUp(KeyEventArgs& e) override;

    int32_t d_itemValue = -1;
    bool d_leftPush = false;
    bool d_rightPush = false;
    Sprite* d_itemSprite = nullptr;
};

class EquipButton : public VorneButton {
public:
    static const String WidgetTypeName;
    EquipButton(const String& type, const String& name) : VorneButton(type, name) {}
};

class HighlightItem : public ItemEntry {
public:
    static const String WidgetTypeName;
    HighlightItem(const String& type, const String& name) : ItemEntry(type, name) {}

    // Stores the flag, then flips the selection and flips it back, each time with notification:
    // the item redraws and its selection-changed event fires twice.
    void setEquipped(bool equipped);
    bool isEquipped() const { return d_equipped; }

protected:
    // A click never toggles the selection: the item's list decides.
    void onMouseClicked(MouseEventArgs& e) override { Window::onMouseClicked(e); }

    bool d_equipped = false;
};

class HorzFlip : public Property {
public:
    HorzFlip() : Property("HorzFlip", "Property to horizontal flip", "False") {}
    String get(const PropertyReceiver* receiver) const override;
    void set(PropertyReceiver* receiver, const String& value) override;
    Property* clone() const override { return new HorzFlip(*this); }
};

class FontScale : public Property {
public:
    FontScale() : Property("FontScale", "Property to scale font", "1.0") {}
    String get(const PropertyReceiver* receiver) const override;
    void set(PropertyReceiver* receiver, const String& value) override;
    Property* clone() const override { return new FontScale(*this); }
};

class FalagardSprite : public FalagardStaticText {
public:
    static const String TypeName;
    explicit FalagardSprite(const String& type);

    void render() override {}

    // Stored as written; a window that never had a value reads "".
    String d_horzFlip;
    String d_fontScale;

protected:
    // The static-text base needs scrollbar children in the look; a look without them (the game
    // never shows the library's text here) keeps only the base's properties.
    void onLookNFeelAssigned() override;
    void onLookNFeelUnassigned() override;
    bool handleFontRenderSizeChange(const Font* const font) override;

private:
    bool d_textActive = false;
    HorzFlip d_horzFlipProperty;
    FontScale d_fontScaleProperty;
};

class FalagardEquipButton : public WindowRenderer {
public:
    static const String TypeName;
    explicit FalagardEquipButton(const String& type) : WindowRenderer(type, "Window") {}
    void render() override;
};

// A value-setting item whose child "<name>__auto__bar" is a progress bar showing the value: a push
// look shows only while the value can still move that way.
class FalagardSettingButton : public WindowRenderer {
public:
    static const String TypeName;
    explicit FalagardSettingButton(const String& type) : WindowRenderer(type, "Window") {}
    void render() override;
};

class FalagardHighlightItem : public FalagardItemEntry {
public:
    static const String TypeName;
    explicit FalagardHighlightItem(const String& type) : FalagardItemEntry(type) {}
    void render() override;
};

// The state a renderer draws (exposed for tests): button looks with their "Normal" fallback
// applied, item looks as they are.
String equipButtonState(const Window& window, const WidgetLookFeel& look);
String settingButtonState(const Window& window, const WidgetLookFeel& look);
String highlightItemState(const Window& window);

} // namespace CEGUI
