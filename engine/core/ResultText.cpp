// The fixed English text of every engine result code.
#include "PResult.h"

namespace ZEMA {

namespace {

// The code stands beside its text so that the order of the table can be checked while compiling.
struct ResultText {
    const char* text;
    PResult code;
};

// The bound comes from the code count, not from the rows: a surplus row does not compile, and a
// lacking one leaves a zeroed row at the end, whose code 0 then fails the check below.
constexpr ResultText RESULT_TEXTS[P_RESULT_CODE_COUNT] = {
    {"No Error", 0},
    {"A pointer argument was set to NULL", 1},
    {"An argument value was negative", 2},
    {"An argument value was out of range", 3},
    {"An argument string was empty", 4},
    {"An argument value was invalid", 5},
    {"The data source was corrupt", 6},
    {"Insufficient information was given to the function", 7},
    {"This function is now obsolete", 8},
    {"The function generated an unknown error", 9},
    {"The file does not exist", 10},
    {"Access to the file was denied", 11},
    {"The file is write protected", 12},
    {"Application is out of memory", 13},
    {"Unable to allocate or lock resource", 14},
    {"The DLL required is not loaded", 15},
    {"The loaded DLL is an incorrect version", 16},
    {"Insufficient data was available from the array or file", 17},
    {"An object with the same name already exists in this database", 18},
    {"The requested object was not found", 19},
    {"The object was of the wrong type", 20},
    {"Some data required has not been correctly initialized before use", 21},
    {"An object that has been linked to, has been externally modified and is no longer valid", 22},
    {"The function is trying to update a value that can only be set once", 23},
    {"The function could not complete because it tries to use a feature (or set of features) not currently "
     "supported.",
     24},
    {"The link resolution process failed.", 25},
    {"A VorneStationDLL command has failed to carry out its task. (Database lock, ZEMA function, NULL pointers).", 26},
};

// Compares each row's own code with its index, so a row inserted or moved out of place stops the
// build instead of shifting the texts.
constexpr bool tableInCodeOrder()
{
    for (PResult i = 0; i < P_RESULT_CODE_COUNT; ++i)
        if (RESULT_TEXTS[i].code != i)
            return false;
    return true;
}
static_assert(tableInCodeOrder(), "the table is indexed by code");

} // namespace

// The text is a string literal: it stays valid for the whole run and the caller must not free it.
const char* getResultText(PResult code)
{
    // With codes 0 to 26 in the table, 26 gives the last text, while -1 and 27 give null.
    if (code < 0 || code >= P_RESULT_CODE_COUNT)
        return nullptr;
    return RESULT_TEXTS[code].text;
}

} // namespace ZEMA
