// The map's frame: camera placement after a preload, the start delay, fades, the player's input,
// the campaign scripts, the party's moves and the node triggers, node use and the battle countdown.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "src/Game/MapState/actors/Actor.h"
#include "src/Game/MapState/actors/ActorServices.h"
#include "src/Game/MapState/actors/ActorTypes.h"
#include "BattleReturn.h"
#include "src/Game/MapState/actors/HeroParty.h"
#include "src/Game/MapState/actors/MapActors.h"
#include "src/Game/MapState/view/MapCamera.h"
#include "MapServices.h"
#include "MapState.h"
#include "MapStateHost.h"
#include "src/Game/MapState/actors/Walker.h"
#include "ZoneResource.h"
#include "foundation/Util.h"
#include "src/Script/Script.h"
#include "src/Script/ScriptProcess.h"
#include "src/Script/ScriptServices.h"

int32_t spriteRowByName(const char* name);

namespace {

// Move states of the party actor that the frame reads.
constexpr int32_t MOVE_IDLE = 0;
constexpr int32_t MOVE_NEXT_EDGE = 1;
constexpr int32_t MOVE_ARRIVED = 2;
// Handled like an arrival, but the party is halted with stopAndSettle instead of stopAtNode, and
// followWalk runs afterwards.
constexpr int32_t MOVE_NEXT_AFTER_ARRIVAL = 9;
constexpr int32_t MOVE_START_AFTER_ARRIVAL = 11;

constexpr float START_DELAY_SECONDS = 1.0f;
// Seconds left on the countdown when the fade begins. A countdown started at 1.5 runs one second
// before it; one started at 0.5 fades on its first step.
constexpr float BATTLE_FADE_START = 0.5f;

// Tested in this order; the direction each one names.
struct DirectionInput {
    const char* action;
    int32_t direction;
};
// The numbers index MapNode::directionNeighbours and match the dx/dy tables in pickNodeAt: 0 is
// +x, 1 is -y, 2 is -x and 3 is +y. When two actions are held, the earlier entry wins.
constexpr DirectionInput kDirections[4] = {{"Up", 1}, {"Down", 3}, {"Left", 2}, {"Right", 0}};

bool hasDirectionNeighbour(const MapNode& node)
{
    // A node without such a neighbour cannot be picked with the mouse in pickNodeAt.
    for (int8_t n : node.directionNeighbours)
        if (n >= 0) return true;
    return false;
}

MapDecor* decorOf(const MapNode* node)
{
    // Gives null without a zone, without a node or for an index outside the zone's decor, so
    // callers must test the result before touching the sprite.
    ZoneResource* zone = MapState::getCurrentZone();
    if (!zone || !node || node->decorIndex < 0 || node->decorIndex >= static_cast<int32_t>(zone->decor().size()))
        return nullptr;
    return &zone->decor()[static_cast<size_t>(node->decorIndex)];
}

bool isFreeCamera(int32_t node) { return MapState::isFreeCameraNode(MapState::getCurrentMap(), node); }

}  // namespace

// ---- the frame ----

