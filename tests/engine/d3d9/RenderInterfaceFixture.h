// The render interface initialised on a recording device, the engine's registries built, a scratch
// database, a stand-in for the shader side, and a textured quad built the way the game builds one.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BackendFixture.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PLink.h"
#include "engine/core/PTypeRecord.h"
#include "engine/d3d9/PCoreD3DFormats.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/materials/PRenderInstance.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"

namespace d3d9backendtest {

using namespace ZEMA;

// The shader side as a render instance's declarations need it: every group has `passes` passes
// whose program reads the given inputs.
class FakeShaderBackEnd : public PCoreD3DShaderBackEnd {
public:
    PShaderInterface* createShader(PCoreD3DRenderInterface*, PShaderGroup*) override { return nullptr; }
    PShaderContext* createShaderContext(PCoreD3DRenderInterface*, PCameraNode*, uint32_t) override { return nullptr; }
    bool destroyShaderContext(PCoreD3DRenderInterface*, PShaderContext*) override { return false; }
    bool getPassCount(PCoreD3DRenderInterface*, PShaderGroup*, uint32_t* count) override
    {
        *count = passes;
        return true;
    }
    bool getPassInputs(PCoreD3DRenderInterface*, PShaderGroup*, uint32_t, PCoreD3DPassInputs* inputs) override
    {
        inputs->count = static_cast<uint32_t>(streams.size());
        inputs->usage = usage.data();
        inputs->usageIndex = usageIndex.data();
        inputs->streams = streams.data();
        return true;
    }

