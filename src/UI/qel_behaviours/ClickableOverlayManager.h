// Clickable overlays: a hint line drawn as one bitmap text, where each choice follows a pad-button
// glyph, becomes a row of invisible buttons (one per choice, carrying the choice's words) that a
// NavigateBehaviour navigates. Every frame the buttons show and the glyph text hides while the player
// uses mouse or keyboard, and the other way round while the player uses a pad. Pure confirmation
// words ("Select", "Skip" and their translations) make no button.
//
// One manager, held by a global pointer: the start-up loader creates it, instance() creates it when
// missing (every NavigateBehaviour asks for it), and the shutdown destroys it.
//
// Also the small helpers screens use for mouse hit areas: preset hidden buttons, the arrow zones of
// a setting window, the halves of a window, and a full-screen click catcher.
#pragma once

#include <CEGUI/Event.h>
#include <CEGUI/Rect.h>

#include <cstdint>
#include <string>
#include <vector>

class BitmapText;
class GameState;
class NavigateBehaviour;

namespace CEGUI {
class Window;
}

class ClickableOverlayManager {
public:
    struct Registration {
        NavigateBehaviour* behaviour = nullptr;
        // The right end and the top of the row of buttons, in the attachments' screen frame.
        float x = -1.0f;
        float y = -1.0f;
        BitmapText* text = nullptr;
        bool overlayEnabled = true;
        // The parent window's "KeyDown" subscription made for the behaviour, when asked for.
        CEGUI::Event::Connection keys;
    };

    // The device kind of the input layer that means "pad" (buttons hidden, glyph text shown).
    static constexpr int32_t PAD_DEVICE = 4;
    static constexpr int32_t INITIAL_DEVICE = 22;

    static ClickableOverlayManager* instance();
    // The manager when it exists, else null (never creates it).
    static ClickableOverlayManager* existing();
    static void destroyInstance();

    // Turns the text's choices into buttons under the parent window, navigated by the behaviour for
    // the player (which the behaviour is cleared and activated for); with subscribeKeys the parent's
    // "KeyDown" drives the behaviour. Nothing happens without a parent or a text.
    void attach(GameState* state, CEGUI::Window* parent, BitmapText* text, NavigateBehaviour* behaviour,
                bool subscribeKeys, int32_t player);
    // Destroys the buttons made for the behaviour and drops its registration; false when it had none.
    bool unregister(NavigateBehaviour* behaviour);
    // Drops the registration without touching its windows (the behaviour is going away).
    void forget(NavigateBehaviour* behaviour);
    // A registered behaviour's record moves to the end with the flag; applied at the next update.
    void setBehaviourEnabled(NavigateBehaviour* behaviour, bool flag);
    // The same for every hint line whose buttons stand in the window tree of root (a screen that
    // another covers and hides keeps its hint line hidden).
    void setEnabledUnder(const CEGUI::Window* root, bool flag);
    // Once a frame: reads the last device kind and shows buttons or glyph texts accordingly.
    void update(float frameTime);
    void applyEnabled(NavigateBehaviour* behaviour, bool shown);

    // Settings for the next attach only (each keeps the settings through that attach).
    void setSuppressAll(bool flag);
    void setDropSelectWords(bool flag);
    // Leaves out the choice of that number (1-based) at the next attach.
    void addDroppedEntry(int32_t number);

    // The choices the text yields under the current settings (consumes dropped entries it uses).
    std::vector<std::u16string> splitChoices(const std::u16string& text);
    bool passesFilter(const std::u16string& choice) const;

    // The registration of the behaviour, or the default record.
    Registration registrationOf(const NavigateBehaviour* behaviour) const;
    const std::vector<Registration>& getRegistrations() const { return registrations; }
    int32_t getLastDeviceKind() const { return lastDeviceKind; }

    // ---- helpers ----
    static CEGUI::Window* createHiddenButtonMiddle(CEGUI::Window* window);
    static CEGUI::Window* createHiddenButtonLeft(CEGUI::Window* window);
    static CEGUI::Window* createHiddenButtonRight(CEGUI::Window* window);
    static CEGUI::Rectf settingLeftArrowRect(const CEGUI::Window* window);
    static CEGUI::Rectf settingRightArrowRect(const CEGUI::Window* window);
    static CEGUI::Rectf upperHalfRect(const CEGUI::Window* window);
    static CEGUI::Rectf lowerHalfRect(const CEGUI::Window* window);
    // An invisible full-screen button made the GUI sheet, with input capture: catches every click.
    static CEGUI::Window* createClickableButton();

    // The per-frame update and the shutdown of the game's services.
    static void updateInstance(float frameTime);

private:
    ClickableOverlayManager() = default;
    Registration* find(const NavigateBehaviour* behaviour);
    void registerBehaviour(GameState* state, BitmapText* text, NavigateBehaviour* behaviour);
    void createButtons(CEGUI::Window* parent, const std::vector<std::u16string>& choices,
                       NavigateBehaviour* behaviour, bool subscribeKeys, int32_t player);
    void layOutButtons(NavigateBehaviour* behaviour, const std::vector<std::u16string>& choices);

    std::vector<Registration> registrations;
    int32_t lastDeviceKind = INITIAL_DEVICE;
    bool suppressAll = false;
    bool dropSelectWords = true;
    bool dropSkipWords = true;
    bool keepSettings = false;
    std::vector<int32_t> droppedEntries;
};
