// The menu screens the campaign scripts open: the shared question popup (the chapter's save
// question) and the unit selection over the map. Registered as a state factory pair, so that the
// links come and go with the screens.
#pragma once

class Engine;

void createScriptScreenLinks(Engine* application);
void forgetScriptScreenLinks(Engine* application);
