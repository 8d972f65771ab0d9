/*
 * Runs the hero's chance encounters as a small state machine over file-level state.
 * createRandomEnemy counts the hero's arrivals down and, at zero, adds a hidden registry record,
 * creates the enemy sprite and sets the active flag; update, called once a frame, then takes over.
 * It shows the flee prompt, and from there either plays the flee effect and removes the record, or
 * lets the enemy charge, reveals the node's records and asks MapActors::checkEncounter for the
 * battle. Both ends clear the flag and give the HUD back.
 */
#include "src/Game/MapState/actors/Walker.h"

#include <climits>
#include <cmath>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/ActorTypes.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/MapServices.h"
#include "src/Game/MapState/MapState.h"
#include "src/Game/MapState/ZoneResource.h"
#include "foundation/InputMapping/InputActionNames.h"
#include "foundation/Util.h"
#include "src/Script/Script.h"

namespace {

constexpr int32_t SPRITE_EXCLAMATION = 765;
constexpr int32_t SPRITE_FLEE_PROMPT = 756;
constexpr int32_t SPRITE_POOF = 794;
constexpr int32_t SPRITE_APPEARANCE = 806;
constexpr int32_t TUTORIAL_FLEE = 12;
constexpr int32_t TUTORIAL_FLEE_STEP = 26;
constexpr int32_t TUTORIAL_FLEE_SHOWN = 27;
constexpr int32_t TUTORIAL_NONE = 255;
constexpr int32_t DEVICE_MOUSE_KEYBOARD = 2;
constexpr int32_t DEVICE_PAD = 4;
constexpr int32_t DEVICE_PAD_B = 8;
constexpr int32_t ACTION_CANCEL_BACK = 19;
constexpr int32_t ACTION_OK_CONTINUE = 20;
constexpr int32_t ACTION_CANCEL_BACK_ALT = 26;
constexpr const char* SOUND_EXCLAMATION = "Orvix_SFX/Adventure/Common/ExclamationMark";
constexpr const char* SOUND_ENEMY = "Orvix_SFX/Adventure/Common/EnemyAppears";

// The battle rules' own range draw over the shared generator.
int32_t sharedRandomRange(int32_t low, int32_t high)
{
    // An empty range returns its bound, since the remainder by zero below would be undefined. The
    // upper bound is exclusive: for (-1, 2) the remainder is 0 to 2 and the result -1, 0 or 1.
    if (low == high) return low;
    return low + static_cast<int32_t>(randomNext() % static_cast<uint32_t>(high - low));
}

Walker::RandomRange s_random = sharedRandomRange;
// -1 means no count is drawn yet; the next counted arrival draws one.
int32_t s_stepsLeft = -1;
bool s_active = false;
Sprite* s_enemy = nullptr;
// Non-null marks the flee phase: update tests it before the prompt and charge phases.
Sprite* s_poof = nullptr;
Sprite* s_prompt = nullptr;
// One clock for prompt and charge, measured from the encounter's start; the flee phase restarts it
// from zero.
float s_timer = 0.0f;

MapPresentation& gfx() { return mapPresentation(); }

// Clears the caller's pointer as well, so destroying the same sprite again does nothing; update
// relies on this when it destroys the enemy on several frames.
void destroy(Sprite*& sprite)
{
    if (sprite) gfx().destroySprite(sprite);
    sprite = nullptr;
}

Sprite* makeSprite(int32_t index, float x, float y, int32_t layer)
{
    Sprite* s = gfx().createSpriteFromTable(index, x, y, layer);
    if (s) gfx().setAnchor(s, gfx().hasAnimationController(s) ? 0 : 7);
    return s;
}

int32_t enemyTypeOfFaction(int32_t faction)
{
    switch (faction) {
    case 0: return ACTOR_TYPE_SWORDSMAN;
    case 3: return ACTOR_TYPE_GUARD;
    case 4: return ACTOR_TYPE_APPRENTICE;
    default: return ACTOR_TYPE_DEMON;
    }
}

// The caller must rule out a rate of 0, which would divide by zero. A rate of 20 gives 5 plus -1,
// 0 or 1, so 4 to 6.
int32_t drawSteps(int32_t rate) { return 100 / rate + s_random(-1, 2); }

void showPromptGlyph()
{
    if (s_prompt && gfx().isVisible(s_prompt))
        gfx().playAnimation(s_prompt, actorServices().inputDeviceKind() == DEVICE_PAD ? 0 : 1);
}

bool fleePressed()
{
    ActorServices& s = actorServices();
    float x = 0.0f, y = 0.0f;
    if (s.isGameInputPressed("LeftSelect") && s.mouseWorldPoint(x, y) && gfx().containsPoint(s_prompt, x, y)) return true;
    const int32_t kind = s.inputDeviceKind();
    if ((kind == DEVICE_PAD || kind == DEVICE_PAD_B) && s.wasInputActionPressed(1)) return true;
    if (kind == DEVICE_MOUSE_KEYBOARD)
        for (int32_t action : {ACTION_CANCEL_BACK, ACTION_CANCEL_BACK_ALT, ACTION_OK_CONTINUE})
            if (s.isGameInputPressed(actionNameString(action))) return true;
    return false;
}

}  // namespace

