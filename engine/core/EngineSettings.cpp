// Engine-wide settings, the version string and the utility list.
#include "PEngine.h"

#include <atomic>

namespace ZEMA {

namespace {

// The marker lets tools find the version inside the program file.
constexpr const char VERSION_RECORD[] = "%%PVER%%2.5.0.0 \"Kestrune\"";
// Must change together with the marker text, since getVersionString skips exactly this many
// characters.
constexpr size_t VERSION_MARKER_LENGTH = 8;

std::atomic<bool> g_engineOptionFlag{false};
std::atomic<uint32_t> g_workerThreadCount{0};
std::atomic<bool> g_engineInitialized{false};

// Filled during static initialisation, one thread at a time.
PUtility* g_firstUtility = nullptr;

} // namespace

const char* getVersionString()
{
    return VERSION_RECORD + VERSION_MARKER_LENGTH;
}

void setEngineOptionFlag(bool flag)
{
    g_engineOptionFlag.store(flag);
}

bool getEngineOptionFlag()
{
    return g_engineOptionFlag.load();
}

void setWorkerThreadCount(uint32_t count)
{
    g_workerThreadCount.store(count);
}

uint32_t getWorkerThreadCount()
{
    return g_workerThreadCount.load();
}

bool isEngineInitialized()
{
    return g_engineInitialized.load();
}

void setEngineInitialized(bool initialized)
{
    g_engineInitialized.store(initialized);
}

PUtility::PUtility(const char* name, uint32_t priority) : m_name(name), m_priority(priority)
{
    registerUtility(this);
}

PUtility::~PUtility()
{
    unregisterUtility(this);
}

PResult PUtility::initialize()
{
    return P_OK;
}

PResult PUtility::terminate()
{
    return P_OK;
}

void PUtility::registerUtility(PUtility* utility)
{
    if (!utility)
        return;
    // Linking a listed utility a second time would overwrite its m_next and could close the list
    // into a loop.
    for (PUtility* walk = g_firstUtility; walk; walk = walk->m_next)
        if (walk == utility)
            return;   // already listed
    // Walks the links rather than the nodes, so inserting at the head needs no special case. The
    // strict comparison stops at the first equal priority: adding a 20 to 10, 20, 30 puts it
    // before the older 20.
    PUtility** link = &g_firstUtility;
    while (*link && (*link)->m_priority < utility->m_priority)
        link = &(*link)->m_next;
    utility->m_next = *link;
    *link = utility;
}

void PUtility::unregisterUtility(PUtility* utility)
{
    // A utility that is not in the list leaves it unchanged.
    for (PUtility** link = &g_firstUtility; *link; link = &(*link)->m_next) {
        if (*link == utility) {
            *link = utility->m_next;
            utility->m_next = nullptr;
            return;
        }
    }
}

PUtility* PUtility::first()
{
    return g_firstUtility;
}

PResult PUtility::initializeAll()
{
    // Runs in ascending priority and stops at the first failure, whose code is returned; utilities
    // further down are then not called.
    for (PUtility* utility = g_firstUtility; utility; utility = utility->m_next) {
        const PResult result = utility->initialize();
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

void PUtility::terminateAll()
{
    for (PUtility* utility = g_firstUtility; utility; utility = utility->m_next)
        utility->terminate();
}

} // namespace ZEMA
