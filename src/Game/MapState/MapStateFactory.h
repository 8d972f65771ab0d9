// Makes the program's one map state at start-up, with the real sprite layer and the map's host over
// the state stack and the game inputs; registered as a state factory by the program.
#pragma once

class Engine;

void createMapState(Engine* application);
void forgetMapState(Engine* application);
