// Turning a Windows path into the Linux path of an existing file, for the file stand-in.
#pragma once

#include <string>

namespace Win32File {

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const char16_t* text);

// Backslashes become '/'. When the result does not exist as given, every component that does not
// exist is replaced by the first entry of its folder whose name equals it without regard to ASCII
// case; a component with no such entry is kept as given (so a file about to be created keeps its
// name). "." and ".." components are kept.
std::string resolvePath(const std::string& windowsPath);

} // namespace Win32File
