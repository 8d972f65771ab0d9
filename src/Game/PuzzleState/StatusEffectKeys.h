// Status-effect keys: what each key does when its effect is processed. The rules themselves come
// with their own module; until then every key does nothing beyond the shared bookkeeping.
#pragma once

#include <cstdint>

struct StatusEffect;
class Entity;

enum StatusEffectKey : int32_t {
    EFFECT_WALL_REGENERATION = 4,
    EFFECT_TAKEABLE = 24,
    EFFECT_UNIT_MARK_AURA = 99,
    EFFECT_SIPHON = 101,
    EFFECT_FORMATION_HEAL = 103,
    EFFECT_SHIELD = 106,
    EFFECT_CHARGE_ICON = 114
};

namespace StatusEffectKeys {
// Runs the rule of the effect's key with the acting entity (may be null) and the stepping entity.
// Answers false when the rule took one of its early exits that skip the owner's purge.
bool runRule(StatusEffect* effect, Entity* acting, Entity* stepping);
}