void MapState::update(float dt)
{
    MapStateHost& host = mapStateHost();

    // The first frame only places the camera and the HUD, and the frames after it only count the
    // start delay. Input, scripts and actors stay untouched until the delay has passed.
    if (!m_firstFrameDone) {
        placeCameraOnFirstFrame();
        layoutHud();
        m_firstFrameDone = true;
        m_startDelay = 0.0f;
        m_startDelayDone = false;
        return;
    }
    if (!m_startDelayDone) {
        m_startDelay += dt;
        if (m_startDelay > START_DELAY_SECONDS) {
            m_startDelayDone = true;
            m_startDelay = 0.0f;
        }
        return;
    }

    if (m_hudSprites[HUD_REVEAL_BUTTON]) {
        advanceHudReveal(dt);
        layoutHud();
    }
    // The flag is cleared as the fade starts, so it runs once per request. A fade or transition
    // already under way postpones it without losing it.
    if (!m_fadeFlag && !m_transition && m_fadeInOnEnter) {
        m_fadeInOnEnter = false;
        host.fadeFromColour(1.0f, 0.0f, 0.0f, 0.0f);
    }
    if (host.hudFadeLevel() <= 0.0f && host.isMapTop() && m_hudMode == 1 && host.isBackgroundEffectClear() &&
        !m_hudFadeOutStarted)
        host.setHudFadeLevel(1.0f, 1.0f);

    // When the walker claims the frame, only the actor fades advance: input, countdown, scripts
    // and party moves are skipped.
    if (Walker::update(dt)) {
        MapActors::updateAllFades(dt);
        return;
    }
    // Input comes before the countdown and the scripts, so a move ordered here can have its
    // request served at the end of this same frame.
    if (host.isMapActive() && host.isBackgroundEffectClear()) handleInput();

    // The battle countdown: the fade in its last half second, then the battle.
    if (!host.isMapTop() && m_battleCountdown != 0.0f) {
        // Whatever showed on top may have lifted the fade: it runs again once the map is back.
        m_battleCountdown = BATTLE_FADE_START;
        m_battleFadeStarted = false;
    } else if (m_battleCountdown > 0.0f) {
        // Zero means no battle is pending, so the value must stay positive for as long as the
        // battle still waits.
        m_battleCountdown -= dt;
        if (m_battleCountdown <= BATTLE_FADE_START && !m_battleFadeStarted) {
            // Started once, also when the countdown begins at the fade time (battle kind 1) or a
            // long frame passes it: the battle waits for the screen to be covered.
            m_battleFadeStarted = true;
            m_fadeFlag = true;
            const float c = m_whiteFade ? 1.0f : 0.0f;
            host.fadeToColour(1.0f, c, c, c, m_battleKind == 1);
        }
        if (m_battleCountdown <= 0.0f) {
            if (!host.isBackgroundEffectCovered()) {
                // Giving the step back holds the timer above zero: 0.010 less a 0.016 step is
                // -0.006, and adding 0.016 restores 0.010. Left at or below zero, this branch
                // would not run again and the battle would never start.
                m_battleCountdown += dt;
            } else if (m_battleCloud && !partyIsGathered()) {
                // With a cloud on screen the battle also waits for the party to gather, holding
                // the timer in the same way.
                m_battleCountdown += dt;
            } else {
                mapPresentation().destroySprite(m_battleCloud);
                m_battleCloud = nullptr;
                // beginBattle clears this flag for battle kind 1, so it is set again here and the
                // next battle of another kind fades to white.
                m_whiteFade = true;
                startBattle();
                m_battleCountdown = 0.0f;
            }
        }
        // Countdown frames end in this block: scripts, MapActors::updateAll and the camera do not
        // advance, while the fades, the party and the talk icon do.
        if (m_battleCloud) heroParty().reverseSteps();
        MapActors::updateAllFades(dt);
        partyUpdate(dt);
        updateTalkIcon(dt);
        return;
    }

    host.setOverlayFadeLevel(host.isDialogueOnStack() ? 1.0f : 0.0f, 0.5f);

    // An adventure tutorial holds the scripts (and the party) until its pages are through.
    ScriptServices& shell = scriptServices();
    if (shell.runAdventureTutorial()) {
        MapActors::updateAllFades(dt);
        partyUpdate(dt);
        updateTalkIcon(dt);
        return;
    }

    // Scripts also run beneath a dialogue, provided it is not busy, so a script can go on while
    // its dialogue is still on the stack. An active tutorial stops them in both cases.
    if ((host.isMapActive() || (host.isDialogueOnStack() && !host.isDialogueBusy())) && !shell.isTutorialActive()) {
        Script::updateProcesses(dt);
        const int32_t faction = host.heroStat(0);
        // A negative m_lastFaction means no value has been seen yet, so the first reading is
        // stored without asking for a portrait reload.
        if (m_lastFaction >= 0 && faction != m_lastFaction) m_packPortraitsNeedLoading = true;
        m_lastFaction = faction;
        // Without a script process the frame stops here, before the icons, actors, camera and
        // party are updated.
        if (Script::getProcessCount() == 0) return;
    }

    // Head icons give way to the talk icon.
    if (m_headIconPhase && host.isMapActive()) {
        // The head icons are switched off once the talk icon is absent or has shrunk to a scale of
        // 0.1 or less. Until then the phase flag stays set and the test repeats on later frames.
        if (!m_talkIcon || mapPresentation().getScaleY(m_talkIcon) <= 0.1f) {
            MapActors::updateAllIcons(false);
            m_headIconPhase = false;
        }
    } else if (m_talkActor >= 0) {
        if (Actor* a = MapActors::find(m_talkActor)) a->updateIcon(true);
        m_headIconPhase = true;
    }
    updateTalkIcon(dt);

    // This follows Script::updateProcesses, so a main process resumed here gets its next step on a
    // later frame.
    if (m_mainProcess && m_mainProcess->paused && !host.isDialogueBusy()) m_mainProcess->paused = false;

    // The order matters: the actors move first, the camera follows their new positions, and
    // updateParty then reacts to the state the move produced.
    if (m_mapReady) {
        MapActors::updateAll(dt);
        m_camera->update(dt);
        if (getPartyActor()) {
            updateParty();
            // The party's step may have begun a battle. Leaving here keeps the move request and
            // the party update out of the frame that starts the countdown.
            if (m_battleCountdown > 0.0f) return;
        }
    }
    // Requests are gathered during the frame and served once, after the actors have moved. Value 1
    // comes from moveParty and value 2 from controlActor, and only the first passes true.
    if (m_moveRequest != 0) {
        partyOnLeaderStarts(m_moveRequest == 1);
        m_moveRequest = 0;
    }
    partyUpdate(dt);
}

