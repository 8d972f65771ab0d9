// The menu screens' own sample files (layouts, binding files, schemes) copied from the source tree
// into the test's data folder, as the build packs them into the menus archive.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LocaleCompiler.h"

inline void copySampleMenuScreens()
{
    const std::filesystem::path data = std::string(TW_SOURCE_DIR) + "/src/Game/MenuState/data/menus";
    for (const char* folder : {"layouts", "menudata", "schemes"}) {
        const std::string target = std::string("res/menus/") + folder;
        std::filesystem::create_directories(target);
        for (const auto& entry : std::filesystem::directory_iterator(data / folder))
            std::filesystem::copy_file(entry.path(), target + "/" + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

// A string file of the sample sources compiled to "res/locales/<file>.en".
inline void compileSampleStrings(int32_t file)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/tools/locale_compiler/samples/" + std::to_string(file) + ".en.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::u16string> strings;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(parseLocaleSource(text, strings, error)) << error;
    ASSERT_TRUE(buildLocaleFile(strings, file, bytes, error)) << error;
    std::filesystem::create_directories("res/locales");
    std::ofstream out("res/locales/" + std::to_string(file) + ".en", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
