/*
 * Keeps the framework's clock and the pointer to the current application. The timer holds one
 * stored counter reading, refreshed by start and read, which seconds converts, while now and
 * machineNow take a time of their own and leave the stored one alone. Constructing an application
 * makes it current, and destroying it clears the pointer unless a later one has taken its place.
 */
#include "FWApplication.h"

#include <cstring>

#include "engine/core/PPlatform.h"
#include "windows.h"

namespace {
FWApplication* g_currentApplication = nullptr;

void copyText(char (&destination)[256], const char* text)
{
    // strncpy adds no terminator when the text fills the limit, so the last byte is written
    // separately; a null text is stored as an empty string.
    std::strncpy(destination, text ? text : "", sizeof destination - 1);
    destination[sizeof destination - 1] = '\0';
}
}  // namespace

void FWApplicationInfo::setName(const char* text) { copyText(name, text); }
void FWApplicationInfo::setArgumentsFile(const char* text) { copyText(argumentsFile, text); }

int64_t FWTimer::counter = 0;
int64_t FWTimer::frequency = 1;
double FWTimer::frequencyAsDouble = 1.0;
bool FWTimer::paused = false;

void FWTimer::start()
{
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    frequency = value.QuadPart > 0 ? value.QuadPart : 1;
    frequencyAsDouble = static_cast<double>(frequency);
    QueryPerformanceCounter(&value);
    counter = value.QuadPart;
}

void FWTimer::read()
{
    if (paused) return;
    LARGE_INTEGER value{};
    QueryPerformanceCounter(&value);
    counter = value.QuadPart;
}

namespace {
// Readings may be wanted before the window starts the timer (static objects, helpers in tests).
void ensureFrequency()
{
    // The static initial value 1 stands for "not read yet"; dividing by it would turn raw counts
    // into seconds.
    if (FWTimer::frequency > 1) return;
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    FWTimer::frequency = value.QuadPart > 0 ? value.QuadPart : 1;
    FWTimer::frequencyAsDouble = static_cast<double>(FWTimer::frequency);
}
}  // namespace

double FWTimer::seconds()
{
    ensureFrequency();
    return static_cast<double>(counter) / frequencyAsDouble;
}

double FWTimer::now()
{
    // Under a script both the rate and the origin of time come from the script, so do not mix
    // these values with machineNow.
    return ZEMA::PTimer::followsScript() ? ZEMA::PTimer::scriptTime() : machineNow();
}

double FWTimer::machineNow()
{
    ensureFrequency();
    LARGE_INTEGER value{};
    QueryPerformanceCounter(&value);
    return static_cast<double>(value.QuadPart) / frequencyAsDouble;
}

FWApplication::FWApplication() { g_currentApplication = this; }

FWApplication::~FWApplication()
{
    if (g_currentApplication == this) g_currentApplication = nullptr;
}

bool FWApplication::startup(int32_t, char**) { return true; }

FWApplication* FWApplication::current() { return g_currentApplication; }
