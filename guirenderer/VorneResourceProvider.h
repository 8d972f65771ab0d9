// How the GUI library reads its files and where its messages go. Every scheme, imageset, font,
// look and layout is read through the game's file layer (archives first, the data-file digest test
// on); files written in the older format the game's data uses are converted as they are read. The
// logger writes nothing, so the library's log file is never made.
#pragma once

#include <CEGUI/ImageCodec.h>
#include <CEGUI/Logger.h>
#include <CEGUI/ResourceProvider.h>

#include <map>

namespace CEGUI {

class VorneResourceProvider : public ResourceProvider {
public:
    VorneResourceProvider();

    // A file that cannot be read (or fails the digest test) leaves the container empty; the
    // library then reports the missing data its own way.
    void loadRawDataContainer(const String& filename, RawDataContainer& output, const String& resourceGroup) override;
    void unloadRawDataContainer(RawDataContainer& data) override;
    // Groups are folders of the data tree, which is not listed: always 0.
    size_t getResourceGroupFileNames(std::vector<String>& names, const String& pattern, const String& group) override;

    // An empty directory is ignored; "/" is added unless it already ends with "/" or "\".
    void setResourceGroupDirectory(const String& group, const String& directory);
    // The group's directory (the default group's for an empty group; none for a group without an
    // entry) followed by the file name.
    String getFinalFilename(const String& filename, const String& group) const;

private:
    std::map<String, String> d_groups;
};

class CEGUIVorneLogger : public Logger {
public:
    void logEvent(const String&, LoggingLevel = Standard) override {}
    void setLogFilename(const String&, bool = false) override {}
};

// Pictures reach the GUI through the engine's texture cache, never through the library's decoders.
class VorneNullImageCodec : public ImageCodec {
public:
    VorneNullImageCodec() : ImageCodec("VorneNullImageCodec - GUI textures come from the engine's cache.") {}
    Texture* load(const RawDataContainer&, Texture*) override { return nullptr; }
};

} // namespace CEGUI
