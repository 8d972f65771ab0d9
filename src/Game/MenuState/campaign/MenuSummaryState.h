// The battle summary screen: after a campaign battle the battle replaces itself with it. It shows
// the experience the battle gave and counts the hero's and the army's numbers up from their values
// before the battle (SummaryCountUp), then fades to black and leads into the next battle of a
// chained encounter or back to the state that started the battle, handing out the rewards.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "src/Game/MenuState/campaign/MenuSummaryStateRules.h"
#include "src/Game/MenuState/campaign/SummaryCountUp.h"
#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class Engine;
class SceneActor;

class MenuSummaryState : public MenuState, private SummaryHost, private SummaryLeaveHost {
public:
    static constexpr const char* PREFIX = "cms_";

    MenuSummaryState();
    ~MenuSummaryState() override;

    void loadOnce(PreloadContext* context) override;
    void unloadOnce() override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;
    const char* getName() const override { return "SUMMARY MENU"; }

    // The state the screen returns to (the map, or the screen that started the battle); cleared
    // when the screen closes.
    static void setReturnState(GameState* state);
    static GameState* getReturnState();
    // The adventure map, whose battles get their rewards (null: the map state of the program).
    static void setAdventureMap(GameState* map);
    // The screen a chained battle's intro runs in (null: the battle follows at once).
    static void setBattleIntroScreen(GameState* screen);

    const SummaryCountUp& countUp() const { return machine; }
    SummaryCountUp& countUp() { return machine; }
    // A named window of the layout (the prefix is added).
    CEGUI::Window* window(const std::string& name) const;
    // The player's "continue" as the help line's back item gives it.
    void pressContinue() { continuePending = true; }

private:
    struct BoxWindows {
        CEGUI::Window* box = nullptr;
        CEGUI::Window *name = nullptr, *lvl = nullptr, *xp = nullptr, *maxXp = nullptr, *atk = nullptr, *abs = nullptr,
                      *bar = nullptr, *qty = nullptr;
        CEGUI::Window *arrow = nullptr, *atkArrow = nullptr, *absArrow = nullptr, *qtyArrow = nullptr;
        CEGUI::Window *num = nullptr, *atkIncre = nullptr, *absIncre = nullptr;
        // Everything that slides with the box, and where the layout put it.
        std::vector<std::pair<CEGUI::Window*, CEGUI::UVector2>> sliding;
    };

    // SummaryHost
    void playSound(const char* event, bool unique) override;
    void showPopup(const SummaryPopupRecord& popup) override;
    void advanceTextPulses(float dt) override;
    bool fadeCovers() override;
    bool fadeReturning() override;
    void fadeToBlack(float seconds) override;
    void fadeBackIn() override;
    bool isTopState() override;
    void leave() override;
    void checkCampaignMastery() override;
    int32_t unitThreshold(int32_t type, int32_t level) override;

    // SummaryLeaveHost
    int32_t lastBattleLife() override;
    std::vector<int32_t>& extraEnemies() override { return extra; }
    void startChainedBattle(int32_t enemyProfileId) override;
    bool returnIsMap() override;
    void replaceWithReturnState() override;
    int32_t pendingEncounterId() override;
    void restartMapMusicAndClearEncounter() override;
    SummaryRewards battleRewards() override;
    bool rewardPopupOnStack() override;
    void pushRewardPopup(const SummaryRewards& rewards) override;
    bool battleReturnFlag() override;
    void clearReturnState() override;

    void findWindows();
    void show();
    void setText(CEGUI::Window* window, const std::u16string& text);
    void setNumber(CEGUI::Window* window, int32_t value);

    SummaryCountUp machine{*this};
    CEGUI::Window* xpGained = nullptr;
    CEGUI::Window *heroLevel = nullptr, *heroCurXp = nullptr, *heroMaxXp = nullptr, *heroFill = nullptr,
                  *heroHp = nullptr, *heroWall = nullptr, *heroArmy = nullptr;
    std::array<CEGUI::Window*, 4> heroArrows{}, heroNums{};
    std::array<BoxWindows, 5> boxes{};
    CEGUI::Window* infos = nullptr;
    CEGUI::Window* backItem = nullptr;
    NavigateBehaviour navigation;
    std::map<CEGUI::Window*, std::u16string> shownTexts;
    // Windows whose text is scaled up and back down after a popup, with their pulse speed.
    std::map<CEGUI::Window*, float> textPulses;
    std::vector<int32_t> extra;
    std::array<int32_t, 5> boxTypes{};
    std::array<int32_t, 2> eliteMax{};
    bool continuePending = false;
    bool entered = false;
    SceneActor* background = nullptr;  // the faction's victory picture
};

void createSummaryScreen(Engine* engine);
void forgetSummaryScreen(Engine* engine);
MenuSummaryState* summaryScreen();
// The battle's way out of a campaign battle: the summary replaces the battle on the stack.
void openBattleSummary(GameState* returnState);
