// The first picture: a scene database with a camera and a textured, vertex-coloured quad drawn with
// compiled shader model 3 programs goes through the render walk, the compiled shader, the program
// bindings and the state caches into the software device, and the frame holds the quad. When the
// frame differs, it is written as a PNG next to the test's log.
#include "test_shader_fixture.h"


#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/core/PLink.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/scene/PCameraNode.h"
#include "engine/scene/PRenderNode.h"
#include "engine/scene/PRenderScene.h"
#include "engine/scene/PRootNode.h"
#include "tests/fixtures/PngPicture.h"
#include "tests/fixtures/SoftwareDevice.h"

namespace shadertest {
namespace {

// Draws one quad through the engine and compares the frame with colours computed independently on
// the CPU. The two shader texts become programs, PictureTest supplies the texture and the
// geometry, and the test hangs them in a scene under a root node with a camera. The render walk
// then draws from the locked database, so the lock has to be handed over around it. Afterwards
// each pixel centre is projected back onto the quad's plane, which ties the expected colours to
// the camera distance, the vertex data and the texel order; changing one means changing the
// others.
const char* const kQuadVertex =
    "vs_3_0\n"
    "// $constant worldViewProj c0 4 float4x4\n"
    "dcl_position v0\n"
    "dcl_color v1\n"
    "dcl_texcoord0 v2\n"
    "dcl_position o0\n"
    "dcl_color o1\n"
    "dcl_texcoord0 o2\n"
    "mul r0, c0, v0.x\n"
    "mad r0, c1, v0.y, r0\n"
    "mad r0, c2, v0.z, r0\n"
    "mad o0, c3, v0.w, r0\n"
    "mov o1, v1\n"
    "mov o2, v2\n";

// The texel is multiplied by the interpolated vertex colour, so a fault in either the texture path
// or the colour stream shows up in the picture. The test sets the sampler's parameter by the name
// defaultTexture, without the dollar sign.
const char* const kQuadPixel =
    "ps_3_0\n"
    "// $constant $defaultTexture s0 sampler2D\n"
    "dcl_color v0\n"
    "dcl_texcoord0 v1.xy\n"
    "dcl_2d s0\n"
    "texld r0, v1, s0\n"
    "mul oC0, r0, v0\n";

// Both helpers return a value, so they use EXPECT rather than ASSERT, which GoogleTest allows in
// void functions alone. Their objects live in the fixture's scratch database and are not deleted
// here.
class PictureTest : public ShaderFixture {
protected:
    // A 2 x 2 texture sampled without filtering: red, green / blue, white.
    PTexture* quadrants()
    {
        PResult result = P_OK;
        PTexture* texture = createTexture(database, "quadrants", &result);
        EXPECT_EQ(result, P_OK);
        EXPECT_EQ(texture->setFormat2D(2, 2, P_TEXEL_U8X4, 0, true), P_OK);
        // Four bytes per texel, top row first: 2 x 2 x 4 = 16 bytes, exactly what the format set
        // above needs. The test's own table of expected texels repeats this order.
        const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        std::memcpy(texture->getLevelData(0), texels, sizeof texels);
        // Nearest sampling keeps each quadrant one flat colour. Linear filtering would blend the
        // four texels across the quad, and the table lookup in the test would no longer predict
        // the result.
        texture->setMinFilter(PTexture::FILTER_NEAREST);
        texture->setMagFilter(PTexture::FILTER_NEAREST);
        return texture;
    }

