/*
 * Keeps one true or false entry per player, and sends sounds and the GUI player's lookup through
 * two function pointers that all behaviours share.
 */
#include "Behaviour.h"

#include "foundation/Managers/SoundSystem.h"

namespace {
int32_t (*g_playSound)(const char*) = &SoundSystem::playEvent;
int32_t (*g_controllerOf)(int32_t) = nullptr;
}

void Behaviour::clear() { active.clear(); }

void Behaviour::activate(int32_t player) { active[player] = true; }

void Behaviour::deactivate(int32_t player) { active[player] = false; }

bool Behaviour::isActive(int32_t player) const
{
    auto it = active.find(player);
    return it != active.end() && it->second;
}

int32_t Behaviour::guiPlayer() { return g_controllerOf ? g_controllerOf(0) : 0; }

void Behaviour::setControllerQuery(int32_t (*controllerOf)(int32_t)) { g_controllerOf = controllerOf; }

// Null brings back the sound system, so playSound can call the pointer without a check.
void Behaviour::setSoundPlayer(int32_t (*play)(const char*)) { g_playSound = play ? play : &SoundSystem::playEvent; }

void Behaviour::playSound(const char* eventPath) { g_playSound(eventPath); }
