// The engine's start-up and shut-down sequences.
//
// The order of the steps is fixed. Steps with nothing to do here (their objects live with the
// process) stand in their place as named functions that do nothing.
#include "PEngineStartup.h"

#include <cstdlib>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/core/PLayer.h"
#include "engine/core/PLink.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PMemory.h"
#include "engine/core/PObject.h"
#include "engine/core/PPlatform.h"
#include "engine/core/PThreadPool.h"
#include "engine/core/PTypeRecord.h"
#include "engine/d3d9/PCoreD3DCgHandler.h"
#include "engine/d3d9/PCoreD3DSemantic.h"
#include "engine/d3d9/PCoreD3DShader.h"
#include "engine/d3d9/PUtilityCoreD3D.h"
#include "engine/materials/PModifierNetworkInstance.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShader.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PShaderParameterObject.h"
#include "engine/materials/PShaderProgram.h"
#include "engine/materials/PTexture.h"
#include "engine/materials/PUtilityDDS.h"
#include "engine/materials/PUtilityShadow.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PKernelMorphWeights.h"
#include "engine/renderdata/PModifierKernel.h"
#include "engine/renderdata/PModifierNetwork.h"
#include "engine/renderdata/PModifierNetworkJob.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderDataType.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderInterfaceBound.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PBinaryObject.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PCompileNode.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PJointNode.h"
#include "engine/scene/PLightInfluenceNode.h"
#include "engine/scene/PLightNode.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PPlaceHolder.h"
#include "engine/scene/PPortalNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PRootNode.h"
#include "engine/scene/PSearchPath.h"
#include "engine/scene/PSkeleton.h"
#include "engine/scene/PSkinNode.h"
#include "engine/scene/PTraversal.h"
#include "engine/scene/PUserAttribute.h"
#include "engine/scene/PXMLParser.h"
#include "PSkyBoxNode.h"

