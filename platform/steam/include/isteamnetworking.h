// The peer-to-peer interface of the game-platform client: packets between users.
//
// Packets from a user are readable only while one shares a lobby with them or has accepted their
// session (AcceptP2PSessionWithUser, usually in answer to P2PSessionRequest_t); until then they
// are held back. Reliable packets arrive once and in order.
#pragma once

#include "steam_types.h"

enum EP2PSend {
    k_EP2PSendUnreliable = 0,
    k_EP2PSendUnreliableNoDelay = 1,
    k_EP2PSendReliable = 2,
    k_EP2PSendReliableWithBuffering = 3,
};

enum EP2PSessionError {
    k_EP2PSessionErrorNone = 0,
    k_EP2PSessionErrorNotRunningApp = 1,     // the user is not online
    k_EP2PSessionErrorNoRightsToApp = 2,
    k_EP2PSessionErrorDestinationNotLoggedIn = 3,
    k_EP2PSessionErrorTimeout = 4,           // the user stopped answering
};

const uint32 k_cubP2PUnreliableMax = 1200;
const uint32 k_cubP2PReliableMax = 1024 * 1024;

struct P2PSessionState_t {
    uint8 m_bConnectionActive;
    uint8 m_bConnecting;
    uint8 m_eP2PSessionError;
    uint8 m_bUsingRelay;
    int32 m_nBytesQueuedForSend;
    int32 m_nPacketsQueuedForSend;
    uint32 m_nRemoteIP;
    uint16 m_nRemotePort;
};

class ISteamNetworking {
public:
    virtual bool SendP2PPacket(CSteamID steamIDRemote, const void* pubData, uint32 cubData, EP2PSend eP2PSendType,
                               int nChannel = 0) = 0;
    virtual bool IsP2PPacketAvailable(uint32* pcubMsgSize, int nChannel = 0) = 0;
    // False (and the packet stays) when the buffer is too small for it.
    virtual bool ReadP2PPacket(void* pubDest, uint32 cubDest, uint32* pcubMsgSize, CSteamID* psteamIDRemote,
                               int nChannel = 0) = 0;
    virtual bool AcceptP2PSessionWithUser(CSteamID steamIDRemote) = 0;
    // Ends the session both ways; packets not read yet are dropped.
    virtual bool CloseP2PSessionWithUser(CSteamID steamIDRemote) = 0;
    virtual bool GetP2PSessionState(CSteamID steamIDRemote, P2PSessionState_t* pConnectionState) = 0;

protected:
    ~ISteamNetworking() = default;
};

struct P2PSessionRequest_t {
    enum { k_iCallback = 1202 };
    CSteamID m_steamIDRemote;
};

struct P2PSessionConnectFail_t {
    enum { k_iCallback = 1203 };
    CSteamID m_steamIDRemote;
    uint8 m_eP2PSessionError;
};