    uint32_t passes = 1;
    std::vector<uint8_t> usage{D3DDECLUSAGE_POSITION, D3DDECLUSAGE_TEXCOORD};
    std::vector<uint8_t> usageIndex{0, 0};
    std::vector<int32_t> streams{0, 1};
};

class RenderInterfaceFixture : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        registerBuiltInRenderDataTypes();
        ASSERT_EQ(buildClassKeys(), P_OK);
        ASSERT_EQ(buildClassOrder(), P_OK);
        ASSERT_EQ(buildAttributeTable(), P_OK);
        ASSERT_EQ(createDefaultShaderGroups(), P_OK);
        // Every test probes the adapter again, so the built-in groups get their programs.
        forgetFormatTables();
        PCoreD3DRenderInterface::setShaderBackEnd(&backEnd);
        record.window = window;
        record.device = device;
        record.presentParameters = presentParameters;
        ri = createRenderInterface();
        ASSERT_NE(ri, nullptr);
        ASSERT_EQ(ri->initialize(&record), P_OK);
        PResult result = P_OK;
        databaseId = PDatabase::create("backendTest", nullptr, &result);
        ASSERT_EQ(result, P_OK);
        database = PDatabase::lockDatabase(databaseId, false);
        ASSERT_NE(database, nullptr);
        device->clear();
    }

    void TearDown() override
    {
        // Objects give their device data back while the interface lives.
        if (database) PDatabase::unlockDatabase(database);
        PDatabase::deleteDatabase(databaseId);
        delete ri;
        PCoreD3DRenderInterface::setShaderBackEnd(nullptr);
        clearDefaultShaderGroups();
        PDatabase::terminateRegistry();
        freeAttributeTable();
        freeClassOrder();
        DeviceFixture::TearDown();
    }

    template <class T>
    T* create(const char* name)
    {
        PResult result = P_OK;
        PObject* object = database->createNewObject(&T::s_typeRecord, name, &result);
        EXPECT_EQ(result, P_OK) << name;
        return static_cast<T*>(object);
    }

    // A 2 x 2 "u8x4" texture (sampled without filtering): red, green / blue, white in memory rows.
    PTexture* quadrantTexture(const char* name)
    {
        PResult result = P_OK;
        PTexture* texture = createTexture(database, name, &result);
        EXPECT_EQ(result, P_OK);
        EXPECT_EQ(texture->setFormat2D(2, 2, P_TEXEL_U8X4, 0, true), P_OK);
        const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        std::memcpy(texture->getLevelData(0), texels, sizeof texels);
        texture->setMinFilter(PTexture::FILTER_NEAREST);
        texture->setMagFilter(PTexture::FILTER_NEAREST);
        return texture;
    }

    // A render target of the back buffer's size.
    PTexture* renderTarget(const char* name, uint32_t format = P_TEXEL_U8X4)
    {
        PResult result = P_OK;
        PTexture* texture = createTexture(database, name, &result);
        EXPECT_EQ(result, P_OK);
        EXPECT_EQ(texture->makeRenderTarget(kWidth, kHeight, format, PTexture::FILTER_NEAREST), P_OK);
        return texture;
    }

    // The quad as the game builds it: an index source with the strip 0 1 2 3, a data source owning
    // it with a "ScreenVertex" float4 stream and an "ST" float2 stream, and a render stream
    // instance of a group that reads both. It covers the whole target; texture coordinate (0, 0)
    // lands on the target's first row and column.
    struct Quad {
        PRenderIndexSource* indices = nullptr;
        PRenderDataSource* source = nullptr;
        PShaderGroup* group = nullptr;
        PShaderInstance* shader = nullptr;
        PRenderStreamInstance* instance = nullptr;
        PDataBlock* block(uint32_t i) const { return source->getStream(i)->dataBlock; }
    };

    Quad makeQuad(const char* prefix)
    {
        const std::string p(prefix);
        Quad quad;
        quad.indices = create<PRenderIndexSource>((p + "Indices").c_str());
        EXPECT_EQ(quad.indices->setIndexData("uint", 4, P_PRIMITIVE_TRIANGLE_STRIP), P_OK);
        for (uint32_t i = 0; i < 4; ++i) static_cast<uint32_t*>(quad.indices->indexData)[i] = i;
        quad.source = create<PRenderDataSource>((p + "Source").c_str());
        quad.source->setIndexSource(quad.indices);
        EXPECT_EQ(quad.source->createStreams(2, false), P_OK);
        EXPECT_EQ(quad.block(0)->addSubStream(4, "float4", "ScreenVertex"), P_OK);
        EXPECT_EQ(quad.block(1)->addSubStream(4, "float2", "ST"), P_OK);
        const float positions[16] = {-1, -1, 0, 1, -1, 1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1};
        const float st[8] = {0, 0, 0, 1, 1, 0, 1, 1};
        std::memcpy(quad.block(0)->getData(), positions, sizeof positions);
        std::memcpy(quad.block(1)->getData(), st, sizeof st);
        PResult result = P_OK;
        quad.group = PShaderGroup::createNew(database, (p + "Group").c_str(), &result);
        EXPECT_EQ(result, P_OK);
        EXPECT_EQ(quad.group->setPassCount(1), P_OK);
        EXPECT_EQ(quad.group->setStreamCount(2), P_OK);
        EXPECT_EQ(quad.group->setStreamDefinition(0, "ScreenVertex", &RenderDataTypes::ScreenVertex), P_OK);
        EXPECT_EQ(quad.group->setStreamDefinition(1, "TexCoord", &RenderDataTypes::ST), P_OK);
        quad.shader = create<PShaderInstance>((p + "Shader").c_str());
        EXPECT_EQ(quad.shader->setShaderGroup(quad.group), P_OK);
        quad.instance = create<PRenderStreamInstance>((p + "Instance").c_str());
        EXPECT_EQ(quad.instance->addSource(quad.source, PLinkHandler::defaultResolver()), P_OK);
        EXPECT_EQ(quad.instance->setIndexSource(quad.source, PLinkHandler::defaultResolver()), P_OK);
        EXPECT_EQ(quad.instance->setShaderInstance(quad.shader, 1), P_OK);
        return quad;
    }

    // What the shader side does for one draw of the quad's single pass with the built-in textured
    // programs.
    bool drawQuad(const Quad& quad, PTexture* texture)
    {
        ri->setTexture(texture);
        const int32_t streams[2] = {0, 1};
        if (!ri->bindRenderInstanceStreams(quad.instance, 0, streams, 2)) return false;
        ri->stateCache().setPendingVertexShader(ri->builtInVertexShader(P_D3D_TEXTURED_VERTEX));
        ri->stateCache().setPendingPixelShader(ri->builtInPixelShader(P_D3D_TEXTURED_PIXEL));
        const bool drawn = ri->drawIndexSource(quad.indices);
        ri->unbindStreamSource(0);
        ri->unbindStreamSource(1);
        return drawn;
    }

    // The back buffer through readFrame, as 0xRRGGBB per pixel with row 0 at the top.
    std::vector<uint32_t> frame()
    {
        std::vector<uint8_t> bytes(kWidth * kHeight * 3);
        EXPECT_EQ(ri->readFrame(bytes.data()), P_OK);
        std::vector<uint32_t> pixels(kWidth * kHeight);
        for (uint32_t row = 0; row < kHeight; ++row)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = &bytes[((kHeight - 1 - row) * kWidth + x) * 3];
                pixels[row * kWidth + x] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            }
        return pixels;
    }
    static uint32_t at(const std::vector<uint32_t>& pixels, uint32_t x, uint32_t y) { return pixels[y * kWidth + x]; }

    FakeShaderBackEnd backEnd;
    PCoreD3DDeviceRecord record;
    PCoreD3DRenderInterface* ri = nullptr;
    uint32_t databaseId = 0;
    PDatabase* database = nullptr;
};

}  // namespace d3d9backendtest
