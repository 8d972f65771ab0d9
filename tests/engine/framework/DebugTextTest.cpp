// The debug-text overlay through a counting renderer: lines age out after their lifetime, newer
// lines are drawn first with fading alpha, and long lines wrap at the right margin.
#include <gtest/gtest.h>

#include <vector>

#include "engine/framework/FWDebugText.h"
#include "engine/framework/FWApplication.h"

namespace {

class CountingRenderer : public FWDebugFontRenderer {
public:
    void initialise() override {}
    void release() override {}
    void begin(float, float, float, float alpha) override { alphas.push_back(alpha); }
    void draw(const float* positions, const float*, const float*, uint32_t vertexCount) override
    {
        vertices += vertexCount;
        for (uint32_t v = 0; v < vertexCount; ++v) lowestY = std::min(lowestY, positions[v * 3 + 1]);
    }
    void end() override { ++ends; }
    std::vector<float> alphas;
    uint32_t vertices = 0;
    int ends = 0;
    float lowestY = 1.0f;
};

TEST(DebugText, LinesFadeExpireAndWrap)
{
    CountingRenderer renderer;
    FWTimer::frequency = 1000;
    FWTimer::frequencyAsDouble = 1000.0;
    FWTimer::counter = 0;
    FWDebugText::init();
    FWDebugText::clear();
    FWDebugText::relayout(400, 300);
    FWDebugText::addLine("old");
    FWTimer::counter = 2500;   // 2.5 s later
    FWDebugText::addLine("new line");
    FWDebugText::draw();
    ASSERT_EQ(renderer.alphas.size(), 2u);
    EXPECT_FLOAT_EQ(renderer.alphas[0], 1.0f) << "the newest line is drawn first";
    EXPECT_FLOAT_EQ(renderer.alphas[1], 0.5f);
    EXPECT_EQ(renderer.vertices, (3u + 8u) * 4u) << "a quad per character, the blank included";

    FWTimer::counter = 5000;
    FWDebugText::expire();
    EXPECT_FALSE(FWDebugText::lines[0].active);
    EXPECT_TRUE(FWDebugText::lines[1].active);

    // 320 pixels between the margins hold 35 characters of 9 pixels: 40 characters take two rows.
    int32_t width = 0, height = 0;
    FWDebugText::measureLine("0123456789012345678901234567890123456789", &width, &height);
    EXPECT_EQ(height, 20);
    EXPECT_LE(width, 320);
    FWDebugText::shutdown();
}

}  // namespace
