// Artifacts: the battle effect of the hero's artifact (modifiers and status effects) and the
// collection bits of the campaign.
#include <cstdint>

#include "src/Game/PuzzleState/rules/BattleModifiers.h"
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Entity.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"

namespace Artifacts {
namespace {

constexpr int32_t PLAYER_LEVEL = 9;  // unit type 9 marks a player-level modifier
constexpr int32_t ADVENTURE_ARTIFACTS = 13;
constexpr int32_t ADVENTURE_CAMPAIGN = 0;
constexpr int32_t AWARD_ALL_ARTIFACTS = 5;

// One step of an artifact's effect on its own player: a modifier (unit type, kind, value, mode)
// or a status-effect key (key, value, turns, trigger).
struct Step {
    char what;  // 'M' modifier, 'K' key, 0 end
    int32_t a, b, c, d;
};

// The artifacts whose effect is a fixed list of steps; the others are written out below.
struct Entry {
    int8_t faction;
    int8_t index;
    Step steps[3];
};

const Entry simpleEffects[] = {
    {0, 0, {{'K', 26, 0, 255, 10}}},
    {0, 1, {{'M', 7, 15, -1, 0}}},
    {0, 2, {{'K', 116, 0, 255, 10}}},
    {0, 3, {{'M', 1, 17, 1, 2}}},
    {0, 4, {{'M', 6, 17, 100, 2}}},
    {0, 5, {{'M', PLAYER_LEVEL, 4, 50, 0}}},
    {0, 6, {{'K', 25, 25, 255, 7}}},
    {0, 7, {{'M', PLAYER_LEVEL, 8, 200, 1}}},
    {0, 9, {{'M', 3, 20, 100, 2}}},
    {1, 1, {{'M', 3, 14, 125, 1}, {'K', 80, 0, 255, 10}}},
    {1, 2, {{'M', 7, 15, -1, 0}}},
    {1, 3, {{'M', PLAYER_LEVEL, 11, 1, 0}, {'M', PLAYER_LEVEL, 12, 1, 0}}},
    {1, 4, {{'K', 52, 0, 255, 10}}},
    {1, 6, {{'K', 103, 50, 255, 15}}},
    {1, 7, {{'K', 35, 0, 255, 10}}},
    {1, 8, {{'K', 32, 5, 255, 1}, {'K', 81, 0, 255, 10}}},
    {1, 9, {{'M', 6, 17, 100, 2}}},
    {2, 1, {{'M', 7, 17, 1, 0}}},
    {2, 2, {{'M', 4, 17, 6, 2}}},
    {2, 4, {{'M', PLAYER_LEVEL, 4, 50, 0}}},
    {2, 5, {{'K', 104, 0, 255, 10}}},
    {2, 6, {{'M', 6, 17, 200, 1}}},
    {2, 9, {{'K', 86, 5, 255, 15}}},
    {3, 0, {{'K', 19, 0, 255, 10}}},
    {3, 3, {{'M', 3, 14, 125, 1}}},
    {3, 4, {{'M', 6, 17, 200, 1}}},
    {3, 5, {{'K', 21, 0, 255, 10}}},
    {3, 8, {{'K', 32, 0, 255, 1}, {'K', 89, 0, 255, 10}}},
    {3, 9, {{'M', 1, 16, 200, 1}}},
    {4, 0, {{'K', 30, 0, 255, 10}}},
    {4, 1, {{'K', 31, 0, 255, 10}}},
    {4, 2, {{'K', 91, 0, 255, 10}}},
    {4, 3, {{'M', PLAYER_LEVEL, 2, 100, 1}}},
    {4, 4, {{'K', 92, 0, 255, 10}}},
    {4, 5, {{'M', 7, 17, 100, 2}}},
    {4, 6, {{'M', PLAYER_LEVEL, 5, 150, 1}, {'M', PLAYER_LEVEL, 6, 150, 1}, {'M', PLAYER_LEVEL, 7, 150, 1}}},
    {4, 7, {{'K', 27, 0, 255, 10}}},
    {4, 8, {{'K', 32, 5, 255, 1}, {'K', 95, 100, 255, 15}}},
    {4, 9, {{'K', 96, 0, 255, 10}}},
};

void mod(Player* p, int32_t unitType, int32_t kind, int32_t value, int32_t mode) {
    BattleModifiers::add(p, unitType, kind, value, mode);
}

void key(Player* p, int32_t k, int32_t value, int32_t turns, int32_t trigger) {
    StatusEffects::addToOwner(k, value, turns, trigger, p, true);
}

bool hasKey(const Player* p, int32_t k) { return StatusEffects::find(p, k, false) != nullptr; }

bool runSimple(int32_t faction, int32_t index, Player* p) {
    for (const Entry& e : simpleEffects) {
        if (e.faction != faction || e.index != index) continue;
        for (const Step& s : e.steps) {
            if (s.what == 'M') mod(p, s.a, s.b, s.c, s.d);
            if (s.what == 'K') key(p, s.a, s.b, s.c, s.d);
        }
        return true;
    }
    return false;
}

// The players of the player's board (the player alone without a board).
template <typename F>
void forSidePlayers(Player* p, F f) {
    GameBoard* b = p->getBoard();
    if (!b) { f(p, 0); return; }
    for (int32_t i = 0; i < GAMEBOARD_MAX_PLAYERS; ++i)
        if (b->getPlayer(i)) f(b->getPlayer(i), i);
}

template <typename F>
void forOpponents(Player* p, F f) {
    for (int32_t s = 0; s < 2; ++s)
        if (p->getOpponent(s)) f(p->getOpponent(s));
}

// Artifacts that mark the player with a key give the full effect once and the weaker one when a
// second artifact of the same kind already marked it.
int32_t markOnce(Player* q, int32_t k, int32_t full, int32_t weaker) {
    if (hasKey(q, k)) return weaker;
    key(q, k, 0, 255, 10);
    return full;
}

bool twoAgainstTwo(const Player* p) { return p->getPartner() != nullptr; }

void runSpecial(int32_t faction, int32_t index, Player* p) {
    int32_t sideMax = p->getTeamMaxLife();
    switch (faction * 100 + index) {
    case 8:  // second life with a quarter of the side's life
        key(p, 32, percentOf(sideMax, 25), 255, 1);
        break;
    case 100:
        forSidePlayers(p, [](Player* q, int32_t) { mod(q, PLAYER_LEVEL, 10, 1, 0); });
        break;
    case 105:
        forOpponents(p, [](Player* q) {
            int32_t v = markOnce(q, 120, 10, 5);
            for (int32_t t = 0; t < 9; ++t) mod(q, t, 20, v, 2);
        });
        break;
    case 200:
        mod(p, PLAYER_LEVEL, 0, twoAgainstTwo(p) ? 150 : 125, 1);
        break;
    case 203:
        forSidePlayers(p, [](Player* q, int32_t) {
            if (StatusEffect* e = StatusEffects::find(q, 44, false)) e->value += 1;
            else key(q, 44, 1, 255, 15);
        });
        break;
    case 207:
        forSidePlayers(p, [](Player* q, int32_t) { mod(q, PLAYER_LEVEL, 10, markOnce(q, 118, 200, 125), 1); });
        break;
    case 208: {
        int32_t v = percentOf(sideMax, 2);
        key(p, 32, 0, 255, 1);
        key(p, 85, v < 1 ? 1 : v, 255, 15);
        break;
    }
    case 301:
        forSidePlayers(p, [](Player* q, int32_t) { mod(q, PLAYER_LEVEL, 10, markOnce(q, 119, 200, 150), 1); });
        break;
    case 302: {
        forOpponents(p, [](Player* q) { mod(q, PLAYER_LEVEL, 9, 50, 1); });
        Player* o = p->getOpponent(0);
        GameBoard* b = o ? o->getBoard() : nullptr;
        if (!b) break;
        for (int32_t i = 0; i < b->entityCount; ++i) {
            Entity* e = b->entities[i];
            if (!e || e->kind != KIND_WALL) continue;
            e->maxStrength = (int16_t)((e->maxStrength + 1) * 50 / 100);
            e->strength = (int16_t)((e->strength + 1) * 50 / 100);
        }
        break;
    }
    case 306:
        if (p->getOpponent(0)) key(p->getOpponent(0), 10, 2, 255, 2);
        break;
    case 307:
        if (!twoAgainstTwo(p)) {
            mod(p, PLAYER_LEVEL, 0, 25, 1);
            mod(p, PLAYER_LEVEL, 8, 25, 1);
            key(p, 115, 0, 255, 10);
        } else {
            forSidePlayers(p, [](Player* q, int32_t i) {
                if (hasKey(q, 115)) return;
                mod(q, PLAYER_LEVEL, 0, i == 0 ? 25 : 24, 1);
                mod(q, PLAYER_LEVEL, 8, 25, 1);
                key(q, 115, 0, 255, 10);
            });
        }
        for (int32_t t = 0; t < 9; ++t) mod(p, t, 14, 175, 1);
        break;
    default:
        break;
    }
}

void runShared(int32_t index, Player* p) {
    switch (index) {
    case 10: {
        Player* partner = p->getPartner();
        if (p->kind == PLAYER_AI && (!partner || partner->kind == PLAYER_AI)) p->setHudFlags(4, true);
        break;
    }
    case 11: key(p, 99, 0, 255, 10); break;
    case 12: forOpponents(p, [](Player* q) { key(q, 100, 0, 255, 10); }); break;
    case 13: key(p, 98, 0, 255, 10); break;
    default: break;
    }
}

int32_t campaignFaction() {
    static const int32_t factions[6] = {2, 2, 0, 3, 1, 4};
    int32_t c = battleEnv().getAdventureStat(ADVENTURE_CAMPAIGN);
    return (c >= 0 && c < 6) ? factions[c] : -1;
}

bool validArtifact(int32_t faction, int32_t index) {
    return faction >= 0 && faction < NUM_FACTIONS && index >= 0 && index < NUM_PER_FACTION;
}

}  // namespace

void applyBattleEffect(Player* player) {
    if (!player || !player->profile) return;
    applyBattleEffect(player->profile->bytes[2], player->profile->bytes[4] & 63, player);
}

void applyBattleEffect(int32_t faction, int32_t index, Player* p) {
    if (!p || !validArtifact(faction, index)) return;
    if (index >= 10) { runShared(index, p); return; }
    if (!runSimple(faction, index, p)) runSpecial(faction, index, p);
}

bool isCollected(int32_t faction, int32_t index) {
    if (!validArtifact(faction, index)) return false;
    return ((uint32_t)battleEnv().getAdventureStat(ADVENTURE_ARTIFACTS) >> index) & 1u;
}

bool anyCollected() { return battleEnv().getAdventureStat(ADVENTURE_ARTIFACTS) != 0; }

bool isInMask(uint32_t mask, int32_t index) {
    if (index < 0 || index > 31) return false;
    if (battleEnv().gameMode() == 1 && index >= 10) return false;
    return (mask >> index) & 1u;
}

void collect(int32_t faction, int32_t index) {
    if (!validArtifact(faction, index)) return;
    BattleEnvironment& env = battleEnv();
    env.setAdventureStat(ADVENTURE_ARTIFACTS, env.getAdventureStat(ADVENTURE_ARTIFACTS) | (1 << index));
    checkAllCollected();
}

void checkAllCollected() {
    BattleEnvironment& env = battleEnv();
    uint16_t masks[NUM_FACTIONS];
    for (int32_t f = 0; f < NUM_FACTIONS; ++f) masks[f] = env.getCollectedArtifacts(f);
    int32_t current = campaignFaction();
    if (current >= 0) {
        masks[current] = (uint16_t)env.getAdventureStat(ADVENTURE_ARTIFACTS);
        env.setCollectedArtifacts(current, masks[current]);
    }
    for (uint16_t m : masks)
        if ((m & 0x3FF) != 0x3FF) return;
    env.unlockAchievement(0, AWARD_ALL_ARTIFACTS);
}

}  // namespace Artifacts
