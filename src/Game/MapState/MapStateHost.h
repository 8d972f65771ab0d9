// What the map state reaches outside the map module besides the actor services: the state stack
// and the screens it pushes, the engine's fades and HUD opacity, held inputs and the cursor, the
// hero profile, string groups, sound groups and the battle set-up. Everything does nothing and
// answers a neutral value until the application installs the real back end with setMapStateHost;
// tests install fakes the same way.
#pragma once

#include <cstdint>
#include <vector>

class Sprite;

enum MapScreen : int32_t {
    MAP_SCREEN_HERO,
    MAP_SCREEN_QUEST,
    MAP_SCREEN_ARTIFACT,
    MAP_SCREEN_UNITS,
    MAP_SCREEN_DWELLING,
    MAP_SCREEN_PAUSE,
    MAP_SCREEN_DEATH,
};

class MapStateHost {
public:
    virtual ~MapStateHost() = default;

    // ---- the state stack ----
    virtual bool isMapTop() { return true; }
    virtual bool isMapActive() { return true; }
    virtual bool isMapOnStack() { return true; }
    virtual bool isDialogueOnStack() { return false; }
    virtual bool isDialogueBusy() { return false; }
    virtual bool isPauseOnStack() { return false; }
    virtual bool isRewardPopupOnStack() { return false; }
    // The completion state's reward prompt as a resource reward, then the state pushed.
    virtual void pushResourceReward(int32_t /*gold*/, int32_t /*ore*/, int32_t /*gems*/) {}
    // A map screen pushed over the map; the dwelling takes faction and dwelling number.
    virtual void pushScreen(int32_t /*screen*/, int32_t /*a*/, int32_t /*b*/) {}
    // The battle set up for one against one and the map replaced by the intro (kind 0) or the battle.
    virtual void replaceWithBattle(int32_t /*battleKind*/) {}

    // ---- fades and the HUD's opacity ----
    virtual bool isBackgroundEffectClear() { return true; }
    virtual bool isBackgroundEffectCovered() { return true; }
    virtual void fadeFromColour(float /*seconds*/, float /*r*/, float /*g*/, float /*b*/) {}
    virtual void fadeToColour(float /*seconds*/, float /*r*/, float /*g*/, float /*b*/, bool /*option*/) {}
    virtual float hudFadeLevel() { return 1.0f; }
    virtual void setHudFadeLevel(float /*level*/, float /*seconds*/) {}
    virtual void setOverlayFadeLevel(float /*level*/, float /*seconds*/) {}

    // ---- input ----
    virtual bool isGameInputDown(const char* /*action*/) { return false; }
    virtual bool isPauseInputPressed() { return false; }
    virtual void setCursorKind(int32_t /*kind*/) {}
    // The pointer in the HUD's screen frame; false when there is none.
    virtual bool hudPointer(float& /*x*/, float& /*y*/) { return false; }
    // Any input action pressed this frame.
    virtual bool anyActionPressed() { return false; }

    // ---- profiles, strings, sounds ----
    virtual int32_t heroStat(int32_t /*stat*/) { return 0; }
    virtual void setHeroStat(int32_t /*stat*/, int32_t /*value*/) {}
    virtual int32_t heroLifeAtLevel(int32_t /*faction*/, int32_t /*level*/) { return 0; }
    virtual int32_t lastBattleLife() { return 1; }
    virtual int32_t levelXpThreshold(int32_t /*level*/) { return 0; }
    // The animation of a special unit's colour slot on the faction's unit HUD sprite.
    virtual int32_t unitColourSlot(int32_t /*unit*/, int32_t /*faction*/) { return 0; }
    virtual void loadStringGroup(int32_t /*group*/) {}
    virtual void loadSoundGroups(int32_t /*campaign*/) {}
    virtual void unloadSoundGroups() {}

    // ---- the area's picture and resources ----
    // The map's background scene made from its picture at (0, 0), or released.
    virtual void createBackground(int32_t /*map*/) {}
    virtual void releaseBackground() {}
    virtual void setBackgroundVisible(bool /*visible*/) {}
    // The map's sprite-table rows and font-table entries queued and loaded (the abort flag honoured).
    virtual void loadResources(const std::vector<int32_t>& /*spriteRows*/, const std::vector<int32_t>& /*fonts*/) {}
    virtual void releaseResources() {}
    // The map's menus (hero, save slots, units, artifacts, dwelling, quest, intro, summary).
    virtual void loadMapMenus(int32_t /*faction*/, int32_t /*map*/) {}
    virtual void unloadMapMenus() {}
    // Camera 0's shake switched off, its bounds fitted to the map's background.
    virtual void stopCameraShake() {}
    virtual void fitCameraToBackground() {}
    virtual void setCameraDepth(float /*depth*/, float /*seconds*/) {}
    virtual float cameraDepth() { return 0.0f; }
    virtual bool isCameraMoving() { return false; }

    // The width of the HUD's frame (1920 on a wide screen).
    virtual float hudViewWidth() { return 1920.0f; }

    // ---- HUD texts (bitmap fonts) ----
    virtual void setHudText(int32_t /*text*/, int32_t /*font*/, float /*x*/, float /*y*/, bool /*centred*/,
                            const char* /*value*/) {}
    virtual void destroyHudTexts() {}
};

MapStateHost& mapStateHost();
// Null puts back the neutral host.
void setMapStateHost(MapStateHost* host);
