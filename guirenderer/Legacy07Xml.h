// The game's GUI files are written in the older format of the GUI library (capitalised attribute
// names, "set:X image:Y" image references, unified-area property names, no version attributes),
// which the installed library refuses. They are converted as they are read.
#pragma once

#include <string>

// Converts a scheme, imageset, font, look or layout in place; true when it did. Any other text
// (the game's own XML, damaged XML, a file already in the current format) is left untouched.
bool migrateLegacy07Xml(std::string& xml);