void MapState::updateParty()
{
    // Turns the party actor's move state into game events. Idle ends a move, passing a node fires
    // pass triggers, and the arrival states fire arrival triggers and look for encounters.
    Actor* party = getPartyActor();
    const int32_t state = party->getState();
    const int32_t node = party->getCurrentNodeIndex();
    switch (state) {
    case MOVE_IDLE:
        // Runs once per ordered move, since m_targetReached then stays set until the next order.
        // Clearing the target here is also what lets the use test below succeed.
        if (!m_targetReached && node == m_moveTarget) {
            m_moveTarget = -1;
            m_targetReached = true;
        }
        if (mapStateHost().isMapActive()) offerResourceTutorial();
        if (m_useOnArrival) {
            m_useOnArrival = false;
            // A negative target means the move was completed or none was ordered. If the party was
            // sent to node 12 but stopped at 9, neither condition holds and the pending use is
            // dropped.
            if (node == m_moveTarget || m_moveTarget < 0) useNode(node);
            m_moveTarget = -1;
        }
        break;
    case MOVE_NEXT_EDGE:
        // The triggers see the node being passed before the previous node is recorded and the
        // camera is aimed at the next edge.
        firePassTriggers(party);
        heroParty().setLeaderPreviousNode(party->getPreviousNode());
        rememberPartyNode(party->getPreviousNode());
        followWalk();
        break;
    case MOVE_ARRIVED:
    case MOVE_NEXT_AFTER_ARRIVAL:
    case MOVE_START_AFTER_ARRIVAL: {
        // Written before the triggers fire, so a script started by this arrival already finds the
        // current node in the global.
        if (node >= 0) Script::setGlobal(61, node);
        heroParty().setLeaderPreviousNode(party->getPreviousNode());
        rememberPartyNode(party->getPreviousNode());
        const bool fired = fireArrivalTriggers(party, state == MOVE_NEXT_AFTER_ARRIVAL);
        if (MapActors::checkEncounter()) return;
        // The order of the tests decides what may happen: a fired trigger rules out both the
        // tutorial and a random enemy, and an offered tutorial rules out the enemy.
        if (!fired && !offerResourceTutorial() && Walker::createRandomEnemy()) return;
        // A plain arrival ends the walk, so the camera is re-aimed only for the two states that
        // carry on to another node.
        if (state != MOVE_ARRIVED) followWalk();
        break;
    }
    default: break;
    }
}

bool MapState::fireArrivalTriggers(Actor* actor, bool settle)
{
    const int32_t map = getCurrentMap();
    const int32_t node = actor->getCurrentNodeIndex();
    // The function ids are copied first because starting a script or releasing a trigger may
    // change the list. Walking the live list while doing so could skip entries or leave a stale
    // pointer.
    std::vector<int32_t> functions;
    for (int32_t i = 0; i < arrivalTriggers().count(); ++i) {
        const NodeTrigger* t = arrivalTriggers().at(i);
        if (t->map == map && t->node == node) functions.push_back(t->function);
    }
    for (int32_t function : functions) {
        NodeTrigger* t = nullptr;
        for (int32_t i = 0; i < arrivalTriggers().count() && !t; ++i) {
            NodeTrigger* c = arrivalTriggers().at(i);
            if (c->map == map && c->node == node && c->function == function) t = c;
        }
        // A trigger that an earlier one removed in the meantime is passed over.
        if (!t) continue;
        hideHudForScript();
        Script::startProcess(function, true);
        releaseFiredArrivalTrigger(t);
        if (settle) actor->stopAndSettle();
        else actor->stopAtNode();
    }
    // Tells whether a trigger matched on entry, even if it was gone by the time its turn came.
    return !functions.empty();
}

bool MapState::firePassTriggers(Actor* actor)
{
    NodeTrigger* t = findPassTrigger(getCurrentMap(), actor->getCurrentNodeIndex());
    if (!t) return false;
    hideHudForScript();
    // Copied before the release, since the trigger must not be read afterwards.
    const int32_t function = t->function;
    releaseFiredPassTrigger(t);
    Script::startProcess(function, true);
    return true;
}

bool MapState::offerResourceTutorial()
{
    Actor* party = getPartyActor();
    const MapNode* node = party ? party->getCurrentNode() : nullptr;
    // The range test relies on the gold, ore and gems kinds being consecutive values.
    if (!node || node->kind < NODE_GOLD || node->kind > NODE_GEMS) return false;
    ActorServices& services = actorServices();
    // Offered only while feature bit 8 is clear and the profile stat is exactly 1.
    if (services.isBattleFeatureBitSet(8) || services.adventureProfileStat(0) != 1) return false;
    services.startResourceTutorial();
    // The halt matches the one in fireArrivalTriggers: a party about to take another edge must
    // settle, otherwise it stops at its node.
    if (party->getState() == MOVE_NEXT_AFTER_ARRIVAL) party->stopAndSettle();
    else party->stopAtNode();
    return true;
}

