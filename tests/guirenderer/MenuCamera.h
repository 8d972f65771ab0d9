// The application's menu camera, as the GUI's drawing tests and benchmarks need it: orthographic
// over the 1920-wide GUI frame, scene y 420..1500 on a 16:9 screen (GUI y = 1500 - scene y).
#pragma once

#include <cstdint>

#include "engine/core/PDatabase.h"
#include "engine/scene/PCameraNode.h"

namespace guitest {

inline ZEMA::PCameraNode* menuCamera(uint32_t databaseId)
{
    ZEMA::PDatabaseLock lock(databaseId, false);
    ZEMA::PResult result = 0;
    // A test that draws several screens asks for the camera once per picture.
    auto* camera = static_cast<ZEMA::PCameraNode*>(lock->findObject("menuCamera"));
    if (!camera)
        camera = static_cast<ZEMA::PCameraNode*>(
            lock->createNewObject(&ZEMA::PCameraNode::s_typeRecord, "menuCamera", &result));
    camera->setIsPerspective(false);
    camera->setAspect(16.0f / 9.0f);
    camera->setOrthographicBounds(0.0f, 1920.0f, 0.0f, 1920.0f);
    camera->setNearPlane(10000.0f);
    camera->setFarPlane(-10000.0f);
    camera->localMatrix.identity();
    return camera;
}

} // namespace guitest
