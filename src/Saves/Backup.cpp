// The backup queue over the platform save service.

#include "Backup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Locale/ILocale.h"
#include "SaveHooks.h"
#include "Services/SystemSaveLoad.h"
#include "Util.h"

namespace Backup {
namespace {

constexpr const char* SRC = "src\\Backup";
constexpr size_t TITLE_CHARS = 42;
// Counts UTF-16 units including a terminator, so save() keeps at most 127 units of a description.
constexpr size_t DESCRIPTION_CHARS = 128;

// One slot of the ring. Once submit() has run, the service holds pointers into bytes and into the
// record, so neither may be changed or freed until the record is done.
struct Entry {
    // Allocated by init() and reused by each request that passes through this slot; clearEntry()
    // resets it and shutdown() deletes it.
    SaveLoadRequest* record = nullptr;
    // A save's own copy of the bytes, or the bytes a load lands in until it has succeeded.
    std::vector<uint8_t> bytes;
    // The caller's buffer for a load, null for a save. completeRequest() writes to it long after
    // load() has returned, so the buffer must outlive the request.
    void* destination = nullptr;
    // Set to true on success and otherwise left alone, so a caller that polls it has to clear it
    // before calling load().
    bool* landed = nullptr;
    int32_t type = 0;
    int32_t user = 0;
    // What the service is to be asked, kept until every request ahead has landed.
    bool isSave = false;
    // Marks an entry whose record the service has been given. releaseServiceHold() waits on these
    // entries alone.
    bool submitted = false;
    char fileName[32] = {};
    std::string appText;
    std::string title;
    std::string description;
    bool hasDescription = false;
};

// The queue's whole state. Requests enter at (head + count) % CAPACITY and leave at head; save()
// and load() add them, makeCurrentFromHead() submits the front one, and completeRequest() settles
// it and moves on.
struct Module {
    bool initialised = false;
    Entry ring[CAPACITY];
    int32_t head = 0;
    int32_t count = 0;
    bool hasCurrent = false;
    int32_t currentOp = 1;
    // While true, save() blocks until the current request is done before it queues another. While
    // false, saves pile up in the ring, and update() sets the flag back once a single write is
    // left.
    bool quickComplete = true;
    // Seconds counted by update() while a request is current. It decides how long a lone save
    // stays current after it has been written.
    float pending = 0.0f;
    int32_t saveError = 0;
    int32_t promptState = PROMPT_NONE;
    char fileName[32] = {};
    std::string title;
    std::u16string description;
    void (*outcomeHandler)(int32_t type, int32_t user, int32_t outcome) = nullptr;
};
Module g;

SaveService& service() { return saveHooks().saveService(); }
Entry& headEntry() { return g.ring[g.head]; }

// The title field holds 42 characters with its terminator; a long translation is cut, never
// written past the field.
void setTitle(std::u16string text)
{
    // The cut is made in UTF-16 units, before conversion, so the UTF-8 title can still take more
    // than 41 bytes.
    if (text.size() > TITLE_CHARS - 1) text.resize(TITLE_CHARS - 1);
    g.title = Locale::toUtf8(text);
}

// File name of a type; false for a type that names no file.
bool makeFileName(int32_t type, int32_t slot)
{
    // The slot number goes only into FILE_SAVE names: slot 3 gives SAVE3.SAV. The number is
    // zero-based here, while the title that save() builds shows slot + 1.
    switch (type) {
    case FILE_GAME: std::snprintf(g.fileName, sizeof g.fileName, "%s%s", "GAME", ".SAV"); return true;
    case FILE_SAVE: std::snprintf(g.fileName, sizeof g.fileName, "%s%d%s", "SAVE", slot, ".SAV"); return true;
    case FILE_SYSTEM: std::snprintf(g.fileName, sizeof g.fileName, "%s%s", "SYSTEM", ".SAV"); return true;
    default: return false;
    }
}

// Hands the entry's request to the service.
void submit(Entry& e)
{
    // The pointers passed below belong to the entry, which stays untouched in the ring until
    // clearEntry(), so they remain valid while the service works.
    e.submitted = true;
    if (e.isSave)
        service().requestWrite(e.user, e.fileName, e.appText.c_str(), e.title.c_str(),
                               e.hasDescription ? e.description.c_str() : nullptr, static_cast<int32_t>(e.bytes.size()),
                               e.bytes.data(), e.record);
    else
        service().requestRead(e.user, e.fileName, static_cast<int32_t>(e.bytes.size()), e.bytes.data(), e.record);
}

// The head is the only request the service holds; it is handed over as it becomes the head.
void makeCurrentFromHead()
{
    // hasCurrent follows count, so an emptied ring leaves nothing for update() to poll.
    g.hasCurrent = g.count > 0;
    if (!g.hasCurrent) return;
    Entry& head = headEntry();
    if (!head.submitted) submit(head);
    g.currentOp = head.record->getOp();
}

// Waits until the service holds none of the queue's records: the queued ones are taken back, the
// one being served finishes.
void releaseServiceHold()
{
    // Cancelling comes first, so that the loop below waits for the request in progress and not for
    // work that could still be taken back.
    service().cancelPending();
    for (int32_t i = 0; i < g.count; ++i) {
        const Entry& e = g.ring[(g.head + i) % CAPACITY];
        if (e.submitted && e.record) e.record->waitDone();
    }
}

// Makes the slot ready for reuse but keeps the record object. Call it only when the service no
// longer uses the entry, because the byte buffer is dropped here.
void clearEntry(Entry& e)
{
    if (e.record) e.record->reset();
    e.bytes.clear();
    e.bytes.shrink_to_fit();
    e.destination = nullptr;
    e.landed = nullptr;
    e.isSave = e.submitted = e.hasDescription = false;
    e.appText.clear();
    e.title.clear();
    e.description.clear();
}

// Loads pass through silently; their caller learns of success from the landed flag.
void tellOutcome(const Entry& e, int32_t outcome)
{
    if (e.isSave && g.outcomeHandler) g.outcomeHandler(e.type, e.user, outcome);
}

void showMessage(int32_t textId)
{
    // Set before the hook is called, so a prompt that closes at once and runs onPromptClosed() is
    // not put back to PROMPT_REQUESTED.
    g.promptState = PROMPT_REQUESTED;
    saveHooks().showCriticalMessage(textId, 547, onPromptClosed);
}

}  // namespace

bool init()
{
    // A repeated call does nothing. Without this test the ring's records would be replaced and
    // leaked, along with any queued requests.
    if (!g.initialised) {
        for (Entry& e : g.ring) {
            e.record = new SaveLoadRequest();
            e.bytes.clear();
            e.destination = nullptr;
        }
        g.head = g.count = 0;
        g.hasCurrent = false;
        g.initialised = true;
        g.pending = 0.0f;
    }
    return true;
}

void shutdown()
{
    if (!g.initialised) return;
    // Must precede the deletes below, since the service may still be filling a record or reading
    // an entry's bytes.
    releaseServiceHold();
    g.initialised = false;
    for (Entry& e : g.ring) {
        clearEntry(e);
        delete e.record;
        e.record = nullptr;
    }
    g.head = g.count = 0;
    g.hasCurrent = false;
}

// True means queued, not written; the end of the save is reported through the outcome handler. The
// caller's data may change as soon as this returns.
bool save(int32_t type, int32_t user, int32_t slot, const void* data, int32_t size, const char16_t* description)
{
    g.currentOp = 0;
    const char* appText = saveHooks().displayTitle();
    switch (type) {
    case FILE_GAME: setTitle(saveHooks().localizedString(700)); break;
    case FILE_SAVE: {
        // The player sees slots counted from one, so slot 0 adds " 1". The digits are ASCII, which
        // is why widening them char by char gives correct UTF-16.
        const std::string number = " " + std::to_string(slot + 1);
        setTitle(saveHooks().localizedString(707) + std::u16string(number.begin(), number.end()));
        if (description) {
            g.description = description;
            if (g.description.size() > DESCRIPTION_CHARS - 1) g.description.resize(DESCRIPTION_CHARS - 1);
        }
        break;
    }
    case FILE_SYSTEM: setTitle(saveHooks().localizedString(670)); break;
    default: appText = ""; break;
    }
    makeFileName(type, slot);
    if (!g.initialised) {
        // Without records the service would have nothing to fill.
        logAssert("sb_init", SRC, "Backup::save", __LINE__, "Backup is not initialized!\n");
        return false;
    }
    // An empty file is allowed: null data is accepted as long as the size is 0.
    if (size < 0 || (size > 0 && !data)) return false;
    if (!service().isUserSignedIn(user)) return false;
    if (g.quickComplete && g.hasCurrent) {
        headEntry().record->waitDone();
        // Read before completeRequest(), which clears the head entry or moves head to the next
        // one.
        const bool afterSave = headEntry().isSave;
        completeRequest();
        // This save was asked for while the one ahead was still on its way (the progress file
        // behind its slot file): that one's failure drops it like every other queued request.
        if (afterSave && g.saveError != 0) {
            // This save is not in the ring yet, so completeRequest() could not report it and the
            // handler is told here.
            if (g.outcomeHandler) g.outcomeHandler(type, user, SAVE_ABANDONED);
            return false;
        }
    }
    if (g.count >= CAPACITY) return false;
    // The free slot after the last queued entry, wrapping round: with head 8 and count 5 it is
    // index 13 % 10 = 3.
    Entry& e = g.ring[(g.head + g.count) % CAPACITY];
    e.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    e.destination = nullptr;
    e.type = type;
    e.user = user;
    e.isSave = true;
    e.submitted = false;
    std::snprintf(e.fileName, sizeof e.fileName, "%s", g.fileName);
    e.appText = appText ? appText : "";
    e.title = g.title;
    // g.description keeps its text from earlier saves, so this flag decides whether the entry has
    // a description at all.
    e.hasDescription = type == FILE_SAVE && description;
    e.description = e.hasDescription ? Locale::toUtf8(g.description) : std::string();
    ++g.count;
    if (!g.hasCurrent) makeCurrentFromHead();
    return true;
}

// Waits for the current request whatever quickComplete says, then queues the read. The buffer is
// filled later, when completeRequest() settles this entry.
bool load(int32_t type, int32_t user, int32_t slot, void* buffer, int32_t size, bool* landed)
{
    g.currentOp = 1;
    makeFileName(type, slot);
    if (g.hasCurrent) {
        headEntry().record->waitDone();
        completeRequest();
    }
    if (!g.initialised) {
        logAssert("sb_init", SRC, "Backup::load", __LINE__, "Backup is not initialized!\n");
        return false;
    }
    if (size < 0 || (size > 0 && !buffer)) return false;
    if (!service().isUserSignedIn(user)) {
        // The caller gets zeros and not stale contents when nobody is signed in; landed stays as
        // it was.
        if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
        return false;
    }
    if (g.count >= CAPACITY) return false;
    Entry& e = g.ring[(g.head + g.count) % CAPACITY];
    e.bytes.assign(static_cast<size_t>(size), 0);
    e.destination = buffer;
    e.landed = landed;
    e.type = type;
    e.user = user;
    e.isSave = false;
    e.submitted = false;
    std::snprintf(e.fileName, sizeof e.fileName, "%s", g.fileName);
    ++g.count;
    if (!g.hasCurrent) makeCurrentFromHead();
    return true;
}

// Meant to run once a frame. A finished request is settled at once if others wait behind it or if
// it is a read; a lone write stays current until pending exceeds the hold time. A write done after
// 0.5 seconds thus keeps isActive() true for about 2.5 more.
void update(float dt)
{
    if (g.promptState == PROMPT_REQUESTED && saveHooks().isCriticalMessageTop()) g.promptState = PROMPT_SHOWN;
    if (!g.hasCurrent) return;
    SaveLoadRequest* record = headEntry().record;
    if (!record->isDone()) {
        g.pending += dt;
        return;
    }
    bool complete = false;
    if (g.count > 1)
        complete = true;
    else if (g.count == 1)
        complete = record->getOp() == SaveLoadRequest::OP_READ || g.pending > LONE_SAVE_HOLD_SECONDS;
    if (complete) {
        if (g.quickComplete) g.pending = 0.0f;
        completeRequest();
        if (!g.quickComplete && g.count == 1 && g.hasCurrent && headEntry().record->getOp() == SaveLoadRequest::OP_WRITE)
            g.quickComplete = true;
    }
    if (g.hasCurrent) g.pending += dt;
}

// Settles the head, whose record must already be done: save() and load() wait for it first, and
// update() polls it.
void completeRequest()
{
    if (!g.initialised) return;
    SaveLoadRequest* record = g.hasCurrent ? headEntry().record : nullptr;
    g.saveError = record ? record->getResult() : 0;
    const int32_t type = headEntry().type;
    const bool isSave = g.currentOp == 0;
    // The service answers "missing" for an empty file as well; a file that is there but holds
    // nothing is a damaged one, not an absent one.
    if (!isSave && g.saveError == SAVELOAD_FILE_MISSING && g.count > 0 &&
        service().fileExists(headEntry().user, record->fileName))
        g.saveError = SAVELOAD_READ_SHORT;
    if (record && !record->succeeded()) {
        switch (g.saveError) {
        case 1: showMessage(isSave ? 650 : 653); break;
        case 2: if (isSave) showMessage(650); break;
        case 3: if (!isSave) showMessage(653); break;
        // No message is shown, but the prompt counts as closed, so acknowledgeError() can clear
        // the error straight away.
        case 4: g.promptState = PROMPT_CLOSED; break;
        case 5:
            if (!isSave && type == FILE_SAVE) showMessage(653);
            else g.promptState = PROMPT_CLOSED;
            break;
        case 6:
            if (!isSave) {
                showMessage(657);
            } else if (type == FILE_GAME && service().isUserSignedIn(0) && !service().hasFailureExcuse(0)) {
                showMessage(656);
            } else {
                // With the error cleared, the block that drops the queue is skipped. The save is
                // still reported as SAVE_FAILED, and the next request is then submitted.
                g.saveError = 0;
                g.promptState = PROMPT_NONE;
            }
            break;
        case 7: if (isSave) showMessage(691); break;
        default: break;
        }
    }
    if (g.saveError != 0) {
        // Any failure abandons every queued request; those behind the failed one never reached
        // the service.
        releaseServiceHold();
        // The handler runs while the entries are still in the ring, so it must not queue or
        // complete requests itself.
        for (int32_t i = 0; i < g.count; ++i) {
            const Entry& e = g.ring[(g.head + i) % CAPACITY];
            tellOutcome(e, i == 0 && e.submitted ? SAVE_FAILED : SAVE_ABANDONED);
        }
        for (Entry& e : g.ring) clearEntry(e);
        g.head = g.count = 0;
        g.hasCurrent = false;
        return;
    }
    if (g.count > 0) {
        Entry& e = headEntry();
        if (record) tellOutcome(e, record->succeeded() ? SAVE_LANDED : SAVE_FAILED);
        if (e.destination && record && record->succeeded()) {
            std::memcpy(e.destination, e.bytes.data(), e.bytes.size());
            if (e.landed) *e.landed = true;
        }
        clearEntry(e);
        // The settled entry is cleared and head advanced before the next request is submitted,
        // because makeCurrentFromHead() works on whatever head points to.
        g.head = (g.head + 1) % CAPACITY;
        --g.count;
        makeCurrentFromHead();
    }
}

bool isActive() { return g.hasCurrent; }

bool saveSlotExists(int32_t user, int32_t slot)
{
    // Builds the name locally, so fileName() goes on answering for the latest save or load.
    char name[32];
    std::snprintf(name, sizeof name, "%s%d%s", "SAVE", slot, ".SAV");
    return service().fileExists(user, name);
}

bool gameFileExists(int32_t user) { return service().fileExists(user, "GAME.SAV"); }

void acknowledgeError()
{
    // Acts only once the prompt has closed; until then the error and the prompt state stay in
    // place.
    if (g.promptState != PROMPT_CLOSED) return;
    g.saveError = 0;
    g.quickComplete = true;
    g.promptState = PROMPT_NONE;
}

bool isServiceReady() { return service().isReady(); }

void onPromptClosed()
{
    saveHooks().resetBackgroundEffect();
    g.promptState = PROMPT_CLOSED;
}

int32_t getSaveError() { return g.saveError; }
void setSaveError(int32_t error) { g.saveError = error; }
int32_t getPromptState() { return g.promptState; }
void setPromptState(int32_t state) { g.promptState = state; }
bool getQuickComplete() { return g.quickComplete; }
void setQuickComplete(bool flag) { g.quickComplete = flag; }
int32_t queuedCount() { return g.count; }
bool isInitialised() { return g.initialised; }
const char* fileName() { return g.fileName; }
const char* title() { return g.title.c_str(); }
void setSaveOutcomeHandler(void (*handler)(int32_t type, int32_t user, int32_t outcome)) { g.outcomeHandler = handler; }

}  // namespace Backup
