#include "Behaviour.h"

#include "foundation/Managers/SoundSystem.h"
#include "src/Game/PuzzleState/Players/Player.h"

namespace {
int32_t (*g_playSound)(const char*) = &SoundSystem::playEvent;
}

void Behaviour::clear() { active.clear(); }

void Behaviour::activate(int32_t player) { active[player] = true; }

void Behaviour::deactivate(int32_t player) { active[player] = false; }

bool Behaviour::isActive(int32_t player) const
{
    auto it = active.find(player);
    return it != active.end() && it->second;
}

int32_t Behaviour::guiPlayer() { return Player::getControllerIndex(0); }

void Behaviour::setSoundPlayer(int32_t (*play)(const char*)) { g_playSound = play ? play : &SoundSystem::playEvent; }

void Behaviour::playSound(const char* eventPath) { g_playSound(eventPath); }
