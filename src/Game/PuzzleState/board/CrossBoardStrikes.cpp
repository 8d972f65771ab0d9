// Attackers that leave their own board meet the pieces of the opposing board: which pieces an
// attacker overlaps, how its strength is shared among them, and when it strikes the player.
#include "src/Game/PuzzleState/Entities/Blast.h"
#include "src/Game/PuzzleState/Entities/Projectile.h"
#include "src/Game/PuzzleState/Entities/Units.h"
#include "src/Game/PuzzleState/board/GameBoard.h"
#include "src/Game/PuzzleState/PuzzleState.h"

namespace {
// One overlapped piece, noted while the opposing board is searched and struck only afterwards,
// because each share depends on the summed defence of all pieces met.
struct Hit {
    Entity* target;
    int32_t defence;
    bool immaterial;
};
}  // namespace

void PuzzleState::resolveCrossings(GameBoard* own, GameBoard* opposing) {
    if (!own || !opposing) return;
    for (int32_t i = 0; i < own->entityCount; ++i) {
        Entity* A = own->entities[i];
        if (!A || !A->active || A->state == 1) continue;
        bool takesPart = false;
        if (A->kind == KIND_UNIT) takesPart = A->state == 6 || A->state == 7;
        else if (A->kind == KIND_PROJECTILE) takesPart = A->framesInCell == 0;
        else if (A->kind == KIND_BLAST) takesPart = A->state == 3 && static_cast<Blast*>(A)->waitCounter == 0;
        if (!takesPart) continue;
        bool blast = A->kind == KIND_BLAST;
        int32_t c = A->getCol(), w = A->width, r = A->getDistanceToEnemy(), h = A->height;
        Hit hits[BOARD_ENTITY_SLOTS];
        int32_t hitCount = 0;
        int32_t total = 0;
        bool solid = false, anyMaterial = false, strikesPlayer = false;
        for (int32_t k = 0; k < opposing->entityCount; ++k) {
            Entity* B = opposing->entities[k];
            if (!B || !B->active) continue;
            if (B->state == 1 && !B->hasFlags(EF_ABSORBER)) continue;
            if (B->hasFlags(EF_LEAVING)) continue;
            int32_t bc = B->getCol(), br = B->getRow(), bh = B->height;
            // Only a blast compares whole rectangles. Any other attacker is tested as a single row
            // against the piece's highest row: a piece at row 3 with height 2 is met at row 4, not
            // at row 3.
            if (!blast) {
                br = br + bh - 1;
                bh = 1;
                h = 1;
            }
            bool overlap = c + w > bc && c < bc + B->width && r + h > br && r < br + bh;
            if (!overlap) continue;
            bool idleUnit = B->kind == KIND_UNIT && B->state == 0;
            if (idleUnit && A->hasFlags(EF_PASS_IDLE)) continue;
            if (!idleUnit) solid = true;
            bool immaterial = B->hasFlags(EF_BLOCKER);
            if (!immaterial) anyMaterial = true;
            int32_t defence = immaterial ? 0 : B->getEffectiveStrength();
            total += defence;
            if (hitCount < BOARD_ENTITY_SLOTS) hits[hitCount++] = {B, defence, immaterial};
        }
        // Nothing was met and the attacker is past row 0, so the player is the target. With
        // BP_ATTACKS_DIE set the player is spared: the attacker is left alone down to row -4 and
        // loses its full strength below that.
        if (hitCount == 0 && r <= -1) {
            if (opposing->hasProperty(BP_ATTACKS_DIE, 0)) {
                if (r < -4) A->takeDamage(A->strength);
                continue;
            }
            strikesPlayer = true;
            solid = true;
            // Only the cell counter: a trigger pause that runs on must reach its last frame to strike.
            A->framesInCell = 0;
        }
        bool impact = A->kind == KIND_PROJECTILE && Projectile::hasImpactEffect(A->type);
        if (!impact && hitCount == 0 && !strikesPlayer) continue;
        if (A->kind == KIND_UNIT) {
            // Idle units alone leave solid false, and canStrike is told so. A unit that met
            // nothing but immaterial pieces skips this gate and goes straight to the attack calls.
            if ((anyMaterial || strikesPlayer) && !static_cast<Units*>(A)->canStrike(solid)) continue;
        } else if (A->kind == KIND_PROJECTILE) {
            if (!static_cast<Projectile*>(A)->canStrike()) continue;
        }
        if (strikesPlayer) {
            A->onAttackHit(opposing->getPlayer(0), A->strength);
            continue;
        }
        int32_t s = A->strength;
        // When total exceeds the attacker's strength the shares are scaled down and rounded.
        // Strength 5 against defences 3 and 7 gives (15 + 5) / 10 = 2 and (35 + 5) / 10 = 4; a
        // non-blast then raises the last share to 5. Strength 10 against 1 and 3 simply deals 1
        // and 3.
        bool absorbed = total >= s;
        if (absorbed) A->addFlags(EF_ABSORBED);
        for (int32_t k = 0; k < hitCount; ++k) {
            int32_t t = hits[k].defence;
            int32_t amount;
            if (s >= total) amount = t;
            else amount = total == 0 ? 0 : (t * s + total / 2) / total;
            // The absorbed attacker's whole strength as it met the pieces, not what is left of it.
            if (k == hitCount - 1 && absorbed && !blast) amount = s;
            if (amount < 1) amount = 1;
            // Comes after the minimum of 1, so that an immaterial piece still gets its attack call
            // but with an amount of 0.
            if (hits[k].immaterial) amount = 0;
            A->attack(hits[k].target, amount);
        }
        if (A->hasFlags(EF_MET_BLOCKER)) A->takeDamage(A->strength);
    }
}
