// The base GUI files of the sample data, from the readable sources in src/: the scheme and the looks
// as they are written, the imageset from the picture table, and one pixmap font for every font the
// scheme names, all over one small glyph imageset. For tests, the imageset's picture can be painted
// as a placeholder (each block in its colour, with a border and its label baked from an outline
// font); the sample data tree's picture comes from the art converter (tools/art_convert). The files keep the GUI
// format the game's data is written in; the game converts them as it reads them.
#pragma once

#include <string>

namespace guidata {

// Writes schemes/, imagesets/, fonts/ and looknfeel/ under outFolder, with the placeholder picture
// "imagesets/taharezlook.dds" when asked; false with a message when a source cannot be read, the
// picture table is damaged or a file cannot be written.
bool generate(const std::string& sourceFolder, const std::string& outFolder, const std::string& fontFile,
              std::string* error, bool placeholderPicture = true);

} // namespace guidata