void MapState::placeCameraOnFirstFrame()
{
    MapStateHost& host = mapStateHost();
    ActorServices& services = actorServices();
    host.fitCameraToBackground();
    Actor* party = getPartyActor();
    // With a placed camera and a party, the view starts on the party and takes focus and depth
    // from its node. Otherwise the hero is given control and the map's own camera start applies.
    if (m_cameraPlaced && party) {
        services.setCameraPosition(party->getTrackedX(), party->getTrackedY());
        const MapNode* node = party->getCurrentNode();
        if (node && node->kind != NODE_CAMERA_DEPTH) {
            // A free-camera node ignores its focus node, so the camera follows the party there.
            // Elsewhere a focus node holds the camera: focus 4 aims it at node 4, and following is
            // off.
            if (isFreeCamera(node->index) || node->cameraFocusNode < 0) {
                m_camera->setFollowEnabled(true);
                m_camera->follow(party);
            } else {
                m_camera->setFollowEnabled(false);
                services.setCameraFollowTarget(findNodeByIndex(node->cameraFocusNode));
            }
            host.setCameraDepth(node->cameraDepth, 0.0f);
        }
    } else {
        const int32_t hero = Script::getGlobal(GLOBAL_HERO_ACTOR);
        // Operation 3 turns camera following on, so it must come before the start node below,
        // which turns it off again.
        if (MapActors::find(hero)) controlActor(hero, 3, 0);
        const CameraStart start = getCameraStart(getCurrentMap());
        if (start.node >= 0) {
            m_camera->setFollowEnabled(false);
            services.setCameraSpeed(CAMERA_INSTANT);
            services.setCameraFollowTarget(findNodeByIndex(start.node));
            // The fraction of the start depth is cut, so 2.7 becomes 2, and the zero duration
            // applies it without a glide.
            host.setCameraDepth(std::trunc(start.depth), 0.0f);
        }
    }
}

// ---- the party and the camera ----

void MapState::moveParty(int32_t node)
{
    Actor* party = getPartyActor();
    if (!party) return;
    // The target and the cleared flag work as a pair: updateParty compares them to notice the
    // arrival. The request makes update tell the rest of the party that its leader has started.
    m_moveTarget = node;
    m_targetReached = false;
    m_depthToggle = false;
    MapActors::moveActorTo(party->getId(), node, true);
    m_moveRequest = 1;
}

void MapState::controlActor(int32_t id, int32_t operation, int32_t value)
{
    // The actor may be null. Operation 1 still changes the record, 2 still passes the move on, and
    // 3 then leaves the map without a party actor.
    Actor* actor = getActor(id);
    switch (operation) {
    case 0:
        if (actor) actor->setSpeed(value);
        break;
    case 1:
        if (MapActorRecord* r = MapActors::getRecord(id)) r->animation = static_cast<uint8_t>(value);
        if (actor) actor->playAnimation(value);
        break;
    case 2:
        MapActors::moveActorTo(id, value, true);
        m_moveRequest = 2;
        // The target is tracked for the party actor alone; moving another actor must not disturb a
        // pending arrival.
        if (actor && actor == getPartyActor()) {
            m_moveTarget = value;
            m_targetReached = false;
        }
        break;
    case 3: {
        setPartyActor(actor);
        m_camera->follow(actor);
        m_camera->setFollowEnabled(true);
        if (!actor) break;
        const int32_t hero = Script::getGlobal(GLOBAL_HERO_ACTOR);
        // When someone other than the hero takes control, the party's leader entry is changed from
        // the hero's id to the new one.
        if (id != hero) partyRenameLeader(hero, id);
        // The new party actor already stands on its node and produces no arrival, so that node's
        // triggers are fired by hand.
        fireArrivalTriggers(actor, false);
        break;
    }
    case 6:
        if (!actor) break;
        if (value == -1) {
            actor->stopAtNode();
            // After a stop at the node, the target is read back from the actor, so updateParty
            // waits for the node where it really ends up.
            m_moveTarget = actor->getTargetNode();
        } else {
            actor->stop(value);
        }
        break;
    case 7:
        if (actor) actor->setWalkAnimation(value);
        break;
    case 8:
        if (actor) actor->setIdleAnimation(value);
        break;
    default: break;
    }
}

void MapState::setCamera(int32_t operation, int32_t a, int32_t b, float value)
{
    ActorServices& services = actorServices();
    // The meaning of a and b depends on the operation: actor id and speed for 0, node index and
    // speed for 1, a position for 2, and a speed in a for 3.
    switch (operation) {
    case 0: {
        Actor* actor = getActor(a);
        // An unknown actor leaves the camera as it was, including its speed and depth.
        if (!actor) return;
        m_camera->follow(actor);
        m_camera->setFollowEnabled(true);
        services.setCameraSpeed(b);
        mapStateHost().setCameraDepth(value, 0.0f);
        break;
    }
    case 1:
        m_camera->setFollowEnabled(false);
        services.setCameraFollowTarget(findNodeByIndex(a));
        services.setCameraSpeed(b);
        mapStateHost().setCameraDepth(value, 0.0f);
        break;
    case 2:
        m_camera->setFollowEnabled(false);
        m_camera->moveTo(static_cast<float>(a), static_cast<float>(b));
        break;
    case 3: services.setCameraSpeed(a); break;
    default: break;
    }
}

