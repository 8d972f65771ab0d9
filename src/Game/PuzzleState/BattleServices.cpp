/*
 * Connects the battle to its surroundings through two replaceable back ends, with do-nothing
 * objects standing in when none is installed. Battle code reaches them through battleView() and
 * battleEnv(), and the feature-bit functions here go through the latter too. The environment
 * defaults that need the application or the battle state are also defined here, beside the percent
 * rule and the start-up of the battle modules.
 */
#include "BattleServices.h"

#include "src/Game/PuzzleState/rules/BattleModifiers.h"
#include "Entities/Entity.h"
#include "Feedback.h"
#include "src/Game/PuzzleState/board/Layout.h"
#include "PuzzleState.h"
#include "src/Game/PuzzleState/rules/StatusEffects.h"
#include "foundation/IEngine.h"

namespace {
BattlePresentation headlessPresentation;
BattleEnvironment headlessEnvironment;
// Null selects the headless object. The choice is made on each access, so a reference kept across
// an install still points at the earlier back end.
BattlePresentation* installedPresentation = nullptr;
BattleEnvironment* installedEnvironment = nullptr;
}  // namespace

BattlePresentation& battleView() { return installedPresentation ? *installedPresentation : headlessPresentation; }
BattleEnvironment& battleEnv() { return installedEnvironment ? *installedEnvironment : headlessEnvironment; }
void setBattlePresentation(BattlePresentation* presentation) { installedPresentation = presentation; }
void setBattleEnvironment(BattleEnvironment* environment) { installedEnvironment = environment; }

void BattleEnvironment::enterBattle(bool replaceTopOnly) {
    IEngine* application = IEngine::published();
    PuzzleState* battle = PuzzleState::instance();
    // Without a published application or a battle state the request is dropped silently.
    if (!application || !battle) return;
    if (replaceTopOnly) application->replaceState(battle);
    else application->changeState(battle);
}

bool BattleEnvironment::narrowScreen() const {
    const IEngine* application = IEngine::published();
    return application && application->isNarrowScreen();
}

bool BattleEnvironment::shortWindow() const {
    const IEngine* application = IEngine::published();
    return application && application->isShortWindow();
}

int32_t percentOf(int32_t x, int32_t p) {
    // Multiplying unsigned makes overflow wrap, where signed overflow would be undefined.
    // percentOf(30, 25) is 800 / 100 = 8, while percentOf(-30, 25) is -700 / 100 = -7.
    int32_t product = (int32_t)((uint32_t)x * (uint32_t)p + 50u);
    return product / 100;
}

namespace {
constexpr int32_t FEATURE_BITS_STAT = 31;
// Checked before any shift, since shifting by a negative or too large count is undefined.
bool isFeatureBit(int32_t bit) { return bit >= 0 && bit < 16; }
}  // namespace

bool isBattleFeatureBitSet(int32_t bit) {
    return isFeatureBit(bit) && ((uint32_t)battleEnv().getAdventureStat(FEATURE_BITS_STAT) >> bit & 1u) != 0;
}

void setBattleFeatureBit(int32_t bit) {
    if (!isFeatureBit(bit)) return;
    BattleEnvironment& env = battleEnv();
    // Keeps the low 16 bits only: a statistic of 0x10001 with bit 2 set is written back as 0x0005.
    uint32_t bits = (uint32_t)env.getAdventureStat(FEATURE_BITS_STAT) & 0xFFFFu;
    env.setAdventureStat(FEATURE_BITS_STAT, (int32_t)(bits | (1u << bit)));
}

void clearBattleFeatureBits() { battleEnv().setAdventureStat(FEATURE_BITS_STAT, 0); }

// Nothing here guards against a second call, which would run every initialiser again.
void startBattleModules()
{
    Feedback::init();
    Layout::initTables();
    Entity::initAllEntityData();
    StatusEffects::init();
    BattleModifiers::init();
}
