// Do-nothing stand-ins for what the hero-select model asks of its online session and of its screen:
// a test derives from them and answers only what it looks at.
#pragma once

#include <string>

#include "src/UI/qel_behaviours/HeroSelectBehaviour.h"

// A connected two-player session served by this machine, whose local player holds controller 0;
// it holds no player until a test says otherwise.
class StubHeroSelectSession : public HeroSelectSession {
public:
    bool getPlayer(int32_t, HeroSelectNetPlayer&) override { return false; }
    void setPlayerSlot(int32_t, int32_t) override {}
    int32_t holderOfSlot(int32_t) override { return -1; }
    int32_t maxPlayers() override { return 2; }
    bool isServer() override { return true; }
    bool isConnected() override { return true; }
    int32_t localController() override { return 0; }
    void sendSessionInfo() override {}
    void requestSlot(int32_t, int32_t) override {}
    bool readyByte(int32_t) override { return false; }
    void setReadyStatus(int32_t, bool) override {}
    bool hasSettings(int32_t) override { return false; }
    HeroSelectSettings settings(int32_t) override { return {}; }
    void sendSettings(int32_t, const HeroSelectSettings&, int32_t) override {}
    void resendLocalSettings() override {}
    void clearDecision(int32_t) override {}
    void sendVoiceState() override {}
    void sendProfile(int32_t, int32_t) override {}
    void openInviteOverlay() override {}
};

// An online one-against-one screen without a session of its own.
class StubOnlineHost : public HeroSelectHost {
public:
    int32_t matchType() const override { return 2; }
    int32_t gameMode() const override { return 2; }
    bool isReentry() const override { return false; }
    int32_t assignKeySlot(int32_t) override { return 0; }
    void releaseKeySlot(int32_t) override {}
    int32_t countKeySlots() const override { return 1; }
    void setTeamInTurn(int32_t) override {}
    void setTeams(const int32_t*, int32_t, const int32_t*, int32_t) override {}
    int32_t getPlayerSlot(int32_t) const override { return -1; }
    std::wstring playerDisplayName(int32_t) override { return L""; }
    int32_t askLeaveQuestion(int32_t) override { return -1; }
    void dismissQuestion() override {}
    bool isInputPressed(const char*) const override { return false; }
    void leaveScreen() override {}
    void startMatch() override {}
};