void MapState::followWalk()
{
    // Aims the camera for the edge about to be walked. It picks between following the party and
    // holding a focus node, then chooses a speed that ends the camera's move together with the
    // walk.
    Actor* party = getPartyActor();
    if (!party) return;
    MapStateHost& host = mapStateHost();
    ActorServices& services = actorServices();
    // Without a next node the walk's target stands in for it.
    const int32_t nextIndex = party->getNextNode() >= 0 ? party->getNextNode() : party->getTargetNode();
    const MapNode* next = findNodeByIndex(nextIndex);
    const MapNode* current = party->getCurrentNode();
    if (!next || !current) return;
    const bool nextFree = isFreeCamera(next->index);
    // Free-camera nodes count as depth 0 without a focus, whatever their own fields say.
    const float depth = nextFree ? 0.0f : next->cameraDepth;
    const int32_t nextFocus = nextFree ? -1 : next->cameraFocusNode;
    const int32_t currentFocus = isFreeCamera(current->index) ? -1 : current->cameraFocusNode;

    const MapNode* from = current;
    if (currentFocus < 0) {
        if (m_camera->isFollowing()) {
            // Plain following with no depth on either side needs no timing, so the fixed walk
            // speed is enough.
            if (nextFocus < 0 && host.cameraDepth() == 0.0f && depth == 0.0f) {
                m_camera->follow(party);
                services.setCameraSpeed(static_cast<int32_t>(CAMERA_WALK_SPEED));
                return;
            }
        } else if (nextFocus < 0) {
            // The camera is neither following nor focused at either end, so something else has
            // placed it, and the walk leaves it there.
            return;
        }
    } else {
        // The camera currently rests on the focus node, so its travel is measured from there and
        // not from the party.
        from = findNodeByIndex(currentFocus);
    }
    MapNode* to = findNodeByIndex(next->index);
    if (nextFocus < 0) {
        m_camera->setFollowEnabled(true);
        m_camera->follow(party);
    } else {
        to = findNodeByIndex(nextFocus);
        m_camera->setFollowEnabled(false);
        services.setCameraFollowTarget(to);
    }
    // These nodes get their depth when the player uses them, so walking to one resets the depth to
    // 0 instead of applying it.
    if (next->kind == NODE_CAMERA_DEPTH) {
        host.setCameraDepth(0.0f, 0.0f);
        services.setCameraSpeed(static_cast<int32_t>(CAMERA_WALK_SPEED));
        return;
    }
    // The walk is timed at 400 units per second: an edge of 300 by 400 is 500 units long and takes
    // 1.25 seconds.
    const float walkTime =
        std::sqrt(float(next->x - current->x) * float(next->x - current->x) +
                  float(next->y - current->y) * float(next->y - current->y)) / 400.0f;
    host.setCameraDepth(depth, walkTime);
    // Used when the camera does not change place, so the speed then follows from the depth change
    // alone.
    float distance = std::fabs(depth);
    if (from && to && from != to)
        distance = std::sqrt(float(to->x - from->x) * float(to->x - from->x) + float(to->y - from->y) * float(to->y - from->y));
    // The camera must cover its distance within the walk time: 800 units in 1.25 seconds give 640,
    // and 640 / 9.375 is about 68.3, stored as 68. A walk of no length skips the division.
    const float speed = walkTime > 0.0f ? (distance / walkTime) / 9.375f : 0.0f;
    services.setCameraSpeed(speed == 0.0f ? CAMERA_INSTANT : static_cast<int32_t>(speed));
}

Actor* MapState::getActor(int32_t id) const { return id < 0 ? nullptr : MapActors::find(id); }

void MapState::removeActor(int32_t id)
{
    Actor* actor = getActor(id);
    // The camera and the party let go of the actor before its record is removed, so neither keeps
    // pointing at it.
    if (id == Script::getGlobal(GLOBAL_HERO_ACTOR)) m_camera->follow(nullptr);
    if (actor && actor == getPartyActor()) {
        setPartyActor(nullptr);
        m_camera->setFollowEnabled(false);
    }
    MapActors::removeRecord(id);
}

int32_t MapState::actorInfo(int32_t id, int32_t what) const
{
    const Actor* actor = getActor(id);
    // -1 stands both for an unknown actor and for a question other than 4 (current node) or 5
    // (target node).
    if (!actor) return -1;
    if (what == 4) return actor->getCurrentNodeIndex();
    if (what == 5) return actor->getTargetNode();
    return -1;
}

// ---- battles ----

