// The battle drawn through the presentation layer: sprites and bitmap texts made, moved and
// destroyed for the battle's calls, on top of the feedback routing of FeedbackHooks. The battle
// library itself never sees the presentation types; the application installs one of these with
// setBattlePresentation.
#pragma once

#include "src/Game/PuzzleState/Feedback.h"

class SceneActor;

class BattleView : public FeedbackHooks {
public:
    Sprite* createSprite(int32_t spriteId, float x, float y, int32_t layer) override;
    void destroySprite(Sprite* sprite) override;
    void setSpritePosition(Sprite* s, float x, float y, float depth) override;
    void setSpriteAlpha(Sprite* s, float alpha) override;
    void setSpriteLayer(Sprite* s, int32_t layer) override;
    void setSpriteVisible(Sprite* s, bool visible) override;
    bool isSpriteVisible(const Sprite* s) const override;
    void setSpriteColour(Sprite* s, float r, float g, float b) override;
    void setSpriteScale(Sprite* s, float x, float y) override;
    void setSpriteAnchor(Sprite* s, int32_t anchor) override;
    void playSpriteAnimation(Sprite* s, int32_t animation) override;
    int32_t getSpriteAnimation(const Sprite* s) const override;
    bool isSpriteAnimationDone(const Sprite* s) const override;
    void setSpriteIndex(Sprite* s, int32_t index) override;
    float getSpriteX(const Sprite* s) const override;
    float getSpriteY(const Sprite* s) const override;
    float getSpriteWidth(const Sprite* s) const override;
    float getSpriteHeight(const Sprite* s) const override;

    BitmapText* createText(int32_t font) override;
    BitmapText* createHudText(int32_t font) override;
    void destroyText(BitmapText* t) override;
    void setText(BitmapText* t, const char* text) override;
    void setTextPosition(BitmapText* t, float x, float y) override;
    void setTextScale(BitmapText* t, float scale) override;
    void setTextVisible(BitmapText* t, bool visible) override;
    void setTextAlignment(BitmapText* t, int32_t horizontal, int32_t vertical) override;
    void setTextAlpha(BitmapText* t, float alpha) override;
    float getTextWidth(const BitmapText* t) const override;
    float getTextX(const BitmapText* t) const override;
    float getTextY(const BitmapText* t) const override;

    void playSound(const char* eventPath) override;
    void stopSound(const char* eventPath) override;
    void setSoundGroupMask(int32_t mask) override;
    void loadSoundGroup(int32_t slot, const char* groupPath) override;
    void unloadSoundGroup(int32_t slot) override;
    void startCameraShake(int32_t frames) override;

    // The backdrop picture scaled to the battle's 2150-pixel width, centred on the field; the game
    // camera framed on the 1920 x 1080 field while it shows (and given back as it was after).
    void showBackdrop(int32_t picture) override;
    void releaseBackdrop() override;
    void fadeScreenIn(float seconds) override;
    void fadeScreenOut(float seconds) override;
    bool hasBackdrop() const { return backdrop != nullptr; }

    // Chains the application's sprite wipe so that popups closing over the battle keep its sprites.
    static void keepSpritesUnderPopups();

    // The battle's texts come from this bitmap-text pool.
    int32_t textPool = 0;

private:
    void frameField();
    void restoreCamera();

    SceneActor* backdrop = nullptr;
    // The game camera as the battle found it.
    struct SavedCamera {
        bool saved = false;
        int32_t mode = 0;
        float x = 0, y = 0, z = 0;
        float bounds[4] = {};
        int32_t slideState = -1;
        float slideAmount = 0.0f;
    } savedCamera;
};
