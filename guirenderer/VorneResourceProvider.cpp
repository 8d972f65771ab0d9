/*
 * Reads GUI files through the engine's file layer and hands the library a copy it can free itself.
 * A group name is first turned into a directory prefix, then the file is loaded under the
 * presentation database's lock, converted in memory if it is in the older format, and copied into
 * the library's container. When the lock or the file is not to be had, the container is left
 * untouched.
 */
#include "VorneResourceProvider.h"

#include <cstring>
#include <string>

#include "Legacy07Xml.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PMemory.h"
#include "foundation/IEngine.h"
#include "foundation/Presentation/Presentation.h"

namespace CEGUI {

VorneResourceProvider::VorneResourceProvider() { d_defaultResourceGroup = "VorneResourceProvider"; }

void VorneResourceProvider::setResourceGroupDirectory(const String& group, const String& directory)
{
    if (directory.empty()) return;
    String stored = directory;
    const String::value_type last = stored[stored.length() - 1];
    if (last != '/' && last != '\\') stored += '/';
    d_groups[group] = stored;
}

String VorneResourceProvider::getFinalFilename(const String& filename, const String& group) const
{
    // With the group "looks" set to "gui/looks", "a.xml" becomes "gui/looks/a.xml".
    const auto it = d_groups.find(group.empty() ? d_defaultResourceGroup : group);
    return it == d_groups.end() ? filename : it->second + filename;
}

void VorneResourceProvider::loadRawDataContainer(const String& filename, RawDataContainer& output,
                                                 const String& resourceGroup)
{
    const String finalName = getFinalFilename(filename, resourceGroup);
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    if (!lock) return;
    uint32_t length = 0;
    void* block = IEngine::loadFile(finalName.c_str(), &length, nullptr, 0, false);
    lock.release();
    if (!block) return;
    // The file layer counts the zero byte it adds after the file's own bytes.
    std::string text(static_cast<const char*>(block), length > 0 ? length - 1 : 0);
    // The text is a copy of its own, so the engine's block can go back before the conversion,
    // which may change the length.
    ZEMA::alignedFree(block);
    migrateLegacy07Xml(text);
    // The library frees what it is given with delete[].
    auto* data = new uint8[text.size() + 1];
    std::memcpy(data, text.data(), text.size());
    // The extra zero byte is not counted in the size: five bytes of text make a buffer of six and
    // a size of 5.
    data[text.size()] = 0;
    output.setData(data);
    output.setSize(text.size());
}

void VorneResourceProvider::unloadRawDataContainer(RawDataContainer& data)
{
    if (!data.getDataPtr()) return;
    delete[] data.getDataPtr();
    // Clearing the pointer makes a second unload do nothing instead of freeing the data again.
    data.setData(nullptr);
    data.setSize(0);
}

size_t VorneResourceProvider::getResourceGroupFileNames(std::vector<String>&, const String&, const String&)
{
    return 0;
}

} // namespace CEGUI
