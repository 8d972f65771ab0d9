/*
 * Keeps the state of menu buttons and list items and turns it into the name of the imagery their
 * renderers draw. Focus, key events and the highlight calls change flags on the button and ask for
 * a redraw; on drawing, a renderer passes its window to the matching state function, which reads
 * those flags and returns a state name to look up in the look. The state functions cast the window
 * without a check, so each renderer has to sit on the window type it expects. The sprite renderer
 * goes another way: it holds two property strings, reached through the window that carries them.
 */
#include "VorneWidgets.h"

#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/widgets/ProgressBar.h>

#include "GuiKeys.h"

namespace CEGUI {

const String VorneButton::WidgetTypeName("CEGUI/VorneButton");
const String EquipButton::WidgetTypeName("CEGUI/EquipButton");
const String HighlightItem::WidgetTypeName("CEGUI/HighlightItem");
const String FalagardSprite::TypeName("Falagard/Sprite");
const String FalagardEquipButton::TypeName("Falagard/EquipButton");
const String FalagardSettingButton::TypeName("Falagard/SettingButton");
const String FalagardHighlightItem::TypeName("Falagard/HighlightItem");

// ---- button ----------------------------------------------------------------------------------------

VorneButton::VorneButton(const String& type, const String& name) : PushButton(type, name) {}

int32_t VorneButton::menuInputIndex(uint32_t keyCode)
{
    if (keyCode < GuiKeys::MENU_KEY_BASE) return -1;
    const uint32_t index = keyCode - GuiKeys::MENU_KEY_BASE;
    // The indices come in groups of 25, and in each group 8..11 act as 4..7. Raw index 34 falls in
    // 33..36 and becomes 30, which onKeyDown treats as a left push; raw index 8 becomes 4, a right
    // push.
    if ((index >= 8 && index <= 11) || (index >= 33 && index <= 36) || (index >= 58 && index <= 61) ||
        (index >= 83 && index <= 86))
        return static_cast<int32_t>(index) - 4;
    return index <= 99 ? static_cast<int32_t>(index) : -1;
}

void VorneButton::onActivated(ActivationEventArgs& e)
{
    Window::onActivated(e);
    // Focus is stored in the button's own hover flag, so the state functions need no separate
    // focus test. A repeated activation causes no extra redraw.
    if (!d_hovering) {
        d_hovering = true;
        invalidate();
    }
}

void VorneButton::onDeactivated(ActivationEventArgs& e)
{
    Window::onDeactivated(e);
    if (d_hovering || d_pushed) {
        d_hovering = false;
        d_pushed = false;
        invalidate();
    }
}

void VorneButton::onMouseEnters(MouseEventArgs& e) { Window::onMouseEnters(e); }
void VorneButton::onMouseLeaves(MouseEventArgs& e) { Window::onMouseLeaves(e); }

void VorneButton::onKeyDown(KeyEventArgs& e)
{
    Window::onKeyDown(e);
    // All three flags are worked out afresh from this one key, so at most one is set afterwards.
    // An index of -1 matches no group and clears them all.
    const int32_t index = menuInputIndex(GuiKeys::keyCode(e));
    auto isOneOf = [index](int32_t a, int32_t b, int32_t c, int32_t d) {
        return index == a || index == b || index == c || index == d;
    };
    if (isOneOf(0, 25, 50, 75)) {
        d_pushed = true;
        invalidate();
    } else {
        d_pushed = false;
    }
    if (isOneOf(5, 30, 55, 80)) {
        d_leftPush = true;
        invalidate();
    } else {
        d_leftPush = false;
    }
    if (isOneOf(4, 29, 54, 79)) {
        d_rightPush = true;
        invalidate();
    } else {
        d_rightPush = false;
    }
}

void VorneButton::onKeyUp(KeyEventArgs& e)
{
    Window::onKeyUp(e);
    // The released key is not looked at: letting go of any key ends whichever push is showing.
    for (bool* flag : {&d_pushed, &d_leftPush, &d_rightPush}) {
        if (*flag) {
            *flag = false;
            invalidate();
        }
    }
}

bool VorneButton::highlight()
{
    if (d_hovering) return true;
    d_hovering = true;
    invalidate();
    return false;
}

bool VorneButton::unhighlight()
{
    // Without the hover flag this returns early and leaves the push flags as they are.
    if (!d_hovering) return false;
    d_hovering = false;
    d_pushed = false;
    d_leftPush = false;
    d_rightPush = false;
    invalidate();
    return true;
}

// ---- item ------------------------------------------------------------------------------------------

void HighlightItem::setEquipped(bool equipped)
{
    // The flag is stored before the flips so that handlers run by the notifications, and the
    // redraw, already see the new value.
    d_equipped = equipped;
    setSelected_impl(!isSelected(), true);
    // isSelected() is read again here, so this call undoes the one before it. Dropping either of
    // the pair would leave the selection inverted.
    setSelected_impl(!isSelected(), true);
}

// ---- properties ------------------------------------------------------------------------------------

namespace {

FalagardSprite* spriteRendererOf(const PropertyReceiver* receiver)
{
    // Null comes back for a receiver that is no window, a window without a renderer, or one with
    // another renderer. The getters then answer with an empty string and the setters ignore the
    // value.
    const auto* window = dynamic_cast<const Window*>(receiver);
    return window ? dynamic_cast<FalagardSprite*>(window->getWindowRenderer()) : nullptr;
}

} // namespace

String HorzFlip::get(const PropertyReceiver* receiver) const
{
    const FalagardSprite* sprite = spriteRendererOf(receiver);
    return sprite ? sprite->d_horzFlip : String();
}

void HorzFlip::set(PropertyReceiver* receiver, const String& value)
{
    if (FalagardSprite* sprite = spriteRendererOf(receiver)) sprite->d_horzFlip = value;
}

String FontScale::get(const PropertyReceiver* receiver) const
{
    const FalagardSprite* sprite = spriteRendererOf(receiver);
    return sprite ? sprite->d_fontScale : String();
}

void FontScale::set(PropertyReceiver* receiver, const String& value)
{
    if (FalagardSprite* sprite = spriteRendererOf(receiver)) sprite->d_fontScale = value;
}

// ---- renderers -------------------------------------------------------------------------------------

FalagardSprite::FalagardSprite(const String& type) : FalagardStaticText(type)
{
    // The properties are registered by address; being members, they live as long as the renderer
    // itself.
    registerProperty(&d_horzFlipProperty);
    registerProperty(&d_fontScaleProperty);
}

void FalagardSprite::onLookNFeelAssigned()
{
    const WidgetLookFeel::StringSet names = getLookNFeel().getWidgetComponentNames(true);
    // Both scrollbars must be present; one alone leaves the static-text part off.
    d_textActive = names.count("__auto_vscrollbar__") != 0 && names.count("__auto_hscrollbar__") != 0;
    if (d_textActive) FalagardStaticText::onLookNFeelAssigned();
}

void FalagardSprite::onLookNFeelUnassigned()
{
    // The base is torn down only if it was set up for this look. The flag is read before it is
    // cleared, since it records which case applied.
    if (d_textActive) FalagardStaticText::onLookNFeelUnassigned();
    d_textActive = false;
}

bool FalagardSprite::handleFontRenderSizeChange(const Font* const font)
{
    return d_textActive ? FalagardStaticText::handleFontRenderSizeChange(font)
                        : WindowRenderer::handleFontRenderSizeChange(font);
}

namespace {

// A button look missing a state shows its "Normal" imagery, as the library's own button does.
String withFallback(const WidgetLookFeel& look, const String& state)
{
    // A look without "PushedOff" yields "Normal". The presence of "Normal" itself is not checked.
    return state != "Normal" && !look.isStateImageryPresent(state) ? String("Normal") : state;
}

} // namespace

String equipButtonState(const Window& window, const WidgetLookFeel& look)
{
    const auto& button = static_cast<const ButtonBase&>(window);
    String state = "Normal";
    // The order sets the priority: disabled beats pushed, and pushed beats hover.
    if (button.isEffectiveDisabled())
        state = "Disabled";
    else if (button.isPushed())
        state = button.isHovering() ? "Pushed" : "PushedOff";
    else if (button.isHovering())
        state = "Hover";
    return withFallback(look, state);
}

String settingButtonState(const Window& window, const WidgetLookFeel& look)
{
    const auto& button = static_cast<const VorneButton&>(window);
    const bool disabled = button.isEffectiveDisabled();
    // Without hover the push flags have no effect, so an unfocused item shows just "Disabled" or
    // "Normal".
    if (!button.isHovering()) return disabled ? withFallback(look, "Disabled") : String("Normal");
    String state;
    if (disabled) {
        state = button.isLeftPush() ? "DisableLeftPush" : button.isRightPush() ? "DisableRightPush" : "HoverDisabled";
    } else {
        const String barName = button.getName() + "__auto__bar";
        const ProgressBar* bar = nullptr;
        // The search ends at the first progress bar with the expected name. If none is found, bar
        // stays null and both push looks become "Hover".
        for (size_t i = 0; i < button.getChildCount() && !bar; ++i)
            if (button.getChildAtIdx(i)->getName() == barName)
                bar = dynamic_cast<const ProgressBar*>(button.getChildAtIdx(i));
        // Left is tested first and wins if both flags are set. With progress 0.0 a left push shows
        // "Hover", with 0.4 it shows "LeftPush"; a right push at 1.0 likewise shows "Hover".
        if (button.isLeftPush())
            state = bar && bar->getProgress() > 0.0f ? "LeftPush" : "Hover";
        else
            state = button.isRightPush() && bar && bar->getProgress() < 1.0f ? "RightPush" : "Hover";
    }
    return withFallback(look, state);
}

String highlightItemState(const Window& window)
{
    const auto& item = static_cast<const HighlightItem&>(window);
    const bool selected = item.isSelectable() && item.isSelected();
    // Equipped is tested before disabled, so a disabled equipped item still shows an equipped
    // look. No fallback follows, so the look has to define all six names returned here.
    if (item.isEquipped()) return selected ? "SelectedEquip" : "Equip";
    if (selected) return item.isEffectiveDisabled() ? "SelectedDisabled" : "SelectedEnabled";
    return item.isEffectiveDisabled() ? "Disabled" : "Enabled";
}

void FalagardEquipButton::render()
{
    const WidgetLookFeel& look = getLookNFeel();
    look.getStateImagery(equipButtonState(*d_window, look)).render(*d_window);
}

void FalagardSettingButton::render()
{
    const WidgetLookFeel& look = getLookNFeel();
    look.getStateImagery(settingButtonState(*d_window, look)).render(*d_window);
}

void FalagardHighlightItem::render()
{
    getLookNFeel().getStateImagery(highlightItemState(*d_window)).render(*d_window);
}

} // namespace CEGUI
