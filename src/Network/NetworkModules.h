// The online session's place in the application's frame: the network library installs its own
// frame steps, so the game library links no network code.
#pragma once

class NetworkServiceHooks;

// Installs the transport's per-frame update and the incoming dispatch followed by the session
// service's update into the frame step; the menus' and battle's answers (`hooks`, null keeps the
// defaults) go to the application's session service.
void installNetworkModules(NetworkServiceHooks* hooks);

// The online statistics' per-frame poll, run with the session's step (null: none).
void setStatisticsPoll(void (*poll)());
