// The loading screen the game-state machine shows while a state preloads: the background (a faction
// picture when the campaign map chose one), the loading title and word, a spinning icon, a black
// cover that fades away on show and back on hide, and localized tips through the text overlay.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/GameStateMachine/LoadingScreen.h"
#include "foundation/TextOverlay/OverlayLayer.h"

namespace ZEMA { class PNode; }
struct Quad;

class DefaultLoadingScreen : public LoadingScreen {
public:
    enum TipState : int32_t { TIP_SHOWN = 0, TIP_FADING_OUT = 1, TIP_FADING_IN = 2, TIP_HIDDEN = 3 };
    enum FadeState : int32_t { COVERED = 0, COVERING = 1, UNCOVERING = 2, CLEAR = 3 };

    // What the screen asks of other subsystems (each may be null).
    struct Services {
        bool (*stringsReady)() = nullptr;
        std::u16string (*tipText)(int32_t stringId) = nullptr;
        int32_t (*inputDeviceKind)() = nullptr;
        int32_t (*languageIndex)() = nullptr;
    };
    static Services& services();

    explicit DefaultLoadingScreen(ZEMA::PRenderInterface* renderInterface);
    ~DefaultLoadingScreen() override;

    void update(float frameTime) override;
    void render(ZEMA::PRenderInterface* renderInterface) override;
    void show() override;
    void hide() override;
    bool isHidden() override;

    void setFactionBackground(int32_t faction);
    void clearFactionBackground();
    void fadeFromColour(float r, float g, float b, float duration);
    void fadeToColour(float r, float g, float b, float duration);
    std::u16string nextTip();

    static const char* localizedTextPath(int32_t languageIndex);
    static const char* factionBackgroundPath(int32_t faction);

    std::u16string tipText;
    float tipAlpha = 0.0f;
    bool firstTip = false;
    int32_t tipState = TIP_HIDDEN;
    float tipX = 384.0f;
    float tipY = 864.0f;
    int32_t tipIndex = 0;
    OverlayLayer layer;
    ZEMA::PTexture* defaultBackground = nullptr;
    ZEMA::PTexture* factionBackground = nullptr;
    ZEMA::PTexture* iconTexture = nullptr;
    ZEMA::PTexture* titleTexture = nullptr;
    ZEMA::PTexture* textTexture = nullptr;
    ZEMA::PTexture* fadeTexture = nullptr;
    ZEMA::PNode* spinningNode = nullptr;
    Quad* background = nullptr;
    Quad* icon = nullptr;
    Quad* title = nullptr;
    Quad* text = nullptr;
    Quad* cover = nullptr;
    // The pictures' shader instances (background, icon, title, text): the sprite group, untinted.
    ZEMA::PShaderInstance* pictureShaders[4] = {};
    int32_t fadeState = COVERED;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    float timeLeft = 0.0f;
    float alpha = 1.0f;
    float rate = 0.0f;
    float tipTimer = 0.0f;

private:
    void setCoverGain(float level);
};
