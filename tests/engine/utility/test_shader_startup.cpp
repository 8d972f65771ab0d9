// Engine start-up with the Direct3D back end's utilities: every step runs in its place (the
// registry and the default groups before the utilities, the shader side entered by the Direct3D
// utility, the compiled-shader class sized by it), and shut-down leaves no database, loading thread
// or reference on the device behind.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PThreadPool.h"
#include "engine/d3d9/PCoreD3DCgHandler.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/d3d9/PCoreD3DSemantic.h"
#include "engine/d3d9/PCoreD3DShader.h"
#include "engine/d3d9/PUtilityCoreD3D.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PUtilityDDS.h"
#include "engine/scene/PNode.h"
#include "engine/utility/PEngineStartup.h"
#include "tests/platform/d3d9/test_device_fixture.h"

using namespace ZEMA;

namespace {

bool handlerListed(const PShaderProgramCodeHandler* handler)
{
    for (PShaderProgramCodeHandler* listed = PShaderProgramCodeHandler::first(); listed; listed = listed->next())
        if (listed == handler) return true;
    return false;
}

// A utility that notes what start-up has done by the time its turn comes.
class StepProbe : public PUtility {
public:
    StepProbe(const char* name, uint32_t priority) : PUtility(name, priority) {}
    PResult initialize() override
    {
        ran = true;
        classKeys = PNode::s_typeRecord.classKey != 0;
        defaultGroups = getDefaultShaderGroup(P_DEFAULT_TEXTURED) != nullptr;
        internalDatabase = PDatabase::liveDatabaseCount() == 1;
        shaderSide = handlerListed(&PCoreD3DHLSLHandler::instance()) &&
                     handlerListed(&PCoreD3DCgHandler::instance()) &&
                     PCoreD3DRenderInterface::shaderBackEnd() != nullptr;
        started = isEngineInitialized();
        return P_OK;
    }
    bool ran = false, classKeys = false, defaultGroups = false, internalDatabase = false, shaderSide = false,
         started = true;
};

class ShaderStartup : public d3d9test::DeviceTest {
protected:
    void TearDown() override
    {
        ZEMA::terminate();
        d3d9test::DeviceTest::TearDown();
    }
};

TEST_F(ShaderStartup, StepsRunInOrderAndShutDownLeavesNothingBehind)
{
    StepProbe beforeDirect3D("beforeDirect3D", 100);
    StepProbe afterDirect3D("afterDirect3D", 200);
    ASSERT_EQ(ZEMA::initialize(), P_OK);

    // The registry and the default groups come before any utility, the utilities in priority order.
    ASSERT_TRUE(beforeDirect3D.ran && afterDirect3D.ran);
    EXPECT_TRUE(beforeDirect3D.classKeys);
    EXPECT_TRUE(beforeDirect3D.defaultGroups);
    EXPECT_TRUE(beforeDirect3D.internalDatabase);
    EXPECT_FALSE(beforeDirect3D.shaderSide);
    EXPECT_TRUE(afterDirect3D.shaderSide);
    EXPECT_FALSE(afterDirect3D.started);
    int position = 0, cg = -1, direct3D = -1, semantic = -1, dds = -1;
    for (PUtility* utility = PUtility::first(); utility; utility = utility->next(), ++position) {
        if (utility == &PUtilityCg::instance()) cg = position;
        if (utility == &PUtilityCoreD3D::instance()) direct3D = position;
        if (utility == &PUtilitySemantic::instance()) semantic = position;
        if (utility == &PUtilityDDS::instance()) dds = position;
    }
    EXPECT_GE(cg, 0);
    EXPECT_GT(direct3D, cg);
    EXPECT_GT(semantic, direct3D);
    EXPECT_GT(dds, direct3D);

    // The Direct3D utility sized its class, and the registry was rebuilt after the utilities.
    const PTypeRecord* shaderClass = findClassByName("D3DSHADER");
    ASSERT_NE(shaderClass, nullptr);
    EXPECT_EQ(shaderClass->instanceSize, sizeof(PCoreD3DShader));
    EXPECT_GE(shaderClass->classIndex, 0);
    ASSERT_EQ(PLoadQueue::startLoadingThreads(2), P_OK);

    // The back end on the device: built-in programs with device shaders in the internal database,
    // and the compiled shaders of the default groups.
    PCoreD3DDeviceRecord record;
    record.window = window;
    record.device = device;
    record.presentParameters = pp;
    PCoreD3DRenderInterface* ri = createRenderInterface();
    ASSERT_NE(ri, nullptr);
    ASSERT_EQ(ri->initialize(&record), P_OK);
    ASSERT_NE(ri->builtInCode(P_D3D_DEBUG_VERTEX), nullptr);
    PShaderGroup* textured = getDefaultShaderGroup(P_DEFAULT_TEXTURED);
    ASSERT_NE(textured, nullptr);
    PShader* compiled = textured->firstCompiledShader();
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->prepareBindings(ri), P_OK);
    EXPECT_NE(getProgramBinding(ri, ri->builtInCode(P_D3D_DEBUG_VERTEX)), nullptr);
    delete ri;

    EXPECT_EQ(ZEMA::terminate(), P_OK);
    EXPECT_EQ(PDatabase::liveDatabaseCount(), 0u);
    EXPECT_EQ(PLoadQueue::loadingThreadCount(), 0u);
    EXPECT_EQ(PThreadPoolBase::liveCount(), 0u);
    EXPECT_FALSE(handlerListed(&PCoreD3DHLSLHandler::instance()));
    EXPECT_EQ(PCoreD3DRenderInterface::shaderBackEnd(), nullptr);
    EXPECT_EQ(getDefaultShaderGroup(P_DEFAULT_TEXTURED), nullptr);
    // The fixture checks that nothing holds the device any more.
}

} // namespace