void MapState::beginBattle(int32_t battleKind, int32_t cloudKind)
{
    // While this flag is set, useNode ignores every node, so nothing else can be opened during the
    // countdown.
    m_battleReturn = true;
    m_battleKind = battleKind;
    // Without a cloud, or for battle kind 1, the countdown starts right at the fade; otherwise one
    // more second shows the cloud.
    m_battleCountdown = (cloudKind == -2 || battleKind == 1) ? 0.5f : 1.5f;
    m_battleFadeStarted = false;
    Actor* party = getActor(Script::getGlobal(GLOBAL_HERO_ACTOR));
    if (cloudKind != -2 && battleKind == 0 && party) {
        MapPresentation& p = mapPresentation();
        p.destroySprite(m_battleCloud);
        int32_t row = spriteRowByName("sprite_battle_cloud_small");
        // Kind -1 takes the cloud from the pending encounter's actor type and keeps the small
        // cloud if there is none. Other values are themselves an actor type.
        if (cloudKind == -1) {
            if (const MapActorRecord* pending = getPendingEncounter()) row = actorTypeCloudSprite(pending->type);
        } else {
            row = actorTypeSprite(cloudKind);
        }
        m_battleCloud = p.createSpriteFromTable(row, party->getTrackedX(), party->getTrackedY() + 1.0f, 1);
        p.setAnchor(m_battleCloud, p.hasAnimationController(m_battleCloud) ? 0 : 7);
        actorServices().playJingle("Orvix_SFX/Adventure/Common/BattleCloud");
    }
    if (battleKind == 0) actorServices().playBattleIntroMusic();
    if (battleKind == 1) {
        m_whiteFade = false;
        actorServices().enterMapMusic();
    }
}

void MapState::beginProfileBattle(int32_t enemyProfile, int32_t cloudKind)
{
    controlActor(Script::getGlobal(GLOBAL_HERO_ACTOR), 6, 0);
    // Stored after the party has been told to stop and before the battle is set up, so scripts can
    // read where it began.
    if (const Actor* party = getPartyActor()) Script::setGlobal(GLOBAL_PARTY_NODE, party->getCurrentNodeIndex());
    actorServices().loadEnemyProfile(0, enemyProfile);
    beginBattle(0, cloudKind);
}

void MapState::startBattle()
{
    actorServices().playUniqueCue("Orvix_SFX/Adventure/Common/BattleCloud", 0);
    Actor* party = getPartyActor();
    if (party) {
        // The party is brought to rest on a node before the map gives way to the battle, and an
        // actor without a leader has its party regrouped around it.
        party->stopAtNode();
        if (!party->getLeader()) partyRegroup(party->getId());
    }
    mapStateHost().setHudFadeLevel(1.0f, 1.0f);
    mapStateHost().replaceWithBattle(m_battleKind);
}

// ---- node use ----

void MapState::useNode(int32_t index)
{
    MapStateHost& host = mapStateHost();
    // The first thing that applies to the node ends the use, in this order: script trigger, exit,
    // resource, dwelling. The camera depth toggle is the exception and lets the rest follow.
    if (m_battleReturn || host.isDialogueOnStack()) return;
    MapNode* node = findNodeByIndex(index);
    if (!node) return;
    const int32_t map = getCurrentMap();

    if (node->kind == NODE_CAMERA_DEPTH && m_camera->isFollowing()) {
        // Successive uses switch between the node's depth and 0. moveParty clears the toggle, so
        // the first use after a move applies the node's depth.
        host.setCameraDepth(m_depthToggle ? 0.0f : node->cameraDepth, 1.0f);
        m_depthToggle = !m_depthToggle;
    }
    if (UseTrigger* t = findUseTrigger(map, index)) {
        // A trigger whose script is still running swallows the use: it neither starts twice nor
        // falls through to the exit.
        if (Script::isOwnerRunning(t->function)) return;
        hideHudForScript();
        Script::startProcess(t->function, true);
        releaseFiredUseTrigger(t);
        return;
    }
    if (hasExitMarker(map, index, 0, true)) {
        loadMap();
        return;
    }
    if (node->kind >= NODE_GOLD && node->kind <= NODE_GEMS) {
        MapDecor* decor = decorOf(node);
        if (!isResourceNodeUsed(map, index)) {
            // Marked before the reward is pushed, so using the node again gives nothing.
            if (!markResourceNodeUsed(map, index))
                logAssert("slot != MAX_RESOURCE_NODES", __FILE__, __func__, __LINE__,
                          "No more space for used resource nodes!\n");
            // A popup already on the stack is not pushed a second time.
            if (host.isRewardPopupOnStack()) {
                logAssert("!onStack", __FILE__, __func__, __LINE__, "CompleteState already on stack\n");
            } else {
                // The amount goes to one of three places by node kind: an ore node with 500 pushes
                // (0, 500, 0).
                const int32_t amount = node->parameters[3];
                host.pushResourceReward(node->kind == NODE_GOLD ? amount : 0, node->kind == NODE_ORE ? amount : 0,
                                        node->kind == NODE_GEMS ? amount : 0);
            }
        }
        // Played for a used node too. Animation 2 is also how pickResourceAt recognises a pile
        // that should no longer react to the mouse.
        if (decor) mapPresentation().playAnimation(decor->sprite, 2);
        return;
    }
    if (node->kind >= NODE_DWELLING_FIRST && node->kind <= NODE_DWELLING_LAST) {
        host.pushScreen(MAP_SCREEN_DWELLING, host.heroStat(0), node->kind - 1);
        actorServices().playSoundEvent("Orvix_SFX/UI/WindowPopUp");
    }
}

