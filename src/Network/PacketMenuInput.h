// The shared state of the online set-up screens (hero, unit and artifact choice): per player and
// per stage a ready flag and a lock flag, each player's settings records, one byte per player, and
// the players' slot (role) changes.
//
// Authority: the host decides stages 0, 3 and 4 for every player; a team leader (slot 0 or 1)
// decides stages 1 and 2 for itself and its teammate. Anybody else asks the deciding machine with
// a request message and sees the change when the decider's 40-byte packet arrives.
//
// The 40-byte packet (service 18): byte 4g + p is the ready flag of stage g (0..4) of player p,
// byte 20 + 4g + p its lock flag. The rest travels as net messages (ids 37..65, below).
//
// Everything received is another machine's: a body must have its exact length, name a player
// 0..3, and name the sender itself unless the host relays it; host-only messages are taken only
// from the host's peer.
#pragma once

#include <cstdint>

#include "foundation/Network/HNetwork.h"

class NetworkService;

// What the set-up screens hear of the shared state. The screens implement it and install it with
// PacketMenuInput::setListener; every call comes from the frame step, after the state is stored.
class MenuInputListener {
public:
    virtual ~MenuInputListener() = default;
    // Ready or lock flags changed (a packet from the decider, or a local decision).
    virtual void onReadyFlagsChanged() {}
    // A player's settings record (kind 55), record of message 60 or of message 61 was stored.
    virtual void onPlayerRecord(int32_t /*kind*/, int32_t /*player*/) {}
    // A player's byte (message 63) was stored.
    virtual void onPlayerByte(int32_t /*player*/) {}
};

enum MenuInputMessage : uint32_t {
    MI_REQUEST_STATE = 37,     // client -> host: send me the whole menu state
    MI_ROLE_REQUEST = 38,      // client -> host: u32 player id << 8 | slot (255 none)
    MI_ROLE_DONE = 39,         // host -> requester
    MI_TOGGLE_0 = 40, MI_TOGGLE_1 = 41, MI_TOGGLE_2 = 42,
    MI_STAGE0_OFF = 43, MI_STAGE0_ON = 44,
    MI_STAGE1_OFF = 45, MI_STAGE1_ON = 46,
    MI_STAGE2_ON = 47, MI_STAGE2_OFF = 48,
    MI_TOGGLE_3 = 49, MI_TOGGLE_4 = 50,
    MI_STAGE3_OFF = 51, MI_STAGE3_ON = 52,
    MI_STAGE4_OFF = 53, MI_STAGE4_ON = 54,
    MI_PLAYER_SETTINGS = 55,   // 20 bytes
    MI_PLAYER_STATUS = 56,     // host -> all: i32 player id, i32 code (2 left, 3 removed)
    MI_RECORD_60 = 60,         // 24 bytes
    MI_RECORD_61 = 61,         // 24 bytes
    MI_PLAYER_BYTE = 63,       // i32 player id, u8 value, 3 bytes
    MI_REQUEST_SETTINGS = 65,  // client -> all: send me your player settings
};

class PacketMenuInput final : public HNetworkService {
public:
    static constexpr uint16_t SERVICE_ID = 18;
    static constexpr uint32_t SIZE = 40;
    static constexpr int32_t STAGES = 5;

    struct PlayerSettings {   // message 55, 20 bytes
        int32_t playerId;
        int32_t value1;
        int32_t value2;
        uint8_t bytes[4];
        int32_t value3;
        bool operator==(const PlayerSettings&) const = default;
    };
    struct Record60 {         // 24 bytes
        int32_t playerId;
        int32_t values[4];
        uint8_t bytes[4];
        bool operator==(const Record60&) const = default;
    };
    struct Record61 {         // 24 bytes
        int32_t playerId;
        int32_t values[4];
        uint8_t byte;
        bool operator==(const Record61&) const = default;
    };

    explicit PacketMenuInput(NetworkService& session);
    ~PacketMenuInput() override;

    // Registers the net message handlers with the transport (again after every disconnect).
    static void registerHandlers();
    static void netMsgHandler(const HNetMsg* message, HNetNode* sender);

    void setListener(MenuInputListener* listener) { m_listener = listener; }

    void resetState();
    void setReadyStatus(int32_t player, int32_t stage, bool value);
    void sendReadyRequest(int32_t player, int32_t stage, bool value);
    bool getReadyFlag(int32_t player, int32_t stage) const;
    bool getLockFlag(int32_t player, int32_t stage) const;
    // True when the session is full and every occupied player (of the team, or all for -1) is ready.
    bool allReady(int32_t stage, int32_t team) const;
    void clearPlayer(int32_t player);
    void clearPlayerState(int32_t player);
    void clearLocks();
    void clearFlags();
    void clearSettingsFlag(int32_t player);

    // Stores and sends when different; target 4 sends to all, a target without a peer gets nothing.
    void setPlayerSettings(int32_t player, int32_t value1, int32_t value2, const uint8_t bytes[4], int32_t value3,
                           int32_t target);
    const PlayerSettings& getPlayerSettings(int32_t player) const;
    void sendOwnSettingsTo(int32_t player);
    void setRecord60(int32_t player, const int32_t values[4], const uint8_t bytes[4]);
    void storeRecord60(int32_t player, const int32_t values[4], const uint8_t bytes[4]);
    const Record60& getRecord60(int32_t player) const;
    void sendPlayerSettings(int32_t player, const int32_t values[4], uint8_t byte, bool force);
    const Record61& getRecord61(int32_t player) const;
    void sendSelection(int32_t player, uint8_t value);
    uint8_t getPlayerByte(int32_t player) const;
    void sendRoleChangeRequest(int32_t player, int32_t slot);
    void requestMenuState();
    void requestPlayerSettings();
    const uint8_t* payload() const { return m_payload; }

    int recv(const uint8_t* payload, uint32_t length, HNetNode* sender) override;

private:
    void handle(const HNetMsg* message, HNetNode* sender);
    void lockCheck(int32_t stage, int32_t player);
    void broadcastPayload(HNetNode* peer = nullptr);
    void takeFlag(const uint8_t* packet, int32_t stage, int32_t player);
    void notifyFlags();

    NetworkService& m_session;
    MenuInputListener* m_listener = nullptr;
    uint8_t m_payload[SIZE] = {};
    PlayerSettings m_settings[4];
    Record60 m_record60[4];
    Record61 m_record61[4];
    uint8_t m_playerBytes[4] = {};
    int32_t m_ownBytePlayer = 4;
    uint8_t m_ownByteValue = 0;
};
