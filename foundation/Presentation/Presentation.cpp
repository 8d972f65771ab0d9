/*
 * Holds the layer's database identity and its hook tables; each table is built on first request
 * and shared by reference.
 */
#include "Presentation.h"

#include <atomic>

#include "foundation/IEngine.h"

namespace {
std::atomic<uint32_t> s_database{0};
}

uint32_t presentationDatabase()
{
    // Zero counts as unset, so storing 0 restores the fallback.
    if (const uint32_t set = s_database.load()) return set;
    IEngine* application = IEngine::published();
    return application ? application->applicationDatabase : 0;
}

void setPresentationDatabase(uint32_t identity) { s_database.store(identity); }

PresentationServices& presentationServices()
{
    static PresentationServices services;
    return services;
}

SpriteTimelineServices& spriteTimelineServices()
{
    static SpriteTimelineServices services;
    return services;
}
