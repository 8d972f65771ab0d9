// The hero-select model's view of the online session: the application's session service, its
// players and the menu-input and battle-data packets.
#pragma once

#include "src/UI/qel_behaviours/HeroSelectBehaviour.h"

// Declared by name alone, so this header does not itself include the service's definition.
class NetworkService;

// Adds no fields of its own, so what these overrides report has to come from outside the object,
// and the model can work through HeroSelectSession alone.
class HeroSelectNetSession final : public HeroSelectSession {
public:
    bool getPlayer(int32_t index, HeroSelectNetPlayer& out) override;
    void setPlayerSlot(int32_t index, int32_t slot) override;
    int32_t holderOfSlot(int32_t slot) override;
    int32_t maxPlayers() override;
    bool isServer() override;
    bool isConnected() override;
    int32_t localController() override;
    void sendSessionInfo() override;
    void requestSlot(int32_t controller, int32_t slot) override;
    bool readyByte(int32_t player) override;
    void setReadyStatus(int32_t player, bool ready) override;
    bool hasSettings(int32_t controller) override;
    // Returned by value: a caller that edits the result edits a copy, and sendSettings takes the
    // record to pass on.
    HeroSelectSettings settings(int32_t controller) override;
    void sendSettings(int32_t controller, const HeroSelectSettings& record, int32_t target) override;
    void resendLocalSettings() override;
    void clearDecision(int32_t controller) override;
    void sendVoiceState() override;
    void sendProfile(int32_t player, int32_t slot) override;
    void openInviteOverlay() override;
};
