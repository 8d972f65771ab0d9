// The back end's engine utility: registered with the engine, starts its parts in order and stops
// them in reverse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/d3d9/PUtilityCoreD3D.h"

using namespace ZEMA;

namespace {

std::string g_log;
PResult g_secondResult = P_OK;

PUtilityCoreD3D::Part g_first{[] { g_log += "+1"; return PResult(P_OK); }, [] { g_log += "-1"; }};
PUtilityCoreD3D::Part g_second{[] { g_log += "+2"; return g_secondResult; }, [] { g_log += "-2"; }};
PUtilityCoreD3D::Part g_third{nullptr, [] { g_log += "-3"; }};

TEST(UtilityCoreD3DTest, StartsPartsInOrderAndStopsThemInReverse)
{
    bool listed = false;
    for (PUtility* utility = PUtility::first(); utility; utility = utility->next())
        if (utility == &PUtilityCoreD3D::instance()) listed = true;
    ASSERT_TRUE(listed);
    EXPECT_STREQ(PUtilityCoreD3D::instance().name(), "CoreD3D");
    EXPECT_EQ(PUtilityCoreD3D::instance().priority(), 128u);

    PUtilityCoreD3D::addPart(&g_first);
    PUtilityCoreD3D::addPart(&g_second);
    PUtilityCoreD3D::addPart(&g_third);
    PUtilityCoreD3D::addPart(&g_first);   // entered once
    PUtilityCoreD3D& utility = PUtilityCoreD3D::instance();
    g_log.clear();
    EXPECT_EQ(utility.initialize(), P_OK);
    EXPECT_EQ(utility.terminate(), P_OK);
    EXPECT_EQ(g_log, "+1+2-3-2-1");

    // A failing part: the start stops there and what started is stopped again.
    g_log.clear();
    g_secondResult = P_ERR_SYSTEM;
    EXPECT_EQ(utility.initialize(), P_ERR_SYSTEM);
    EXPECT_EQ(utility.terminate(), P_OK);
    EXPECT_EQ(g_log, "+1+2-1");
    g_secondResult = P_OK;
}

} // namespace
