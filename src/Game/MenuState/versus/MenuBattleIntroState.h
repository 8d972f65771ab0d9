// The screen between a match's last choice and its battle: every board slot's player with portrait,
// army, artifact and spell over the match backdrop, and a countdown of six and a half seconds (blank
// for the first half second, then 5 to 1 with a tick each) after which the battle is set up for the
// match type and the screen fades to it. In the campaign its adventure face shows the battle's
// objective and both armies (masked where the board keeps them secret) and offers the fight, and the
// retreat when the battle allows it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "src/Game/MenuState/online/OnlineMatchSeats.h"
#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class SceneActor;
class Sprite;

class MenuBattleIntroState : public MenuState {
public:
    static constexpr const char* STATE_NAME = "MENU BATTLE INTRO STATE";
    static constexpr float COUNTDOWN_SECONDS = 6.5f;

    MenuBattleIntroState();
    ~MenuBattleIntroState() override;

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return STATE_NAME; }

    static MenuBattleIntroState* instance();
    static void setInstance(MenuBattleIntroState* screen);
    // The engine clock of the countdown; tests put their own in.
    static void setClock(double (*now)());
    // What runs when the countdown ends (the match's battle set-up); tests put their own in.
    static void setBattleStarter(void (*start)(int32_t matchType));

    // The text pair the countdown shows for whole seconds n: blank above 5 (and for -1), the number
    // under text 497 for 1 to 5, text 509 alone at 0.
    static void countdownTexts(int32_t seconds, std::u16string& label, std::u16string& number);
    // The animation a unit picture plays for the stat it shows (8, 10, 12 core; 14, 17 special).
    static int32_t unitFrame(int32_t stat, int32_t type, int32_t faction);

    // What the campaign face shows of a board layout: the artifact frames, and which armies are
    // masked (unknown-unit pictures, no levels).
    struct CampaignMask {
        bool artifactFrames;
        bool enemyMasked;
        bool playerMasked;
    };
    static CampaignMask campaignMask(int32_t boardLayout);

    bool isCountingDown() const { return countdownEnd != 0.0; }
    bool isRetreatRequested() const { return retreating != 0; }
    bool isRetreatAllowed() const { return retreatAllowed; }
    int32_t getObjectiveTextId() const { return objectiveTextId; }
    NavigateBehaviour& campaignChoices() { return navigation; }
    bool isFightRequested() const { return fight != 0; }
    int32_t keyOfSlot(int32_t slot) const;
    int32_t lastShownCountdown() const { return lastCountdown; }

private:
    struct SlotRecord {
        CEGUI::Window* name = nullptr;
        CEGUI::Window* level = nullptr;
        CEGUI::Window* readyIcon = nullptr;
        CEGUI::Window* portrait = nullptr;
        CEGUI::Window* heroSpell = nullptr;
        CEGUI::Window* special1 = nullptr;
        CEGUI::Window* special2 = nullptr;
        CEGUI::Window* artifact = nullptr;
        Sprite* voice = nullptr;
        CEGUI::Window* artifactBackground = nullptr;
    };
    struct TeamRecord {
        CEGUI::Window* cores[3] = {};
        CEGUI::Window* waitingIcon = nullptr;
    };

    void reset();
    bool loadFace();
    void releaseFace();
    CEGUI::Window* find(const std::string& name) const;
    void registerPlayer(int32_t key);
    void registerTeam(int32_t team);
    void updateVisuals(float frameTime);
    void updateTeamWindows(int32_t team);
    void updatePlayerWindows(int32_t slot);
    void showUnitWindow(CEGUI::Window* window, int32_t stat, int32_t slot, int32_t key);
    void updateCountdown();
    void showCountdown(int32_t seconds);
    void clearCountdown();
    void pulseLoadingText();
    void startLocalBattle();
    void enterCampaign();
    void setupCampaignChoices();
    void handleCampaignInput();
    void startCampaignBattle();
    void retreat();
    void showArmy(bool enemy, bool masked);
    // Online: ready for the intro phase, the others' armies, and the networked battle at the end.
    // True when the frame ends here.
    bool updateOnline(float frameTime);
    bool allKeysReady() const;
    int32_t maxPlayers() const;

    uint8_t fight = 0;
    uint8_t retreating = 0;
    bool retreatAllowed = false;
    int32_t objectiveTextId = -1;
    NavigateBehaviour navigation;
    CEGUI::Window* fightItem = nullptr;
    CEGUI::Window* retreatItem = nullptr;
    int32_t lastCountdown = 0;
    float waitingAngle = 0.0f;
    uint8_t ready[4] = {};
    int32_t voiceStates[4] = {3, 3, 3, 3};
    std::map<int32_t, int32_t> playerMap;
    SceneActor* background = nullptr;
    double countdownEnd = 0.0;
    OnlineIntroSync introSync;
    float loadingStep = 0.0f;
    std::string prefix;
    std::string schemeName;
    SlotRecord slots[4];
    TeamRecord teams[2];
};

void createBattleIntroState(class Engine* engine);
void forgetBattleIntroState(class Engine* engine);