namespace ZEMA {

namespace {

constexpr uint32_t SMALL_BLOCK_CHUNK_SIZE = 10240;
constexpr uint32_t FRAME_SCRATCH_CHUNK_SIZE = 16384;
constexpr uint32_t WORKER_SCRATCH_BYTES = 262144;
constexpr uint32_t WORKER_STACK_SIZE = 10240;
constexpr uint32_t JOBS_PER_LIST = 2048;

struct ClassSize {
    PTypeRecord* record;
    uint32_t size;
};

template <class T>
constexpr ClassSize sized()
{
    return {&T::s_typeRecord, static_cast<uint32_t>(sizeof(T))};
}

// Every engine class with its instance size (what per-database object pools hand out). Naming a
// class here also keeps its registration in the program: a class whose object file nothing names
// would be left out of the static libraries, and scene files naming it would not load. The
// compiled shader of the Direct3D back end is sized by the back end's utility; the animation
// classes are sized by registerAnimationClassSizes.
const ClassSize s_classSizes[] = {
    sized<PBinaryObject>(),
    sized<PBundleNode>(),
    sized<PCameraNode>(),
    sized<PCompileNode>(),
    sized<PCubeMapTexture>(),
    sized<PDatabase>(),
    sized<PDataBlock>(),
    sized<PDynamicStream>(),
    sized<PDynamicIndexSource>(),
    sized<PJointNode>(),
    sized<PLightInfluenceNode>(),
    sized<PLightNode>(),
    sized<PModifierNetwork>(),
    sized<PModifierNetworkInstance>(),
    sized<PModifierNetworkMultiInstance>(),
    sized<PMorphModifierWeightsUserDataObject>(),
    sized<PNode>(),
    sized<PPlaceHolder>(),
    sized<PPlaceHolderCube>(),
    sized<PPlaceHolderPoint>(),
    sized<PPlaceHolderSphere>(),
    sized<PPortalNode>(),
    sized<PRenderStream>(),
    sized<PRenderIndexSource>(),
    sized<PRenderDataSource>(),
    sized<PRenderInstance>(),
    sized<PRenderInterfaceBound>(),
    sized<PRenderStreamInstance>(),
    sized<PRenderStreamMultiInstance>(),
    sized<PRenderNode>(),
    sized<PRootNode>(),
    sized<PSegmentSet>(),
    sized<PShader>(),
    sized<PShaderGroup>(),
    sized<PShaderInstance>(),
    sized<PShaderParameterObject>(),
    sized<PShaderProgram>(),
    sized<PSkeleton>(),
    sized<PSkinNode>(),
    sized<Extra::PSkyBoxNode>(),
    sized<PTexture>(),
    sized<PTextureRenderNode>(),
    sized<PUserAttributeList>(),
    sized<PVisiblePortalNode>(),
    sized<PVisibleRenderNode>(),
    sized<PXMLParser>(),
};

// The engine utilities register themselves at static initialisation; naming each here keeps it
// (and the shader side of the Direct3D utility) in the program.
void reachUtilities()
{
    PUtilityCoreD3D::instance();
    PUtilityCoreD3D::addPart(shaderBackEndPart());
    PUtilityCg::instance();
    PUtilitySemantic::instance();
    PUtilityDDS::instance();
    PUtilityShadow::instance();
}

bool s_exitHandlerRegistered = false;

// ---- steps whose objects live with the process ------------------------------------------------------
// The "PShaderParameterValue" pool is made on first use and kept to the end of the process, so that
// no value can outlive it; image-block types made for unknown type names stay registered and are
// found again by name after a restart. Their steps have nothing to do.
void createShaderParameterValuePool() {}
void destroyShaderParameterValuePool() {}
void freeUnregisteredImageBlockTypes() {}

PResult buildRegistryTables()
{
    PResult result = buildClassKeys();
    if (result == P_OK)
        result = buildClassOrder();
    if (result == P_OK)
        result = buildAttributeTable();
    return result;
}

void terminateAtExit()
{
    terminate();
}

} // namespace

PResult initialize()
{
    if (isEngineInitialized())
        return P_OK;

    reachUtilities();
    for (const ClassSize& entry : s_classSizes)
        PTypeRecord::registerWithSize(entry.record, entry.size);
    registerAnimationClassSizes();

    // Registrations that find their name taken are skipped; their results do not matter.
    registerAnimationKeyTypes();
    registerBuiltInRenderDataTypes();
    registerBuiltInModifierTypes();

    PResult result = PSmallBlockPool::initialize(SMALL_BLOCK_CHUNK_SIZE);
    if (result != P_OK)
        return result;
    if ((result = createLinkRequestPools()) != P_OK)
        return result;
    // Link machinery: the request trees and the load count need no set-up; linked databases are
    // found through the search paths.
    PDatabase::setFileLoader(&loadDatabaseFile);

    createAnimationChannelList();
    createShaderParameterValuePool();
    if ((result = PObject::createUserDataPool()) != P_OK)
        return result;
    if (!modifierJobHeap.create())
        return P_ERR_OUT_OF_MEMORY;
    if ((result = initScratch(FRAME_SCRATCH_CHUNK_SIZE)) != P_OK)
        return result;

    if ((result = buildRegistryTables()) != P_OK)
        return result;

    PDatabase::getInternalDatabase();
    createDefaultShaderGroups();   // a group that cannot be made does not stop start-up

    if ((result = PUtility::initializeAll()) != P_OK)
        return result;
    // Utilities may have sized classes registered without a size: only the pool indexes change.
    if ((result = buildRegistryTables()) != P_OK)
        return result;

    createBuiltInModifierNetworks();
    PPlatform::initialize();
    registerStreamOpener(fileStreamOpener());

    PThreadPoolQueued::setLimits(WORKER_SCRATCH_BYTES, WORKER_STACK_SIZE, JOBS_PER_LIST);
    if ((result = initModifierJobs()) != P_OK || (result = initAnimationJobs()) != P_OK ||
        (result = PCompileNode::initJobs()) != P_OK)
        return result;

    if (!s_exitHandlerRegistered) {
        std::atexit(&terminateAtExit);
        s_exitHandlerRegistered = true;
    }
    setEngineInitialized(true);
    return P_OK;
}

PResult terminate()
{
    if (!isEngineInitialized())
        return P_OK;

    PLoadQueue::stopLoadingThreads();
    terminateModifierJobs();
    terminateAnimationJobs();
    PCompileNode::terminateJobs();
    PUtility::terminateAll();
    PPlatform::terminate();
    clearDefaultShaderGroups();
    freeReadLayers();
    clearBuiltInModifierNetworks();
    PDatabase::deleteDatabase(PDatabase::getInternalDatabase());

    freeUnregisteredImageBlockTypes();
    releaseSemantics();
    freeAttributeTable();
    // Waits for the loading threads, deletes every remaining database and clears the link
    // machinery; the file lookup goes with it.
    PDatabase::terminateRegistry();
    PDatabase::setFileLoader(nullptr);
    clearSearchPaths();
    unregisterStreamOpener(fileStreamOpener());
    PObject::destroyUserDataPool();
    destroyShaderParameterValuePool();
    modifierJobHeap.destroy();
    destroyLinkRequestPools();
    releaseAnimationChannelList();
    freeClassOrder();
    PSmallBlockPool::terminate();
    freeScratch();
    PTraversalContext::freeArena();

    setEngineInitialized(false);
    return P_OK;
}

} // namespace ZEMA
