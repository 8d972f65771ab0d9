// Stand-ins for what profiles and saves reach in other subsystems: a campaign world (script
// globals, map lists, party, music table, popup recorder, clock) and an in-memory save service
// whose requests finish at once or when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Backup.h"
#include "Profile.h"
#include "SaveData.h"
#include "SaveGame.h"
#include "SaveHooks.h"
#include "Services/SystemSaveLoad.h"
#include "foundation/DataDigest.h"

namespace savestest {

// Replaces everything the save code reaches outside itself with memory the tests can inspect and
// change. SavesTest installs a FakeWorld as the hooks; the save code reads and fills the world
// through them and gets the save service from it. A request is queued with pointers to the
// caller's request and buffer, then served at once or at finishAll(), where the bytes move and the
// done flag is set. The backup queue notices this in its update, which pump() drives on the
// world's clock. DataDir stands apart and gives tests that read real files a temporary working
// directory.
class FakeService final : public SaveService {
public:
    std::map<std::string, std::vector<uint8_t>> files;   // user 0's store
    bool signedIn = true;
    bool deferred = false;        // requests wait for finishAll()
    int32_t failNextWith = 0;     // result of the next request, 0 = do it
    int32_t failWritesWith = 0;   // result of every write (a full or failing store), 0 = do them
    // Writes count only when they reached the store, while reads also count when the file was
    // missing. Requests failed by an injected result count as neither.
    int writes = 0, reads = 0, cancels = 0;
    // The requests belong to the callers and must stay alive until they are served or cancelled.
    std::deque<SaveLoadRequest*> queue;

    // Only this answer depends on signedIn. The request functions do not look at it, so refusing a
    // signed-out user is up to the caller.
    bool isUserSignedIn(int32_t) override { return signedIn; }
    bool fileExists(int32_t, const char* name) override { return files.count(name) != 0; }
    bool hasFailureExcuse(int32_t) override { return false; }
    void requestWrite(int32_t, const char* name, const char*, const char* title, const char*, int32_t size,
                      const void* data, SaveLoadRequest* r) override
    {
        r->reset();
        r->op = SaveLoadRequest::OP_WRITE;
        // The copy stops one short of the field, so the last byte stays as reset() left it.
        std::strncpy(r->fileName, name, sizeof r->fileName - 1);
        std::strncpy(r->displayName, title, sizeof r->displayName - 1);
        // Only the pointer is kept. The bytes are copied when the request is served, so with
        // deferred set the buffer must stay valid and unchanged in meaning until then.
        r->data = const_cast<void*>(data);
        r->size = size;
        queue.push_back(r);
        if (!deferred) finishAll();
    }
    void requestRead(int32_t, const char* name, int32_t size, void* buffer, SaveLoadRequest* r) override
    {
        r->reset();
        r->op = SaveLoadRequest::OP_READ;
        std::strncpy(r->fileName, name, sizeof r->fileName - 1);
        r->data = buffer;
        r->size = size;
        queue.push_back(r);
        if (!deferred) finishAll();
    }
    bool isBusy() override { return !queue.empty(); }
    bool isReady() override { return true; }
    void cancelPending() override
    {
        ++cancels;
        for (SaveLoadRequest* r : queue) {
            // The result is written before the done flag, here and in serve(), so that whoever
            // sees the flag also finds the result.
            r->result = SAVELOAD_CANCELLED;
            r->done.store(1);
        }
        queue.clear();
    }
    void finishAll()
    {
        while (!queue.empty()) {
            SaveLoadRequest* r = queue.front();
            // The request leaves the queue before it is served, so isBusy() is already false when
            // the last one reports done.
            queue.pop_front();
            serve(r);
        }
    }

private:
    void serve(SaveLoadRequest* r)
    {
        // The one-time failure comes first and hits a read or a write alike. A write that meets it
        // uses it up, and failWritesWith applies from the next write on.
        if (failNextWith != 0) {
            r->result = failNextWith;
            failNextWith = 0;
        } else if (r->op == SaveLoadRequest::OP_WRITE && failWritesWith != 0) {
            r->result = failWritesWith;
        } else if (r->op == SaveLoadRequest::OP_WRITE) {
            ++writes;
            const uint8_t* p = static_cast<const uint8_t*>(r->data);
            files[r->fileName].assign(p, p + r->size);
            r->result = SAVELOAD_OK;
        } else {
            ++reads;
            auto it = files.find(r->fileName);
            if (it == files.end()) {
                // The caller's buffer is not touched, so it still holds whatever was there before
                // the read.
                r->result = SAVELOAD_FILE_MISSING;
            } else {
                // A file shorter than asked for is copied as far as it goes and reported as short:
                // 100 bytes for a request of 132 fill the first 100. A longer file is cut to the
                // requested size and counts as OK.
                const size_t n = std::min(it->second.size(), static_cast<size_t>(r->size));
                std::memcpy(r->data, it->second.data(), n);
                r->result = n == static_cast<size_t>(r->size) ? SAVELOAD_OK : SAVELOAD_READ_SHORT;
            }
        }
        r->done.store(1);
    }
};

// A campaign file as a whole save leaves it: the tag "SGFILE", every block matching its checksum
// word, and the given play time per campaign (block c's word at offset 4).
inline std::vector<uint8_t> wholeSlotFile(const std::map<int32_t, uint32_t>& playTimes)
{
    std::vector<uint8_t> file(SaveLayout::FILE_SIZE, 0);
    // The seven bytes are the six letters and their closing zero, placed behind the file's
    // checksum word.
    std::memcpy(file.data() + 4, "SGFILE", 7);
    uint32_t fileSum = 0;
    for (int32_t c = 0; c < SaveLayout::NUM_BLOCKS; ++c) {
        uint8_t* block = file.data() + SaveLayout::FILE_HEADER_SIZE + c * SaveLayout::BLOCK_SIZE;
        if (playTimes.count(c)) storeU32(block + SaveLayout::PLAY_TIME, playTimes.at(c));
        // The checksum comes after the play time, which it covers. Tests that edit a block
        // afterwards have to store it again.
        storeU32(block, static_cast<uint32_t>(saveBlockChecksum(block)));
        // The file's own word is the sum of the block checksums, wrapping at 32 bits.
        fileSum += loadU32(block);
    }
    storeU32(file.data(), fileSum);
    return file;
}

struct Popup {
    int32_t text, button;
};

class FakeWorld final : public SaveHooks {
public:
    FakeService service;
    int32_t globals[256] = {};
    std::map<MapList, std::vector<std::vector<uint8_t>>> lists;
    // The most records each list takes before listAdd refuses. Tests change an entry to imitate a
    // larger or smaller pool.
    std::map<MapList, size_t> capacity = {{MapList::Walkers, 50}, {MapList::ChangedObjects, 10},
                                          {MapList::NodeStates, 48}, {MapList::NodeFlagsA, 10},
                                          {MapList::NodeFlagsB, 10}, {MapList::MapObjects, 24},
                                          {MapList::Markers, 20}};
    std::vector<std::array<int16_t, 4>> party;
    uint32_t walkerState = 0;
    std::map<int32_t, std::pair<int32_t, float>> nodeValues;
    std::vector<std::pair<uint8_t, uint8_t>> visited;
    uint8_t usedNodes[40] = {};
    uint8_t quests[20] = {};
    MusicMapRecord music[15];
    std::vector<Popup> popups;
    // Holds the callback of the latest popup; calling it plays the part of the player closing the
    // message.
    std::function<void()> closePopup;
    double clock = 1000.0;
    bool messageTop = false;
    int backgroundResets = 0;
    int32_t questTable[4 * 21 + 46] = {};

