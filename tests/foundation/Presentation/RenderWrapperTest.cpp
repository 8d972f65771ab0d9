// The render wrappers and the quad renderer: shader binding by name and by default, textures
// carried over to a new shader, branches that hide their whole subtree, the pools' limits, and the
// corner-origin quads with their rectangles, scales and release.
#include "PresentationFixture.h"
#include "engine/core/PMatrix4.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PRootNode.h"

namespace presentationtest {
namespace {

using RenderWrapperTest = PresentationTest;

TEST_F(RenderWrapperTest, MeshesBindShadersAndTextures)
{
    ZEMA::PDatabaseLock lock(databaseId, false);
    QuadMesh* mesh = QuadMeshPool::acquire(nullptr, nullptr, lock.get(), worldScene->root);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->node->getParent(), worldScene->root);
    // The mesh comes out of acquire already built, so create answers -1 here, yet it still moves
    // the node from the world root to the HUD root. The -1 does not mean that nothing changed.
    EXPECT_EQ(mesh->create(lock.get(), fixedHudScene->root), -1) << "a built mesh is only attached";
    EXPECT_EQ(mesh->node->getParent(), fixedHudScene->root);

    EXPECT_EQ(mesh->setShaderGroupByName("NoSuchShader"), -1);
    EXPECT_EQ(mesh->shaderInstance, nullptr);
    // Shown without a shader it takes one of the default group, once.
    mesh->setVisible(true);
    ZEMA::PShaderInstance* first = mesh->shaderInstance;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(mesh->ownsShaderInstance);
    mesh->setVisible(true);
    EXPECT_EQ(mesh->shaderInstance, first);

    writeTexture("res/t.dds", 2, 2);
    ZEMA::PTexture* texture = TextureManager_v2::load("res/t.dds");
    ASSERT_NE(texture, nullptr);
    mesh->setTexture(texture);
    EXPECT_EQ(mesh->renderNode->texture, texture);
    ASSERT_EQ(mesh->setShaderGroupByName("SpriteShader"), 0);
    EXPECT_NE(mesh->shaderInstance, first);
    EXPECT_EQ(mesh->texture, texture) << "the texture goes over to the new shader";

    // The eight floats are four (s, t) pairs in vertex order: (0,1), (0,0), (1,1), (1,0). The two
    // vertices at s = 0 come first, and in each pair of vertices t = 1 comes before t = 0.
    mesh->setUVRect(1, 0, 1, 0);
    const float* st = static_cast<const float*>(mesh->stBlock->getData());
    EXPECT_EQ(std::vector<float>(st, st + 8), (std::vector<float>{0, 1, 0, 0, 1, 1, 1, 0}));

