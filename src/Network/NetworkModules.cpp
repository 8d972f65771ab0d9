#include "src/Network/NetworkModules.h"

#include "foundation/IEngine.h"
#include "foundation/Network/HNetwork.h"
#include "src/Network/NetworkService.h"

namespace {

void (*g_statisticsPoll)() = nullptr;

// Also while a preload or a loading screen runs, so that peers keep hearing from us.
void updateTransport() { HNetwork::update(); }

// Only on the frames the game itself runs: what arrived is handled, then the session takes its step.
void updateSession()
{
    HNetwork::dispatchIncoming();
    if (NetworkService* service = getNetworkService()) service->update();
    if (g_statisticsPoll) g_statisticsPoll();
}

}  // namespace

void installNetworkModules(NetworkServiceHooks* hooks)
{
    IEngine::Hooks& h = IEngine::hooks();
    h.updateNetworkTransport = &updateTransport;
    h.updateNetworkSession = &updateSession;
    if (hooks) getNetworkService()->setHooks(hooks);
}

void setStatisticsPoll(void (*poll)()) { g_statisticsPoll = poll; }
