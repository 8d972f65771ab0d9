/*
 * Builds the portrait table from the constants below, without any input, and saves a block of
 * bytes to a file. Building and writing are separate, so the table can be had without touching the
 * disk.
 */
#include "DialogueData.h"

#include <filesystem>
#include <fstream>

namespace dialoguedata {
namespace {

constexpr int32_t kPortraitCount = 154;
constexpr int32_t kDialogueRowCount = 74;
constexpr int32_t kFirstDialogueRow = 608;

} // namespace

std::vector<uint8_t> portraitTable()
{
    std::vector<uint8_t> bytes;
    auto word = [&bytes](int32_t value) {
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(value));
        bytes.push_back(uint8_t(v & 0xFF));
        bytes.push_back(uint8_t(v >> 8));
    };
    for (int32_t p = 0; p < kPortraitCount; ++p) {
        // Portrait 0 gives 608, stored as 60 02; portrait 73 gives 681, and from 74 on the -1 is
        // stored as FF FF.
        word(p < kDialogueRowCount ? kFirstDialogueRow + p : -1);
        word(-1);
        word(-1);
    }
    return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent to create.
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

} // namespace dialoguedata
