// Makes the dialogue screen as one of the program's states and connects the dialogue and its script
// commands to the program's input, state stack, strings and map; with it the hero and quest screens
// that open over the map.
#pragma once

class Engine;

void createDialogueState(Engine* application);
void forgetDialogueState(Engine* application);
