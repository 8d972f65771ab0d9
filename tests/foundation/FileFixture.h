// A temporary data folder that the test runs in, with helpers to write files and manifests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "DigestManifest.h"
#include "foundation/DataDigest.h"
#include "foundation/IEngine.h"
#include "foundation/ResourceArchive.h"

namespace testdata {

inline void writeFile(const std::string& path, const std::string& bytes)
{
    const std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void putBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift));
}

// One manifest record for `name` over `content`, as the manifest tool writes it.
inline std::string manifestRecord(const std::string& name, const std::string& content)
{
    return digestmanifest::record(name, content.data(), static_cast<uint32_t>(content.size()));
}

inline void loadManifest(const std::string& bytes)
{
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    loadDataDigestManifest(reinterpret_cast<const uint8_t*>(bytes.data()), &length);
}

inline int g_quitRequests = 0;
inline void countQuit() { ++g_quitRequests; }

// Runs each test in a fresh folder with the digest test on, no archives and an empty manifest.
class DataFolder : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        char pattern[] = "/tmp/tw-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        std::filesystem::current_path(m_folder);
        initArchiveMounts();
        clearDataDigestManifest();
        m_digestWasEnabled = isDataDigestTestEnabled();
        setDataDigestTestEnabled(true);
        g_quitRequests = 0;
        IEngine::setQuitHandler(countQuit);
    }
    void TearDown() override
    {
        unmountAllArchives();
        clearDataDigestManifest();
        IEngine::setQuitHandler(nullptr);
        // Other tests of this program may have switched the test off for the whole process.
        setDataDigestTestEnabled(m_digestWasEnabled);
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path m_previous;
    std::filesystem::path m_folder;
    bool m_digestWasEnabled = true;
};

} // namespace testdata
