#include "MapStateFactory.h"

#include "ActorServices.h"
#include "MapSpriteLayer.h"
#include "MapState.h"
#include "MapStateHost.h"
#include "foundation/GameStateMachine/GameStateMachine.h"
#include "foundation/InputMapping/GameInputs.h"
#include "src/Engine.h"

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

private:
    Engine* m_application;
};

class ProgramActorServices : public ActorServices {
public:
    bool isGameInputPressed(const char* action) override { return ::isGameInputPressed(action); }
    bool isMapStateTop() override { return GameStateMachine::isTop(MapState::instance()); }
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
