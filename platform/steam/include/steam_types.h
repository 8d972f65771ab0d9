// Base types, result codes and user ids of the game-platform client, as this program uses them.
// Our own stand-in: the values below are the ones the game and its data rely on.
#pragma once

#include <cstdint>
#include <cstddef>

typedef uint8_t uint8;
typedef int8_t int8;
typedef uint16_t uint16;
typedef int16_t int16;
typedef uint32_t uint32;
typedef int32_t int32;
typedef uint64_t uint64;
typedef int64_t int64;

typedef uint32 AppId_t;
typedef uint64 SteamAPICall_t;
const SteamAPICall_t k_uAPICallInvalid = 0;

// The application id under which this game runs on the platform.
const AppId_t k_uAppIdTarnwick = 31130;

enum EResult {
    k_EResultOK = 1,
    k_EResultFail = 2,
    k_EResultNoConnection = 3,
    k_EResultInvalidParam = 8,
    k_EResultFileNotFound = 9,
    k_EResultAccessDenied = 15,
    k_EResultTimeout = 16,
    k_EResultLimitExceeded = 25,
};

enum EUniverse {
    k_EUniverseInvalid = 0,
    k_EUniversePublic = 1,
    k_EUniverseBeta = 2,
    k_EUniverseInternal = 3,
    k_EUniverseDev = 4,
    k_EUniverseMax = 5,
};

enum EAccountType {
    k_EAccountTypeInvalid = 0,
    k_EAccountTypeIndividual = 1,
    k_EAccountTypeMultiseat = 2,
    k_EAccountTypeGameServer = 3,
    k_EAccountTypeAnonGameServer = 4,
    k_EAccountTypePending = 5,
    k_EAccountTypeContentServer = 6,
    k_EAccountTypeClan = 7,
    k_EAccountTypeChat = 8,
    k_EAccountTypeConsoleUser = 9,
    k_EAccountTypeAnonUser = 10,
    k_EAccountTypeMax = 11,
};

// Instance bits of a chat account id; a lobby is a chat account with the lobby flag.
enum EChatSteamIDInstanceFlags {
    k_EChatAccountInstanceMask = 0x00000FFF,
    k_EChatInstanceFlagLobby = 0x00040000,
};

const uint32 k_unSteamUserDesktopInstance = 1;

// A 64-bit platform id: account number in bits 0-31, instance in bits 32-51, account type in
// bits 52-55, universe in bits 56-63.
class CSteamID {
public:
    constexpr CSteamID() : m_steamid(0) {}
    constexpr explicit CSteamID(uint64 ulSteamID) : m_steamid(ulSteamID) {}
    CSteamID(uint32 unAccountID, EUniverse eUniverse, EAccountType eAccountType)
    {
        Set(unAccountID, eUniverse, eAccountType);
    }
    CSteamID(uint32 unAccountID, unsigned int unAccountInstance, EUniverse eUniverse, EAccountType eAccountType)
    {
        InstancedSet(unAccountID, unAccountInstance, eUniverse, eAccountType);
    }

    // Individual accounts get the desktop instance, every other kind instance 0.
    void Set(uint32 unAccountID, EUniverse eUniverse, EAccountType eAccountType)
    {
        InstancedSet(unAccountID, eAccountType == k_EAccountTypeIndividual ? k_unSteamUserDesktopInstance : 0,
                     eUniverse, eAccountType);
    }
    void InstancedSet(uint32 unAccountID, unsigned int unInstance, EUniverse eUniverse, EAccountType eAccountType)
    {
        m_steamid = static_cast<uint64>(unAccountID) | (static_cast<uint64>(unInstance & 0xFFFFFu) << 32) |
                    (static_cast<uint64>(static_cast<unsigned>(eAccountType) & 0xFu) << 52) |
                    (static_cast<uint64>(static_cast<unsigned>(eUniverse) & 0xFFu) << 56);
    }
    void SetFromUint64(uint64 ulSteamID) { m_steamid = ulSteamID; }
    void Clear() { m_steamid = 0; }
    constexpr uint64 ConvertToUint64() const { return m_steamid; }

    constexpr uint32 GetAccountID() const { return static_cast<uint32>(m_steamid & 0xFFFFFFFFu); }
    constexpr uint32 GetUnAccountInstance() const { return static_cast<uint32>((m_steamid >> 32) & 0xFFFFFu); }
    constexpr EAccountType GetEAccountType() const { return static_cast<EAccountType>((m_steamid >> 52) & 0xFu); }
    constexpr EUniverse GetEUniverse() const { return static_cast<EUniverse>((m_steamid >> 56) & 0xFFu); }

    // Account type 1 to 10 and universe 1 to 5; an individual account needs a non-zero account
    // number and instance 0 to 2, a content server a non-zero account number and instance 0.
    constexpr bool IsValid() const
    {
        const unsigned type = GetEAccountType();
        const unsigned universe = GetEUniverse();
        if (type < k_EAccountTypeIndividual || type >= k_EAccountTypeMax) return false;
        if (universe < k_EUniversePublic || universe > k_EUniverseMax) return false;
        if (type == k_EAccountTypeIndividual && (GetAccountID() == 0 || GetUnAccountInstance() > 2)) return false;
        if (type == k_EAccountTypeContentServer && (GetAccountID() == 0 || GetUnAccountInstance() != 0)) return false;
        return true;
    }
    constexpr bool BIndividualAccount() const { return GetEAccountType() == k_EAccountTypeIndividual; }
    constexpr bool BChatAccount() const { return GetEAccountType() == k_EAccountTypeChat; }
    constexpr bool IsLobby() const
    {
        return BChatAccount() && (GetUnAccountInstance() & k_EChatInstanceFlagLobby) != 0;
    }

    constexpr bool operator==(const CSteamID& o) const { return m_steamid == o.m_steamid; }
    constexpr bool operator!=(const CSteamID& o) const { return m_steamid != o.m_steamid; }
    constexpr bool operator<(const CSteamID& o) const { return m_steamid < o.m_steamid; }

private:
    uint64 m_steamid;
};

inline constexpr CSteamID k_steamIDNil;

enum ENotificationPosition {
    k_EPositionTopLeft = 0,
    k_EPositionTopRight = 1,
    k_EPositionBottomLeft = 2,
    k_EPositionBottomRight = 3,
};

enum EPersonaState {
    k_EPersonaStateOffline = 0,
    k_EPersonaStateOnline = 1,
    k_EPersonaStateBusy = 2,
    k_EPersonaStateAway = 3,
    k_EPersonaStateSnooze = 4,
};

// Severity 0 is a message, 1 a warning.
typedef void (*SteamAPIWarningMessageHook_t)(int nSeverity, const char* pchDebugText);