// ---- input ----

MapNode* MapState::pickNodeAt(float x, float y)
{
    ZoneResource* zone = getCurrentZone();
    if (!zone) return nullptr;
    MapStateHost& host = mapStateHost();
    const int32_t map = getCurrentMap();
    const Actor* party = getPartyActor();
    // Nodes are tested in zone order and the first hit wins where areas overlap.
    for (MapNode& node : zone->nodes()) {
        const float nx = static_cast<float>(node.x), ny = static_cast<float>(node.y);
        const bool linked = hasDirectionNeighbour(node);
        const bool dwelling = node.kind >= NODE_DWELLING_FIRST && node.kind <= NODE_DWELLING_LAST;
        if (!dwelling && hasExitMarker(map, node.index, 0, true)) {
            const int32_t direction = exitMarkerDirection(map, node.index);
            static const float dx[4] = {1, 0, -1, 0}, dy[4] = {0, -1, 0, 1};
            // The hit area of an exit lies 162 units out in its direction: a node at (1000, 600)
            // with direction 1 is picked around (1000, 438), less than 125 units away on either
            // axis. An unknown direction leaves it on the node.
            const float cx = nx + (direction >= 0 && direction < 4 ? dx[direction] * 162.0f : 0.0f);
            const float cy = ny + (direction >= 0 && direction < 4 ? dy[direction] * 162.0f : 0.0f);
            if (std::fabs(x - cx) < 125.0f && std::fabs(y - cy) < 125.0f) {
                if (linked) return &node;
                continue;
            }
        }
        if (!linked) continue;
        if (std::fabs(x - nx) < 50.0f && std::fabs(y - ny) < 50.0f) return &node;
        if (!dwelling) continue;
        // A dwelling can also be picked on its building, which rises above the node. For kind 7 at
        // (1000, 800) without a shift that is x 800 to 1200 and y 250 to 850, edges excluded.
        float half = 100.0f, shift = 0.0f;
        if (node.kind >= 7) {
            half = 200.0f;
            if (map == 90) shift = -250.0f;
            if (map == 64 && node.index == 1) shift = -125.0f;
        } else if (map == 75) {
            shift = 100.0f;
        }
        if (x > nx + shift - half && x < nx + shift + half && y > ny - 550.0f && y < ny + 50.0f) {
            // Picking has a side effect here: a click on the building asks for the dwelling to be
            // used on arrival. A party already there is left out, since handleInput then uses the
            // node at once.
            if (actorServices().isGameInputPressed("LeftSelect") && m_hudMode == 1 &&
                (!party || party->getCurrentNodeIndex() != node.index))
                m_useOnArrival = true;
            (void)host;
            return &node;
        }
    }
    return nullptr;
}

MapNode* MapState::pickResourceAt(float x, float y)
{
    static const char* const piles[] = {
        "sprite_resources_thessil_ore", "sprite_resources_thessil_gold", "sprite_resources_thessil_gem",
        "sprite_resources_velg_ore",    "sprite_resources_velg_gold",    "sprite_resources_velg_gem",
        "sprite_resources_kazmir_ore",  "sprite_resources_kazmir_gold",  "sprite_resources_kazmir_gem",
        "sprite_resources_corvale_ore", "sprite_resources_corvale_gold", "sprite_resources_corvale_gem"};
    static const char* const chests[] = {
        "sprite_resources_thessil_emptychest", "sprite_resources_thessil_emptybin",
        "sprite_resources_thessil_chest",      "sprite_resources_velg_chest",
        "sprite_resources_kazmir_chest",       "sprite_resources_corvale_emptychest",
        "sprite_resources_corvale_emptybin",   "sprite_resources_corvale_chest",
        "sprite_resources_orrath_chest"};
    ZoneResource* zone = getCurrentZone();
    if (!zone) return nullptr;
    MapPresentation& p = mapPresentation();
    // Sprites are compared by table row, and one without a row matches no name.
    const auto isOneOf = [&p](const Sprite* sprite, const auto& names) {
        const int32_t row = p.tableRowOf(sprite);
        if (row < 0) return false;
        for (const char* name : names)
            if (spriteRowByName(name) == row) return true;
        return false;
    };
    for (const MapDecor& decor : zone->decor()) {
        if (!decor.sprite || !p.containsPoint(decor.sprite, x, y)) continue;
        const int32_t sx = static_cast<int32_t>(p.getX(decor.sprite)), sy = static_cast<int32_t>(p.getY(decor.sprite));
        if (isOneOf(decor.sprite, piles)) {
            // A pile showing animation 2 is passed over, and the search goes on to other decor
            // under the point. For chests the animation to skip is 1.
            if (p.getAnimation(decor.sprite) == 2) continue;
            return findNodeByIndex(nearestResourceNode(sx, sy));
        }
        if (isOneOf(decor.sprite, chests)) {
            if (p.getAnimation(decor.sprite) == 1) continue;
            // Chests lead to the nearest linked node, while piles lead to the nearest resource
            // node.
            return findNodeByIndex(nearestLinkedNode(sx, sy));
        }
    }
    return nullptr;
}

