// The campaign-script commands that act on the adventure map: actors, the hero party, quest
// markers and the map state's campaign tables. installMapScriptCommands puts their handlers and
// waits into the script VM's command table (the script module cannot reach the map itself).
#pragma once

void installMapScriptCommands();
