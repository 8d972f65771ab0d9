// Result-code texts.
#include <gtest/gtest.h>

#include "engine/core/PResult.h"

using namespace ZEMA;

// Checks the lookup against a table in which each row pairs a code with its text. The rows carry
// their own codes, so their order does not matter.
TEST(ResultText, EveryCodeHasItsFixedEnglishText)
{
    struct Case {
        PResult code;
        const char* text;
    };
    const Case cases[] = {
        {P_OK, "No Error"},
        {P_ERR_NULL_POINTER, "A pointer argument was set to NULL"},
        {P_ERR_NEGATIVE, "An argument value was negative"},
        {P_ERR_OUT_OF_RANGE, "An argument value was out of range"},
        {P_ERR_EMPTY_STRING, "An argument string was empty"},
        {P_ERR_INVALID_ARGUMENT, "An argument value was invalid"},
        {P_ERR_CORRUPT_DATA, "The data source was corrupt"},
        {P_ERR_INSUFFICIENT_INFORMATION, "Insufficient information was given to the function"},
        {P_ERR_OBSOLETE, "This function is now obsolete"},
        {P_ERR_SYSTEM, "The function generated an unknown error"},
        {P_ERR_FILE_NOT_FOUND, "The file does not exist"},
        {P_ERR_ACCESS_DENIED, "Access to the file was denied"},
        {P_ERR_WRITE_PROTECTED, "The file is write protected"},
        {P_ERR_OUT_OF_MEMORY, "Application is out of memory"},
        {P_ERR_RESOURCE, "Unable to allocate or lock resource"},
        {P_ERR_DLL_NOT_LOADED, "The DLL required is not loaded"},
        {P_ERR_DLL_VERSION, "The loaded DLL is an incorrect version"},
        {P_ERR_INSUFFICIENT_DATA, "Insufficient data was available from the array or file"},
        {P_ERR_NAME_EXISTS, "An object with the same name already exists in this database"},
        {P_ERR_NOT_FOUND, "The requested object was not found"},
        {P_ERR_WRONG_TYPE, "The object was of the wrong type"},
        {P_ERR_NOT_INITIALIZED, "Some data required has not been correctly initialized before use"},
        {P_ERR_LINK_MODIFIED, "An object that has been linked to, has been externally modified and is no longer valid"},
        {P_ERR_SET_ONCE, "The function is trying to update a value that can only be set once"},
        {P_ERR_NOT_SUPPORTED, "The function could not complete because it tries to use a feature (or set of features) "
                              "not currently supported."},
        {P_ERR_LINK_RESOLUTION, "The link resolution process failed."},
        {P_ERR_COMMAND_FAILED, "A VorneStationDLL command has failed to carry out its task. (Database lock, ZEMA "
                               "function, NULL pointers)."},
    };
    // Adding a result code without adding a row here stops the build. The check compares counts
    // alone, 27 rows against P_RESULT_CODE_COUNT, so a row entered twice could hide one left out.
    static_assert(sizeof(cases) / sizeof(cases[0]) == P_RESULT_CODE_COUNT);
    for (const Case& c : cases) {
        // A null text ends the test here, before the string comparison below. A wrong text is
        // merely reported and the loop goes on, so one run can show several mismatches. The
        // streamed code tells which row failed.
        ASSERT_NE(getResultText(c.code), nullptr) << c.code;
        EXPECT_STREQ(getResultText(c.code), c.text) << c.code;
    }
    // The code count is one past the last index if codes run from zero, and -1 lies below them.
    // Both must give null instead of reading outside the texts, so callers with an unchecked code
    // have to test the pointer before using it as a string.
    EXPECT_EQ(getResultText(-1), nullptr);
    EXPECT_EQ(getResultText(P_RESULT_CODE_COUNT), nullptr);
}