const char* actionNameString(int32_t index) { return inputActionNameAt(index); }

void Walker::setRandomRange(RandomRange range) { s_random = range ? range : sharedRandomRange; }
int32_t Walker::stepsLeft() { return s_stepsLeft; }
bool Walker::isActive() { return s_active; }

void Walker::reset()
{
    destroy(s_enemy);
    destroy(s_poof);
    destroy(s_prompt);
    s_stepsLeft = -1;
    s_active = false;
    s_timer = 0.0f;
}

bool Walker::createRandomEnemy()
{
    Actor* hero = MapState::getPartyActor();
    if (!hero || !hero->getCurrentNode() || !MapState::getCurrentZone()) return false;
    const MapNode& node = *hero->getCurrentNode();
    const int32_t n = node.index;
    const int32_t rate = Script::getGlobal(GLOBAL_ENCOUNTER_RATE);
    if (n == MapState::olderPartyNode() || !node.encountersAllowed() || rate == 0) return false;

    // The arrival that draws the count does not use it up: a draw of 5 starts the encounter on the
    // fifth counted arrival after it, a draw of 0 at once.
    if (s_stepsLeft == -1)
        s_stepsLeft = drawSteps(rate);
    else
        --s_stepsLeft;
    if (s_stepsLeft != 0 || node.encounterLevel() == 0) return false;

    const int32_t faction = node.encounterFaction();
    if (faction == -1) logAssert("faction != -1", __FILE__, __func__, __LINE__, "Random Enemy of faction -1\n");
    const int32_t type = enemyTypeOfFaction(faction);
    MapActors::addRecord(MapState::newActorId(), ACTOR_KIND_RANDOM_ENEMY, type, MapState::getCurrentMap(), n, -1, -1, -1,
                         false, -1, 0);
    // The next count is drawn already here and holds if the battle follows; a flee throws it away
    // by setting -1.
    s_stepsLeft = drawSteps(rate);

    s_enemy = makeSprite(actorTypeSprite(type), static_cast<float>(node.x + ENEMY_OFFSET),
                         static_cast<float>(node.y + ENEMY_OFFSET), 1);
    ActorServices& s = actorServices();
    s.placeSprite(SPRITE_APPEARANCE, node.x + 86, node.y + 110, 0, 1);
    s_active = true;
    s.setHudMode(0);
    hero->stopAtNode();
    hero->setIcon(SPRITE_EXCLAMATION, false);
    s.playSoundEvent(SOUND_EXCLAMATION);
    s.playSoundEvent(SOUND_ENEMY);
    s_timer = 0.0f;
    if (!s.isBattleFeatureBitSet(TUTORIAL_FLEE)) s.tutorialMapEvent(TUTORIAL_FLEE);
    return true;
}

