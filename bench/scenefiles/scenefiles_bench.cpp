// Loads the same scene (a few thousand nodes in small trees, with transforms and bounds, user
// attributes and binary blocks) from its binary file and from its XML file. The binary encoding
// is meant to load several times faster.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/core/PDatabase.h"
#include "engine/core/PEngine.h"
#include "engine/scene/PBinaryObject.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PStream.h"
#include "engine/scene/PUserAttribute.h"
#include "engine/utility/PEngineStartup.h"

using namespace ZEMA;

namespace {

constexpr int TREES = 500;
constexpr int NODES_PER_TREE = 8;   // 4000 nodes

struct Files {
    std::filesystem::path folder;
    size_t xmlBytes = 0;
    size_t binaryBytes = 0;
};

// Everything is built in the initialiser of a function-local static, so the first call starts the
// engine, fills a database and saves it twice, and later calls return the same record. Callers
// need the engine running, and this call is what starts it.
const Files& files()
{
    static Files made = [] {
        Files f;
        setEngineOptionFlag(true);   // as the game starts the engine: no per-database object pools
        ZEMA::initialize();
        // mkdtemp() writes the final folder name over the X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/tw_scenebench_XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        f.folder = pattern;
        const uint32_t identity = PDatabase::create("bench.scene", nullptr, nullptr);
        PDatabaseLock lock(identity, false);
        PDatabase* db = lock.get();
        const PTypeRecord* nodeClass = findClassByName("NODE");
        char name[64];
        PResult result;
        for (int t = 0; t < TREES; ++t) {
            PNode* parent = nullptr;
            for (int n = 0; n < NODES_PER_TREE; ++n) {
                std::snprintf(name, sizeof(name), "node_%d_%d", t, n);
                auto* node = static_cast<PNode*>(db->createNewObject(nodeClass, name, &result));
                for (int i = 0; i < 16; ++i)
                    node->localMatrix.m[i] = static_cast<float>(t * 0.25 + n * 0.125 + i);
                node->boundsMin = {-1.0f * n, -2.0f, -3.0f};
                node->boundsMax = {1.0f * n, 2.0f, 3.0f + t};
                if (parent)
                    PNode::addChild(parent, node);
                // Cuts the tree into chains: nodes 0-1-2 hang below one another, then 3-4-5, then
                // 6-7, so eight nodes give chains of three, three and two.
                parent = n % 3 == 2 ? nullptr : node;
            }
            // Trees 0, 5, 10 and so on add one attribute list and one binary block, which makes
            // 100 of each for 500 trees.
            if (t % 5 == 0) {
                std::snprintf(name, sizeof(name), "attributes_%d", t);
                auto* list = static_cast<PUserAttributeList*>(
                    db->createNewObject(&PUserAttributeList::s_typeRecord, name, &result));
                list->setCount(4);
                list->attribute(0)->setInt(t);
                list->attribute(1)->setFloat(t * 0.5f);
                list->attribute(2)->setString("a short text value");
                const float v[4] = {1, 2, 3, 4};
                list->attribute(3)->setVector(v);
                std::snprintf(name, sizeof(name), "blob_%d", t);
                auto* blob = static_cast<PBinaryObject*>(db->createNewObject(&PBinaryObject::s_typeRecord, name, &result));
                blob->setData(256, nullptr, true);
                // The cast keeps the low eight bits: for t = 5 and i = 40 the sum is 285 and the
                // byte becomes 29.
                for (int i = 0; i < 256; ++i)
                    blob->data()[i] = static_cast<uint8_t>(i * 7 + t);
            }
        }
        // Both files come from the same locked database, so they hold the same scene; the XML file
        // is written first.
        for (bool binary : {false, true}) {
            PFileStream out(binary ? "scene.bin" : "scene.xml", f.folder.c_str(), false);
            if (saveDatabase(db, &out, binary) != P_OK)
                std::abort();
            // Closed before the sizes are taken below, so that file_size() sees the complete file.
            out.close();
        }
        lock.release();
        PDatabase::deleteDatabase(identity);
        f.xmlBytes = std::filesystem::file_size(f.folder / "scene.xml");
        f.binaryBytes = std::filesystem::file_size(f.folder / "scene.bin");
        return f;
    }();
    return made;
}

void loadScene(benchmark::State& state, const char* fileName, size_t bytes)
{
    const Files& f = files();
    for (auto _ : state) {
        const uint32_t identity = PDatabase::create("loaded.scene", nullptr, nullptr);
        {
            // The inner block ends the lock and the stream before deleteDatabase() runs on the
            // same identity.
            PDatabaseLock lock(identity, false);
            PFileStream in(fileName, f.folder.c_str(), true);
            if (loadDatabase(lock.get(), &in) != P_OK)
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(lock->objectCount());
        }
        PDatabase::deleteDatabase(identity);
    }
    // The byte rate uses the size of the file being read. The two files differ in size, so compare
    // load times across formats, not bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // 500 * 8 nodes plus 500 / 5 * 2 attribute lists and blocks: 4200 objects. Change this with
    // the loops in files().
    state.counters["objects"] = TREES * NODES_PER_TREE + TREES / 5 * 2;
}

void LoadBinary(benchmark::State& state)
{
    // The size argument is evaluated before loadScene() starts its loop, so building the files
    // stays out of the measured time.
    loadScene(state, "scene.bin", files().binaryBytes);
}

void LoadXml(benchmark::State& state)
{
    loadScene(state, "scene.xml", files().xmlBytes);
}

BENCHMARK(LoadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadXml)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes before terminate(): if a filter selected neither benchmark, this is the first call of
    // files() and needs a working engine to build them.
    std::filesystem::remove_all(files().folder);
    ZEMA::terminate();
    return 0;
}
