// Engine result codes: every engine operation returns one (0 = success).
#pragma once

#include <cstdint>

namespace ZEMA {

typedef int32_t PResult;

enum : PResult {
    P_OK = 0,
    P_ERR_NULL_POINTER = 1,
    P_ERR_NEGATIVE = 2,
    P_ERR_OUT_OF_RANGE = 3,
    P_ERR_EMPTY_STRING = 4,
    P_ERR_INVALID_ARGUMENT = 5,
    P_ERR_CORRUPT_DATA = 6,
    P_ERR_INSUFFICIENT_INFORMATION = 7,
    P_ERR_OBSOLETE = 8,
    P_ERR_SYSTEM = 9,
    P_ERR_FILE_NOT_FOUND = 10,
    P_ERR_ACCESS_DENIED = 11,
    P_ERR_WRITE_PROTECTED = 12,
    P_ERR_OUT_OF_MEMORY = 13,
    P_ERR_RESOURCE = 14,
    P_ERR_DLL_NOT_LOADED = 15,
    P_ERR_DLL_VERSION = 16,
    P_ERR_INSUFFICIENT_DATA = 17,
    P_ERR_NAME_EXISTS = 18,
    P_ERR_NOT_FOUND = 19,
    P_ERR_WRONG_TYPE = 20,
    P_ERR_NOT_INITIALIZED = 21,
    P_ERR_LINK_MODIFIED = 22,
    P_ERR_SET_ONCE = 23,
    P_ERR_NOT_SUPPORTED = 24,
    P_ERR_LINK_RESOLUTION = 25,
    P_ERR_COMMAND_FAILED = 26,
    P_RESULT_CODE_COUNT = 27
};

// The fixed English text of a result code ("No Error" for 0); null for a value outside 0..26.
const char* getResultText(PResult code);

} // namespace ZEMA
