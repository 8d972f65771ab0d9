#include "user_interfaces.h"

#include "client.h"

namespace SteamStandIn {

bool UserImpl::BLoggedOn() { return client_.loggedOn(); }

CSteamID UserImpl::GetSteamID() { return client_.initialised() ? client_.userId() : k_steamIDNil; }

const char* FriendsImpl::GetPersonaName() { return client_.initialised() ? client_.persona().c_str() : ""; }

const char* FriendsImpl::GetFriendPersonaName(CSteamID steamIDFriend)
{
    if (!client_.initialised()) return "";
    if (steamIDFriend == client_.userId()) return client_.persona().c_str();
    std::string name;
    if (!client_.hub.onlineName(steamIDFriend.ConvertToUint64(), name)) name = client_.recordedPersonaOf(steamIDFriend);
    return client_.intern(name);
}

EPersonaState FriendsImpl::GetFriendPersonaState(CSteamID steamIDFriend)
{
    if (!client_.loggedOn()) return k_EPersonaStateOffline;
    std::string name;
    if (steamIDFriend == client_.userId() || client_.hub.onlineName(steamIDFriend.ConvertToUint64(), name))
        return k_EPersonaStateOnline;
    return k_EPersonaStateOffline;
}

// Every request is kept so that tests can see them; of the pages only the achievements show.
void FriendsImpl::ActivateGameOverlay(const char* pchDialog)
{
    if (!client_.initialised() || !pchDialog) return;
    client_.recordOverlay(pchDialog);
    if (client_.settings().overlayEnabled) client_.overlay.open(pchDialog);
}

void FriendsImpl::ActivateGameOverlayToUser(const char* pchDialog, CSteamID steamID)
{
    if (client_.initialised() && pchDialog)
        client_.recordOverlay(std::string(pchDialog) + ":" + std::to_string(steamID.ConvertToUint64()));
}

AppId_t UtilsImpl::GetAppID() { return k_uAppIdTarnwick; }

bool UtilsImpl::IsOverlayEnabled() { return client_.initialised() && client_.settings().overlayEnabled; }

void UtilsImpl::SetOverlayNotificationPosition(ENotificationPosition eNotificationPosition)
{
    client_.notificationPosition.store(eNotificationPosition);
}

void UtilsImpl::SetWarningMessageHook(SteamAPIWarningMessageHook_t pFunction) { client_.warningHook.store(pFunction); }

bool AppsImpl::BIsSubscribed() { return client_.initialised(); }

bool AppsImpl::BIsVACBanned() { return client_.initialised() && client_.settings().banned; }

const char* AppsImpl::GetCurrentGameLanguage() { return client_.initialised() ? client_.language().c_str() : ""; }

}  // namespace SteamStandIn
