// Starting and stopping the GUI, and the GUI's part in each frame.
//
// Start-up (the start-up loader's GUI steps, on its preload thread): initGui makes the one GUI
// system over the program's renderer, resource provider and logger, points the resource groups at
// the folders under "res/menus/" and registers the game's window types and renderers;
// loadDefaultScheme then loads "taharezlook.scheme" with its imagesets, fonts, looks and types.
// shutdownGui undoes both when the application unloads its states.
//
// Each frame (main thread): beginGuiInput gives the GUI its time pulse and lets the input bridge
// inject; renderGuiFrame runs the library's drawing pass, which rebuilds the engine quads of changed
// windows under the GUI scene, then brings every quad (and the window attachments) in step with the
// drawing order. Both hold the GUI lock, and both do nothing while a preload runs: the preload
// thread may be loading windows, which are never drawn half-made.
#pragma once

#include <cstdint>

namespace CEGUI {
class VorneRenderer;
class VorneResourceProvider;
}

// ---- the GUI system -------------------------------------------------------------------------------

// Makes the system once (provider, renderer and logger first); true when a system exists after it.
bool initCEGUI();
// Destroys the system, then the logger, renderer and provider. Nothing when not started.
void shutdownCEGUI();
bool isCEGUIInitialised();
// The resource groups' folders under "res/menus/" and the library's default groups.
void setResourceGroupDirectories();
void setDefaultResourceGroups();
// "taharezlook.scheme" from the schemes group, made first and then made to load its resources.
// False (with nothing loaded) when there is no system or the scheme cannot be read.
bool loadDefaultScheme();

CEGUI::VorneRenderer* guiRenderer();
CEGUI::VorneResourceProvider* guiResourceProvider();

// ---- the game's window types and renderers --------------------------------------------------------

// Once: the system, then the game's three window types and four renderers.
void initGui();
// Removes the game's renderers and stops the system. Nothing before initGui.
void shutdownGui();
bool isGuiInitialised();

// ---- controllers ----------------------------------------------------------------------------------

// Marks the pad in a controller slot as used by the menus (pads 0..3; others are ignored).
void markControllerUsed(int32_t slot);
bool isControllerUsed(int32_t pad);

// ---- each frame -------------------------------------------------------------------------------------

// The frame's GUI input: with a GUI and no preload running, takes the GUI lock, gives the time
// pulse (the frame time, 0.0001 s when it is 0) and answers true: the caller injects, then calls
// endGuiInput. Without a GUI, or while a preload runs, false: nothing is injected this frame.
bool beginGuiInput(float frameTime);
void endGuiInput();

// The frame's GUI drawing; false when it did nothing (no GUI, or a preload runs).
bool renderGuiFrame();

// Joins the GUI to the start-up loader's GUI steps and to the frame's render step.
void installGuiModules();
