// The format converters: kernels that turn packed elements into floats and back, one input stream
// to one output stream, tightly packed. The modifier-kernel registry enters them at start-up in the
// order of getFormatConverters().
#pragma once

#include <cstdint>

namespace ZEMA {

struct PModifierKernelArgument;

// Kernel calling convention: the kernel's constant block (unused by converters), the element
// count, the input data pointers, the output data pointers and the evaluation's argument (unused
// by converters). A count of 0 does nothing.
using PConverterFunction = void (*)(const void* constants, uint32_t count, const void* const* inputs,
                                    void* const* outputs, const PModifierKernelArgument&);

struct PFormatConverter {
    const char* name;
    uint32_t inputTypeId;    // element type ids (PTypeInfo.h); the streams name no render data type
    uint32_t outputTypeId;
    PConverterFunction function;
};

constexpr uint32_t P_FORMAT_CONVERTER_COUNT = 34;

// The 34 converters in registration order.
const PFormatConverter* getFormatConverters();
// The converter of that name, or null.
const PFormatConverter* findFormatConverter(const char* name);

} // namespace ZEMA
