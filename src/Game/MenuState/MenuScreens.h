// Makes the menu screens the engine owns and connects them to each other.
#pragma once

class Engine;

void createMenuScreens(Engine* application);
