// Formations as a set: groups of one colour that strike on the same turn, fusion into an equal
// formation further to the front, the attack phase, and whole formations made, split, converted
// or thrown by combat, spells and status effects.
#include "src/Game/PuzzleState/BattleServices.h"
#include "src/Game/PuzzleState/Entities/Projectile.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "src/Game/PuzzleState/Players/Player.h"
#include "foundation/Util.h"

namespace {
// Early campaign battles teach groups and fusion one at a time (battle feature bits 2 and 3).
bool restrained(int32_t featureBit) {
    BattleEnvironment& env = battleEnv();
    if (!env.campaignMode()) return false;
    int32_t campaign = env.currentCampaign();
    // Campaign 0 holds the feature back whatever the bit says, campaign 1 does so until the bit is
    // set, and other campaigns do not.
    return campaign == 0 || (campaign == 1 && !isBattleFeatureBitSet(featureBit));
}

// Part of the test for equal formations. Anything that is not a unit gets -1, so two non-units of
// one colour group together on colour alone.
int32_t chargeLeft(const Entity* e) {
    return e->kind == KIND_UNIT ? static_cast<const Units*>(e)->turnsLeft() : -1;
}
}  // namespace

// Fills the hole with the last entry, so the list keeps no order and a loop that removes at index
// i must look at i again, as pruneFormations does. Groups are rebuilt because they may still name
// the removed leader.
void GameBoard::removeFormation(Entity* leader) {
    for (int32_t i = 0; i < formationCount; ++i)
        if (formations[i] == leader) {
            formations[i] = formations[--formationCount];
            formations[formationCount] = nullptr;
            rebuildFormationGroups();
            return;
        }
}

void GameBoard::pruneFormations() {
    for (int32_t i = 0; i < formationCount; ++i) {
        Entity* e = formations[i];
        if (!e || !e->active || e->state != 2) {
            removeFormation(e);
            --i;
        }
    }
}

// A record holds GROUP_LEADERS leaders and there are BOARD_GROUPS records while far more
// formations may stand: a full group leaves further equal formations to form a group of their
// own, and formations beyond the last record stay ungrouped.
void GameBoard::rebuildFormationGroups() {
    groupCount = 0;
    if (restrained(2)) return;
    Entity* pending[BOARD_FORMATION_SLOTS];
    for (int32_t i = 0; i < BOARD_FORMATION_SLOTS; ++i) pending[i] = i < formationCount ? formations[i] : nullptr;
    for (int32_t i = 0; i < formationCount && groupCount < BOARD_GROUPS; ++i) {
        Entity* first = pending[i];
        if (!first || first->hasFlags(EF_NO_GROUP)) continue;
        FormationGroup* g = groups[groupCount];
        if (!g) break;
        g->count = 0;
        g->leaders[g->count++] = first;
        for (int32_t j = i + 1; j < formationCount && g->count < GROUP_LEADERS; ++j) {
            Entity* other = pending[j];
            if (!other || other->hasFlags(EF_NO_GROUP)) continue;
            if (other->getColour() != first->getColour() || chargeLeft(other) != chargeLeft(first)) continue;
            g->leaders[g->count++] = other;
            pending[j] = nullptr;
        }
        // groupCount has not moved yet, so the record of a lone formation is simply reused for the
        // next candidate.
        if (g->count < 2) continue;
        groupCount += 1;
        if (g->count < 5) continue;
        for (int32_t s = 0; s < GAMEBOARD_MAX_PLAYERS; ++s) {
            Player* p = players[s];
            if (!p || p->kind != PLAYER_HUMAN) continue;
            for (int32_t m = 0; m < g->count; ++m)
                if (g->leaders[m]->controller == p) {
                    battleEnv().unlockAchievement(p->padSlot < 0 ? 0 : p->padSlot, 8);
                    break;
                }
        }
    }
}

