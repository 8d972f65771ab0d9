// 2,000 files of 32 KiB (64 MiB) loaded through IEngine::loadFile from a mounted archive with the
// digest test on, against plain reads of the same files from the disk, and against the SHA-1 cost
// of the same bytes on its own. The files are written once per run into a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ArchivePacker.h"
#include "DigestManifest.h"
#include "engine/core/PMemory.h"
#include "foundation/DataDigest.h"
#include "foundation/IEngine.h"
#include "foundation/ResourceArchive.h"

namespace {

constexpr int FILE_COUNT = 2000;
constexpr size_t FILE_SIZE = 32 * 1024;

// The shared test data: the same bytes in memory, as loose files and in two archives, so that each
// benchmark handles identical content.
struct Tree {
    std::filesystem::path folder;
    std::vector<std::string> names;   // "f0000.bin" ...
    std::vector<std::string> contents;

    Tree()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tw-bench-files-XXXXXX";
        folder = mkdtemp(pattern);
        // From here on every path is relative to the temporary folder, including those the
        // benchmarks use later.
        std::filesystem::current_path(folder);
        // Game data compresses: text-like bytes with some variation.
        uint32_t x = 12345;
        std::vector<archivepack::Entry> entries;
        std::string manifest;
        for (int i = 0; i < FILE_COUNT; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%04d.bin", i);
            std::string bytes(FILE_SIZE, ' ');
            for (size_t b = 0; b < FILE_SIZE; ++b) {
                x = x * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so the letters run from 'a' to 'p'. Each byte
                // carries about 4 bits of information, which lets deflate get close to half the
                // size.
                bytes[b] = static_cast<char>('a' + (x >> 28));
            }
            names.push_back(name);
            contents.push_back(bytes);
            entries.push_back({name, bytes});
            // The digest is recorded under the path the file has once mounted, such as
            // res/bench/f0000.bin. The prefix must match the one given to mountArchive.
            manifest += digestmanifest::record(std::string("res/bench/") + name, bytes.data(),
                                               static_cast<uint32_t>(bytes.size()));
            std::filesystem::create_directories("disk");
            std::ofstream("disk/" + std::string(name), std::ios::binary) << bytes;
        }
        std::filesystem::create_directories("archives");
        std::string error;
        // The flag before the error string selects compression: false here for the stored archive,
        // true below for the deflated one.
        archivepack::writeArchive("archives/stored.zip", entries, "archives/stored.zip.cat", false, &error);
        archivepack::writeArchive("archives/deflated.zip", entries, "archives/deflated.zip.cat", true, &error);
        const uint32_t length = static_cast<uint32_t>(manifest.size());
        loadDataDigestManifest(reinterpret_cast<const uint8_t*>(manifest.data()), &length);
        setDataDigestTestEnabled(true);
        initArchiveMounts();
    }
    // Archives are unmounted before their files are deleted, and the process leaves the folder
    // before it is removed.
    ~Tree()
    {
        unmountAllArchives();
        std::filesystem::current_path("/");
        std::filesystem::remove_all(folder);
    }
};

// Built on the first call and destroyed at program exit. Each benchmark calls this before its
// timed loop, so writing the files is not measured.
Tree& tree()
{
    static Tree instance;
    return instance;
}

void PlainDiskReads(benchmark::State& state)
{
    Tree& t = tree();
    for (auto _ : state) {
        // One iteration reads the whole set, 2000 files, so the reported time is for all of them
        // and not for one.
        for (const std::string& name : t.names) {
            // A new block per file, as the loader hands out.
            FILE* file = std::fopen(("disk/" + name).c_str(), "rb");
            std::fseek(file, 0, SEEK_END);
            const long size = std::ftell(file);
            std::fseek(file, 0, SEEK_SET);
            // The extra byte holds the terminating zero written after the read: a file of 32768
            // bytes gets a block of 32769.
            char* block = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
            const size_t got = std::fread(block, 1, static_cast<size_t>(size), file);
            block[got] = 0;
            std::fclose(file);
            benchmark::DoNotOptimize(block);
            std::free(block);
        }
    }
    state.SetBytesProcessed(state.iterations() * FILE_COUNT * static_cast<int64_t>(FILE_SIZE));
}
BENCHMARK(PlainDiskReads)->Unit(benchmark::kMillisecond);

void Sha1Alone(benchmark::State& state)
{
    // Hashes the copies held in memory, so no file access enters the figure.
    Tree& t = tree();
    uint8_t digest[20];
    for (auto _ : state)
        for (const std::string& bytes : t.contents)
            benchmark::DoNotOptimize(computeDataDigest(bytes.data(), static_cast<uint32_t>(bytes.size()), digest));
    state.SetBytesProcessed(state.iterations() * FILE_COUNT * static_cast<int64_t>(FILE_SIZE));
}
BENCHMARK(Sha1Alone)->Unit(benchmark::kMillisecond);

void LoadFromArchive(benchmark::State& state, const char* archive, bool digest)
{
    Tree& t = tree();
    // Drops the archive left by the previous variant, so that the paths resolve to the one mounted
    // next. The tree must exist first, because its constructor sets up the mounts and the working
    // folder.
    unmountAllArchives();
    const std::string zip = std::string("archives/") + archive + ".zip";
    const std::string cat = zip + ".cat";
    if (!mountArchive(zip.c_str(), "res/bench/", true, false, cat.c_str())) {
        state.SkipWithError("mount failed");
        return;
    }
    // The full paths are joined ahead of the loop to keep string building out of the timing.
    std::vector<std::string> paths;
    for (const std::string& name : t.names)
        paths.push_back("res/bench/" + name);
    for (auto _ : state) {
        for (const std::string& path : paths) {
            uint32_t length = 0;
            // The last argument turns the digest test off for this load, hence the negation:
            // stored_digest passes false and stored_no_digest passes true.
            void* data = IEngine::loadFile(path.c_str(), &length, nullptr, 0, !digest);
            if (!data) {
                state.SkipWithError("load failed");
                return;
            }
            // The caller owns the loaded block. Freeing it inside the loop keeps memory use at one
            // file and matches the free in PlainDiskReads.
            ZEMA::alignedFree(data);
        }
    }
    state.SetBytesProcessed(state.iterations() * FILE_COUNT * static_cast<int64_t>(FILE_SIZE));
}
// The first two variants differ only in the digest test, so their gap is its cost. The first and
// third differ only in the archive, so their gap is the cost of inflating.
BENCHMARK_CAPTURE(LoadFromArchive, stored_digest, "stored", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadFromArchive, stored_no_digest, "stored", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadFromArchive, deflated_digest, "deflated", true)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
