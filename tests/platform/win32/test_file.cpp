// The file calls of the Windows stand-in: paths with backslashes and any case, share modes,
// dispositions, the file pointer, cutting a file, and the volume geometry.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class Win32File : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tw_win32file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "res" / "scenes");
        writeFile(m_root / "res" / "scenes" / "level.xml", "0123456789");
    }
    void TearDown() override
    {
        EXPECT_EQ(Win32TestHooks::openFileCount(), 0u);
        fs::remove_all(m_root);
    }

    static void writeFile(const fs::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::u16string wide(const std::string& relative) const
    {
        const std::string full = m_root.string() + "/" + relative;
        return std::u16string(full.begin(), full.end());
    }
    HANDLE openRead(const std::string& relative, DWORD share = FILE_SHARE_READ) const
    {
        return CreateFileW(wide(relative).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    }
    HANDLE openWrite(const std::string& relative, DWORD disposition = OPEN_ALWAYS, DWORD share = 0) const
    {
        return CreateFileW(wide(relative).c_str(), GENERIC_WRITE, share, nullptr, disposition, 0, nullptr);
    }

    fs::path m_root;
};

TEST_F(Win32File, BackslashesAndAnyCaseFindTheLowerCaseFile)
{
    for (const char* name : {"res/scenes/level.xml", "res\\scenes\\level.xml", "RES\\Scenes\\LEVEL.XML"}) {
        HANDLE file = openRead(name);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        char bytes[16] = {};
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(file, bytes, sizeof(bytes), &read, nullptr));
        EXPECT_EQ(std::string(bytes, read), "0123456789");
        EXPECT_TRUE(CloseHandle(file));
    }
}

TEST_F(Win32File, MissingFilesFoldersAndDirectoriesFail)
{
    EXPECT_EQ(openRead("res/scenes/missing.xml"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(openWrite("nofolder/new.bin"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(openRead("res/scenes"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Win32File, ShareModesOfOpenHandlesAreHonoured)
{
    HANDLE reader = openRead("res/scenes/level.xml");
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // A second reader is welcome; a writer that shares nothing is not, and must not cut the file.
    HANDLE second = openRead("res/scenes/level.xml");
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openWrite("res/scenes/level.xml", CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(readFile(m_root / "res/scenes/level.xml"), "0123456789");
    CloseHandle(second);
    CloseHandle(reader);

    HANDLE writer = openWrite("res/scenes/level.xml");
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(openRead("res/scenes/level.xml"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Win32TestHooks::openFileCount(), 1u);
    CloseHandle(writer);
}

TEST_F(Win32File, WritePointerAndEndOfFile)
{
    HANDLE file = openWrite("res/scenes/level.xml");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 3u);
    EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 8u);
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(GetFileSize(file, nullptr), 5u);
    // A handle without write access cannot read, and a reading handle cannot cut.
    char byte;
    DWORD read = 7;
    EXPECT_FALSE(ReadFile(file, &byte, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    CloseHandle(file);
    EXPECT_EQ(readFile(m_root / "res/scenes/level.xml"), "abc34");

    HANDLE reader = openRead("res/scenes/level.xml");
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
}

TEST_F(Win32File, DispositionsCreateAndTruncate)
{
    EXPECT_EQ(openWrite("res/scenes/level.xml", CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    HANDLE created = openWrite("res/Scenes/New.bin", CREATE_NEW);   // folder found in any case
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
    EXPECT_TRUE(fs::exists(m_root / "res/scenes/New.bin"));
    HANDLE truncated = openWrite("res/scenes/level.xml", TRUNCATE_EXISTING);
    ASSERT_NE(truncated, INVALID_HANDLE_VALUE);
    CloseHandle(truncated);
    EXPECT_EQ(fs::file_size(m_root / "res/scenes/level.xml"), 0u);
}

TEST_F(Win32File, DiskGeometryForPathsThatDoNotExistYet)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    const std::string below = (m_root / "res/not/there/yet.bin").string();
    ASSERT_TRUE(GetDiskFreeSpaceA(below.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
    EXPECT_EQ(bytesPerSector, 512u);
    EXPECT_GE(sectorsPerCluster, 1u);
    EXPECT_GT(totalClusters, 0u);
}

} // namespace
