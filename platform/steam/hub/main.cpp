// tarnwick-steam-hub: the loopback hub of the platform client stand-in, on its own. Game
// processes start one themselves when none runs, but that one ends with the process that started
// it; this one runs until it is stopped (Ctrl+C or SIGTERM).
//
//   tarnwick-steam-hub [port]      (default: the port the games of this environment use)

#include "src/hub_loopback.h"
#include "steam_standin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    uint16 port = SteamStandIn::loopbackHubPort(SteamStandIn::settingsFromEnvironment());
    if (argc > 2 || (argc == 2 && (std::atoi(argv[1]) <= 0 || std::atoi(argv[1]) > 65535))) {
        std::fprintf(stderr, "usage: %s [port]\n", argv[0]);
        return 2;
    }
    if (argc == 2) port = static_cast<uint16>(std::atoi(argv[1]));

    // The server's thread inherits the blocked signals; only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::unique_ptr<SteamStandIn::LoopbackServer> server = SteamStandIn::LoopbackServer::start(port);
    if (!server) {
        std::fprintf(stderr, "tarnwick-steam-hub: port %u on 127.0.0.1 is taken\n", port);
        return 1;
    }
    std::printf("tarnwick-steam-hub: listening on 127.0.0.1:%u\n", port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
