// One place of the hero-select screen, the panel of one board slot: it shows the player standing
// there and the hero he looks at (centre portrait between two darkened neighbours, name, spell),
// whether the hero is locked and the player ready, and turns arrow, portrait, select and back
// buttons and keys into requests to the screen's HeroSelectBehaviour. It keeps no player state.
#pragma once

#include <cstdint>
#include <map>

#include "DeckBehaviour.h"

class HeroSelectBehaviour;
class Sprite;

namespace CEGUI {
class EventArgs;
class Window;
}

class QELHeroPanel : public DeckBehaviour {
public:
    static constexpr float KEY_REPEAT_SECONDS = 0.13f;
    static constexpr int32_t HERO_CODES = 16;

    QELHeroPanel() = default;
    ~QELHeroPanel() override;

    void clear() override;

    // ---- set-up, in the screen's order ----
    void setBehaviour(HeroSelectBehaviour* model) { behaviour = model; }
    void setPanelIndex(int32_t index) { panelIndex = index; }
    void setPortraitSprites(Sprite* left, Sprite* centre, Sprite* right);
    void setArrowSprites(Sprite* left, Sprite* right);
    void setNameWindows(Sprite* strip, CEGUI::Window* const names[4]);
    void setReadyIconSprite(Sprite* sprite);
    void setButtonIconSprite(Sprite* sprite);
    void setVoiceSprite(Sprite* sprite);
    void setBlockSprites(Sprite* left, Sprite* centre, Sprite* right);
    void setBackButton(CEGUI::Window* window);
    void createSelectButton(CEGUI::Window* root, CEGUI::Window* place);
    void setPortraitNameWindow(CEGUI::Window* window) { portraitName = window; }
    void setNameWindow(CEGUI::Window* window) { playerNameWindow = window; }
    void setLevelWindow(CEGUI::Window* window) { levelWindow = window; }
    void setLoadingWindow(CEGUI::Window* window);
    void setSpellWindows(CEGUI::Window* icon, CEGUI::Window* frame, CEGUI::Window* title, CEGUI::Window* description);
    void setNameFrameWindows(CEGUI::Window* const frames[4]);
    void setWaitingWindows(CEGUI::Window* box, CEGUI::Window* text);
    void createButtons(CEGUI::Window* root);

    // ---- per frame and keys ----
    void update(float frameTime);
    void onKeyDown(int32_t code);
    void onKeyUp(int32_t code);

    // ---- queries ----
    bool isHeroAvailable(int32_t hero) const;
    bool isHeroBlocked(int32_t hero) const;
    int32_t stepHero(int32_t hero, int32_t steps) const;
    bool canUseButtons(int32_t player) const;
    int32_t getPanelIndex() const { return panelIndex; }
    CEGUI::Window* getSelectButton() const { return selectButton; }
    bool isPlayerConfirmed(int32_t player) const;
    void setPlayerConfirmed(int32_t player, bool flag) { confirmations[player] = flag; }

    // ---- the buttons' actions (mouse) ----
    void stepHeroByMouse(int32_t direction);
    void stepBack();
    void pressSelect();
    void pressPortrait();
    void hover();

    // The time the key repeat reads; tests put their own clock in.
    static void setClock(double (*now)());

private:
    int32_t positionedPlayer() const;
    bool isSelectable(int32_t player) const;
    void showPortrait(int32_t hero, Sprite* sprite, Sprite* block, bool side);
    // Online: the arrows follow another machine's player stepping through the heroes.
    void followRemoteHero(int32_t player, int32_t hero);
    void updateNames();
    void updateWaitingBox(int32_t player);
    void updateSelectButton();
    void setArrowAnimation(Sprite* arrow, int32_t animation);

    bool onArrowLeftDown(const CEGUI::EventArgs&);
    bool onArrowRightDown(const CEGUI::EventArgs&);
    bool onArrowLeftUp(const CEGUI::EventArgs&);
    bool onArrowRightUp(const CEGUI::EventArgs&);
    bool onPortraitDown(const CEGUI::EventArgs&);
    bool onBackDown(const CEGUI::EventArgs&);
    bool onBackMove(const CEGUI::EventArgs&);
    bool onBackLeave(const CEGUI::EventArgs&);
    bool onSelectDown(const CEGUI::EventArgs&);
    bool onStripDown(const CEGUI::EventArgs&);
    bool onHover(const CEGUI::EventArgs&);

    CEGUI::Window* leftArrowButton = nullptr;
    CEGUI::Window* rightArrowButton = nullptr;
    CEGUI::Window* portraitButton = nullptr;
    CEGUI::Window* selectButton = nullptr;
    CEGUI::Window* backButton = nullptr;
    CEGUI::Window* hoverArea = nullptr;
    CEGUI::Window* stripButton = nullptr;
    Sprite* stripSprite = nullptr;
    Sprite* centrePortrait = nullptr;
    Sprite* leftPortrait = nullptr;
    Sprite* rightPortrait = nullptr;
    Sprite* readyIcon = nullptr;
    Sprite* buttonIcon = nullptr;
    Sprite* voiceIcon = nullptr;
    Sprite* leftBlock = nullptr;
    Sprite* centreBlock = nullptr;
    Sprite* rightBlock = nullptr;
    Sprite* leftArrow = nullptr;
    Sprite* rightArrow = nullptr;
    Sprite* loadingIcon = nullptr;
    Sprite* backSprite = nullptr;
    Sprite* cursorLeft = nullptr;
    Sprite* cursorRight = nullptr;
    CEGUI::Window* waitingBox = nullptr;
    CEGUI::Window* waitingText = nullptr;
    CEGUI::Window* nameWindows[4] = {};
    CEGUI::Window* nameFrames[4] = {};
    CEGUI::Window* portraitName = nullptr;
    CEGUI::Window* playerNameWindow = nullptr;
    CEGUI::Window* levelWindow = nullptr;
    CEGUI::Window* spellIcon = nullptr;
    CEGUI::Window* spellFrame = nullptr;
    CEGUI::Window* spellTitle = nullptr;
    CEGUI::Window* spellDescription = nullptr;
    HeroSelectBehaviour* behaviour = nullptr;
    int32_t panelIndex = -1;
    std::map<int32_t, bool> confirmations;
    int32_t lastHero = -1;
    int32_t arrowFlashCounter = 0;
    int32_t arrowFlashLength = 15;
    int32_t leftArrowAnimation = 0;
    int32_t rightArrowAnimation = 0;
    float loadingAngle = 0.0f;
    int32_t loadingCounter = 0;
    double keyRepeatDeadline = -1.0;   // negative: not set
};
