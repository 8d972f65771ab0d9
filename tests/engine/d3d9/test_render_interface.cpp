// The render interface on the software device: frames of the game's textured quad, device loss,
// render targets, the viewport, frame copies and the interface's own draws.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "RenderInterfaceFixture.h"

using namespace ZEMA;

namespace d3d9backendtest {
namespace {

// Runs the render interface against a device that records its calls, and judges it in two ways: by
// the names, counts and arguments of the recorded calls, and by the pixels of the finished frame.
// Tests clear the recording before the phase they want to count, so moving such a clear changes
// what the numbers mean. Device data is made when an object is first used and dropped on device
// loss or a display mode change, and several tests check both halves of that cycle. Draws happen
// between beginScene and endScene, with streams and shaders bound first. Colours compare as
// 0xRRGGBB values.
constexpr uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF, YELLOW = 0xFFFF00;

// The ASSERTs in these helpers leave the helper, not the calling test, so a test carries on after
// a failed quadFrame with the failure already recorded.
class RenderInterfaceTest : public RenderInterfaceFixture {
protected:
    // One frame: clear, the application's states, the quad.
    void quadFrame(const Quad& quad, PTexture* texture)
    {
        ASSERT_TRUE(ri->beginScene(PRenderInterface::CLEAR_COLOUR | PRenderInterface::CLEAR_DEPTH));
        // The same states are set again each frame on purpose. The interface is expected to filter
        // out the repeats, which the first test counts.
        ri->setBlendFunc(true, P_BLEND_SRC_ALPHA, P_BLEND_ONE_MINUS_SRC_ALPHA);
        ri->setDepthTest(false, P_COMPARE_LESS);
        ri->setCullMode(P_CULL_CCW);
        EXPECT_TRUE(drawQuad(quad, texture));
        ASSERT_TRUE(ri->endScene());
    }

    void expectQuadrants(const std::vector<uint32_t>& pixels)
    {
        // Each sample sits in the middle of one quadrant, well away from texel borders, so small
        // rasterising differences do not matter. Red at the top left also proves that the picture
        // is not upside down.
        EXPECT_EQ(at(pixels, 16, 12), RED);
        EXPECT_EQ(at(pixels, 48, 12), GREEN);
        EXPECT_EQ(at(pixels, 16, 36), BLUE);
        EXPECT_EQ(at(pixels, 48, 36), WHITE);
    }

