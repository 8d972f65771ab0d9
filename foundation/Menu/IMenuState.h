// The base of every game state that shows a GUI: it owns the root window of its layout, remembers
// the GUI sheet it replaced, offers a deferred pop for screens that decide to leave inside a GUI event
// handler, and packs or restores a row of windows.
//
// It also holds the window attachments, process-wide: any GUI window may carry one sprite and one
// bitmap text of the presentation layer, drawn in the GUI scene in place of the library's own imagery
// and text. The attachments follow the window's rectangle, visibility and draw order, and go with the
// window's tree. Hidden buttons are invisible click windows placed over sprites and windows.
//
// Every operation that calls into CEGUI holds the GUI lock for its call sequence; sprite and text
// creation runs with the lock let go, because a texture upload from a preload thread waits for the
// main thread.
#pragma once

#include <CEGUI/CEGUI.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/GameStateMachine/GameState.h"

class Sprite;
class BitmapText;

class IMenuState : public GameState {
public:
    // A depth request that places a sprite by the window's draw order; any other gives ATTACH_FIXED_DEPTH.
    static constexpr float DEPTH_BY_WINDOW = -6.0f;
    static constexpr float ATTACH_FIXED_DEPTH = 8010.0f;
    // GUI y = GUI_Y_ORIGIN - presentation y.
    static constexpr float GUI_Y_ORIGIN = 1500.0f;
    // A sprite's y as it was placed (`Sprite::getY`, GUI y - GUI_Y_ORIGIN) back in GUI pixels.
    static float guiYOfSprite(float spriteY) { return spriteY + GUI_Y_ORIGIN; }

    IMenuState();
    // A screen deleted while still up (a run that ends on it skips its exit) takes its window tree
    // with it, as exit does: those windows' handlers point into the screen.
    ~IMenuState() override;

    void update(float frameTime) override { (void)frameTime; }
    void enter() override;
    // Releases the root window's tree and destroys it, then makes the saved sheet current again.
    void exit() override;
    const char* getName() const override { return "IMenuState"; }

    // Saves every window's position, then gives the k-th visible window the k-th saved position:
    // visible windows close up onto the first places of the row, hidden ones leave no gap.
    virtual void collectWindows(std::vector<CEGUI::Window*>& windows, std::vector<CEGUI::UVector2>& saved);
    // Puts every window back on its saved position and empties both lists.
    virtual void restoreWindows(std::vector<CEGUI::Window*>& windows, std::vector<CEGUI::UVector2>& saved);

    // From GUI event handlers, which must not change states themselves.
    void requestPop() { m_pendingPop = 1; }
    // The screen's update calls it: pops the top state when a pop was requested. True when it popped.
    bool processPendingPop();
    bool isPopPending() const { return m_pendingPop != 0; }

    void setAuxFlag(uint8_t flag) { m_auxFlag = flag; }
    uint8_t getAuxFlag() const { return m_auxFlag; }

    CEGUI::Window* getRootWindow() const { return m_rootWindow; }
    void setRootWindow(CEGUI::Window* window) { m_rootWindow = window; }
    CEGUI::Window* getSavedSheet() const { return m_savedSheet; }
    // Makes the root window the GUI sheet and keeps the sheet it replaces for exit.
    void showRootAsSheet();
    // What exit does to the windows, for a screen that goes without its exit: the root window's
    // tree is released and destroyed, and when it was the sheet, the saved sheet (if it still
    // exists) takes its place. Nothing once the root is gone.
    void releaseRootWindow();

    // ---- window attachments (process-wide; every operation ignores a null window) ----------------

    // Visibility in the GUI and of the attachments of the window and all its descendants.
    static void showWindow(CEGUI::Window* window, bool visible);
    static void hideWindowForced(CEGUI::Window* window);
    static void showWindowForced(CEGUI::Window* window);
    // A forced hide records what it turned off; a forced show turns on only what it finds recorded,
    // so an attachment hidden by anything else stays hidden.
    static void applyAttachmentVisibility(CEGUI::Window* window, bool visible, bool forced);
    static void clearForcedHidden();

