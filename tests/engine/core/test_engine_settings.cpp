// Version string, engine-wide settings and the utility list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/PEngine.h"

using namespace ZEMA;

// Checks the version text, two process-wide settings and the utility list. Constructing a
// RecordingUtility puts it on the list, and listOrder walks that list from first() through next().
// Calls to initialize and terminate append to a log vector owned by the test, so their order can
// be compared as text. Leaving scope takes the utilities off the list again, which keeps one
// test's entries out of the next.
TEST(EngineSettings, VersionStringCarriesNoMarker)
{
    EXPECT_STREQ(getVersionString(), "2.5.0.0 \"Kestrune\"");
}

TEST(EngineSettings, FlagsStartClearAndKeepWhatIsSet)
{
    EXPECT_FALSE(getEngineOptionFlag());
    EXPECT_EQ(getWorkerThreadCount(), 0u);
    EXPECT_FALSE(isEngineInitialized());
    setEngineOptionFlag(true);
    setWorkerThreadCount(6);
    EXPECT_TRUE(getEngineOptionFlag());
    EXPECT_EQ(getWorkerThreadCount(), 6u);
    // The settings outlive this test, so the starting values go back in; a repeated run in the
    // same process would otherwise fail the first checks.
    setEngineOptionFlag(false);
    setWorkerThreadCount(0);
}

namespace {

class RecordingUtility : public PUtility {
public:
    RecordingUtility(const char* name, uint32_t priority, std::vector<std::string>& log, PResult result = P_OK)
        : PUtility(name, priority), m_log(log), m_result(result) {}
    PResult initialize() override
    {
        m_log.push_back(std::string("init ") + name());
        return m_result;
    }
    PResult terminate() override
    {
        m_log.push_back(std::string("term ") + name());
        return P_OK;
    }

private:
    // A reference, so the vector must outlive the utility; tests declare the log first for that
    // reason.
    std::vector<std::string>& m_log;
    PResult m_result;
};

std::vector<std::string> listOrder()
{
    std::vector<std::string> names;
    for (PUtility* utility = PUtility::first(); utility; utility = utility->next())
        names.push_back(utility->name());
    return names;
}

} // namespace

TEST(EngineUtilities, RegistrationOrdersByPriorityLastOfEqualsFirst)
{
    std::vector<std::string> log;
    {
        // the program's registration order and priorities
        RecordingUtility coreD3D("CoreD3D", 128, log);
        RecordingUtility cg("Cg", 64, log);
        RecordingUtility dds("DDS", 255, log);
        RecordingUtility shadow("Shadow", 255, log);
        RecordingUtility semantic("Semantic", 255, log);
        // Lower priorities come first: 64, 128, then 255. The three at 255 were registered as DDS,
        // Shadow, Semantic and stand in reverse.
        EXPECT_EQ(listOrder(), (std::vector<std::string>{"Cg", "CoreD3D", "Semantic", "Shadow", "DDS"}));

        EXPECT_EQ(PUtility::initializeAll(), P_OK);
        // Termination walks the list in the same direction as initialization, not backwards.
        PUtility::terminateAll();
        EXPECT_EQ(log, (std::vector<std::string>{"init Cg", "init CoreD3D", "init Semantic", "init Shadow", "init DDS",
                                                 "term Cg", "term CoreD3D", "term Semantic", "term Shadow",
                                                 "term DDS"}));
        PUtility::registerUtility(&cg);   // a second registration changes nothing
        EXPECT_EQ(listOrder().size(), 5u);
    }
    EXPECT_EQ(PUtility::first(), nullptr);   // destroyed utilities leave the list
}

TEST(EngineUtilities, FirstFailingInitializeStopsTheRest)
{
    std::vector<std::string> log;
    RecordingUtility a("A", 1, log);
    RecordingUtility b("B", 2, log, P_ERR_OUT_OF_MEMORY);
    RecordingUtility c("C", 3, log);
    EXPECT_EQ(PUtility::initializeAll(), P_ERR_OUT_OF_MEMORY);
    // B's error ends the walk before C, and A is not terminated in response.
    EXPECT_EQ(log, (std::vector<std::string>{"init A", "init B"}));

    struct Plain : PUtility {
        Plain() : PUtility("Plain", 0) {}
    } plain;
    // The qualified call runs the base version, which succeeds without an override.
    EXPECT_EQ(plain.PUtility::initialize(), P_OK);
    EXPECT_EQ(plain.PUtility::terminate(), P_OK);
}
