// Single textured rectangles drawn straight into an engine scene (loading screens, the text overlay,
// the background effect). Unlike the meshes, a quad's unit square has its corner at the node's
// origin and spans 0..1 in x and y.
#pragma once

#include <cstdint>

namespace ZEMA {
class PDatabase;
class PNode;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderInstance;
class PTexture;
class PVisibleRenderNode;
struct PMatrix4;
}

struct Quad {
    ZEMA::PDatabase* database = nullptr;
    ZEMA::PShaderInstance* shader = nullptr;
    ZEMA::PNode* parent = nullptr;
    ZEMA::PVisibleRenderNode* renderNode = nullptr;
    ZEMA::PSegmentSet* segmentSet = nullptr;
    ZEMA::PRenderDataSource* dataSource = nullptr;
    ZEMA::PRenderIndexSource* indexSource = nullptr;
    ZEMA::PRenderStreamInstance* renderInstance = nullptr;
    uint8_t visible = 1;
    ZEMA::PTexture* texture = nullptr;
    float position[3] = {};
    float scale[3] = {};
    float rect[4] = {};

    void release();
    void setVisible(bool flag);
    // False when the render instance cannot be made.
    bool setTexture(ZEMA::PTexture* texture);
    bool setShader(ZEMA::PShaderInstance* instance);
    void setPosition(float x, float y, float z);
    const float* getPosition() const { return position; }
    void setScale(float x, float y, float z);
    // Vertex 0 (u, v), 1 (u, v + h), 2 (u + w, v), 3 (u + w, v + h): no v flip.
    void setRect(float u, float v, float width, float height);
};

// Diagonal (x, y, z, 1).
ZEMA::PMatrix4 makeScaleMatrix(float x, float y, float z);

namespace QuadRenderer {
constexpr uint32_t CAPACITY = 263;
// Null on failure (the engine's code of the failed step in *result, 13 when the index source
// cannot be made); nothing stays in use then.
Quad* create(ZEMA::PDatabase* database, ZEMA::PNode* parent, int32_t* result = nullptr);
int32_t destroy(Quad* quad);
void destroyAll();
uint32_t used();
}