    // The window's sprite, kept when it already shows that path, else replaced; null when the
    // sprite cannot be made (the window then has none).
    static Sprite* attachSprite(CEGUI::Window* window, const char* path, float depthRequest);
    // -1 gives the empty path (the window loses its sprite).
    static Sprite* attachSpriteByIndex(CEGUI::Window* window, int32_t index, float depthRequest);
    static Sprite* findWindowSprite(CEGUI::Window* window);
    static void dropWindowSprite(CEGUI::Window* window);
    static void applySpriteProperties(CEGUI::Window* window, Sprite* sprite, float depth);

    // Replaces the characters of the window's text, else creates it; then fits the window to it.
    static void setWindowText(CEGUI::Window* window, const std::u16string& text);
    static std::u16string getWindowText(CEGUI::Window* window);
    // Null for an empty text or when no bitmap text can be had (the window then keeps its GUI text).
    static BitmapText* createWindowText(CEGUI::Window* window, const std::u16string& text);
    static BitmapText* findWindowText(CEGUI::Window* window);
    static CEGUI::Window* findTextWindow(const BitmapText* text);
    static void dropWindowText(CEGUI::Window* window);
    static void destroyWindowText(BitmapText* text);
    // "label" and "clickableButton" windows take the size of their text.
    static bool isAutoSizedTextWindow(const CEGUI::Window* window);
    static void fitWindowToText(BitmapText* text, CEGUI::Window* window);

    // Once a frame after the GUI's time pulse: every attachment takes its window's draw depth.
    static void updateAttachments();
    // Moves the attachments of the window and its descendants to the windows' rectangles.
    static void syncWindowAttachments(CEGUI::Window* window);
    // 8000 - draw index - 0.01 x (quad + 1); the window depth lies 0.01 in front of its last quad.
    static float quadDepth(int32_t quad, const CEGUI::GeometryBuffer* buffer);
    static float windowDepth(const CEGUI::GeometryBuffer* buffer);

    // Drops the attachments and event subscriptions of the window and every descendant and destroys
    // their hidden-button containers.
    static void releaseWindowTree(CEGUI::Window* window);
    static void releaseWindowSubtree(CEGUI::Window* window);
    static void destroyHiddenButtons(CEGUI::Window* window);

    // Hidden buttons live in a pass-through container child of the window ("HiddenButtonsRoot_" +
    // the window's name); positions and sizes are pixels.
    static CEGUI::Window* createHiddenButton(CEGUI::Window* window, float x, float y, float width, float height);
    static CEGUI::Window* addHiddenButton(CEGUI::Window* window, float x, float y, float width, float height,
                                          const CEGUI::Event::Subscriber& handler);
    // Where the sprite is drawn, in GUI pixels: its position, offset, anchor and size (unscaled).
    static CEGUI::Rectf spriteGuiArea(const Sprite& sprite);
    static CEGUI::Window* spriteButtonRect(CEGUI::Window* window, const Sprite* sprite);
    static CEGUI::Window* addSpriteButton(CEGUI::Window* window, const Sprite* sprite,
                                          const CEGUI::Event::Subscriber& handler);
    static CEGUI::Window* windowButtonRect(CEGUI::Window* window, const CEGUI::Window* other);
    // A clickable text button in the window's hidden-button container; null without the container.
    static CEGUI::Window* createLabelButton(CEGUI::Window* window, float x, float y, const std::u16string& text);

    // How many attachments the registries hold (tests and leak checks).
    static size_t attachedSpriteCount();
    static size_t attachedTextCount();
    static size_t forcedHiddenCount();

protected:
    uint8_t m_auxFlag = 1;
    uint8_t m_pendingPop = 0;
    CEGUI::Window* m_rootWindow = nullptr;
    CEGUI::Window* m_savedSheet = nullptr;
};
