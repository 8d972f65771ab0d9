// The campaign's two full-screen interludes. The chapter bookend: a picture with a title and a body
// text over the faded screen and a "continue" prompt; on leaving it may select a campaign, place the
// hero party on a map node and changes to the next state. The credits: one localized page after
// another fading in and out, a logo on two pages, then back to the options menu or on to the title.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class BitmapText;
class Engine;
class SceneActor;
class Sprite;

class BookendState : public MenuState {
public:
    static constexpr int32_t TEXT_CONTINUE = 541;
    static constexpr int32_t FALLBACK_PICTURE = 172;

    BookendState();
    ~BookendState() override;

    void setup(int32_t titleId, int32_t bodyId, int32_t active, GameState* next, int32_t picture, int32_t mapNode,
               int32_t campaign, bool titleMenu);
    void setupPicture(int32_t picture, int32_t active, GameState* next, int32_t mapNode, int32_t campaign,
                      bool titleMenu);

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return "BOOKEND STATE"; }
    void release();

    // The map's part of leaving: the campaign's settings and start, and the party's node.
    struct MapLinks {
        void (*startCampaign)(int32_t campaign, bool titleMenu) = nullptr;
        void (*placeParty)(int32_t node) = nullptr;
    };
    static MapLinks& mapLinks();

    // ---- what the tests look at ----
    int32_t picture() const { return pictureIndex; }
    int32_t activeValue() const { return active; }
    bool isFadingOut() const;
    BitmapText* titleText() const { return title; }
    BitmapText* bodyText() const { return body; }
    BitmapText* continueLabel() const { return continueText; }
    NavigateBehaviour& navigation() { return nav; }

private:
    void createContinueText();
    // The title and body texts, laid out on the framed view (made once).
    void createTexts();

    int32_t pictureIndex = -1;
    int32_t active = 0;
    GameState* next = nullptr;
    bool setUp = false;
    bool titleMenuFlag = false;
    int32_t campaign = -1;
    int32_t mapNode = -1;
    int32_t titleId = -1;
    int32_t bodyId = -1;
    SceneActor* actor = nullptr;
    void* font = nullptr;
    BitmapText* title = nullptr;
    BitmapText* body = nullptr;
    BitmapText* continueText = nullptr;
    CEGUI::Window* overlayRoot = nullptr;
    CEGUI::Window* continueItem = nullptr;
    NavigateBehaviour nav;
};

class CreditsState : public MenuState {
public:
    static constexpr int32_t CREDITS_FILE = 7;
    static constexpr int32_t CREDITS_GROUP = 1;

    CreditsState();
    ~CreditsState() override;

    void setup(GameState* nextState);
    void setWindow(CEGUI::Window* window) { callerWindow = window; }

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return "CREDIT STATE"; }
    void reset();

    // Whether the options menu opened the credits (they can be skipped and pop back to it).
    static void setFromOptions(bool flag);
    static bool fromOptions();
    // The state the credits go on to when a script ran them (the intro towards the title).
    static void setIntroLinks(GameState* intro, void (*setupIntro)(GameState* title), GameState* title);

    // ---- what the tests look at ----
    int32_t phase() const { return phaseValue; }
    int32_t page() const { return pageValue; }
    int32_t pageCount() const { return pages; }
    float alpha() const { return alphaValue; }
    bool logoShown() const { return logoAlpha > 0.0f; }

private:
    void setPhase(int32_t phase);
    void handleInput();
    void skipToEnd();

    bool setUp = false;
    GameState* next = nullptr;
    BitmapText* text = nullptr;
    CEGUI::Window* textWindow = nullptr;
    CEGUI::Window* logoWindow = nullptr;
    CEGUI::Window* infoWindow = nullptr;
    CEGUI::Window* infoItem = nullptr;
    CEGUI::Window* callerWindow = nullptr;
    NavigateBehaviour nav;
    int32_t phaseValue = 0;
    float timer = 0.0f;
    int32_t pageValue = 0;
    int32_t pages = 0;
    float alphaValue = 0.0f;
    float alphaSpeed = 0.1f;
    float logoAlpha = 0.0f;
    std::string musicCue;
    std::string ambience;
};

void createBookendStates(Engine* engine);
void forgetBookendStates(Engine* engine);
BookendState* bookendState();
CreditsState* creditsState();
