// The game object's view of the input actions and the game-input front end (the
// InputActionPort of InputActionPort.h). The start-up hands it to the game object:
//   Engine::services().inputActions = gameInputActionPort();
#pragma once

class InputActionPort;

InputActionPort* gameInputActionPort();
// What the port's GUI step runs after the front end's update (the GUI bridge's injection).
void setMenuInputInjector(void (*inject)());
