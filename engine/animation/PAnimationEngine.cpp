/*
 * Tells the runtime type system how many bytes an instance of each animation class takes. The one
 * public function goes through a fixed list, and a small template turns each class into a call
 * that pairs its type record with its sizeof.
 */
#include "PAnimationEngine.h"

#include "PTimeController.h"

namespace ZEMA {

namespace {
template <class T>
void sized()
{
    // sizeof needs the complete type, so a class added to the list must have its full definition
    // included above.
    PTypeRecord::registerWithSize(&T::s_typeRecord, static_cast<uint32_t>(sizeof(T)));
}
} // namespace

void registerAnimationClassSizes()
{
    sized<PAnimation>();
    sized<PAnimationAdditiveBlenderController>();
    sized<PAnimationBlenderController>();
    sized<PAnimationChannel>();
    sized<PAnimationChannelDataBlock>();
    sized<PAnimationController>();
    sized<PAnimationControllerPerlinNoise>();
    sized<PAnimationDataSource>();
    sized<PAnimationEventController>();
    sized<PAnimationEventList>();
    sized<PAnimationHierarchyNode>();
    sized<PAnimationNetworkInstance>();
    sized<PAnimationNetworkInstanceMorphTarget>();
    sized<PAnimationNetworkInstanceSimpleHierarchy>();
    sized<PAnimationSet>();
    sized<PAnimationSlotFilter>();
    sized<PAnimationSpuTargetBlenderController>();
    sized<PAnimationTargetBlenderController>();
    sized<PAnimationTargetBlenderMorphTarget>();
    sized<PAnimationWeightedBlenderController>();
    sized<PTimeController>();
    sized<PTimeIntervalController>();
    sized<PTimeScaleOffsetController>();
}

} // namespace ZEMA
