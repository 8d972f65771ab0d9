// The flat calls of the client (SteamAPI_*, SteamX()) and the stand-in's own controls.

#include "client.h"
#include "files.h"
#include "hub_local.h"

#include <atomic>

namespace SteamStandIn {

namespace {

std::atomic<Client*> g_current{nullptr};

// The process's own client lives until the process ends (never destroyed), so that static objects
// of the game may still unregister their callbacks while the process exits.
Client* defaultClient()
{
    static Client* const client = createClient(settingsFromEnvironment());
    return client;
}

Client* initialisedCurrent()
{
    Client* c = currentClient();
    return c->initialised() ? c : nullptr;
}

}  // namespace

Client* createClient(const ClientSettings& settings)
{
    return new Client(settings, settings.hub == HubKind::Loopback ? makeLoopbackLink(loopbackHubPort(settings))
                                                                        : makePrivateLink());
}

Client* createClient(const ClientSettings& settings, LocalHub& hub)
{
    return new Client(settings, hub.state()->makeLink(hub.state()));
}

void destroyClient(Client* client)
{
    if (!client || client == defaultClient()) return;
    Client* expected = client;
    g_current.compare_exchange_strong(expected, nullptr);
    delete client;
}

Client* currentClient()
{
    Client* c = g_current.load();
    if (c) return c;
    Client* fallback = defaultClient();
    Client* expected = nullptr;
    g_current.compare_exchange_strong(expected, fallback);
    return g_current.load();
}

void setCurrentClient(Client* client) { g_current.store(client); }

CSteamID userIdOf(Client* client) { return client && client->initialised() ? client->userId() : k_steamIDNil; }

std::vector<std::string> overlayRequests(Client* client) { return client->overlayRequests(); }

int overlayNotificationPosition(Client* client) { return client->notificationPosition.load(); }

bool overlayOpen(Client* client) { return client->overlay.isOpen(); }

std::vector<std::string> overlayTexts(Client* client)
{
    std::vector<std::string> texts{"Achievements", client->overlay.summary()};
    for (const OverlayEntry& e : client->overlay.entries())
        texts.push_back(e.name + " | " + e.description + " | " + (e.unlocked ? "Unlocked" : "Locked"));
    return texts;
}

void postCallback(Client* client, int callbackId, const void* record, size_t size)
{
    client->callbacks().post(callbackId, record, size);
}

void setLoggedOn(Client* client, bool loggedOn) { client->setLoggedOn(loggedOn); }

void setWriteCrashStep(int step) { files::setCrashStep(step); }

void acceptLobbyInvitation(Client* client, CSteamID lobby, CSteamID fromFriend)
{
    client->callbacks().post(GameLobbyJoinRequested_t{lobby, fromFriend});
}

}  // namespace SteamStandIn

using SteamStandIn::CallbackAccess;
using SteamStandIn::Client;
using SteamStandIn::currentClient;

bool SteamAPI_Init() { return currentClient()->init(); }

void SteamAPI_Shutdown() { currentClient()->shutdown(); }

void SteamAPI_RunCallbacks() { currentClient()->runCallbacks(); }

void SteamAPI_RegisterCallback(CCallbackBase* pCallback, int iCallback)
{
    if (!pCallback) return;
    if (Client* owner = CallbackAccess::owner(pCallback); owner && pCallback->IsRegistered())
        owner->callbacks().unregisterCallback(pCallback);
    currentClient()->callbacks().registerCallback(pCallback, iCallback);
}

void SteamAPI_UnregisterCallback(CCallbackBase* pCallback)
{
    if (!pCallback) return;
    if (Client* owner = CallbackAccess::owner(pCallback)) owner->callbacks().unregisterCallback(pCallback);
}

void SteamAPI_RegisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hAPICall)
{
    if (pCallback && hAPICall != k_uAPICallInvalid) currentClient()->callbacks().registerCallResult(pCallback, hAPICall);
}

void SteamAPI_UnregisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hAPICall)
{
    if (!pCallback) return;
    if (Client* owner = CallbackAccess::owner(pCallback)) owner->callbacks().unregisterCallResult(pCallback, hAPICall);
}

namespace {

// The interface of the current client while it is started, else null.
template <class I, class M>
I* interfaceOf(M Client::*member)
{
    Client* c = SteamStandIn::initialisedCurrent();
    return c ? &(c->*member) : nullptr;
}

}  // namespace

ISteamUser* SteamUser() { return interfaceOf<ISteamUser>(&Client::user); }
ISteamFriends* SteamFriends() { return interfaceOf<ISteamFriends>(&Client::friends); }
ISteamUtils* SteamUtils() { return interfaceOf<ISteamUtils>(&Client::utils); }
ISteamApps* SteamApps() { return interfaceOf<ISteamApps>(&Client::apps); }
ISteamRemoteStorage* SteamRemoteStorage() { return interfaceOf<ISteamRemoteStorage>(&Client::remoteStorage); }
ISteamUserStats* SteamUserStats() { return interfaceOf<ISteamUserStats>(&Client::userStats); }
ISteamMatchmaking* SteamMatchmaking() { return interfaceOf<ISteamMatchmaking>(&Client::matchmaking); }
ISteamNetworking* SteamNetworking() { return interfaceOf<ISteamNetworking>(&Client::networking); }
