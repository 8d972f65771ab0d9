// UTF-8 text (platform persona names, formatted numbers) into the GUI's 16-bit wide text.
#pragma once

#include <cstddef>
#include <string>

// Decodes until the terminating zero or `capacity` bytes, whichever comes first, one 16-bit unit
// per sequence (code points above 0xFFFF keep their low 16 bits; stray continuation bytes are
// copied as they are). A sequence cut short by the end of the text ends the text: names from
// another machine are never read past their end.
std::u16string utf8ToWide(const char* text, size_t capacity = static_cast<size_t>(-1));