void GameBoard::pulseFormationGroups() {
    // Groups flash in turn, 30 frames apart, with one empty slot at the end: two groups give a
    // period of 90, with flashes at 0 and 30 and none at 60. The added slot also keeps the divisor
    // above zero when there are no groups.
    int32_t period = 30 * (groupCount + 1);
    int32_t at = (int32_t)((uint32_t)groupPulseFrames % (uint32_t)period);
    for (int32_t i = 0; i < groupCount; ++i) {
        if (at != 30 * i || !groups[i]) continue;
        for (int32_t m = 0; m < groups[i]->count && m < GROUP_LEADERS; ++m) battleView().spawnGroupHighlight(groups[i]->leaders[m]);
    }
    groupPulseFrames += 1;
}

// Returns the first match in list order, not the nearest. The target must share column, type and
// kind, stand in a higher row and have a negative stateTimer. The timer and the EF_NO_FUSION flag
// of f are left to the caller; fuseFormations tests both.
Entity* GameBoard::findFusionTarget(Entity* f) {
    if (!f) return nullptr;
    for (int32_t i = 0; i < formationCount; ++i) {
        Entity* g = formations[i];
        if (!g || !g->active || g == f || g->hasFlags(EF_NO_FUSION) || g->stateTimer >= 0) continue;
        bool colourMatch = g->getColour() == f->getColour() ||
                           (g->hasFlags(EF_ANY_COLOUR_FUSION) && f->hasFlags(EF_ANY_COLOUR_FUSION));
        if (!colourMatch || g->type != f->type || g->kind != f->kind) continue;
        if (g->getCol() != f->getCol() || g->getRow() <= f->getRow()) continue;
        return g;
    }
    return nullptr;
}

void GameBoard::fuseFormations() {
    if (restrained(3)) return;
    for (int32_t i = 0; i < formationCount; ++i) {
        Entity* f = formations[i];
        if (!f || !f->active || f->kind != KIND_UNIT || f->hasFlags(EF_NO_FUSION) || f->stateTimer >= 0) continue;
        Entity* g = findFusionTarget(f);
        if (!g || g->kind != KIND_UNIT) continue;
        static_cast<Units*>(f)->startFusion(static_cast<Units*>(g));
        if (g->player) g->player->addSpellPercent(5);
    }
    rebuildFormationGroups();
}

void GameBoard::launchChargedFormations() {
    rebuildFormationGroups();
    // Once the board has settled the colour lock opens again. The first charged formation with two
    // or more links then claims attackColour; linked ones of that colour can launch in the same
    // pass, those of another colour wait for the next reset.
    if (settledFrames >= 1 && attackColour != -1) attackColour = -1;
    for (int32_t i = 0; i < formationCount; ++i) {
        Entity* e = formations[i];
        if (!e || !e->active || e->state != 2 || e->kind != KIND_UNIT) continue;
        Units* u = static_cast<Units*>(e);
        if (u->turnsToCharge > u->turnsCharged) continue;
        if (u->getLinkCount() >= 2) {
            if (attackColour == -1) attackColour = u->colour;
            if (u->colour != attackColour) continue;
        } else if (settledFrames < 1) {
            // An unlinked formation needs a settled board, and each launch sets settledFrames back
            // to 0, so at most one unlinked formation starts per pass.
            continue;
        }
        u->launchAttack();
        settledFrames = 0;
    }
}

Entity* GameBoard::createFormationEntity(int32_t type, int32_t colour, int32_t c, int32_t r, bool fixed, int32_t slot) {
    if (formationCount >= BOARD_FORMATION_LIMIT) return nullptr;
    Entity* e = createEntity(KIND_UNIT, type, colour, true, slot);
    if (!e) return nullptr;
    Units* u = static_cast<Units*>(e);
    if (u->sizeClass == 0) u->height = (uint8_t)Layout::getFormationHeight(2);
    // Clears the footprint first: occupants are only marked inactive here, then the next loop
    // removes them and pruneFormations drops any formation they led. If the insertion fails
    // afterwards, the new unit alone is withdrawn and the displaced pieces do not return.
    for (int32_t i = 0; i < u->width; ++i)
        for (int32_t j = 0; j < u->height; ++j)
            if (Entity* o = getCell(c + i, r + j); o && o != e) o->active = 0;
    for (int32_t i = 0; i < entityCount; ++i)
        if (entities[i] && !entities[i]->active) {
            removeEntity(entities[i]);
            --i;
        }
    pruneFormations();
    if (!insertEntity(u, c, r, false)) {
        removeEntity(u);
        return nullptr;
    }
    battleView().spawnFormationPopup(u);
    u->setState(2);
    u->flags |= EF_DISCARDED | EF_CREATED_WHOLE;
    u->stateTimer = 0;
    u->setMotionMode(1);
    if (fixed) u->flags |= EF_FIXED;
    formations[formationCount++] = u;
    return u;
}