    // Bound objects keep no device data for the interface.
    void expectUnbound(const std::vector<PRenderInterfaceBound*>& objects)
    {
        for (PRenderInterfaceBound* object : objects) {
            // Either having no node for this interface or having a node with null data counts as
            // unbound, since a release may leave the empty node in place.
            const PBoundDataNode* node = object->findBinding(ri->identity());
            EXPECT_TRUE(node == nullptr || node->data == nullptr) << object->getName();
        }
    }
};

TEST_F(RenderInterfaceTest, TwoFramesOfAQuadUploadOnceAndSendEachStateOnce)
{
    // The quad has two vertex blocks and one index source, hence two vertex buffers and one index
    // buffer in the counts below, however many frames are drawn.
    Quad quad = makeQuad("quad");
    PTexture* texture = quadrantTexture("quadTexture");
    // Direct3D 9 samplers start out wrapping, so clamping forces at least one sampler state to be
    // sent and counted.
    texture->setWrapS(PTexture::WRAP_CLAMP);
    quadFrame(quad, texture);
    quadFrame(quad, texture);

    EXPECT_EQ(device->count("CreateVertexBuffer"), 2u);
    EXPECT_EQ(device->count("CreateIndexBuffer"), 1u);
    EXPECT_EQ(device->count("CreateTexture"), 1u);
    EXPECT_EQ(device->count("CreateVertexDeclaration"), 1u);
    EXPECT_EQ(device->count("DrawIndexedPrimitive"), 2u);
    // Each state and binding by name and the number it sets; the separate-alpha switch is sent with
    // every blend change by design.
    std::map<std::string, int> sends;
    // The key holds the call and the slot or state it addresses, not the value. Sampler states
    // need both the sampler and the state number, while index buffer, declaration and shaders have
    // a single slot each, so the name is enough. A state sent twice therefore fails even if the
    // two values differ.
    for (const DeviceCall& call : device->calls()) {
        const bool state = call.name == "SetRenderState" || call.name == "SetStreamSource" || call.name == "SetTexture";
        if (call.name == "SetRenderState" && call.args[0] == D3DRS_SEPARATEALPHABLENDENABLE) continue;
        if (state) ++sends[call.name + " " + std::to_string(call.args[0])];
        else if (call.name == "SetSamplerState")
            ++sends[call.name + " " + std::to_string(call.args[0]) + " " + std::to_string(call.args[1])];
        else if (call.name == "SetIndices" || call.name == "SetVertexDeclaration" || call.name == "SetVertexShader" ||
                 call.name == "SetPixelShader")
            ++sends[call.name];
    }
    // Guards the loop below, which would pass without checking anything if the map were empty.
    EXPECT_GE(sends.size(), 10u);   // blend, cull, address U, streams, texture, declaration, shaders ...
    for (const auto& [what, count] : sends) EXPECT_EQ(count, 1) << what;
    // The engine's P_CULL_CCW reaches the device as D3DCULL_CW when the back buffer is the target.
    EXPECT_EQ(deviceRenderState(D3DRS_CULLMODE), uint32_t{D3DCULL_CW});
    expectQuadrants(frame());
}

TEST_F(RenderInterfaceTest, DeviceLossReleasesEverythingAndTheNextFrameDrawsTheSamePicture)
{
    Quad quad = makeQuad("quad");
    PTexture* texture = quadrantTexture("quadTexture");
    PTexture* target = renderTarget("target");
    // Setting the target and taking it off again, then creating dynamic buffers, gives the
    // interface more than the quad's resources to release. Direct3D 9 refuses a Reset while
    // resources in the default pool are still alive.
    ASSERT_EQ(ri->setRenderTarget(0, target, 0, 0), P_OK);
    ASSERT_EQ(ri->setRenderTarget(0, nullptr, 0, 0), P_OK);
    ASSERT_EQ(ri->createDynamicBuffers(256, 16, 16), P_OK);
    quadFrame(quad, texture);
    const std::vector<uint32_t> before = frame();
    expectQuadrants(before);

    D3D9TestHooks::loseDevice(realDevice);
    // The reset fails because the device is still lost, but the call has already released the
    // device data, as the next checks show.
    EXPECT_FALSE(ri->resetDevice());
    EXPECT_FALSE(ri->isInitialized());
    expectUnbound({texture, target, quad.indices, quad.block(0), quad.block(1), quad.instance});
    EXPECT_EQ(ri->declarationCacheSize(), 0u);
    // Already released: nothing more to do while the device stays lost.
    EXPECT_FALSE(ri->resetDevice());

    D3D9TestHooks::restoreDevice(realDevice);
    // Clears the recording so that the count of one Reset belongs to the successful attempt alone.
    device->clear();
    EXPECT_TRUE(ri->resetDevice());
    EXPECT_EQ(device->count("Reset"), 1u);
    EXPECT_TRUE(ri->isInitialized());

    device->clear();
    quadFrame(quad, texture);
    // The quad's buffers and its texture are made again by drawing, not by the reset. The render
    // target is not used in this frame, so one texture is the whole count.
    EXPECT_EQ(device->count("CreateVertexBuffer"), 2u);
    EXPECT_EQ(device->count("CreateIndexBuffer"), 1u);
    EXPECT_EQ(device->count("CreateTexture"), 1u);
    // Compares whole frames, which also catches states that were not sent again after the reset,
    // not just the four sample points.
    EXPECT_EQ(frame(), before);
}

TEST_F(RenderInterfaceTest, DrawingIntoATextureAndSamplingIt)
{
    PTexture* source = quadrantTexture("source");
    PTexture* target = renderTarget("target");
    ASSERT_TRUE(ri->beginScene(0));
    ASSERT_EQ(ri->setRenderTarget(0, target, 0, 0), P_OK);
    // Drawing into a texture turns the cull flip on, and going back to the back buffer must turn
    // it off again. Left on, it would cull the wrong faces in the main picture.
    EXPECT_TRUE(ri->stateCache().cullFlip());
    uint32_t width = 0, height = 0, row = 0;
    ri->getFrameSize(&width, &height, &row);
    EXPECT_EQ(width, kWidth);
    // Three bytes per pixel with no padding at the end of a row.
    EXPECT_EQ(row, kWidth * 3);
    ri->setClearColour(1, 1, 0, 1);
    EXPECT_TRUE(ri->clear(PRenderInterface::CLEAR_COLOUR));
    // The position and size are fractions of the target: the source covers the left half at full
    // height, and the right half keeps the yellow of the clear.
    EXPECT_EQ(ri->drawTexture(source, 0, 0, 0.5f, 1), P_OK);
    PRenderTargetBinding binding;
    EXPECT_EQ(ri->getRenderTarget(0, &binding), P_OK);
    EXPECT_EQ(binding.texture, target);

    // The target has to come off the device before it is sampled, since Direct3D 9 does not
    // support reading a texture that is being drawn into.
    ASSERT_EQ(ri->setRenderTarget(0, nullptr, 0, 0), P_OK);
    EXPECT_FALSE(ri->stateCache().cullFlip());
    // Black differs from all the expected colours, so a second drawTexture that did nothing could
    // not pass.
    ri->setClearColour(0, 0, 0, 1);
    ri->clear(PRenderInterface::CLEAR_COLOUR);
    EXPECT_EQ(ri->drawTexture(target, 0, 0, 1, 1), P_OK);
    ASSERT_TRUE(ri->endScene());

    const std::vector<uint32_t> pixels = frame();
    // The left half holds the four quadrants squeezed to half width, so their centres are at x = 8
    // and 24 instead of 16 and 48. The samples at x = 48 fall in the yellow half.
    EXPECT_EQ(at(pixels, 8, 12), RED);
    EXPECT_EQ(at(pixels, 24, 12), GREEN);
    EXPECT_EQ(at(pixels, 8, 36), BLUE);
    EXPECT_EQ(at(pixels, 24, 36), WHITE);
    EXPECT_EQ(at(pixels, 48, 12), YELLOW);
    EXPECT_EQ(at(pixels, 48, 36), YELLOW);
}

TEST_F(RenderInterfaceTest, TargetSlotsAndTheDepthOnlyDummy)
{
    PTexture* plain = quadrantTexture("plain");
    PTexture* colour = renderTarget("colour");
    PTexture* depth = renderTarget("depth", P_TEXEL_DEPTH24);
    // Slots run from 0 to 3, so 4 is the first bad one. The next call fails for another reason:
    // the texture was not made as a render target. Neither may reach the device, which the count
    // of zero confirms.
    EXPECT_EQ(ri->setRenderTarget(4, colour, 0, 0), P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ri->setRenderTarget(0, plain, 0, 0), P_ERR_INVALID_ARGUMENT);
    PRenderTargetBinding binding;
    EXPECT_EQ(ri->getRenderTarget(4, &binding), P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(device->count("SetRenderTarget"), 0u);

    IDirect3DSurface9* backBuffer = nullptr;
    // The returned surface carries a reference, given back at the end of the test. It is held that
    // long because its address is compared several times.
    realDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    // GetRenderTarget adds a reference, so the lambda releases it at once and returns the pointer
    // for comparison only; it must not be dereferenced.
    auto renderTarget0 = [&]() {
        IDirect3DSurface9* surface = nullptr;
        realDevice->GetRenderTarget(0, &surface);
        if (surface) surface->Release();
        return surface;
    };
    // Direct3D 9 needs a colour surface in slot 0 even when only depth is drawn.
    ASSERT_EQ(ri->setDepthStencilTarget(depth, 0, 0), P_OK);
    EXPECT_NE(renderTarget0(), backBuffer);   // the dummy stands in for the colour target
    EXPECT_EQ(ri->getDepthStencilTarget(&binding), P_OK);
    EXPECT_EQ(binding.texture, depth);
    // Taking the depth target off has to restore both surfaces: the back buffer as colour target
    // and a depth surface, checked below to be present.
    ASSERT_EQ(ri->setDepthStencilTarget(nullptr, 0, 0), P_OK);
    EXPECT_EQ(renderTarget0(), backBuffer);
    IDirect3DSurface9* depthSurface = nullptr;
    realDevice->GetDepthStencilSurface(&depthSurface);
    EXPECT_NE(depthSurface, nullptr);
    if (depthSurface) depthSurface->Release();
    backBuffer->Release();
}

// The viewport is given in window client pixels with the origin at the lower left; the scissor
// must cover exactly the scaled viewport.
TEST_F(RenderInterfaceTest, ViewportScalesFromTheClientAreaAndTheScissorFollows)
{
    ri->setViewport(0, 0, kWidth, kHeight);   // the first call fixes the back-buffer size
    // Halves the client area while the back buffer keeps its size, so one client pixel now covers
    // two back-buffer pixels each way.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, kWidth / 2, kHeight / 2, SWP_NOMOVE));
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    ASSERT_EQ(client.right, static_cast<LONG>(kWidth / 2));
    device->clear();
    ri->setViewport(0, 6, 16, 12);
    auto viewport = device->callsNamed("SetViewport");
    ASSERT_EQ(viewport.size(), 1u);
    // The arguments are x, y, width and height. With a client 24 high, the rectangle from 6 to 18
    // above the bottom starts 24 - 18 = 6 below the top; doubled, that is y = 12, with size 32 x
    // 24.
    EXPECT_EQ(viewport[0].args, (std::vector<uint64_t>{0, 12, 32, 24}));
    auto scissor = device->callsNamed("SetScissorRect");
    ASSERT_EQ(scissor.size(), 1u);
    // A scissor rectangle holds left, top, right and bottom, not a size, so the last number is 12
    // + 24 = 36.
    EXPECT_EQ(scissor[0].args, (std::vector<uint64_t>{0, 12, 32, 36}));
    EXPECT_EQ(deviceRenderState(D3DRS_SCISSORTESTENABLE), 1u);
    uint32_t width = 0, height = 0;
    ri->getViewportSize(&width, &height);
    // The size comes back in back-buffer pixels, not in the client pixels that were passed in.
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 24u);
}

TEST_F(RenderInterfaceTest, CopyFrameToTextureReportsWhatHappened)
{
    PTexture* target = renderTarget("target");
    PTexture* unsupported = nullptr;
    {
        PResult result = P_OK;
        unsupported = createTexture(database, "signed", &result);
        // A valid texture format, yet one the frame copy cannot deliver into, so the copy has to
        // report an error instead of succeeding quietly.
        ASSERT_EQ(unsupported->setFormat2D(2, 2, P_TEXEL_S8, 0, true), P_OK);
    }
    EXPECT_NE(ri->copyFrameToTexture(unsupported, 0), P_OK);
    EXPECT_NE(ri->copyFrameToTexture(nullptr, 0), P_OK);

    ASSERT_TRUE(ri->beginScene(0));
    ri->setClearColour(1, 0, 0, 1);
    ri->clear(PRenderInterface::CLEAR_COLOUR);
    EXPECT_EQ(ri->copyFrameToTexture(target, 0), P_OK);
    // The frame turns blue after the copy, so red pixels at the end can come only from the
    // texture.
    ri->setClearColour(0, 0, 1, 1);
    ri->clear(PRenderInterface::CLEAR_COLOUR);
    EXPECT_EQ(ri->drawTexture(target, 0, 0, 1, 1), P_OK);
    ASSERT_TRUE(ri->endScene());
    const std::vector<uint32_t> pixels = frame();
    EXPECT_EQ(at(pixels, 10, 10), RED);
    EXPECT_EQ(at(pixels, 60, 40), RED);
}

TEST_F(RenderInterfaceTest, DeclarationsAreSharedAndStreamBindsAreBounded)
{
    Quad first = makeQuad("first");
    Quad second = makeQuad("second");
    // Asking for the bound data is what creates it. Both quads have the same vertex layout, so the
    // second finds the declaration the first one made.
    ASSERT_NE(getBoundData(first.instance, ri), nullptr);
    ASSERT_NE(getBoundData(second.instance, ri), nullptr);
    EXPECT_EQ(ri->declarationCacheSize(), 1u);
    EXPECT_EQ(device->count("CreateVertexDeclaration"), 1u);
    // The shared declaration lives as long as one instance uses it: the first unbind leaves the
    // cache at one entry, the second empties it.
    EXPECT_TRUE(unbindFromInterface(first.instance, ri));
    EXPECT_EQ(ri->declarationCacheSize(), 1u);
    EXPECT_TRUE(unbindFromInterface(second.instance, ri));
    EXPECT_EQ(ri->declarationCacheSize(), 0u);

    // An input whose element type the device cannot read leaves the pass undrawable.
    Quad unreadable = makeQuad("unreadable");
    ASSERT_EQ(unreadable.block(1)->addSubStream(4, "uint2", "ST"), P_OK);
    EXPECT_FALSE(ri->bindRenderInstanceStreams(unreadable.instance, 0, backEnd.streams.data(), 2));

    // Sixteen streams may be bound at once; a seventeenth is refused, not recorded.
    for (uint32_t s = 0; s < 16; ++s) ASSERT_EQ(ri->bindStreamSource(s, first.block(0), 0, 16, false), P_OK);
    // Stream 0 is already bound here, so the limit counts outstanding binds rather than distinct
    // slots. Each bind therefore needs its matching unbind, or later binds run out of room.
    EXPECT_EQ(ri->bindStreamSource(0, first.block(1), 0, 8, false), P_ERR_OUT_OF_MEMORY);
    for (uint32_t s = 0; s < 16; ++s) ri->unbindStreamSource(s);
    EXPECT_EQ(ri->bindStreamSource(3, first.block(1), 0, 8, false), P_OK);
    ri->unbindStreamSource(3);
    // Unbinding also clears the pending entry, otherwise the next flush could hand the device a
    // buffer nobody holds any more.
    EXPECT_EQ(ri->stateCache().pendingStream(3).buffer, nullptr);
}

TEST_F(RenderInterfaceTest, DrawEdgeCases)
{
    // Zero vertices count as success with nothing to draw, while four vertices of a quad list are
    // refused because Direct3D 9 has no quad primitive. Neither reaches the device.
    EXPECT_TRUE(ri->drawArrays(P_PRIMITIVE_QUADS, 0, 0));
    EXPECT_FALSE(ri->drawArrays(P_PRIMITIVE_QUADS, 0, 4));
    EXPECT_EQ(device->count("DrawPrimitive"), 0u);
    EXPECT_FALSE(ri->drawSequential(P_PRIMITIVE_TRIANGLES, 0, 65536, 1));
    EXPECT_EQ(device->count("DrawIndexedPrimitive"), 0u);

    Quad quad = makeQuad("quad");
    const int32_t streams[2] = {0, 1};
    ASSERT_TRUE(ri->beginScene(0));
    ASSERT_TRUE(ri->bindRenderInstanceStreams(quad.instance, 0, streams, 2));
    // No shader pass runs in this test, so the built-in shaders are put into the state cache by
    // hand before drawing.
    ri->stateCache().setPendingVertexShader(ri->builtInVertexShader(P_D3D_TEXTURED_VERTEX));
    ri->stateCache().setPendingPixelShader(ri->builtInPixelShader(P_D3D_TEXTURED_PIXEL));

    // A strip with a restart value becomes one strip: 0 1 2 2 2 1 1 2 3, seven triangles.
    PRenderIndexSource* restart = create<PRenderIndexSource>("restart");
    ASSERT_EQ(restart->setIndexData("ushort", 7, P_PRIMITIVE_TRIANGLE_STRIP), P_OK);
    // The pieces 0 1 2 and 1 2 3 are joined by repeating 2 and 1. One further 2 makes the second
    // piece start at position 6, an even place, which keeps its winding. Nine indices give 9 - 2 =
    // 7 triangles, five of them degenerate.
    const uint16_t strip[7] = {0, 1, 2, 0xFFFF, 1, 2, 3};
    std::memcpy(restart->indexData, strip, sizeof strip);
    restart->hasRestart = true;
    restart->restartIndex = 0xFFFF;
    EXPECT_TRUE(ri->drawIndexSource(restart));
    auto draws = device->callsNamed("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // DrawIndexedPrimitive takes type, base vertex, lowest index, vertex count, start index and
    // triangle count, so argument 3 is a count of vertices and argument 5 the triangles.
    EXPECT_EQ(draws[0].args[3], 4u);   // vertices 0 to 3
    EXPECT_EQ(draws[0].args[5], 7u);   // triangles

    // User indices come from a temporary buffer the device is not left holding.
    const uint32_t user[3] = {2, 0, 1};
    EXPECT_TRUE(ri->drawUserIndices(P_PRIMITIVE_TRIANGLES, 3, findTypeInfoById(P_TYPE_UINT), user));
    IDirect3DIndexBuffer9* held = nullptr;
    // GetIndices adds a reference when a buffer is set, so a non-null result is released even
    // though it has already failed the check.
    realDevice->GetIndices(&held);
    EXPECT_EQ(held, nullptr);
    if (held) held->Release();
    EXPECT_TRUE(ri->drawSequential(P_PRIMITIVE_TRIANGLE_STRIP, 0, 4, 1));
    ri->unbindStreamSource(0);
    ri->unbindStreamSource(1);

    const PVector4 positions[3] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}};
    EXPECT_EQ(ri->drawDebug(P_PRIMITIVE_TRIANGLES, nullptr, PVector4{1, 1, 1, 1}, nullptr, 3, nullptr),
              P_ERR_NULL_POINTER);
    // An alpha of 0.5 makes this draw see-through, the case in which blending and depth writes are
    // changed for a moment. The call before it is refused for its null positions.
    EXPECT_EQ(ri->drawDebug(P_PRIMITIVE_TRIANGLES, positions, PVector4{1, 0, 0, 0.5f}, nullptr, 3, nullptr), P_OK);
    // The see-through draw put blending and depth writes back.
    EXPECT_EQ(deviceRenderState(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(deviceRenderState(D3DRS_ZWRITEENABLE), 1u);
    ASSERT_TRUE(ri->endScene());
}

// Indices written into a dynamic buffer are drawn from it after the unlock, at their offset.
TEST_F(RenderInterfaceTest, DrawsFromTheDynamicBuffers)
{
    ASSERT_EQ(ri->createDynamicBuffers(256, 32, 0), P_OK);
    // The buffers come in two sets. Each has a vertex buffer and a 16-bit index buffer; the third
    // size is zero, so no 32-bit index buffer is made and its pointer comes back null from the
    // lock.
    EXPECT_EQ(device->count("CreateVertexBuffer"), 2u);
    EXPECT_EQ(device->count("CreateIndexBuffer"), 2u);
    void* vertices = nullptr;
    uint16_t* indices16 = nullptr;
    uint32_t* indices32 = nullptr;
    ri->lockDynamicBuffers(1, &vertices, &indices16, &indices32);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices16, nullptr);
    EXPECT_EQ(indices32, nullptr);
    const uint16_t strip[4] = {0, 1, 2, 3};
    std::memcpy(indices16 + 5, strip, sizeof strip);
    EXPECT_EQ(ri->unlockDynamicBuffers(1), P_OK);
    // The sets are numbered 0 and 1, so 2 is out of range.
    EXPECT_EQ(ri->unlockDynamicBuffers(2), P_ERR_OUT_OF_RANGE);

    Quad quad = makeQuad("quad");
    const int32_t streams[2] = {0, 1};
    ASSERT_TRUE(ri->beginScene(0));
    ASSERT_TRUE(ri->bindRenderInstanceStreams(quad.instance, 0, streams, 2));
    ri->stateCache().setPendingVertexShader(ri->builtInVertexShader(P_D3D_TEXTURED_VERTEX));
    ri->stateCache().setPendingPixelShader(ri->builtInPixelShader(P_D3D_TEXTURED_PIXEL));
    // Cleared after the quad's streams are bound, so the zero count below speaks of the draw
    // alone.
    device->clear();
    // After the unlock the pointer serves only as an address. The interface recognises that it
    // lies in a dynamic buffer and turns it into start index 5; treated as plain user memory, it
    // would have needed a temporary index buffer.
    EXPECT_TRUE(ri->drawUserIndexRange(P_PRIMITIVE_TRIANGLE_STRIP, 0, 3, 4, findTypeInfoById(P_TYPE_USHORT),
                                       indices16 + 5));
    EXPECT_EQ(device->count("CreateIndexBuffer"), 0u);
    auto draws = device->callsNamed("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[4], 5u);   // start index
    ri->unbindStreamSource(0);
    ri->unbindStreamSource(1);
    ASSERT_TRUE(ri->endScene());
    EXPECT_EQ(ri->createDynamicBuffers(0, 0, 0), P_OK);
}

TEST_F(RenderInterfaceTest, DebugDrawsReachTheFrame)
{
    ASSERT_TRUE(ri->beginScene(0));
    ri->setClearColour(0, 0, 0, 1);
    ri->clear(PRenderInterface::CLEAR_COLOUR | PRenderInterface::CLEAR_DEPTH);
    // The positions span -1 to 1 both ways at depth 0.5. The triangles 0 1 2 and 2 1 3 share the
    // edge from 1 to 2 and together cover the whole frame, so the centre pixel must be green.
    const PVector4 positions[4] = {{-1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {1, -1, 0.5f, 1}, {1, 1, 0.5f, 1}};
    const uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(ri->drawDebug(P_PRIMITIVE_TRIANGLES, positions, PVector4{0, 1, 0, 1}, indices, 6, nullptr), P_OK);
    ASSERT_TRUE(ri->endScene());
    EXPECT_EQ(at(frame(), 32, 24), GREEN);
}

TEST_F(RenderInterfaceTest, MarkersAndDisplayModes)
{
    EXPECT_EQ(ri->setMarker(nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(ri->beginEvent(nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(ri->setMarker("frame"), P_OK);
    EXPECT_EQ(ri->beginEvent("pass"), P_OK);
    EXPECT_EQ(ri->endEvent(), P_OK);
    // One event was begun and has been ended, so a second end has nothing to close and reports an
    // error.
    EXPECT_EQ(ri->endEvent(), P_ERR_SYSTEM);

    Quad quad = makeQuad("quad");
    PTexture* texture = quadrantTexture("texture");
    ASSERT_TRUE(ri->beginScene(0));
    // The quad is drawn once before the mode change so that its objects hold device data which the
    // change has to release.
    EXPECT_TRUE(drawQuad(quad, texture));
    ASSERT_TRUE(ri->endScene());
    PCoreD3DDisplaySettings settings;
    settings.width = 32;
    settings.height = 24;
    ASSERT_EQ(ri->changeDisplayMode(settings), P_OK);
    // The interface writes the new size into the fixture's device record, which it was given at
    // initialisation.
    EXPECT_EQ(record.presentParameters.BackBufferWidth, 32u);
    expectUnbound({texture, quad.block(0), quad.instance});
    ASSERT_TRUE(ri->beginScene(0));
    // Drawing again shows that the released objects are made anew on the changed device.
    EXPECT_TRUE(drawQuad(quad, texture));
    ASSERT_TRUE(ri->endScene());
}

} // namespace
} // namespace d3d9backendtest
