// The rasteriser of one device: draws recorded into a batch of binned primitives, drawn tile by
// tile when the device needs the pixels.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pipeline.h"

namespace d3d9sw::raster {

// Where a batch draws: the targets bound when its first draw was recorded.
struct TargetSet {
    Surface* colors[kMaxRenderTargets] = {};
    Surface* depth = nullptr;
    bool operator==(const TargetSet&) const = default;
};

// A target's memory as the tiles write it.
struct TargetView {
    uint8_t* bits = nullptr;
    size_t pitch = 0;
    unsigned bytes = 0;         // per pixel; 0 for a target without memory
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool isFloat = false;       // no clamping of colours
    unsigned stencilBits = 0;
};

// A clear recorded among the draws: colour texels already encoded for each target.
struct ClearOp {
    RECT rect{};
    DWORD flags = 0;
    uint8_t color[kMaxRenderTargets][16] = {};
    float depth = 1.0f;
    uint8_t stencil = 0;
};

// Tile bins hold triangle indices, and clear indices marked with this bit.
constexpr uint32_t kClearEntry = 0x80000000u;

// Recorded draws whose pixels are not drawn yet.
struct Batch {
    TargetSet targets;
    int width = 0, height = 0;          // the area every bound target covers
    int tilesX = 0, tilesY = 0;
    std::vector<DrawState> draws;
    std::vector<Triangle> triangles;
    std::vector<float> planes;
    std::vector<ClearOp> clears;
    std::vector<std::vector<uint32_t>> bins;   // triangles and clears per tile, in the order issued
    std::vector<ObjectCore*> held;             // kept alive until drawn
    std::unordered_map<const TextureData*, std::shared_ptr<TextureView>> views;
    std::function<void()> then;                // runs once the batch is drawn
    TargetView colorViews[kMaxRenderTargets];
    TargetView depthView;
    uint64_t cost = 0;                         // pixels its triangles cover, and a share of those its clears cover
    bool empty() const { return triangles.empty() && clears.empty(); }
};

// Per-thread state of the pixel stage.
struct TileWorker {
    Machine machine;
    LaneVec color;              // the fixed-function pixel stage's result
    // A tile's pixels of each target (the colour targets, then depth) while the tile is drawn,
    // for a target that the tile's first clears wholly overwrite: its old pixels need not be
    // fetched from memory, and the drawn ones are written back without being read.
    static constexpr size_t kTileBytes = size_t{kTileSize} * kTileSize * 4;
    alignas(64) uint8_t tile[kMaxRenderTargets + 1][kTileBytes];
};

// Draws the batch's primitives that touch one tile.
void renderTile(const Batch& batch, unsigned tile, TileWorker& worker);

class Renderer {
public:
    explicit Renderer(Device& device);
    ~Renderer();

    // Records a draw. Recorded batches may be handed to the tile threads while the next is
    // recorded; only finish() says they are drawn.
    void draw(const DrawCall& call);
    // Records a clear of the bound targets (rectangles already bounded by the viewport and
    // scissor); false when it must be done at once instead.
    bool clear(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    // Draws every recorded primitive and lets go of what the batch held.
    void finish();
    // Hands every recorded primitive to the pool's threads and returns; `then` runs once they
    // are drawn, on the thread that waits for them (finish, or a draw or launch that needs the
    // pool). Without pool threads, draws them and runs `then` here.
    void finishLater(std::function<void()> then);

private:
    struct Linkage;
    bool prepareTargets();
    std::vector<unsigned> prepareDrawing(Batch& batch, unsigned& helpers);
    void retire(Batch& batch);
    void launch();
    void start();
    void settle();
    void holdTargets();
    std::shared_ptr<TextureView> viewOf(IDirect3DBaseTexture9* texture);
    bool buildDrawState(DrawState& state, const VertexShader* vs, Linkage& link);
    void chooseFastPath(DrawState& state);
    void hold(ObjectCore* object);
    void shadeVertices(const DrawCall& call, const Linkage& link, const DrawState& state,
                       const std::vector<int64_t>& numbers, unsigned instance, std::vector<ClipVertex>& out);
    void assemble(const DrawCall& call, const DrawState& state, const std::vector<ClipVertex>& vertices,
                  const std::vector<uint32_t>& order);
    void clipTriangle(const DrawState& state, const ClipVertex* v[3]);
    void emitTriangle(const DrawState& state, ScreenVertex s[3], bool cullable, bool frontOverride);
    void emitLine(const DrawState& state, const ClipVertex& a, const ClipVertex& b);
    void emitPoint(const DrawState& state, const ClipVertex& v);
    void toScreen(const ClipVertex& v, ScreenVertex& s) const;

    Device& m_device;
    Batch m_batch;                  // being recorded
    Batch m_drawing;                // launched: the tile threads are drawing it
    bool m_launched = false;
    std::unique_ptr<Machine> m_vertexMachine;
    std::vector<std::unique_ptr<TileWorker>> m_workers;
    // Per draw, while it is recorded.
    D3DVIEWPORT9 m_viewport{};
    float m_guard = 1.0f;
    DWORD m_cull = D3DCULL_NONE;
    uint32_t m_drawIndex = 0;
    float m_depthBias = 0.0f, m_slopeBias = 0.0f;
    std::vector<int64_t> m_numbers, m_distinct;   // the vertices a draw reads, and each once
    std::vector<uint32_t> m_order;                // each of the draw's vertices among the distinct
    std::vector<ClipVertex> m_shaded;
    // The last triangle emitted (its index in the batch) and its corners in subpixels, clockwise.
    uint32_t m_lastTriangle = UINT32_MAX;
    int64_t m_lastX[3] = {}, m_lastY[3] = {};
};

}  // namespace d3d9sw::raster