// Type, colour, cell and player slot are read before removeEntity, since the creation step needs
// them afterwards. Units of size class 0 are refused, and a negative target colour becomes 0. A
// null result from the creation step leaves the old entity removed.
Entity* GameBoard::convertToFormation(Entity* e) {
    if (!e) return nullptr;
    int32_t type = 0, colour = 0;
    if (e->kind == KIND_UNIT) {
        Units* u = static_cast<Units*>(e);
        if (u->sizeClass == 0) return nullptr;
        type = u->type;
        colour = u->colour;
    } else if (e->kind == KIND_TARGET) {
        type = e->type;
        colour = e->getColour() < 0 ? 0 : e->getColour();
        targetIndex -= 1;
    }
    int32_t c = e->getCol(), r = e->getRow();
    int32_t slot = getPlayerIndexOnBoard(e->player);
    removeEntity(e);
    return createFormationEntity(type, colour, c, r, false, slot);
}

// Puts loose units where the leader stood and returns the last one placed, or null if none fitted.
// With all set and a core type, a leader at row 4 yields units at rows 4, 5 and 6, otherwise one
// at row 4. The leader leaves the grid first to free those cells.
Entity* GameBoard::splitFormation(Entity* L, bool all) {
    if (!L || L->kind != KIND_UNIT || L->state != 2) return nullptr;
    Units* leader = static_cast<Units*>(L);
    int32_t c = L->getCol(), r = L->getRow();
    int32_t type = leader->type, colour = leader->colour;
    int32_t slot = getPlayerIndexOnBoard(L->player);
    removeFromGrid(L);
    L->active = 0;
    L->previousState = 2;
    L->flags |= EF_CREATED_WHOLE;
    L->onDeath();
    Entity* last = nullptr;
    int32_t pieces = (all && Units::isCore(type)) ? 3 : 1;
    for (int32_t k = 0; k < pieces; ++k) {
        Entity* n = createEntity(KIND_UNIT, type, colour, true, slot);
        if (!n) break;
        if (!insertEntity(n, c, r + k, false)) {
            removeEntity(n);
            break;
        }
        n->setState(0);
        battleView().spawnFormationPopup(n);
        last = n;
    }
    return last;
}

// The projectile is created on the opponent's board, in a row worked out from the source's
// distance: distance 3 and height 2 place it at row 5. The source is deactivated last, so it stays
// active when there is no opponent, no board or no new entity.
Entity* GameBoard::launchProjectile(Entity* e) {
    if (!e || !e->player) return nullptr;
    Player* opponent = e->player->getOpponent(0);
    GameBoard* target = opponent ? opponent->getBoard() : nullptr;
    if (!target) return nullptr;
    int32_t slot = getPlayerIndexOnBoard(e->player);
    Entity* p = target->createEntity(KIND_PROJECTILE, 52, -1, true, slot < 0 ? 0 : slot);
    if (!p) return nullptr;
    p->width = e->width;
    p->strength = p->maxStrength = e->strength;
    p->setSpriteIndex(e->getSpriteId());
    target->insertEntity(p, e->getCol(), e->getDistanceToEnemy() + e->height, false);
    p->setAnimation(e->kind == KIND_UNIT ? 14 : 0);
    e->active = 0;
    return p;
}
