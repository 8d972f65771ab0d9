#include "MapStateFactory.h"

#include "ActorServices.h"
#include "MapSpriteLayer.h"
#include "MapState.h"
#include "MapScriptCommands.h"
#include "MapStateHost.h"
#include "foundation/BgEffect.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "src/Engine.h"
#include "src/Saves/Profile.h"

namespace {

bool onStack(const GameState* state)
{
    for (int32_t i = 0; i < GameStateMachine::depth(); ++i)
        if (GameStateMachine::stateAt(i) == state) return true;
    return false;
}

// The stack and inputs as the program has them; the rest keeps the neutral answers until the
// screens it names exist.
class ProgramMapHost : public MapStateHost {
public:
    explicit ProgramMapHost(Engine* application) : m_application(application) {}

    bool isMapTop() override { return GameStateMachine::isTop(MapState::instance()); }
    bool isMapActive() override { return isMapTop() && !GameStateMachine::isBusy(); }
    bool isMapOnStack() override { return onStack(MapState::instance()); }
    bool isRewardPopupOnStack() override { return m_application->completeState && onStack(m_application->completeState); }
    bool isGameInputDown(const char* action) override { return ::isGameInputDown(action); }
    bool isPauseInputPressed() override { return m_application->isPauseInputPressed(); }

    bool isBackgroundEffectClear() override { return BgEffect::isClear(); }
    bool isBackgroundEffectCovered() override { return BgEffect::isCovered(); }
    void fadeFromColour(float seconds, float r, float g, float b) override
    {
        BgEffect::fadeFromColour(r, g, b, seconds, false, false);
    }
    void fadeToColour(float seconds, float r, float g, float b, bool option) override
    {
        BgEffect::fadeToColour(r, g, b, seconds, option);
    }

    // The hero's profile is battle-profile slot 1.
    int32_t heroStat(int32_t stat) override { return Profile::getProfileStat(HERO_SLOT, stat); }
    void setHeroStat(int32_t stat, int32_t value) override { Profile::setProfileStat(HERO_SLOT, stat, value); }
    int32_t heroLifeAtLevel(int32_t faction, int32_t level) override
    {
        return Profile::getHeroProfileStat(faction, 0, level);
    }

private:
    static constexpr int32_t HERO_SLOT = 1;
    Engine* m_application;
};

class ProgramActorServices : public ActorServices {
public:
    bool isGameInputPressed(const char* action) override { return ::isGameInputPressed(action); }
    bool isMapStateTop() override { return GameStateMachine::isTop(MapState::instance()); }
    int32_t adventureProfileStat(int32_t stat) override { return Profile::getAdventureProfileStat(stat); }
};

MapSpriteLayer s_spriteLayer;
ProgramMapHost* s_host = nullptr;
ProgramActorServices s_actorServices;

}  // namespace

void createMapState(Engine* application)
{
    setMapPresentation(&s_spriteLayer);
    setActorServices(&s_actorServices);
    s_host = new ProgramMapHost(application);
    setMapStateHost(s_host);
    installMapScriptCommands();
    auto* state = new MapState;
    state->engine = application;
    application->mapState = state;
}

void forgetMapState(Engine* application)
{
    setMapStateHost(nullptr);
    delete s_host;
    s_host = nullptr;
    if (application->mapState) static_cast<MapState*>(application->mapState)->unloadAll();
}
