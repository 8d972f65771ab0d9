/*
 * Carries out the numbered map commands that campaign scripts call. A handler takes its arguments
 * from the process's stack, last one first, acts on the map state, the actors, the party or the
 * game services, and pushes a result if the command has one. A command that can hold up its script
 * blocks under its own number with one integer as wait argument, and a poll function registered
 * under that number later decides when the script goes on. Some steps need a live MapState and are
 * skipped without one, while others edit static tables and records. The table at the end ties
 * numbers, handlers and polls together.
 */
#include "MapScriptCommands.h"

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "BattleReturn.h"
#include "src/Game/MapState/dialogue/DialogueCommands.h"
#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/view/MapCamera.h"
#include "src/Game/MapState/view/MapMarkers.h"
#include "MapServices.h"
#include "MapState.h"
#include "MapStateHost.h"
#include "ZoneResource.h"
#include "foundation/Util.h"
#include "src/Script/Script.h"
#include "src/Script/ScriptCommands.h"
#include "src/Script/ScriptProcess.h"
#include "src/Script/ScriptServices.h"

namespace {

// Percent and time arguments: hundredths turned into a fraction or seconds.
float hundredths(int32_t value) { return static_cast<float>(value) / 100.0f; }

// Registry records keep their node in a signed byte, so a script node outside 0..127 would be
// stored as another node: refused with a report.
bool isRegistryNode(int32_t node)
{
    // Node 200, for example, would come back from a signed byte as -56.
    if (node >= 0 && node < 128) return true;
    logAssert("node >= 0 && node < 128", __FILE__, __func__, __LINE__,
              "A script names node %d for an actor record; the command is ignored\n", node);
    return false;
}

// ---- actors ----

bool setActorKey(ScriptProcess& p)
{
    // Popped in its own statement because C++ does not fix the order in which a call's arguments
    // are evaluated: two pops inside one call could swap id and key. The other handlers keep to
    // the same pattern, with at most one pop inside a call.
    const int32_t key = p.pop();
    MapActors::setKey(p.pop(), key);
    return true;
}

// Shared body of the two commands that add an actor without a battle profile. The script gives
// type, map, node, key and icon in that order, and gets back the result of addRecord or -1.
bool addActorOfKind(ScriptProcess& p, int32_t kind)
{
    const int32_t icon = p.pop();
    const int32_t key = p.pop();
    const int32_t node = p.pop();
    const int32_t map = p.pop();
    const int32_t type = p.pop();
    // The check follows the last pop, and a refusal still pushes a value, so the script's stack
    // has the same depth whether or not the node is accepted.
    if (!isRegistryNode(node)) {
        p.push(-1);
        return true;
    }
    // The -1 after the node sits where addEnemy passes its profile.
    p.push(MapActors::addRecord(0, kind, type, map, node, -1, key, icon, true, -1, 0));
    return true;
}

bool addCharacter(ScriptProcess& p) { return addActorOfKind(p, ACTOR_KIND_CHARACTER); }
bool addBystander(ScriptProcess& p) { return addActorOfKind(p, ACTOR_KIND_BYSTANDER); }

// With a live map state the whole removal is left to it. Without one, the party pointer and the
// registry record are dealt with here directly.
bool removeActor(ScriptProcess& p)
{
    const int32_t id = p.pop();
    if (MapState* map = MapState::instance()) {
        map->removeActor(id);
        return true;
    }
    Actor* party = MapState::getPartyActor();
    // The party pointer is dropped before the record is removed, so it is not left naming the
    // removed actor. Testing party first keeps two null pointers from counting as a match.
    if (party && party == MapActors::find(id)) MapState::setPartyActor(nullptr);
    MapActors::removeRecord(id);
    return true;
}

// Changes the place stored in the actor's record, then makes the live actor agree with it. The
// actor does not walk: it is released and, if the new place is on the current map, spawned again
// there.
bool relocateActor(ScriptProcess& p)
{
    const int32_t node = p.pop();
    const int32_t map = p.pop();
    const int32_t id = p.pop();
    if (!isRegistryNode(node)) return true;
    MapActorRecord* record = MapActors::getRecord(id);
    // An unknown id, or a record that already has this map and node, changes nothing, so a live
    // actor is not respawned needlessly.
    if (!record || (record->map == map && record->nodeIndex() == node)) return true;
    record->map = static_cast<int16_t>(map);
    record->node = static_cast<uint8_t>(node);
    if (MapActors::find(id)) MapActors::releaseActor(id);
    // For a different map the record is enough, and no actor is spawned now.
    if (map != MapState::getCurrentMap()) return true;
    MapActors::spawn(id, record->type, node);
    partyRespawnFor(*record);
    // The spawn replaced the actor released above, so for the hero the party pointer has to be
    // looked up again or it would still refer to the old one.
    if (id == Script::getGlobal(GLOBAL_HERO_ACTOR)) MapState::setPartyActor(MapActors::find(id));
    return true;
}

bool setActorIcon(ScriptProcess& p)
{
    const int32_t icon = p.pop();
    const int32_t id = p.pop();
    Actor* actor = MapActors::find(id);
    // The icon is kept in the record even when no actor is live. A record on another map ends the
    // command there, while an actor without a record still gets its icon.
    if (MapActorRecord* record = MapActors::getRecord(id)) {
        record->icon = static_cast<int16_t>(icon);
        if (record->map != MapState::getCurrentMap()) return true;
    }
    if (actor) actor->setIcon(icon, false);
    return true;
}

// Pushes what the finder returns for a map and node. The finder is a template argument, so each
// table row gets a plain function of the handler type with no extra state.
template <int32_t (*Find)(int32_t, int32_t)>
bool findAt(ScriptProcess& p)
{
    const int32_t node = p.pop();
    const int32_t map = p.pop();
    p.push(Find(map, node));
    return true;
}

// Gives findAt a function of exactly the two-argument type its template parameter asks for.
int32_t findEnemy(int32_t map, int32_t node) { return MapActors::findEnemyAt(map, node); }

bool getActorNode(ScriptProcess& p)
{
    const Actor* actor = MapActors::find(p.pop());
    // This asks for the live actor, so an id whose actor is not spawned gives -1 even if it has a
    // record. getActorType reads the record instead and does not need a live actor.
    p.push(actor ? actor->getCurrentNodeIndex() : -1);
    return true;
}

bool getActorTargetNode(ScriptProcess& p)
{
    const Actor* actor = MapActors::find(p.pop());
    p.push(actor ? actor->getTargetNode() : -1);
    return true;
}

bool getActorType(ScriptProcess& p)
{
    const MapActorRecord* record = MapActors::getRecord(p.pop());
    p.push(record ? record->type : -1);
    return true;
}

// Like addActorOfKind, with a profile after the type and a kind flag after the node.
bool addEnemy(ScriptProcess& p)
{
    const int32_t icon = p.pop();
    const int32_t key = p.pop();
    const int32_t kindFlag = p.pop();
    const int32_t node = p.pop();
    const int32_t map = p.pop();
    const int32_t profile = p.pop();
    const int32_t type = p.pop();
    if (!isRegistryNode(node)) {
        p.push(-1);
        return true;
    }
    // Only the value 1 selects ACTOR_KIND_ENEMY; any other value, zero included, gives
    // ACTOR_KIND_ENEMY_B.
    const int32_t kind = kindFlag == 1 ? ACTOR_KIND_ENEMY : ACTOR_KIND_ENEMY_B;
    p.push(MapActors::addRecord(0, kind, type, map, node, profile, key, icon, true, -1, 0));
    return true;
}

bool removeActorsAt(ScriptProcess& p)
{
    const int32_t node = p.pop();
    MapActors::removeRecordsAt(p.pop(), node);
    return true;
}

// ---- party ----

bool joinParty(ScriptProcess& p)
{
    const int32_t leader = p.pop();
    const int32_t key = p.pop();
    const int32_t id = p.pop();
    p.push(partyJoin(id, key, leader));
    // The result is pushed before blocking, so it is on the stack when the script resumes. The
    // number 43 must equal this command's row in kEntries, since the wait function is registered
    // under it.
    return blockIfWaitRequested(p, 43, 0);
}

ScriptWaitResult pollSpreadDone(ScriptProcess&, float)
{
    return partyIsSpreadDone() ? ScriptWaitResult::Done : ScriptWaitResult::Pending;
}

bool leaveParty(ScriptProcess& p)
{
    const int32_t node = p.pop();
    const int32_t leader = p.pop();
    const int32_t type = p.pop();
    // The script names a member by type, not by id. A negative id means the leader has no such
    // member: nobody leaves, and the wait request below carries that negative id.
    const int32_t member = partyMemberIdByType(type, leader);
    if (member >= 0) partyLeave(member, leader, node);
    return blockIfWaitRequested(p, 44, member);
}

ScriptWaitResult pollActorStill(ScriptProcess& p, float)
{
    const Actor* actor = MapActors::find(p.waitArgument);
    // An actor that is gone counts as finished, so its removal during the wait cannot leave the
    // script stuck. Otherwise state 0 ends the wait.
    return !actor || actor->getState() == 0 ? ScriptWaitResult::Done : ScriptWaitResult::Pending;
}

bool isPartyGathered(ScriptProcess& p)
{
    p.push(partyIsGathered() ? 1 : 0);
    return true;
}

bool getPartyMember(ScriptProcess& p)
{
    const int32_t leader = p.pop();
    p.push(partyMemberIdByType(p.pop(), leader));
    return true;
}

// Two steps: the direction is set once the party has gathered, then the spread is awaited.
bool spreadParty(ScriptProcess& p)
{
    // The step belongs to the process and keeps its value between commands: an earlier spread
    // leaves it at 1, which would make pollSpread skip setting the direction.
    p.sequenceStep = 0;
    return blockOn(p, 47, p.pop());
}

// The wait argument is the direction to spread in. Step 0 holds until the party has gathered and
// then sets it; step 1 holds until the spread is done.
ScriptWaitResult pollSpread(ScriptProcess& p, float)
{
    if (p.sequenceStep == 0) {
        if (!partyIsGathered()) return ScriptWaitResult::Pending;
        partySetDirection(p.waitArgument);
        p.sequenceStep = 1;
        // Pending is returned even though the direction is now set, so the spread is first tested
        // at a later poll and not in the call that started it.
        return ScriptWaitResult::Pending;
    }
    return partyIsSpreadDone() ? ScriptWaitResult::Done : ScriptWaitResult::Pending;
}

bool reversePartySteps(ScriptProcess&)
{
    heroParty().reverseSteps();
    return true;
}

bool setPartySpread(ScriptProcess& p)
{
    const int32_t leader = p.pop();
    partySetSpreadEnabled(p.pop() != 0, leader);
    return true;
}

bool setActorFacing(ScriptProcess& p)
{
    const int32_t facing = p.pop();
    MapActors::setFacing(p.pop(), facing);
    return true;
}

bool setActorPreviousNode(ScriptProcess& p)
{
    const int32_t node = p.pop();
    MapActors::setPreviousNode(p.pop(), node);
    return true;
}

// ---- actor looks ----

template <void (Actor::*Set)(float)>
bool setActorLook(ScriptProcess& p)
{
    const int32_t percent = p.pop();
    // The id is popped inside the condition, so the stack stays balanced even if there is no such
    // actor. A percent of 50 reaches the setter as 0.5.
    if (Actor* actor = MapActors::find(p.pop())) (actor->*Set)(hundredths(percent));
    return true;
}

bool setActorLayer(ScriptProcess& p)
{
    const int32_t layer = p.pop();
    if (Actor* actor = MapActors::find(p.pop())) actor->setLayer(layer);
    return true;
}

template <int32_t Command, void (Actor::*Fade)(float, float)>
bool fadeActor(ScriptProcess& p)
{
    const int32_t time = p.pop();
    const int32_t percent = p.pop();
    const int32_t id = p.pop();
    Actor* actor = MapActors::find(id);
    // No fade was started, so the script goes on without asking for a wait.
    if (!actor) return true;
    (actor->*Fade)(hundredths(percent), hundredths(time));
    return blockIfWaitRequested(p, Command, id);
}

// The actor is found again by id at each poll instead of being kept as a pointer, since it may be
// released during the wait. A missing actor ends the wait.
template <bool (Actor::*Done)() const>
ScriptWaitResult pollActorFade(ScriptProcess& p, float)
{
    const Actor* actor = MapActors::find(p.waitArgument);
    return !actor || (actor->*Done)() ? ScriptWaitResult::Done : ScriptWaitResult::Pending;
}

// ---- markers ----

bool addMarker(ScriptProcess& p)
{
    const int32_t id = p.pop();
    const int32_t kind = p.pop();
    const int32_t node = p.pop();
    MapMarkers::add(p.pop(), node, kind, id & 0xFF);
    return true;
}

bool removeMarker(ScriptProcess& p)
{
    const int32_t id = p.pop();
    const int32_t kind = p.pop();
    const int32_t node = p.pop();
    MapMarkers::remove(p.pop(), node, kind, id);
    return true;
}

bool addMainQuestMarker(ScriptProcess& p)
{
    const int32_t node = p.pop();
    // Places the same marker as addMarker would with kind 1 and id 0.
    MapMarkers::add(p.pop(), node, 1, 0);
    return true;
}

// ---- the map state's tables ----

bool setCameraStart(ScriptProcess& p)
{
    const int32_t depth = p.pop();
    const int32_t node = p.pop();
    // The key is cut to 16 bits, the width of the table's key, so 70000 would become 4464. The
    // depth is taken as a whole number, not as hundredths.
    MapState::setCameraStart(p.pop() & 0xFFFF, node, static_cast<float>(depth));
    return true;
}

// Makes sure the map has an entry, with node -1 and depth 0, but leaves one that is already there
// alone, so a start set by setCameraStart is kept.
bool touchCameraStart(ScriptProcess& p)
{
    const int32_t map = p.pop() & 0xFFFF;
    if (MapState::cameraStarts().count(static_cast<uint16_t>(map)) == 0) MapState::setCameraStart(map, -1, 0.0f);
    return true;
}

bool addFreeCameraNode(ScriptProcess& p)
{
    const int32_t node = p.pop();
    // Map and node are cut to one byte each, the width in which MapSaveHooks::visitedPair hands
    // them to a save.
    MapState::addFreeCameraNode(p.pop() & 0xFF, node & 0xFF);
    return true;
}

bool removeFreeCameraNode(ScriptProcess& p)
{
    const int32_t node = p.pop();
    MapState::removeFreeCameraNode(p.pop(), node);
    return true;
}

// Shared by commands 72 and 76, which differ only in where the priority comes from. The flag is
// reduced to 1 or 0, whatever non-zero value the script gives.
bool addUseTriggerWith(ScriptProcess& p, int32_t priority)
{
    const int32_t flag = p.pop();
    const int32_t function = p.pop();
    const int32_t node = p.pop();
    MapState::addUseTrigger(p.pop(), node, function, flag != 0 ? 1 : 0, priority, -1, -1);
    return true;
}

bool addUseTrigger(ScriptProcess& p) { return addUseTriggerWith(p, 0); }

bool addUseTriggerPriority(ScriptProcess& p)
{
    // The priority is the script's last argument, so it must be taken before the shared body pops
    // the other four.
    const int32_t priority = p.pop();
    return addUseTriggerWith(p, priority);
}

// Add chooses the table: command 73 places arrival triggers and command 75 pass triggers, with the
// same arguments.
template <void (*Add)(int32_t, int32_t, int32_t, int32_t)>
bool addNodeTrigger(ScriptProcess& p)
{
    const int32_t flag = p.pop();
    const int32_t function = p.pop();
    const int32_t node = p.pop();
    Add(p.pop(), node, function, flag != 0 ? 1 : 0);
    return true;
}

bool removeNodeTriggers(ScriptProcess& p)
{
    const int32_t function = p.pop();
    const int32_t node = p.pop();
    MapState::removeNodeTriggers(p.pop(), node, function);
    return true;
}

bool isTriggerPending(ScriptProcess& p)
{
    const int32_t function = p.pop();
    const int32_t node = p.pop();
    const int32_t map = p.pop();
    // The || binds tighter than the ?:, so both tests together choose 1 or 0. A trigger that has
    // already been taken away still counts as pending while its function is running.
    p.push(MapState::hasNodeTrigger(map, node, function) || Script::isOwnerRunning(function) ? 1 : 0);
    return true;
}

bool isScriptRunning(ScriptProcess& p)
{
    p.push(Script::isOwnerRunning(p.pop()) ? 1 : 0);
    return true;
}

// Command 106 blocks a direction at a node and command 107 opens it again, both with the same
// three arguments.
template <bool Blocked>
bool setDirection(ScriptProcess& p)
{
    const int32_t direction = p.pop();
    const int32_t node = p.pop();
    MapState::setDirectionBlocked(p.pop(), node, direction, Blocked);
    return true;
}

// The wait keeps the decor's map and number: the sprite is looked up again at each poll, so a
// map change during the wait ends it instead of reading a released sprite.
bool setDecorAnimation(ScriptProcess& p)
{
    const int32_t animation = p.pop();
    const int32_t decor = p.pop();
    const int32_t key = p.pop();
    const int32_t map = p.pop();
    // If the map state does not accept the animation, there is nothing to wait for.
    if (!MapState::setDecorAnimation(map, key, decor, animation)) return true;
    // Two numbers share the single wait argument, map in the high byte and decor in the low one:
    // map 3 with decor 5 gives 0x0305, or 773.
    return blockIfWaitRequested(p, 112, ((map & 0xFF) << 8) | (decor & 0xFF));
}

ScriptWaitResult pollDecorAnimation(ScriptProcess& p, float)
{
    const int32_t map = (p.waitArgument >> 8) & 0xFF;
    // Unpacks what setDecorAnimation stored: 773 gives map 3 and decor 5. When that map is no
    // longer the current one, the null sprite ends the wait.
    const Sprite* sprite = map == MapState::getCurrentMap() ? MapState::getDecorSprite(map, p.waitArgument & 0xFF) : nullptr;
    return !sprite || mapPresentation().isAnimationDone(sprite) ? ScriptWaitResult::Done : ScriptWaitResult::Pending;
}

bool getDecorAnimation(ScriptProcess& p)
{
    const int32_t decor = p.pop();
    const int32_t key = p.pop();
    p.push(MapState::getDecorAnimation(p.pop(), key, decor));
    return true;
}

bool isResourceNodeUsed(ScriptProcess& p)
{
    const int32_t node = p.pop();
    p.push(MapState::isResourceNodeUsed(p.pop(), node) ? 1 : 0);
    return true;
}

bool setHudOptions(ScriptProcess& p)
{
    // One argument switches three flag bits together, 7 in all.
    MapState::setMapFlag(p.pop() != 0, 1 | 2 | 4);
    return true;
}

bool addExitMarker(ScriptProcess& p)
{
    const int32_t direction = p.pop();
    const int32_t node = p.pop();
    MapState::addExitMarker(p.pop(), node, direction);
    return true;
}

bool removeExitMarkers(ScriptProcess& p)
{
    const int32_t node = p.pop();
    MapState::removeExitMarkers(p.pop(), node);
    return true;
}

// ---- actor control through the map state (ids below 0 name no actor) ----

bool controlActor(int32_t id, int32_t operation, int32_t value)
{
    MapState* map = MapState::instance();
    // False tells the caller that no actor was addressed; moveActor and playActorAnimation then
    // continue at once instead of asking for a wait.
    if (!map || id < 0) return false;
    map->controlActor(id, operation, value);
    return true;
}

bool moveActor(ScriptProcess& p)
{
    const int32_t node = p.pop();
    const int32_t id = p.pop();
    if (!controlActor(id, 2, node)) return true;
    return blockIfWaitRequested(p, 27, id);
}

// Arrived: standing on its target node; the party leader waits for its party too.
ScriptWaitResult pollArrived(ScriptProcess& p, float)
{
    const Actor* actor = MapActors::find(p.waitArgument);
    if (!actor) return ScriptWaitResult::Done;
    // Its walk state settles a frame after it reaches the node: the node alone decides.
    if (actor->getCurrentNodeIndex() != actor->getTargetNode()) return ScriptWaitResult::Pending;
    // The extra condition holds only for the actor the map state has as its party actor. Other
    // actors are done as soon as they stand on their target node.
    if (actor == MapState::getPartyActor() && !partyIsGathered()) return ScriptWaitResult::Pending;
    return ScriptWaitResult::Done;
}

bool stopActor(ScriptProcess& p)
{
    // The result can be ignored here, as stopping has no wait that would have to be skipped.
    controlActor(p.pop(), 6, 0);
    return true;
}

bool playActorAnimation(ScriptProcess& p)
{
    const int32_t animation = p.pop();
    const int32_t id = p.pop();
    if (!controlActor(id, 1, animation)) return true;
    return blockIfWaitRequested(p, 29, id);
}

ScriptWaitResult pollActorAnimation(ScriptProcess& p, float)
{
    const Actor* actor = MapActors::find(p.waitArgument);
    // A missing actor and an actor without a sprite both count as done, so the script cannot wait
    // for an animation that nobody plays.
    const Sprite* sprite = actor ? actor->getSprite() : nullptr;
    return !sprite || mapPresentation().isAnimationDone(sprite) ? ScriptWaitResult::Done : ScriptWaitResult::Pending;
}

// The template argument is the operation handed to controlActor: 7 for command 30 and 8 for
// command 31.
template <int32_t Operation>
bool controlWithValue(ScriptProcess& p)
{
    const int32_t value = p.pop();
    controlActor(p.pop(), Operation, value);
    return true;
}

bool takeControl(ScriptProcess& p)
{
    controlActor(p.pop(), 3, -1);
    return true;
}

// ---- camera and screen fades ----

bool cameraFollow(ScriptProcess& p, int32_t command, int32_t operation, int32_t target, int32_t depth, int32_t speed)
{
    // Operation 0 takes the target as an actor and 1 as a node. Without a live map state the
    // camera is left alone, but the wait is still requested under the caller's command number.
    if (MapState* map = MapState::instance()) map->setCamera(operation, target, speed, static_cast<float>(depth));
    return blockIfWaitRequested(p, command, 0);
}

bool cameraFollowActor(ScriptProcess& p)
{
    const int32_t speed = p.pop();
    // The two commands without a depth argument pass 0 for it.
    return cameraFollow(p, 58, 0, p.pop(), 0, speed);
}

bool cameraFollowNode(ScriptProcess& p)
{
    const int32_t speed = p.pop();
    return cameraFollow(p, 59, 1, p.pop(), 0, speed);
}

bool cameraFollowNodeDepth(ScriptProcess& p)
{
    const int32_t speed = p.pop();
    const int32_t depth = p.pop();
    return cameraFollow(p, 65, 1, p.pop(), depth, speed);
}

bool cameraFollowActorDepth(ScriptProcess& p)
{
    const int32_t speed = p.pop();
    const int32_t depth = p.pop();
    return cameraFollow(p, 66, 0, p.pop(), depth, speed);
}

bool fadeOut(ScriptProcess& p)
{
    // Whole seconds here, unlike the actor fades, which count in hundredths. The other argument
    // picks the colour: non-zero fades to white, zero to black.
    const float seconds = static_cast<float>(p.pop());
    const float c = p.pop() != 0 ? 1.0f : 0.0f;
    mapStateHost().fadeToColour(seconds, c, c, c, false);
    return blockIfWaitRequested(p, 60, 0);
}

bool fadeIn(ScriptProcess& p)
{
    mapStateHost().fadeFromColour(static_cast<float>(p.pop()), 0.0f, 0.0f, 0.0f);
    return blockIfWaitRequested(p, 61, 0);
}

// Fades to or from black for as long as a walk between two nodes should take, so the picture can
// change along with the walk.
bool fadeForWalk(ScriptProcess& p)
{
    const int32_t to = p.pop();
    const int32_t from = p.pop();
    const bool fadeBackIn = p.pop() != 0;
    const bool anyEndOpen = from == -1 || to == -1;
    float seconds = 1.0f;
    if (!anyEndOpen) {
        // Path length is turned into seconds at 400 units per second: a path of 600 gives 1.5
        // seconds. A length of zero or less keeps the default of one second.
        const float walk = static_cast<float>(edgePathLength(from, to)) / 400.0f;
        if (walk > 0.0f) seconds = walk;
    }
    if (fadeBackIn)
        mapStateHost().fadeFromColour(seconds, 0.0f, 0.0f, 0.0f);
    else
        mapStateHost().fadeToColour(seconds, 0.0f, 0.0f, 0.0f, false);
    // With either end given as -1 there is no path to time, so the fade lasts one second and the
    // script is blocked. With both ends known the script runs on while the fade plays.
    return anyEndOpen ? blockOn(p, 67, 0) : true;
}

// ---- HUD and map visuals ----

bool hideHud(ScriptProcess& p)
{
    if (MapState* map = MapState::instance()) {
        map->setHudMode(0);
        // Only the main process ties the HUD to its own end. Another script hides the HUD without
        // touching that setting, whereas setHud sets it whichever process calls.
        if (&p == map->mainProcess()) map->setHudWaitsForMainScript(true);
    }
    return true;
}

bool restoreHudForProcess(ScriptProcess& p)
{
    // Hands this process to the map state as if it had ended, although the script itself goes on.
    if (MapState* map = MapState::instance()) map->onScriptEnded(&p);
    return true;
}

template <int32_t Mode>
bool setHud(ScriptProcess&)
{
    if (MapState* map = MapState::instance()) {
        map->setHudMode(Mode);
        // Mode 0 makes the HUD wait for the main script, and any other mode lifts that again.
        map->setHudWaitsForMainScript(Mode == 0);
    }
    return true;
}

template <int32_t SpriteRow>
bool showNodeEffect(ScriptProcess& p)
{
    const int32_t node = p.pop();
    if (MapState* map = MapState::instance()) map->showSprite(SpriteRow, node, false);
    return true;
}

bool showRisingEffect(ScriptProcess& p)
{
    const int32_t rise = p.pop();
    const int32_t node = p.pop();
    MapState* map = MapState::instance();
    const MapNode* n = MapState::findNodeByIndex(node);
    // Both cases have to leave here, because the position is read from the node and the sprite is
    // placed through the map state.
    if (!map || !n) {
        logAssert("node exists", __FILE__, __func__, __LINE__, "A script shows an effect at node %d, which is not in the zone\n", node);
        return true;
    }
    map->placeSprite(856, n->getTrackedX(), n->getTrackedY(), static_cast<float>(rise), false);
    return true;
}

bool showDecorEffect(ScriptProcess& p)
{
    const int32_t decor = p.pop();
    // The middle argument is not used, but it has to come off the stack to reach the map number
    // beneath it.
    p.pop();
    const int32_t mapIndex = p.pop();
    MapState* map = MapState::instance();
    // Decor sprites are looked up for the current map only, so a request for another map is
    // dropped without a report.
    if (!map || mapIndex != MapState::getCurrentMap()) return true;
    const Sprite* sprite = MapState::getDecorSprite(mapIndex, decor);
    if (!sprite) return true;
    MapPresentation& presentation = mapPresentation();
    map->placeSprite(794, presentation.getX(sprite), presentation.getY(sprite), 0.0f, true);
    return true;
}

bool refreshHud(ScriptProcess& p)
{
    const bool on = p.pop() != 0;
    if (MapState* map = MapState::instance()) on ? map->restoreHud() : map->fadeOutHud();
    return true;
}

bool setMapVisible(ScriptProcess& p)
{
    const bool visible = p.pop() != 0;
    if (MapState* map = MapState::instance()) map->setMapVisible(visible);
    return true;
}

// ---- battles and the campaign flow ----

bool startScriptedBattle(ScriptProcess& p)
{
    const int32_t cloud = p.pop();
    const int32_t profile = p.pop();
    MapState* map = MapState::instance();
    // With no map state no battle can begin, so the command also skips the wait.
    if (!map) return true;
    map->beginProfileBattle(profile, cloud);
    return blockIfWaitRequested(p, 83, 0);
}

bool clearBattleReturn(ScriptProcess&)
{
    BattleReturn::clear();
    return true;
}

bool wonLastBattle(ScriptProcess& p)
{
    // A remaining life of exactly 0 is a loss.
    p.push(mapStateHost().lastBattleLife() > 0 ? 1 : 0);
    return true;
}

bool setWhiteFadeFlag(ScriptProcess& p)
{
    const bool white = p.pop() != 0;
    if (MapState* map = MapState::instance()) map->setWhiteFade(white);
    return true;
}

bool setBattleReturnNode(ScriptProcess& p)
{
    BattleReturn::setReturnNode(p.pop());
    return true;
}

// First half of a map change: it stores the arguments on the process, starts a half-second fade to
// black and blocks. pollMapChange does the actual change once the fade has come to rest.
bool changeMap(ScriptProcess& p)
{
    for (int32_t& argument : p.mapChangeArguments) argument = p.pop();   // last argument first
    // Remembered now because the poll changes the current map before it reports the old and new
    // maps to the music.
    p.previousMap = Script::getGlobal(GLOBAL_CURRENT_MAP);
    p.mapChangeStarted = true;
    if (MapState* map = MapState::instance()) map->setTransition(true);
    mapStateHost().fadeToColour(0.5f, 0.0f, 0.0f, 0.0f, false);
    return blockOn(p, 108, 0);
}

ScriptWaitResult pollMapChange(ScriptProcess& p, float)
{
    ScriptServices& services = scriptServices();
    // The change waits while the fade is under way; a screen that is fully covered or fully clear
    // lets it proceed.
    if (!services.isFadeCovered() && !services.isFadeClear()) return ScriptWaitResult::Pending;
    // The wait is ended by hand, since this poll finishes with Stop and not with Done.
    p.waiting = false;
    p.waitCommand = -1;
    // Lifts the flag changeMap set, and does so before popState removes the state on top.
    if (MapState* map = MapState::instance()) map->setTransition(false);
    // The arguments were stored in pop order, so index 0 is the one pushed last. The script's own
    // order is map, bookendA, bookendB, text.
    const int32_t text = p.mapChangeArguments[0];
    const int32_t bookendB = p.mapChangeArguments[1];
    const int32_t bookendA = p.mapChangeArguments[2];
    const int32_t newMap = p.mapChangeArguments[3];
    services.popState();
    // Bookend numbers below 0 mean none. Without any, the map state is pushed at once; otherwise
    // the bookend is pushed and given the new map to pass on to.
    if (bookendA < 0 && bookendB < 0) {
        // Set before the push, so the new map state finds the right map number when it starts.
        MapState::setCurrentMap(newMap);
        services.pushMapState();
    } else {
        services.pushBookend(bookendA, bookendB, text, newMap);
        Script::setGlobal(GLOBAL_CURRENT_MAP, newMap);
    }
    services.musicMapChanged(p.previousMap, newMap);
    return ScriptWaitResult::Stop;
}

bool isMapOnTop(ScriptProcess& p)
{
    // The && is evaluated before the ?:, so the result is 1 only if a map state exists and is on
    // top. isMapStarted accepts it anywhere on the stack but also wants it ready.
    p.push(MapState::instance() && mapStateHost().isMapTop() ? 1 : 0);
    return true;
}

bool isMapStarted(ScriptProcess& p)
{
    const MapState* map = MapState::instance();
    p.push(map && mapStateHost().isMapOnStack() && map->isMapReady() ? 1 : 0);
    return true;
}

bool saveWithReturnTrigger(ScriptProcess& p)
{
    const int32_t flag = p.pop();
    const int32_t function = p.pop();
    const int32_t node = p.pop();
    const int32_t map = p.pop();
    const int32_t kind = p.pop();
    BattleReturn::saveWithTrigger(p.pop(), kind, map, node, function, flag);
    return true;
}

bool setReturnFromSave(ScriptProcess& p)
{
    BattleReturn::setReturnMode(p.pop() != 0 ? 1 : 0);
    return true;
}

// Stat numbers of the local battle profile the adventure commands touch.
enum : int32_t { HERO_STAT_FACTION = 0, HERO_STAT_LEVEL = 1, HERO_STAT_LIFE = 2 };

bool setHeroLevelLife(ScriptProcess& p)
{
    // Zero only switches the following off and leaves the hero's current life as it is. Any other
    // value also recalculates the life from faction and level.
    if (p.pop() == 0) {
        Script::setGlobal(GLOBAL_HERO_LIFE_FOLLOWS_LEVEL, 0);
        return true;
    }
    MapStateHost& host = mapStateHost();
    host.setHeroStat(HERO_STAT_LIFE, host.heroLifeAtLevel(host.heroStat(HERO_STAT_FACTION), host.heroStat(HERO_STAT_LEVEL)));
    Script::setGlobal(GLOBAL_HERO_LIFE_FOLLOWS_LEVEL, 1);
    // The life stat was just rewritten, so the HUD is asked to refresh, but only if the map state
    // is on the stack.
    if (MapState* map = MapState::instance(); map && host.isMapOnStack()) map->requestHudRefresh();
    return true;
}

bool saveOrLoadCampaign(ScriptProcess& p)
{
    if (p.pop() != 0)
        BattleReturn::saveCampaign();
    else
        actorServices().loadCampaign(CAMPAIGN_SAVE_SLOT);
    return true;
}

bool setHeroFaction(ScriptProcess& p)
{
    mapStateHost().setHeroStat(HERO_STAT_FACTION, p.pop() & 0xFF);
    return true;
}

// Adventure stats 3..8 are the unit-type values; each is capped at its type's maximum.
int32_t adventureStatCap(int32_t stat)
{
    if (stat == 3 || stat == 4) return 10;
    if (stat >= 5 && stat <= 7) return 5;
    // A cap of -1 marks a number that is no adventure stat; addAdventureStat then does nothing and
    // getAdventureStat pushes 0.
    return stat == 8 ? 3 : -1;
}

bool addAdventureStat(ScriptProcess& p)
{
    const int32_t amount = p.pop();
    const int32_t stat = p.pop();
    const int32_t cap = adventureStatCap(stat);
    if (cap < 0) return true;
    // Added in 64 bits so that a huge amount cannot overflow before the cap is applied. Stat 5 at
    // 4 plus 3 gives 7, which is cut to 5.
    int64_t value = static_cast<int64_t>(actorServices().adventureProfileStat(stat)) + amount;
    if (value > cap) value = cap;
    const int32_t newValue = static_cast<int32_t>(value);
    scriptServices().setAdventureProfileStat(stat, newValue);
    MapStateHost& host = mapStateHost();
    // Hero stats 14 and 17 name an adventure stat, and the value two places further on is a copy
    // of it. The copies must follow the change, or the hero profile would keep the old value.
    // setUnitSlot fills the same layout.
    if (host.heroStat(14) == stat) host.setHeroStat(16, newValue);
    if (host.heroStat(17) == stat) host.setHeroStat(19, newValue);
    return true;
}

bool getAdventureStat(ScriptProcess& p)
{
    const int32_t stat = p.pop();
    p.push(adventureStatCap(stat) < 0 ? 0 : actorServices().adventureProfileStat(stat));
    return true;
}

bool saveAndAdvance(ScriptProcess& p)
{
    const int32_t nextChapter = p.pop();
    const int32_t nextCampaign = p.pop();
    dialogueCommandServices().saveAndAdvanceCampaign(p.pop(), nextCampaign, nextChapter);
    return true;
}

bool setCameraShake(ScriptProcess& p)
{
    scriptServices().setCameraShake(p.pop() != 0, 5.0f, 5.0f);
    return true;
}

bool moveCameraDepth(ScriptProcess& p)
{
    // The time is in hundredths and the depth in whole units: 250 moves the camera for 2.5
    // seconds.
    const float seconds = hundredths(p.pop());
    scriptServices().moveCameraDepth(static_cast<float>(p.pop()), seconds);
    return blockIfWaitRequested(p, 64, 0);
}

// Ends every process, this one included: the handler must stop its process for the frame.
bool endCampaign(ScriptProcess& p)
{
    const int32_t mode = p.pop();
    ScriptServices& services = scriptServices();
    Script::unloadLevel();
    if (MapState* map = MapState::instance()) map->resetAdventure();
    // -2 has to be tested before the general negative case, which leads to the credits. From 0
    // upwards the mode is the number of the bookend to show.
    if (mode == -2)
        services.changeToTitle();
    else if (mode < 0)
        services.changeToCredits();
    else
        services.replaceWithBookend(mode, -1, -1);
    // Comes last because the calling process is among those ended; nothing may use it after this.
    Script::killAllProcesses();
    return false;
}

bool startChapter(ScriptProcess& p)
{
    const int32_t text = p.pop();
    const int32_t b = p.pop();
    const int32_t a = p.pop();
    // With neither bookend given there is nothing to show, and the script carries on as if the
    // command were not there.
    if (a < 0 && b < 0) return true;
    scriptServices().replaceWithBookend(a, b, text);
    return false;
}

// Prepares the move to another campaign and blocks; pollCampaignSwitch completes it. The script's
// order is campaign, map, bookendA, bookendB, reset, and the values are kept on the process
// because the poll needs them many frames later.
bool switchCampaign(ScriptProcess& p)
{
    p.transitionReset = p.pop();
    p.transitionBookendB = p.pop();
    p.transitionBookendA = p.pop();
    p.transitionMap = p.pop();
    p.transitionCampaign = p.pop();
    ScriptServices& services = scriptServices();
    if (p.transitionCampaign == 1) services.addPlayTimeToFirstCampaign();
    services.markCampaignInSaveHeader(p.transitionCampaign);
    if (p.transitionReset != 0) services.resetAllProfiles();
    // From here on the running script's level is unloaded, so what the switch still needs must
    // already be in the process's transition fields.
    Script::unloadLevel();
    if (MapState* map = MapState::instance()) map->resetAdventure();
    mapStateHost().fadeToColour(0.5f, 0.0f, 0.0f, 0.0f, false);
    // pollCampaignSwitch starts from step 0, and an earlier command may have left another value.
    p.sequenceStep = 0;
    return blockOn(p, 129, 0);
}

int32_t campaignMusicCue(int32_t campaign)
{
    switch (campaign) {
    case 1: return 171;
    case 2: return 177;
    case 3: return 174;
    case 4: return 176;
    case 5: return 178;
    // Campaigns outside 1 to 5 have no cue.
    default: return -1;
    }
}

// The process never resumes: its campaign's code is gone, and it ends with the last step.
ScriptWaitResult pollCampaignSwitch(ScriptProcess& p, float)
{
    ScriptServices& services = scriptServices();
    if (p.sequenceStep == 0) {
        // The selection screen is pushed only when the fade hides the picture, so the swap is not
        // seen.
        if (!services.isFadeCovered()) return ScriptWaitResult::Pending;
        services.pushCampaignSelect();
        services.fadeFromColour(0.5f, 0.0f, 0.0f, 0.0f);
        p.sequenceStep = 1;
        // Leaves the next test to a later poll, so the selection screen is not looked for in the
        // same call that pushed it.
        return ScriptWaitResult::Pending;
    }
    if (p.sequenceStep == 1) {
        // The screen counts as finished as soon as it is no longer on top. The code then runs
        // straight on into the last step within the same poll.
        if (services.isCampaignSelectTop()) return ScriptWaitResult::Pending;
        p.sequenceStep = 2;
    }
    const int32_t campaign = p.transitionCampaign;
    // Without bookends the campaign is started right here. Otherwise the bookend screen receives
    // the map, the campaign and the reset choice.
    if (p.transitionBookendA < 0 && p.transitionBookendB < 0) {
        services.playCampaignCutscene(campaign);
        if (MapState* map = MapState::instance()) map->applyCampaignSettings(campaign);
        MapState::setCurrentMap(p.transitionMap);
        services.changeToMapState();
        // The new script must be loaded before its main process can be found by name.
        Script::loadCampaignScript(campaign);
        Script::startProcessByName("main", false);
        Script::setGlobal(GLOBAL_CAMPAIGN_RESTART, 0);
    } else {
        services.changeToBookend(p.transitionBookendA, p.transitionBookendB, campaignMusicCue(campaign), p.transitionMap,
                                 campaign, p.transitionReset != 0);
    }
    // Clears the process by hand, so that nothing returns into calls of the unloaded script.
    p.running = false;
    p.callDepth = 0;
    return ScriptWaitResult::Stop;
}

bool setBattleScenery(ScriptProcess& p)
{
    const int32_t b = p.pop();
    scriptServices().setBattleBackground(p.pop(), b);
    return true;
}

bool openUnitSelection(ScriptProcess& p)
{
    ScriptServices& services = scriptServices();
    services.pushUnitSelection();
    services.fadeFromColour(1.0f, 0.0f, 0.0f, 0.0f);
    // Blocks in any case, unlike the commands that use blockIfWaitRequested, so the script stands
    // still while the selection is open.
    return blockOn(p, 123, 0);
}

bool resetForNewGame(ScriptProcess&)
{
    scriptServices().resetAdventureForNewGame();
    return true;
}

bool resetHero(ScriptProcess& p)
{
    scriptServices().resetAdventureHero(p.pop());
    return true;
}

bool progressStep(ScriptProcess& p)
{
    scriptServices().adventureProgressStep(p.pop());
    return true;
}

bool queryUnitUnlocked(ScriptProcess& p)
{
    p.push(scriptServices().isUnitUnlocked(p.pop()) ? 1 : 0);
    return true;
}

// Both getBattleProfileStat and setUnitSlot work on this one profile; scripts cannot name another.
constexpr int32_t SCRIPT_BATTLE_PROFILE = 1;

bool getBattleProfileStat(ScriptProcess& p)
{
    p.push(dialogueCommandServices().battleProfileStat(SCRIPT_BATTLE_PROFILE, p.pop()));
    return true;
}

// A unit slot of battle profile 1: the unit type and its level, and for the two special slots the
// adventure stat the type names as well.
bool setUnitSlot(ScriptProcess& p)
{
    const int32_t type = p.pop();
    const int32_t slot = p.pop();
    DialogueCommandServices& services = dialogueCommandServices();
    // Levels exist for types 0 to 8 only. Any other type is stored with level 0, without asking
    // for its level.
    const bool known = type >= 0 && type <= 8;
    const int32_t level = known ? scriptServices().unitLevel(type) : 0;
    // A unit slot covers neighbouring stats: for slot 14 the type goes to 14, the level to 15 and
    // the adventure value to 16. Only slots 14 and 17 have that third value, which
    // addAdventureStat keeps up to date.
    if (slot == 14 || slot == 17)
        services.setBattleProfileStat(SCRIPT_BATTLE_PROFILE, slot + 2, actorServices().adventureProfileStat(type));
    services.setBattleProfileStat(SCRIPT_BATTLE_PROFILE, slot, type);
    services.setBattleProfileStat(SCRIPT_BATTLE_PROFILE, slot + 1, level);
    return true;
}

// One row of the command table. The poll is null for commands that have no wait function here.
struct Entry {
    int32_t number;
    ScriptCommandFn run;
    ScriptWaitFn poll;
};

// A row's number must agree with the one its handler blocks under, including the number repeated
// in the fadeActor template arguments; otherwise the script would wait on another command's poll.
// Numbers without a row, such as 63, are not set by this table.
const Entry kEntries[] = {
    {20, setActorKey, nullptr},
    {24, addCharacter, nullptr},
    {25, addBystander, nullptr},
    {26, removeActor, nullptr},
    {27, moveActor, pollArrived},
    {28, stopActor, nullptr},
    {29, playActorAnimation, pollActorAnimation},
    {30, controlWithValue<7>, nullptr},
    {31, controlWithValue<8>, nullptr},
    {32, takeControl, nullptr},
    {33, relocateActor, nullptr},
    {34, setActorIcon, nullptr},
    {35, findAt<MapActors::findCharacterAt>, nullptr},
    {36, findAt<MapActors::findKind4At>, nullptr},
    {37, getActorNode, nullptr},
    {38, getActorTargetNode, nullptr},
    {39, getActorType, nullptr},
    {40, addEnemy, nullptr},
    {41, removeActorsAt, nullptr},
    {42, findAt<findEnemy>, nullptr},
    {43, joinParty, pollSpreadDone},
    {44, leaveParty, pollActorStill},
    {45, isPartyGathered, nullptr},
    {46, getPartyMember, nullptr},
    {47, spreadParty, pollSpread},
    {48, reversePartySteps, nullptr},
    {49, setPartySpread, nullptr},
    {50, setActorFacing, nullptr},
    {51, setActorPreviousNode, nullptr},
    {52, setActorLayer, nullptr},
    {53, setActorLook<&Actor::setAlpha>, nullptr},
    {54, setActorLook<&Actor::setGrey>, nullptr},
    {55, fadeActor<55, &Actor::fadeAlpha>, pollActorFade<&Actor::isAlphaFadeDone>},
    {56, fadeActor<56, &Actor::fadeColour>, pollActorFade<&Actor::isColourFadeDone>},
    {57, fadeActor<57, &Actor::fadeScale>, pollActorFade<&Actor::isScaleFadeDone>},
    {58, cameraFollowActor, nullptr},
    {59, cameraFollowNode, nullptr},
    {60, fadeOut, nullptr},
    {61, fadeIn, nullptr},
    {62, setCameraShake, nullptr},
    {64, moveCameraDepth, nullptr},
    {65, cameraFollowNodeDepth, nullptr},
    {66, cameraFollowActorDepth, nullptr},
    {67, fadeForWalk, nullptr},
    {68, setCameraStart, nullptr},
    {69, touchCameraStart, nullptr},
    {70, addFreeCameraNode, nullptr},
    {71, removeFreeCameraNode, nullptr},
    {72, addUseTrigger, nullptr},
    {73, addNodeTrigger<MapState::addArrivalTrigger>, nullptr},
    {74, removeNodeTriggers, nullptr},
    {75, addNodeTrigger<MapState::addPassTrigger>, nullptr},
    {76, addUseTriggerPriority, nullptr},
    {77, isTriggerPending, nullptr},
    {78, isScriptRunning, nullptr},
    {79, hideHud, nullptr},
    {80, restoreHudForProcess, nullptr},
    {81, setHud<0>, nullptr},
    {82, setHud<1>, nullptr},
    {83, startScriptedBattle, nullptr},
    {84, setBattleScenery, nullptr},
    {85, saveWithReturnTrigger, nullptr},
    {86, clearBattleReturn, nullptr},
    {87, wonLastBattle, nullptr},
    {88, setReturnFromSave, nullptr},
    {89, setHeroLevelLife, nullptr},
    {90, saveOrLoadCampaign, nullptr},
    {91, setWhiteFadeFlag, nullptr},
    {92, setBattleReturnNode, nullptr},
    {106, setDirection<true>, nullptr},
    {107, setDirection<false>, nullptr},
    {108, changeMap, pollMapChange},
    {109, isMapOnTop, nullptr},
    {110, isMapStarted, nullptr},
    {112, setDecorAnimation, pollDecorAnimation},
    {113, getDecorAnimation, nullptr},
    {114, isResourceNodeUsed, nullptr},
    {115, addMarker, nullptr},
    {116, removeMarker, nullptr},
    {117, showNodeEffect<794>, nullptr},
    {118, showRisingEffect, nullptr},
    {119, showDecorEffect, nullptr},
    {120, showNodeEffect<806>, nullptr},
    {121, addMainQuestMarker, nullptr},
    {122, setHudOptions, nullptr},
    {123, openUnitSelection, nullptr},
    {124, addExitMarker, nullptr},
    {125, removeExitMarkers, nullptr},
    {126, refreshHud, nullptr},
    {127, setMapVisible, nullptr},
    {129, switchCampaign, pollCampaignSwitch},
    {130, setHeroFaction, nullptr},
    {131, resetForNewGame, nullptr},
    {132, resetHero, nullptr},
    {133, progressStep, nullptr},
    {134, endCampaign, nullptr},
    {135, startChapter, nullptr},
    {136, saveAndAdvance, nullptr},
    {139, addAdventureStat, nullptr},
    {140, getAdventureStat, nullptr},
    {141, queryUnitUnlocked, nullptr},
    {142, getBattleProfileStat, nullptr},
    {143, setUnitSlot, nullptr},
};

}  // namespace

// Registers the whole table with the script system, so it has to run before a script uses one of
// these commands.
void installMapScriptCommands()
{
    for (const Entry& e : kEntries) {
        setScriptCommand(e.number, e.run);
        // Rows without a poll set no wait function at all, even where the handler blocks, as with
        // the camera and fade commands. Whatever is registered for such a number elsewhere is left
        // in place.
        if (e.poll) setScriptWait(e.number, e.poll);
    }
}