bool MapState::tryDirection(Actor* party)
{
    MapStateHost& host = mapStateHost();
    const MapNode* node = party->getCurrentNode();
    for (const DirectionInput& d : kDirections) {
        if (!host.isGameInputDown(d.action)) continue;
        // True means the input was taken, even when there is nowhere to go, so handleInput reads
        // no other button in this frame.
        if (!node) return true;
        // An exit in the held direction comes before a neighbour in that direction.
        if (hasExitMarker(getCurrentMap(), node->index, d.direction, false)) {
            loadMap();
            return true;
        }
        const int32_t neighbour = node->directionNeighbours[d.direction];
        if (neighbour < 0) return true;
        // The press itself only turns the intent on: the move starts from the next frame of the hold.
        if (actorServices().isGameInputPressed(d.action)) return true;
        moveParty(neighbour);
        return true;
    }
    return false;
}

void MapState::handleInput()
{
    MapStateHost& host = mapStateHost();
    ActorServices& services = actorServices();

    MapNode* pointed = nullptr;
    const MapNode* actorTarget = nullptr;
    const MapNode* doodad = nullptr;
    float mx = 0.0f, my = 0.0f;
    int32_t cursor = 0;
    // The pointer is examined before the checks below, so the cursor kind keeps up even while the
    // party may not be ordered about.
    if (services.mouseWorldPoint(mx, my)) {
        pointed = pickNodeAt(mx, my);
        if (pointed) cursor = pointed->kind == NODE_PLAIN ? 2 : 1;
        if (const MapNode* under = MapActors::actorUnderMouse()) {
            actorTarget = findNodeByIndex(nearestLinkedNode(under->x, under->y));
            // An actor under the mouse decides the cursor even over a node, but a click still
            // prefers the node.
            cursor = 1;
        } else if ((doodad = pickResourceAt(mx, my)) != nullptr) {
            cursor = 1;
        }
    }
    host.setCursorKind(cursor);

    Actor* party = getPartyActor();
    if (m_battleCountdown != 0.0f || !party || m_hudMode == 0 || !host.isMapActive() || host.isPauseOnStack()) return;

    bool inputEnds = false;
    serveDrawer(inputEnds);
    if (inputEnds) return;

    const int32_t state = party->getState();
    const int32_t here = party->getCurrentNodeIndex();
    const bool select = services.isGameInputPressed("LeftSelect");
    if (state == MOVE_IDLE && select && m_hudMode == 1) {
        if (pointed) {
            // Clicking the party's own node uses it at once; another node only starts the walk.
            if (pointed->index == here) useNode(here);
            else moveParty(pointed->index);
        } else if (actorTarget) {
            if (actorTarget->index != here) moveParty(actorTarget->index);
            // Set even when the party already stands there: updateParty finds it idle and uses the
            // node in the same way as after a walk.
            m_useOnArrival = true;
        } else if (doodad) {
            m_useOnArrival = true;
            if (doodad->index != here) moveParty(doodad->index);
        } else {
            return;
        }
        host.setCursorKind(0);
        return;
    }
    // Idle keys are read in a fixed order: pause, direction, use, then the hero and quest screens.
    // The first one taken ends the input.
    if (state == MOVE_IDLE) {
        if (host.isPauseInputPressed()) {
            host.pushScreen(MAP_SCREEN_PAUSE, 0, 0);
            return;
        }
        if (tryDirection(party)) return;
        if (services.isGameInputPressed("MenuOkContinue")) {
            useNode(here);
            return;
        }
        const bool hero = services.isGameInputPressed("HeroMenu");
        const bool quest = services.isGameInputPressed("RightSelect") || services.isGameInputPressed("QuestMenu");
        // These screens need a nonzero profile stat and a camera at rest. If both are pressed, the
        // hero screen wins.
        if ((hero || quest) && services.adventureProfileStat(0) != 0 && !host.isCameraMoving() &&
            host.isMapActive()) {
            host.pushScreen(hero ? MAP_SCREEN_HERO : MAP_SCREEN_QUEST, 0, 0);
            services.playSoundEvent("Orvix_SFX/UI/WindowPopUp");
        }
        return;
    }
    if (state == MOVE_ARRIVED) {
        // A trigger still waiting on this node goes first, so the player cannot walk off or use
        // the node before its script starts.
        if (findArrivalTrigger(getCurrentMap(), here)) return;
        if (services.isGameInputPressed("MenuOkContinue")) {
            useNode(here);
            return;
        }
        tryDirection(party);
        return;
    }
    // In the remaining states the party is under way, so clicks are ignored and the cursor shows
    // kind 0.
    host.setCursorKind(0);
}