    FakeWorld()
    {
        // The nodes are pairs, and the first byte of each starts at 255 while the second stays 0.
        for (int i = 0; i < 20; ++i) usedNodes[2 * i] = 255;
        for (auto& v : questTable) v = -1;
    }

    // An index outside the table reads as 0, and a write to it is dropped.
    int32_t getGlobal(int32_t i) override { return (i >= 0 && i < 256) ? globals[i] : 0; }
    void setGlobal(int32_t i, int32_t v) override
    {
        if (i >= 0 && i < 256) globals[i] = v;
    }
    // The loaded campaign part's globals; none by default.
    int32_t partFirst = 0, partCount = 0;
    void campaignPartGlobals(int32_t* first, int32_t* count) override
    {
        *first = partFirst;
        *count = partCount;
    }
    int32_t listCount(MapList l) override { return static_cast<int32_t>(lists[l].size()); }
    void listRecord(MapList l, int32_t i, uint8_t* out) override
    {
        // Copies as many bytes as the record was stored with, so the caller's buffer must hold a
        // full record of that list. The index is not checked and must be below listCount().
        std::memcpy(out, lists[l][static_cast<size_t>(i)].data(), lists[l][static_cast<size_t>(i)].size());
    }
    void listClear(MapList l) override { lists[l].clear(); }
    bool listAdd(MapList l, const uint8_t* r) override
    {
        // A full list returns false and stays unchanged. Otherwise the record's length comes from
        // mapListRecordSize(), so the caller must supply that many bytes.
        if (lists[l].size() >= capacity[l]) return false;
        lists[l].emplace_back(r, r + mapListRecordSize(l));
        return true;
    }
    int32_t partyCount() override { return static_cast<int32_t>(party.size()); }
    void partyMember(int32_t i, int16_t out[4]) override
    {
        for (int k = 0; k < 4; ++k) out[k] = party[static_cast<size_t>(i)][static_cast<size_t>(k)];
    }
    void partyClear() override { party.clear(); }
    // The party keeps members in its own order: (first, second, third, fourth) from the add's
    // (third, first, second, object, fourth).
    void partyAdd(int16_t c, int16_t a, int16_t b, void*, int16_t d) override
    {
        // An add with (3, 1, 2, object, 4) is stored as {1, 2, 3, 4}, the order partyMember()
        // hands out. A sixth member is dropped without notice.
        if (party.size() < 5) party.push_back({a, b, c, d});
    }
    uint32_t getWalkerState() override { return walkerState; }
    void setWalkerState(uint32_t s) override { walkerState = s; }
    int32_t nodeValueCount() override { return static_cast<int32_t>(nodeValues.size()); }
    NodeValue nodeValue(int32_t i) override
    {
        // The index counts through the map in ascending key order, so a save that takes only the
        // first records keeps the lowest keys. It must be below nodeValueCount().
        auto it = nodeValues.begin();
        std::advance(it, i);
        return {it->first, it->second.first, it->second.second};
    }
    void nodeValuesClear() override { nodeValues.clear(); }
    void nodeValueSet(const NodeValue& v) override { nodeValues[v.key] = {v.value, v.fvalue}; }
    int32_t visitedCount() override { return static_cast<int32_t>(visited.size()); }
    void visitedPair(int32_t i, uint8_t* k, uint8_t* v) override
    {
        *k = visited[static_cast<size_t>(i)].first;
        *v = visited[static_cast<size_t>(i)].second;
    }
    void visitedAdd(uint8_t k, uint8_t v) override
    {
        // Only an identical pair is skipped; the same first value with another second one is a new
        // entry.
        for (auto& p : visited)
            if (p.first == k && p.second == v) return;
        visited.push_back({k, v});
    }
    void getUsedNodes(uint8_t out[40]) override { std::memcpy(out, usedNodes, 40); }
    void setUsedNodes(const uint8_t* in) override { std::memcpy(usedNodes, in, 40); }
    void getQuestStates(uint8_t out[20]) override { std::memcpy(out, quests, 20); }
    void setQuestStates(const uint8_t* in) override { std::memcpy(quests, in, 20); }
    void getMusicEntry(int32_t i, MusicMapRecord& out) override { out = music[i]; }
    void setMusicEntry(int32_t i, const MusicMapRecord& in) override { music[i] = in; }
    void resetMusic() override
    {
        for (auto& m : music) m = MusicMapRecord{};
    }
    void showCriticalMessage(int32_t text, int32_t button, std::function<void()> onClose) override
    {
        popups.push_back({text, button});
        closePopup = std::move(onClose);
    }
    bool isCriticalMessageTop() override { return messageTop; }
    void resetBackgroundEffect() override { ++backgroundResets; }
    std::u16string localizedString(int32_t id) override
    {
        if (id == 707) return title707;
        return u"Text";
    }
    int32_t mainQuestTableValue(int32_t index) override
    {
        // Outside the table the answer is -1, the same as for an entry no test has set.
        return (index >= 0 && index < static_cast<int32_t>(std::size(questTable))) ? questTable[index] : -1;
    }
    double nowSeconds() override { return clock; }
    SaveService& saveService() override { return platform ? *platform : service; }
    SaveService* platform = nullptr;   // the real platform service instead of the fake

