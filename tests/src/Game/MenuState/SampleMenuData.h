// The menu screens' own sample files (layouts, binding files, schemes) copied from the source tree
// into the test's data folder, as the build packs them into the menus archive.
#pragma once

#include <filesystem>
#include <string>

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
