// The hero-select screen of a multiplayer match: the players take their board places and choose
// their heroes before the unit selection. It builds the GUI, wires the four hero panels and the
// selection model, runs the model every frame, and afterwards answers what the following screens
// and the battle ask: which controller plays which board slot, the two team lists, the team in
// turn, and the players' names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Menu/MenuState.h"
#include "src/Game/MenuState/online/HeroSelectNetSession.h"
#include "src/UI/qel_behaviours/DeckBehaviour.h"
#include "src/UI/qel_behaviours/HeroSelectBehaviour.h"
#include "src/UI/qel_behaviours/QELHeroPanel.h"

class MenuHeroSelectState : public MenuState, public HeroSelectHost {
public:
    static constexpr const char* STATE_NAME = "MENU HERO SELECT";

    MenuHeroSelectState();
    ~MenuHeroSelectState() override;

    void update(float frameTime) override;
    void enter() override;
    void preload(PreloadContext* context) override;
    void exit() override;

    // ---- the match the versus menu sets up before pushing this screen ----
    static void setMatchType(int32_t type);
    static int32_t getMatchType();
    // Where the screen goes when the players leave or the match starts (the online menu, the title,
    // the unit selection); unset, leaving pops the screen and starting does nothing.
    static void setScreenSwitches(void (*leave)(MenuHeroSelectState*), void (*start)(MenuHeroSelectState*));
    static MenuHeroSelectState* instance();
    static void setInstance(MenuHeroSelectState* screen);

    // ---- the slot rule and the team lists ----
    int32_t getPlayerSlot(int32_t controller) const override;
    int32_t getPlayerSlotChecked(int32_t controller) const;
    int32_t getControllerOfSlot(int32_t team, int32_t index) const;
    int32_t getLocalProfile() const;
    int32_t getTeamInTurn() const { return teamInTurn; }
    static int32_t nextTeamInTurn(int32_t team) { return team == 1 ? 0 : -1; }
    void clearTeams();
    const std::vector<int32_t>& teamControllers(int32_t team) const { return team == 0 ? team1 : team2; }

    // ---- key slots ----
    int32_t findKeySlot(int32_t controller) const;
    int32_t assignKeySlot(int32_t controller) override;
    void releaseKeySlot(int32_t controller) override;
    int32_t countKeySlots() const override;
    static int32_t checkSlot(int32_t player) { return player >= 0 && player <= 3 ? 0 : -1; }

    // ---- unlock masks ----
    static uint32_t computerHeroMask() { return 0xFFFF; }
    static uint32_t humanHeroMask();

    void markReentry() { reentry = 1; }
    void clearReentry() { reentry = 0; }
    bool isReentry() const override { return reentry != 0; }
    void setLocalReady(bool flag) { freshEntry = flag ? 1 : 0; }
    bool getActiveSide() const { return behaviour.getActiveSide(); }
    bool isHeroLocked(int32_t player) const { return behaviour.record(player).heroLocked != 0; }
    void setPlayerValue(int32_t controller, int32_t value);
    int32_t getTeamLeaderValue() const;
    int32_t getTeamPartnerValue() const;
    std::wstring getPlayerDisplayName(int32_t player);
    void restorePlayer(int32_t controller);

    HeroSelectBehaviour& model() { return behaviour; }
    QELHeroPanel& panel(int32_t index) { return panels[index & 3]; }
    DeckBehaviour& factionDeck(int32_t team) { return decks[team & 1]; }

    // ---- HeroSelectHost ----
    int32_t matchType() const override { return getMatchType(); }
    int32_t gameMode() const override;
    void setTeamInTurn(int32_t team) override { teamInTurn = team; }
    void setTeams(const int32_t* t1, int32_t n1, const int32_t* t2, int32_t n2) override;
    std::wstring playerDisplayName(int32_t player) override { return getPlayerDisplayName(player); }
    int32_t askLeaveQuestion(int32_t player) override;
    void dismissQuestion() override;
    bool isInputPressed(const char* name) const override;
    void leaveScreen() override;
    void startMatch() override;
    bool beginOnlineStart(int32_t player) override;
    HeroSelectSession* session() override;

private:
    void buildScreen();
    void wirePanel(const char* prefix, int32_t index);
    void addPlayers();
    void setupFactionDecks();
    void setupComputerPlayers();
    CEGUI::Window* find(const std::string& name) const;
    int32_t playerCount() const;
    bool hasPausingPlayer() const;
    // The platform's rich presence: choosing heroes, and how the match is played.
    void updatePresence();

    int32_t teamInTurn = -1;
    std::vector<int32_t> team1;
    std::vector<int32_t> team2;
    int32_t storedTeamFactions[2] = {-1, -1};
    int32_t keySlots[4] = {-1, -1, -1, -1};
    std::wstring playerNames[4];
    uint8_t connected = 0;
    int32_t playerValues[4] = {};
    HeroSelectNetSession netSession;
    HeroSelectBehaviour behaviour;
    DeckBehaviour decks[2];
    QELHeroPanel panels[4];
    uint8_t reentry = 0;
    uint8_t voiceAvailable = 0;
    uint8_t freshEntry = 1;
    std::string schemeName;
};

// The state factory the program registers: makes the one instance and forgets it at shutdown.
void createHeroSelectState(class Engine* engine);
void forgetHeroSelectState(class Engine* engine);