    std::u16string title707 = u"Campaign";
};

// Every test starts with fresh modules and its own world installed.
class SavesTest : public testing::Test {
protected:
    FakeWorld world;

    void SetUp() override
    {
        // The hooks go in first because the resets that follow may already reach for the world.
        // The modules keep their state between tests, which is why each one is reset here.
        setSaveHooks(&world);
        Backup::shutdown();
        Profile::resetModuleForTests();
        resetSaveData();
        Backup::setSaveError(0);
        Backup::setPromptState(0);
        Backup::setQuickComplete(true);
    }
    void TearDown() override
    {
        // The backup is shut down while the hooks still point to the world, which is destroyed
        // along with the test.
        Backup::shutdown();
        setSaveHooks(nullptr);
    }
    // Frames of the backup queue on the injected clock until it is idle (at most `seconds`).
    void pump(float seconds = 5.0f, float dt = 1.0f / 30.0f)
    {
        // Clock and frame time advance together. If a deferred request keeps the queue busy, the
        // loop simply ends at the limit, so a test that needs the work done must check isBusy() or
        // the result.
        for (float t = 0; t < seconds && SaveData::isBusy(); t += dt) {
            world.clock += dt;
            Backup::update(dt);
        }
    }
};

// A temporary data folder the test runs in (files are read relative to the working directory).
class DataDir {
public:
    DataDir()
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a
        // modifiable array.
        char pattern[] = "/tmp/tw-saves-XXXXXX";
        path = mkdtemp(pattern);
        // The old directory is remembered before the switch. The working directory belongs to the
        // whole process, so nested objects must be destroyed in reverse order.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
        std::filesystem::create_directories("res/system");
        setDataDigestTestEnabled(false);
    }
    ~DataDir()
    {
        // Leaves the temporary folder before deleting it, so the process never stands in a removed
        // directory.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The name is relative to the temporary folder, and its directory must already exist; the
        // constructor creates res/system.
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    std::string path;
    std::filesystem::path previous;
};

}  // namespace savestest