bool Walker::update(float dt)
{
    showPromptGlyph();
    if (!s_active) return false;
    ActorServices& s = actorServices();
    MapPresentation& g = gfx();
    Actor* hero = MapState::getPartyActor();
    const MapNode* node = hero ? hero->getCurrentNode() : nullptr;

    // Flee: the poof covers the enemy's exit, then the map is the player's again.
    if (s_poof) {
        // The enemy stays for the first frame under the poof and goes once the timer reaches 0.01.
        // With frames of 0.02 s that is the second frame; the phase ends on the first frame past
        // 0.333 s.
        if (s_timer <= POOF_SECONDS) {
            if (s_timer >= POOF_ENEMY_GONE) destroy(s_enemy);
            s_timer += dt;
            return true;
        }
        destroy(s_poof);
        destroy(s_enemy);
        s_timer = 0.0f;
        s_active = false;
        s.setHudMode(1);
        if (node) {
            const int32_t map = MapState::getCurrentMap();
            for (int32_t i = 0; i < MapActors::records().count(); ++i) {
                const MapActorRecord& r = *MapActors::records().at(i);
                // Fixed enemies and characters on the same node keep their records. The loop ends
                // at once because the removal changes the list it walks.
                if (r.map == map && r.nodeIndex() == node->index && r.kind == ACTOR_KIND_RANDOM_ENEMY) {
                    MapActors::removeRecord(r.id);
                    break;
                }
            }
        }
        if (hero) hero->stopAtNode();
        s_stepsLeft = -1;
        return false;
    }

    if (s_timer < PROMPT_SECONDS) {
        if (!s_prompt) {
            const float hx = hero ? hero->getTrackedX() : 0.0f, hy = hero ? hero->getTrackedY() : 0.0f;
            s_prompt = makeSprite(SPRITE_FLEE_PROMPT, (hx + g.getX(s_enemy)) / 2.0f, (hy + g.getY(s_enemy)) / 2.0f, 4);
            showPromptGlyph();
        }
        // Both tutorial branches return before the timer advances, so the two seconds to flee
        // stand still meanwhile. Step 26 shows the tutorial and sets step 27, which waits for the
        // map state to be on top before clearing it.
        if (s.currentTutorial() == TUTORIAL_FLEE && s.tutorialStep() == TUTORIAL_FLEE_STEP) {
            s.showFleeTutorial(s.inputDeviceKind() == DEVICE_PAD ? 1 : 3);
            s.setTutorial(TUTORIAL_FLEE, TUTORIAL_FLEE_SHOWN);
            return true;
        }
        if (s.currentTutorial() == TUTORIAL_FLEE && s.tutorialStep() == TUTORIAL_FLEE_SHOWN) {
            if (s.isMapStateTop()) s.setTutorial(TUTORIAL_NONE, -1);
            return true;
        }
        if (fleePressed()) {
            s.playSoundEvent(SOUND_ENEMY);
            destroy(s_prompt);
            s_poof = makeSprite(SPRITE_POOF, g.getX(s_enemy), g.getY(s_enemy), 0);
            s_timer = 0.0f;
            if (hero) hero->setIcon(-1, false);
            return true;
        }
    } else {
        const int32_t nodeX = node ? node->x : 0, nodeY = node ? node->y : 0;
        const int32_t enemyX = static_cast<int32_t>(g.getX(s_enemy));
        // Only x is compared; the clamp below stops the enemy exactly on the node's x, so equality
        // can be met. The time limit counts from the encounter's start and leaves the charge about
        // three seconds after the prompt.
        if (enemyX == nodeX || s_timer > CHARGE_END_SECONDS) {
            destroy(s_enemy);
            const int32_t map = MapState::getCurrentMap();
            for (int32_t i = 0; node && i < MapActors::records().count(); ++i) {
                MapActorRecord& r = *MapActors::records().at(i);
                if (r.map != map || r.nodeIndex() != node->index) continue;
                // Every record on the node is revealed, not just the random enemy's, and before
                // checkEncounter runs.
                r.visible = 1;
                if (Actor* actor = MapActors::find(r.id)) actor->setHidden(false);
            }
            MapActors::checkEncounter();
            s.setBattleFirstSide(0);
            s_active = false;
            s.setHudMode(1);
            return true;
        }
        destroy(s_prompt);
        if (g.getAnimation(s_enemy) != 1) {
            g.playAnimation(s_enemy, 1);
            if (hero) hero->setIcon(-1, false);
        }
        // Movement is in whole pixels, cut toward zero: 0.05 s gives -4, so the 80-pixel offset
        // takes 20 such frames.
        const int32_t step = static_cast<int32_t>(static_cast<float>(-ENEMY_SPEED) * dt);
        const int32_t x = clampInt(enemyX + step, nodeX, INT_MAX);
        const int32_t y = clampInt(static_cast<int32_t>(g.getY(s_enemy)) + step, nodeY, INT_MAX);
        g.setPosition(s_enemy, static_cast<float>(x), static_cast<float>(y), 0.0f);
    }
    s_timer += dt;
    return true;
}
