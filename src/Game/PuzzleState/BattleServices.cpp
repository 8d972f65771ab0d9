#include "BattleServices.h"

namespace {
BattlePresentation headlessPresentation;
BattleEnvironment headlessEnvironment;
BattlePresentation* installedPresentation = nullptr;
BattleEnvironment* installedEnvironment = nullptr;
}  // namespace

BattlePresentation& battleView() { return installedPresentation ? *installedPresentation : headlessPresentation; }
BattleEnvironment& battleEnv() { return installedEnvironment ? *installedEnvironment : headlessEnvironment; }
void setBattlePresentation(BattlePresentation* presentation) { installedPresentation = presentation; }
void setBattleEnvironment(BattleEnvironment* environment) { installedEnvironment = environment; }

int32_t percentOf(int32_t x, int32_t p) {
    int32_t product = (int32_t)((uint32_t)x * (uint32_t)p + 50u);
    return product / 100;
}
