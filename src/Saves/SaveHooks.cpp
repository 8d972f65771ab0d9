// Default hooks and the platform save service.

#include "SaveHooks.h"

#include <chrono>
#include <cstring>

#include "Locale/ILocale.h"
#include "engine/core/PPlatform.h"
#include "Profile.h"
#include "Script/Script.h"
#include "Services/SystemEventProcessor.h"
#include "Services/SystemSaveLoad.h"

// saveCampaign and loadCampaign step through the block by these sizes, so changing one shifts the
// records of that list. A new list falls under the 4-byte default unless it gets its own case.
int32_t mapListRecordSize(MapList list)
{
    switch (list) {
    case MapList::Walkers: return 18;
    case MapList::NodeStates: case MapList::Markers: return 8;
    default: return 4;
    }
}

int32_t SaveHooks::getGlobal(int32_t index) { return Script::getGlobal(index); }
void SaveHooks::setGlobal(int32_t index, int32_t value) { Script::setGlobal(index, value); }
// The part's globals lie behind the common ones: with 100 common globals and 130 in total, first
// is 100 and count is 30. Without a loaded level first is still set, but count is 0.
void SaveHooks::campaignPartGlobals(int32_t* first, int32_t* count)
{
    *first = Script::getCommonGlobalIndex();
    *count = Script::isLevelLoaded() ? Script::getGlobalCount() - *first : 0;
}

void SaveHooks::unlockUnit(int32_t n)
{
    if (n < 0 || n >= 384) return;
    const uint32_t bits = static_cast<uint32_t>(Profile::getAdventureProfileStat(12)) | (1u << (n % 32));
    Profile::setAdventureProfileStat(12, static_cast<int32_t>(bits & 0xFFFF));
}

// Answers with 20 empty pairs, so a block saved through the defaults lists no used nodes.
void SaveHooks::getUsedNodes(uint8_t out[40])
{
    for (int32_t i = 0; i < 20; ++i) {
        out[2 * i] = 255;
        out[2 * i + 1] = 0;
    }
}

void SaveHooks::getQuestStates(uint8_t out[20]) { std::memset(out, 0, 20); }

std::u16string SaveHooks::localizedString(int32_t id) { return Locale::getString(0, id); }

// While the timer follows the script, script time is used. Otherwise the steady clock counts from
// an arbitrary start, so only differences between two calls mean anything.
double SaveHooks::nowSeconds()
{
    if (ZEMA::PTimer::followsScript()) return ZEMA::PTimer::scriptTime();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Adapts the save queue of SystemSaveLoad and the Steam file storage to SaveService. It holds no
// state of its own.
class PlatformSaveService final : public SaveService {
public:
    bool isUserSignedIn(int32_t user) override
    {
        // The platform signs its one user in with the client: user information means signed in.
        return SystemEventProcessorWin32::getInstance().getUserInfo(user) != nullptr;
    }
    // A file that is there counts, even one that cannot be read whole (an empty one): reading it
    // then reports the damage, where a missing file would start afresh without a word.
    bool fileExists(int32_t user, const char* fileName) override
    {
        // The storage interface can be null, so it is tested together with the file name before
        // the file is looked up.
        ISteamRemoteStorage* storage = SteamRemoteStorage();
        return SystemEventProcessorWin32::getInstance().getUserInfo(user) != nullptr && storage && fileName &&
               storage->FileExists(fileName);
    }
    bool hasFailureExcuse(int32_t) override { return false; }
    void requestWrite(int32_t user, const char* fileName, const char* appText, const char* title,
                      const char* description, int32_t size, const void* data, SaveLoadRequest* record) override
    {
        (void)user;
        (void)appText;
        (void)description;
        // The user, appText and description are not passed on; the queue gets the file name,
        // title, data and request record.
        SystemSaveLoad::getInstance().requestWrite(nullptr, fileName, nullptr, title, nullptr, size, data, record);
    }
    void requestRead(int32_t, const char* fileName, int32_t size, void* buffer, SaveLoadRequest* record) override
    {
        SystemSaveLoad::getInstance().requestRead(nullptr, fileName, size, buffer, record);
    }
    bool isBusy() override { return SystemSaveLoad::getInstance().isBusy(); }
    bool isReady() override { return SystemSaveLoad::getInstance().isReady(); }
    void cancelPending() override { SystemSaveLoad::getInstance().cancelPending(); }
};

SaveHooks g_defaultHooks;
// Null selects the defaults. The pointer is not owned, and nothing here deletes it.
SaveHooks* g_hooks = nullptr;

}  // namespace

SaveService& platformSaveService()
{
    // Built on the first call, so it can already be used while other static objects are being set
    // up.
    static PlatformSaveService service;
    return service;
}

// The choice is made on each call, so a reference fetched before setSaveHooks still leads to the
// earlier hooks.
SaveHooks& saveHooks() { return g_hooks ? *g_hooks : g_defaultHooks; }
void setSaveHooks(SaveHooks* hooks) { g_hooks = hooks; }
