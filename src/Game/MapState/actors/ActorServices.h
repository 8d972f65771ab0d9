// What the map actors, the hero party, the actor registry and the walkers reach outside the map
// module: audio, input, the map state's battle start and HUD, profiles and saves, the tutorial
// manager, the dialogue screen, the game camera and the quest menu's widgets. Every operation does
// nothing and answers a neutral value until the application installs the real back ends with
// setActorServices; tests install fakes the same way.
#pragma once

#include <cstdint>

class CameraTrackable;
class MapConnections;

class ActorServices {
public:
    virtual ~ActorServices() = default;

    // ---- audio ----
    virtual void playJingle(const char* /*event*/) {}
    virtual void playUniqueCue(const char* /*event*/, int32_t /*fadeOutMs*/) {}
    virtual void playSoundEvent(const char* /*event*/) {}
    // The music of a battle about to start: the battle intro cue, or the map's own music going on
    // into the battle (the music director decides by the current node).
    virtual void playBattleIntroMusic() {}
    virtual void enterMapMusic() {}

    // ---- input ----
    // Forgets the pressed/released edges of every input action (a stop must not replay a press).
    virtual void clearInputEdges() {}
    virtual int32_t inputDeviceKind() { return 1; }
    virtual bool isGameInputPressed(const char* /*action*/) { return false; }
    virtual bool wasInputActionPressed(int32_t /*action*/) { return false; }
    // The mouse position unprojected through the game camera; false when there is none.
    virtual bool mouseWorldPoint(float& /*x*/, float& /*y*/) { return false; }

    // ---- map state ----
    virtual void beginBattle(int32_t /*kind*/, int32_t /*cloud*/) {}
    virtual void setHudMode(int32_t /*mode*/) {}
    virtual void placeSprite(int32_t /*index*/, int32_t /*x*/, int32_t /*y*/, int32_t /*a*/, int32_t /*b*/) {}
    // The actor id the map's talk icon belongs to, -1 when there is no talk icon.
    virtual int32_t talkIconActor() { return -1; }
    virtual void showTalkIcon(int32_t /*actorId*/) {}
    virtual void refreshTalkIcon() {}
    virtual void startCampaignScript(int32_t /*mode*/) {}
    virtual bool isMapStateTop() { return true; }
    // The map connections the quest map walks; null when none are loaded.
    virtual const MapConnections* mapConnections() { return nullptr; }
    // Width and height of the map's background scene; false when there is none.
    virtual bool mapSceneSize(float& /*width*/, float& /*height*/) { return false; }
    // The hero-variant tests of the map state.
    virtual bool shiftsEarlyDialogue() { return false; }
    virtual bool forcesDialogue34() { return false; }
    virtual bool forcesDialogue45(int32_t /*value*/) { return false; }
    // One byte of the campaign's objective table (1..20).
    virtual int32_t objective(int32_t /*index*/) { return 0; }

    // ---- profiles and saves ----
    virtual void loadRandomProfile(int32_t /*side*/, int32_t /*faction*/, int32_t /*map*/, int32_t /*level*/) {}
    virtual void loadEnemyProfile(int32_t /*side*/, int32_t /*enemy*/) {}
    virtual int32_t adventureProfileStat(int32_t /*stat*/) { return 0; }
    virtual void saveCampaign(int32_t /*slot*/) {}
    virtual void loadCampaign(int32_t /*slot*/) {}

    // ---- battle and tutorials ----
    virtual bool isBattleFeatureBitSet(int32_t /*bit*/) { return true; }
    virtual void tutorialMapEvent(int32_t /*event*/) {}
    virtual int32_t currentTutorial() { return 255; }
    virtual int32_t tutorialStep() { return -1; }
    virtual void setTutorial(int32_t /*tutorial*/, int32_t /*step*/) {}
    // The resource lesson: the battle's tutorial manager shows its hint pages over the map, and the
    // feature bit that remembers it was shown is set.
    virtual void startResourceTutorial() {}
    virtual void setBattleFirstSide(int32_t /*side*/) {}
    // The walker's flee lesson: skip flag set, string group 48 loaded, two speaker-less lines
    // queued (text 0, then text 1 for device kind 4 or text 3 otherwise), the dialogue pushed.
    virtual void showFleeTutorial(int32_t /*secondTextId*/) {}

    // ---- game camera ----
    virtual void setCameraSpeed(int32_t /*mode*/) {}
    virtual void setCameraFollowTarget(CameraTrackable* /*target*/) {}
    virtual void getCameraBounds(float& left, float& top, float& right, float& bottom)
    {
        left = top = -1.0e9f;
        right = bottom = 1.0e9f;
    }
    virtual void setCameraPosition(float /*x*/, float /*y*/) {}

    // ---- quest-menu widgets (opaque handles) ----
    // A hidden button under the window at (x, y) with the sprite-table icon attached; null when none.
    virtual void* createMarkerWidget(void* /*window*/, float /*x*/, float /*y*/, int32_t /*icon*/) { return nullptr; }
    virtual void playMarkerAnimation(void* /*widget*/, int32_t /*animation*/) {}
    // Detaches the icon and removes the button from the window.
    virtual void destroyMarkerWidget(void* /*window*/, void* /*widget*/) {}
};

ActorServices& actorServices();
// Null puts back the neutral services.
void setActorServices(ActorServices* services);