    // The quad from (-1, -1) to (1, 1) in the plane z = 0, texture coordinate (0, 0) at its top left,
    // white on its left edge and half grey on its right.
    PRenderStreamInstance* quad(PShaderInstance* shader)
    {
        // The indices simply count 0 to 3, so the vertex order alone decides the strip. The
        // element type has to stay "uint" as long as the loop writes through a uint32_t pointer.
        auto* indices = create<PRenderIndexSource>("quadIndices");
        EXPECT_EQ(indices->setIndexData("uint", 4, P_PRIMITIVE_TRIANGLE_STRIP), P_OK);
        for (uint32_t i = 0; i < 4; ++i) static_cast<uint32_t*>(indices->indexData)[i] = i;
        auto* source = create<PRenderDataSource>("quadSource");
        source->setIndexSource(indices);
        EXPECT_EQ(source->createStreams(3, false), P_OK);
        // Each attribute gets a stream and data block of its own. The sub-streams are added before
        // getData is used, because they decide the layout the copies below fill: 4 elements of 3,
        // 4 and 2 floats match the array sizes 12, 16 and 8.
        PDataBlock* blocks[3] = {source->getStream(0)->dataBlock, source->getStream(1)->dataBlock,
                                 source->getStream(2)->dataBlock};
        EXPECT_EQ(blocks[0]->addSubStream(4, "float3", "Vertex"), P_OK);
        EXPECT_EQ(blocks[1]->addSubStream(4, "float4", "Color"), P_OK);
        EXPECT_EQ(blocks[2]->addSubStream(4, "float2", "ST"), P_OK);
        // Strip order: top left, top right, bottom left, bottom right. The colour and texture
        // coordinate arrays follow the same order.
        const float positions[12] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
        const float colours[16] = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1};
        const float st[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        std::memcpy(blocks[0]->getData(), positions, sizeof positions);
        std::memcpy(blocks[1]->getData(), colours, sizeof colours);
        std::memcpy(blocks[2]->getData(), st, sizeof st);
        auto* instance = create<PRenderStreamInstance>("quadInstance");
        // The same source is given twice, once for its vertex streams and once for the index
        // source attached to it above.
        EXPECT_EQ(instance->addSource(source, PLinkHandler::defaultResolver()), P_OK);
        EXPECT_EQ(instance->setIndexSource(source, PLinkHandler::defaultResolver()), P_OK);
        EXPECT_EQ(instance->setShaderInstance(shader, 1), P_OK);
        return instance;
    }
};

TEST_F(PictureTest, ATexturedVertexColouredQuadThroughTheWholeEngine)
{
    // The last argument is the profile type, 1 for the vertex program and 2 for the pixel program.
    // It has to agree with the profile beside it.
    PShaderGroup* shaderGroup =
        group("quadGroup", program("quadVertex", kQuadVertex, VS30, 1), program("quadPixel", kQuadPixel, PS30, 2));
    PShaderInstance* shader = instanceOf("quadShader", shaderGroup);
    ASSERT_EQ(shader->setTextureParameterByName("defaultTexture", shader, quadrants()), P_OK);

    auto* root = create<PRootNode>("root");
    ASSERT_EQ(database->registerUpdateNode(root), P_OK);
    auto* camera = create<PCameraNode>("camera");
    camera->localMatrix.identity();
    // Moves the camera to z = 3 while the quad stays at z = 0. The divisions by 3 in the expected
    // geometry below depend on this distance.
    camera->localMatrix.at(2, 3) = 3.0f;
    ASSERT_EQ(PNode::addChild(root, camera), P_OK);
    auto* node = create<PVisibleRenderNode>("quadNode");
    node->localMatrix.identity();
    ASSERT_EQ(PNode::addChild(root, node), P_OK);
    ASSERT_EQ(node->addRenderInstance(quad(shader)), P_OK);

    ri->setViewport(0, 0, kWidth, kHeight);
    ri->setClearColour(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(ri->beginScene(PRenderInterface::CLEAR_COLOUR | PRenderInterface::CLEAR_DEPTH));
    // The walk read-locks the database; this thread must not hold its write lock meanwhile.
    PDatabase::unlockDatabase(database);
    // The result is kept and checked only after the lock is taken again. An ASSERT that returned
    // in between would let TearDown unlock a database this thread no longer holds.
    const PResult rendered = renderDatabase(databaseId, ri, kWidth, kHeight, 0xFFFFFFFFu, camera, nullptr);
    ASSERT_EQ(PDatabase::lockDatabase(databaseId, false), database);
    ASSERT_EQ(rendered, P_OK);
    ASSERT_TRUE(ri->endScene());

    std::vector<uint8_t> frame;
    ASSERT_TRUE(twtest::readFrameTopDown(ri, kWidth, kHeight, &frame));

    // Where each pixel centre lies on the quad's plane: 45 degrees of vertical view, 3 away.
    const float focal = 1.0f / std::tan(22.5f * 3.14159265f / 180.0f);
    // Plane coordinate times scale gives the normalised device coordinate. Vertically that is
    // 2.414 / 3 = 0.805, so the quad fills about 80% of the frame's height; horizontally the
    // aspect ratio shrinks it further.
    const float scaleX = focal * float(kHeight) / float(kWidth) / 3.0f;
    const float scaleY = focal / 3.0f;
    // One and a half pixels, expressed in units of the quad's plane.
    const float marginX = 1.5f / (kWidth * 0.5f * scaleX);
    const float marginY = 1.5f / (kHeight * 0.5f * scaleY);
    uint32_t checked = 0, inside = 0, wrong = 0;
    std::string firstWrong;
    for (uint32_t py = 0; py < kHeight; ++py) {
        for (uint32_t px = 0; px < kWidth; ++px) {
            // Takes the pixel centre to the range -1 to 1 and divides by the scale to reach the
            // plane. The vertical term is reversed because row 0 is the top of the frame while y
            // points up.
            const float x = ((px + 0.5f) / (kWidth * 0.5f) - 1.0f) / scaleX;
            const float y = (1.0f - (py + 0.5f) / (kHeight * 0.5f)) / scaleY;
            // Pixels on an edge of the quad or of a texel may go either way.
            if (std::fabs(std::fabs(x) - 1.0f) < marginX || std::fabs(std::fabs(y) - 1.0f) < marginY ||
                std::fabs(x) < marginX || std::fabs(y) < marginY)
                continue;
            // Black is the clear colour, expected wherever the quad does not reach.
            uint8_t expected[3] = {0, 0, 0};
            if (std::fabs(x) < 1.0f && std::fabs(y) < 1.0f) {
                static const uint8_t texels[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                // The lower half adds 2 and the right half adds 1: x = 0.5, y = -0.5 gives index
                // 3, the white texel.
                const uint8_t* texel = texels[(y < 0 ? 2 : 0) + (x < 0 ? 0 : 1)];
                // Falls linearly from 1 at x = -1 to 0.5 at x = 1. At x = 0.5 it is 0.625, so a
                // white texel is expected as 159. A straight line is right because the quad faces
                // the camera and its depth is constant.
                const float shade = 1.0f - 0.25f * (x + 1.0f);
                for (int c = 0; c < 3; ++c) expected[c] = static_cast<uint8_t>(std::lround(texel[c] * shade));
                ++inside;
            }
            const uint8_t* actual = &frame[(py * kWidth + px) * 3];
            ++checked;
            bool same = true;
            // Four steps of 255 per channel are allowed for rounding and interpolation
            // differences.
            for (int c = 0; c < 3; ++c) same = same && std::abs(int(actual[c]) - int(expected[c])) <= 4;
            // The counter goes up for each differing pixel, but the message is built for the first
            // one alone.
            if (!same && wrong++ == 0)
                firstWrong = "pixel (" + std::to_string(px) + ", " + std::to_string(py) + ") is " +
                             std::to_string(actual[0]) + " " + std::to_string(actual[1]) + " " +
                             std::to_string(actual[2]) + ", expected " + std::to_string(expected[0]) + " " +
                             std::to_string(expected[1]) + " " + std::to_string(expected[2]);
        }
    }
    // Without these two lower bounds, margins that skipped too many pixels would let the
    // comparison pass with almost nothing compared.
    EXPECT_GT(inside, 400u);
    EXPECT_GT(checked, 2000u);
    if (wrong != 0) {
        // The picture goes to the working directory, and only when pixels differ. A failed write
        // changes the message but does not hide the mismatch.
        const std::string path = (std::filesystem::current_path() / "picture_textured_quad.png").string();
        const bool written = twtest::writePng(path, frame, kWidth, kHeight);
        ADD_FAILURE() << wrong << " of " << checked << " pixels differ; first: " << firstWrong
                      << (written ? "; the frame is in " + path : "; the frame could not be written");
    }
}

} // namespace
} // namespace shadertest