    // The mesh gives up its parent, its texture and its shader instance here. The texture itself
    // lives on and stays the test's to destroy, once the mesh has let go of it.
    mesh->detach();
    EXPECT_EQ(mesh->node->getParent(), nullptr);
    EXPECT_EQ(mesh->texture, nullptr);
    EXPECT_EQ(mesh->shaderInstance, nullptr);
    QuadMeshPool::release(mesh);
    TextureManager_v2::destroy(texture);
}

TEST_F(RenderWrapperTest, PoolsRefuseWhenFullAndTakeBackAtOnce)
{
    ZEMA::PDatabaseLock lock(databaseId, false);
    std::vector<QuadMesh*> taken;
    while (QuadMesh* mesh = QuadMeshPool::acquire(nullptr, nullptr, lock.get(), nullptr)) taken.push_back(mesh);
    EXPECT_EQ(taken.size(), QUADS);
    QuadMeshPool::release(taken.back());
    QuadMeshPool::release(taken.back());   // not in use any more: nothing happens
    // The count falls by one, not two: the second release has to find the mesh already free,
    // otherwise the pool would count more free slots than it has.
    EXPECT_EQ(QuadMeshPool::used(), QUADS - 1);
    EXPECT_NE(QuadMeshPool::acquire(nullptr, nullptr, lock.get(), nullptr), nullptr);
}

TEST_F(RenderWrapperTest, AHiddenBranchHidesItsSubtree)
{
    ZEMA::PDatabaseLock lock(databaseId, false);
    SceneBranch* branch = SceneBranchPool::acquire();
    ASSERT_NE(branch, nullptr);
    ASSERT_EQ(branch->init(lock.get()), 0);
    EXPECT_EQ(branch->node->enabled, 0) << "a new branch starts hidden";
    EXPECT_EQ(branch->node->stopTraversal, 1);
    QuadMesh* child = QuadMeshPool::acquire(nullptr, nullptr, lock.get(), branch->node);
    // The child is shown while its branch is still hidden. The two states are separate: the branch
    // hides what is below it by stopping the traversal, not by changing the child.
    child->setVisible(true);
    branch->setVisible(true);
    EXPECT_EQ(branch->node->stopTraversal, 0);
    branch->release();
    // The mesh belongs to QuadMeshPool, so releasing the branch has to unlink it and not delete
    // it; the child's node is still read here.
    EXPECT_EQ(child->node->getParent(), nullptr) << "the children survive the branch";
    SceneBranchPool::release(branch);

    // Never built: the operations do nothing.
    SceneBranch unbuilt;
    ZEMA::PMatrix4 m;
    m.identity();
    unbuilt.setTransform(m);
    unbuilt.setVisible(true);
    unbuilt.attachTo(worldScene->root);
    EXPECT_EQ(unbuilt.node, nullptr);
}

TEST_F(RenderWrapperTest, FullscreenMeshesComeFromTheirOwnPool)
{
    ZEMA::PDatabaseLock lock(databaseId, false);
    ASSERT_TRUE(FullscreenQuadMeshPool::init(lock.get()));
    std::vector<FullscreenQuadMesh*> meshes;
    while (FullscreenQuadMesh* mesh = FullscreenQuadMeshPool::acquire(lock.get(), overlayScene->root, nullptr, "Passthrough"))
        meshes.push_back(mesh);
    ASSERT_EQ(meshes.size(), FullscreenQuadMeshPool::CAPACITY);
    EXPECT_TRUE(meshes[0]->isBuilt());
    EXPECT_EQ(meshes[0]->node->getParent(), overlayScene->root);
    EXPECT_EQ(meshes[0]->setUVRect(0, 0, 1, 1), 0) << "nothing to change on a full-screen mesh";
    FullscreenQuadMeshPool::releaseAll();
    EXPECT_EQ(overlayScene->root->firstChild, nullptr);
}

TEST_F(RenderWrapperTest, CornerQuads)
{
    ZEMA::PDatabaseLock lock(databaseId, false);
    // Starts at -1 so that the 0 checked below can only come from create having written it.
    int32_t code = -1;
    Quad* quad = QuadRenderer::create(lock.get(), overlayScene->root, &code);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(quad->renderNode->getParent(), overlayScene->root);
    // Fetches the stream's data anew on each call, so it sees the values before and after setRect.
    // Stream 2 holds the texture coordinates, two floats for each of the four corners.
    auto st = [&] {
        const float* data = static_cast<const float*>(quad->dataSource->getStream(2)->dataBlock->getData());
        return std::vector<float>(data, data + 8);
    };
    EXPECT_EQ(st(), (std::vector<float>{0, 1, 0, 0, 1, 1, 1, 0})) << "made with v flipped";
    quad->setRect(0, 0, 1, 1);
    // The same corners as above with t replaced by 1 - t: (0,1), (0,0), (1,1), (1,0) become (0,0),
    // (0,1), (1,0), (1,1). Calling setRect with the full rectangle on a new quad is therefore not
    // neutral: it turns the picture over.
    EXPECT_EQ(st(), (std::vector<float>{0, 0, 0, 1, 1, 0, 1, 1})) << "a rectangle does not flip v";

    quad->setPosition(10, 20, 30);
    // Position sits in the last column and scale on the diagonal of the same matrix, so a scale
    // set after the position must leave the 10 in that column alone.
    quad->setScale(2, 3, 1);
    EXPECT_FLOAT_EQ(quad->renderNode->localMatrix.at(0, 3), 10.0f) << "the scale keeps the position";
    EXPECT_FLOAT_EQ(quad->renderNode->localMatrix.at(1, 1), 3.0f);

    writeTexture("res/q.dds", 2, 2);
    ZEMA::PTexture* texture = TextureManager_v2::load("res/q.dds");
    EXPECT_TRUE(quad->setTexture(texture));
    ZEMA::PRenderStreamInstance* instance = quad->renderInstance;
    EXPECT_TRUE(quad->setTexture(texture));
    EXPECT_EQ(quad->renderInstance, instance) << "one render instance for good";

    EXPECT_EQ(QuadRenderer::destroy(quad), 0);
    // The quad is read after its destroy, so the slot's storage has to outlast the call. The
    // fields go to zero, and that includes the scale, which does not return to 1.
    EXPECT_FLOAT_EQ(quad->position[0], 0.0f);
    EXPECT_FLOAT_EQ(quad->scale[1], 0.0f);
    EXPECT_EQ(quad->visible, 0);
    EXPECT_EQ(QuadRenderer::used(), 0u);
    TextureManager_v2::destroy(texture);

    std::vector<Quad*> quads;
    while (Quad* made = QuadRenderer::create(lock.get(), nullptr)) quads.push_back(made);
    EXPECT_EQ(quads.size(), QuadRenderer::CAPACITY);
    QuadRenderer::destroyAll();
    EXPECT_EQ(QuadRenderer::used(), 0u);
    EXPECT_EQ(QuadRenderer::destroy(nullptr), 0);
}

} // namespace
} // namespace presentationtest
