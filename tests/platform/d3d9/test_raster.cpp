// Scenes drawn by the software device and read back at chosen pixels.
#include "test_raster_fixture.h"

using namespace rastertest;

TEST_F(RasterTest, ClearAndColouredQuad)
{
    clear(D3DCOLOR_ARGB(255, 10, 20, 30));
    const float red[4] = {1, 0, 0, 1};
    drawStrip(pixelQuad(8, 8, 24, 16, red));
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(at(f, 0, 0), argb(255, 10, 20, 30));
    EXPECT_EQ(at(f, 8, 8), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 23, 15), argb(255, 255, 0, 0));
    EXPECT_EQ(at(f, 24, 15), argb(255, 10, 20, 30));
    EXPECT_EQ(at(f, 23, 16), argb(255, 10, 20, 30));
    EXPECT_EQ(at(f, 7, 8), argb(255, 10, 20, 30));
}
