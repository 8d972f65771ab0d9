// The five XML files of the input-mapping library: four definition files and the mapping, which the
// game also writes back. They refer to each other by position, so they load in a fixed order.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>

#include <tinyxml.h>

#include "InputMapping.h"
#include "foundation/FileAccess.h"

namespace {

// Used for the four definition files; the mapping file goes through its own loader below. While a
// loader is null, its files answer INPUT_RESULT_LOAD_FAILED.
InputFileLoader g_defaultLoader = nullptr;
InputFileLoader g_mappingLoader = nullptr;
InputFileFree g_free = nullptr;

void releaseBuffer(void* buffer)
{
    // One release function serves both loaders, so both must allocate in a way that it can free.
    if (g_free)
        g_free(buffer);
    else
        std::free(buffer);
}

void printListing(const char* banner, const std::string& listing)
{
    std::cout << banner << "\n" << std::flush;
    std::cout << listing << "\n" << std::flush;
}

// The text of a field element: its first child must be a text node; required texts must not be empty.
bool fieldText(const TiXmlNode* element, const char* name, bool required, std::string* out)
{
    // Accepting null lets callers pass the result of NextSibling straight in, so a missing field
    // fails like a malformed one.
    if (!element || element->Type() != TiXmlNode::TINYXML_ELEMENT) return false;
    // A null name skips the comparison, for a record that is itself the field.
    if (name && element->ValueStr() != name) return false;
    const TiXmlNode* child = element->FirstChild();
    if (!child) {
        // An element without content, such as an empty Description, passes when the text is
        // optional and leaves an empty string.
        out->clear();
        return !required;
    }
    if (child->Type() != TiXmlNode::TINYXML_TEXT) return false;
    *out = child->ValueStr();
    return !required || !out->empty();
}

// Conversion is by atoi, which stops at the first character that is not a digit: "12x" gives 12
// and "x" gives 0. Negative numbers pass, so range checks are up to the callers.
bool fieldNumber(const TiXmlNode* element, const char* name, int32_t* out)
{
    std::string text;
    if (!fieldText(element, name, true, &text)) return false;
    *out = std::atoi(text.c_str());
    return true;
}

// The common steps: find and parse the file, check the root and its records, then hand each record
// to `readRecord`, which answers a result code.
InputResult loadFile(const std::string& primary, const std::string& fallback, const char* fileName,
                     InputFileLoader loader, const char* rootName, const char* recordName,
                     const std::function<int32_t(const TiXmlElement*)>& readRecord)
{
    const std::string path = resolveInputFilePath(primary, fallback, fileName);
    void* buffer = loader ? loader(path.c_str()) : nullptr;
    if (!buffer) return INPUT_RESULT_LOAD_FAILED;
    TiXmlDocument document;
    document.Parse(static_cast<const char*>(buffer), nullptr, TIXML_ENCODING_UNKNOWN);
    // TinyXML keeps its own copies of names and texts, so the buffer can go before the tree is
    // read. Doing it ahead of the error test covers both outcomes.
    releaseBuffer(buffer);
    if (document.Error()) return INPUT_RESULT_INVALID_FORMAT;

    const TiXmlNode* first = document.FirstChild();
    // The root is taken to be the second node, after the XML declaration. A file that starts
    // directly with its root element is therefore invalid, and so is a root without records.
    const TiXmlNode* root = first ? first->NextSibling() : nullptr;
    if (!root || root->Type() != TiXmlNode::TINYXML_ELEMENT || root->ValueStr() != rootName || !root->FirstChild())
        return INPUT_RESULT_INVALID_FORMAT;
    // All records are checked before the first one is read, so a wrong element, or even a comment
    // between records, rejects the file while the lists are still unchanged.
    for (const TiXmlNode* child = root->FirstChild(); child; child = child->NextSibling())
        if (child->Type() != TiXmlNode::TINYXML_ELEMENT || child->ValueStr() != recordName)
            return INPUT_RESULT_INVALID_FORMAT;
    for (const TiXmlNode* child = root->FirstChild(); child; child = child->NextSibling()) {
        const int32_t code = readRecord(child->ToElement());
        // Records read before the failing one stay in the library; loadInputLibrary clears them,
        // but a caller of a single load function has to deal with them.
        if (code != INPUT_RESULT_OK) return code;
    }
    return INPUT_RESULT_OK;
}

std::string describeGameInputs()
{
    std::string text;
    for (uint32_t i = 0; i < getMappingCount(); ++i) {
        const GameInput* input = getMappedGameInput(i);
        if (!input) continue;
        text += "Name: " + input->getName() + "\nType: " + input->getType() + "\nDescription: " +
                input->getDescription() + "\nContext: " + input->getContext().Name + "\n";
    }
    return text;
}

// The caller owns the new element until it links it into a parent, which then deletes it along
// with its text.
TiXmlElement* numberElement(const char* name, int64_t value)
{
    auto* element = new TiXmlElement(name);
    element->LinkEndChild(new TiXmlText(std::to_string(value)));
    return element;
}

} // namespace

InputResult setDefaultFileLoader(InputFileLoader loader)
{
    g_defaultLoader = loader;
    return INPUT_RESULT_OK;
}

InputResult setMappingFileLoader(InputFileLoader loader)
{
    g_mappingLoader = loader;
    return INPUT_RESULT_OK;
}

void setInputFileFree(InputFileFree release) { g_free = release; }

// The parts are simply joined, so directories must end with a separator: "data/" and "Context.xml"
// give "data/Context.xml". The choice is made for each file separately, and the fallback is not
// tested for existence. Without a fallback the primary path is returned even if nothing is there.
std::string resolveInputFilePath(const std::string& primary, const std::string& fallback, const std::string& file)
{
    const std::string path = primary + file;
    if (!diskFileExists(path.c_str()) && !fallback.empty()) return fallback + file;
    return path;
}

InputResult loadInputLibrary(const std::string& primary, const std::string& fallback)
{
    // Positions in the files count from 0, so leftovers from an earlier load would shift every
    // index.
    clearInputLibrary();
    // Each step needs the lists before it: hardware types and game inputs refer to input types,
    // game inputs to contexts, and the mapping to game inputs and hardware types. The factories
    // must be registered beforehand, since clearing keeps them but loading does not add them.
    InputResult result = loadInputTypes(primary, fallback);
    if (result == INPUT_RESULT_OK) result = loadContexts(primary, fallback);
    if (result == INPUT_RESULT_OK) result = loadHardwareTypes(primary, fallback);
    if (result == INPUT_RESULT_OK) result = loadGameInputs(primary, fallback);
    if (result == INPUT_RESULT_OK) result = loadInputMapping(primary, fallback);
    // A failure leaves empty lists rather than a half-loaded library, and game inputs created by
    // the earlier steps are deleted.
    if (result != INPUT_RESULT_OK) clearInputLibrary();
    return result;
}

InputResult loadInputTypes(const std::string& primary, const std::string& fallback)
{
    InputResult result = loadFile(primary, fallback, "InputTypes.xml", g_defaultLoader, "InputTypesDoc", "Type",
                                  [](const TiXmlElement* record) {
                                      std::string name;
                                      // The record has no child elements; its own text is the type
                                      // name, and loadFile has already checked the element name.
                                      if (!fieldText(record, nullptr, true, &name)) return int32_t(INPUT_RESULT_INVALID_FORMAT);
                                      addInputType(name);
                                      return int32_t(INPUT_RESULT_OK);
                                  });
    if (result == INPUT_RESULT_OK) printListing("----------InputTypes----------", describeInputTypes());
    return result;
}

InputResult loadContexts(const std::string& primary, const std::string& fallback)
{
    InputResult result = loadFile(primary, fallback, "Context.xml", g_defaultLoader, "ContextDoc", "Context",
                                  [](const TiXmlElement* record) {
                                      InputContext context;
                                      const TiXmlNode* name = record->FirstChild();
                                      // The order of the tests matters: NextSibling is called only
                                      // after the first one has shown that the name element
                                      // exists.
                                      if (!fieldText(name, "Name", true, &context.Name) ||
                                          !fieldText(name->NextSibling(), "Description", false, &context.Description))
                                          return int32_t(INPUT_RESULT_INVALID_FORMAT);
                                      addContext(context);
                                      return int32_t(INPUT_RESULT_OK);
                                  });
    if (result == INPUT_RESULT_OK) printListing("----------Context Types----------", describeContexts());
    return result;
}

InputResult loadHardwareTypes(const std::string& primary, const std::string& fallback)
{
    InputResult result = loadFile(
        primary, fallback, "HardwareTypes.xml", g_defaultLoader, "HardwareTypesDoc", "Hardware",
        [](const TiXmlElement* record) {
            HardwareType type;
            int32_t typeIndex = 0;
            const TiXmlNode* name = record->FirstChild();
            if (!fieldText(name, "Name", true, &type.Name)) return int32_t(INPUT_RESULT_INVALID_FORMAT);
            const TiXmlNode* typeField = name->NextSibling();
            if (!fieldNumber(typeField, "Type", &typeIndex)) return int32_t(INPUT_RESULT_INVALID_FORMAT);
            // An index outside the input types is no error here; the hardware type just gets an
            // empty InputType.
            type.InputType = typeIndex < 0 ? std::string() : getInputType(static_cast<uint32_t>(typeIndex));
            const TiXmlNode* option = typeField->NextSibling();
            // At least one option is required. The position of an option in this list is the
            // number the mapping file stores as Value, so reordering options changes what saved
            // mappings mean.
            if (!option) return int32_t(INPUT_RESULT_INVALID_FORMAT);
            for (; option; option = option->NextSibling()) {
                std::string text;
                if (!fieldText(option, "Option", true, &text)) return int32_t(INPUT_RESULT_INVALID_FORMAT);
                type.OptionList.push_back(text);
            }
            addHardwareType(type);
            return int32_t(INPUT_RESULT_OK);
        });
    if (result == INPUT_RESULT_OK) printListing("----------HardwareTypes----------", describeHardwareTypes());
    return result;
}

InputResult loadGameInputs(const std::string& primary, const std::string& fallback)
{
    InputResult result = loadFile(
        primary, fallback, "GameInputs.xml", g_defaultLoader, "GameInputsDoc", "GameInput",
        [](const TiXmlElement* record) {
            int32_t typeIndex = 0;
            const TiXmlNode* typeField = record->FirstChild();
            // The type has to come first in the record, because it decides which factory makes the
            // object that the other fields fill. With BUTTON and ANALOG as input types 0 and 1, a
            // Type of 1 calls the factory registered as "ANALOG".
            if (!fieldNumber(typeField, "Type", &typeIndex)) return int32_t(INPUT_RESULT_INVALID_FORMAT);
            GameInput* input =
                typeIndex < 0 ? nullptr : createGameInput(getInputType(static_cast<uint32_t>(typeIndex)));
            if (!input) return int32_t(INPUT_RESULT_NULL_GAME_INPUT);
            std::string name, description;
            int32_t contextIndex = 0;
            // Each step passes a null on, so a record that ends early reaches the tests below as
            // null fields and is rejected there.
            const TiXmlNode* nameField = typeField->NextSibling();
            const TiXmlNode* descriptionField = nameField ? nameField->NextSibling() : nullptr;
            const TiXmlNode* contextField = descriptionField ? descriptionField->NextSibling() : nullptr;
            if (!fieldText(nameField, "Name", true, &name) ||
                !fieldText(descriptionField, "Description", false, &description) ||
                !fieldNumber(contextField, "Context", &contextIndex)) {
                // The library does not own the input until addGameInput succeeds, so it has to be
                // deleted on this path.
                delete input;
                return int32_t(INPUT_RESULT_INVALID_FORMAT);
            }
            input->setName(name);
            input->setDescription(description);
            // An index outside the contexts gives a default context instead of an error.
            input->setContext(contextIndex < 0 ? InputContext{} : getContext(static_cast<uint32_t>(contextIndex)));
            const InputResult added = addGameInput(input);
            if (added != INPUT_RESULT_OK) {
                delete input;
                return added.get();
            }
            return int32_t(INPUT_RESULT_OK);
        });
    if (result == INPUT_RESULT_OK) printListing("----------GameInputs----------", describeGameInputs());
    return result;
}

InputResult loadInputMapping(const std::string& primary, const std::string& fallback)
{
    // The mapping file is the player's, neither shipped nor digest-tested: every index in it is
    // checked against the lists loaded before it, and one out of range makes the file invalid.
    InputResult result = loadFile(
        primary, fallback, "InputMapping.xml", g_mappingLoader, "InputMappingDoc", "Mapping",
        [](const TiXmlElement* record) {
            int32_t gameInputIndex = 0;
            const TiXmlNode* gameInputField = record->FirstChild();
            // The negative test has to stand before the cast, which would turn -1 into 4294967295.
            // The index counts mappings, which loadGameInputs adds in the order of its records.
            if (!fieldNumber(gameInputField, "GameInput", &gameInputIndex) || gameInputIndex < 0 ||
                static_cast<uint32_t>(gameInputIndex) >= getMappingCount())
                return int32_t(INPUT_RESULT_INVALID_FORMAT);
            GameInput* input = getMappedGameInput(static_cast<uint32_t>(gameInputIndex));
            const TiXmlNode* hardwareField = gameInputField->NextSibling();
            if (!hardwareField) return int32_t(INPUT_RESULT_INVALID_FORMAT);
            for (; hardwareField; hardwareField = hardwareField->NextSibling()) {
                if (hardwareField->Type() != TiXmlNode::TINYXML_ELEMENT || hardwareField->ValueStr() != "Hardware")
                    return int32_t(INPUT_RESULT_INVALID_FORMAT);
                int32_t typeIndex = 0, valueIndex = 0;
                const TiXmlNode* nameField = hardwareField->FirstChild();
                if (!fieldNumber(nameField, "Name", &typeIndex) ||
                    !fieldNumber(nameField->NextSibling(), "Value", &valueIndex) || typeIndex < 0 ||
                    static_cast<uint32_t>(typeIndex) >= getHardwareTypeCount())
                    return int32_t(INPUT_RESULT_INVALID_FORMAT);
                const HardwareType type = getHardwareType(static_cast<uint32_t>(typeIndex));
                // With three options, 2 is the last valid Value and 3 makes the file invalid. This
                // guards getOption below, which does not check its index.
                if (valueIndex < 0 || static_cast<size_t>(valueIndex) >= type.OptionList.size())
                    return int32_t(INPUT_RESULT_INVALID_FORMAT);
                Hardware* hardware = createHardware(type.Name, type.getOption(static_cast<uint32_t>(valueIndex)));
                if (!hardware) return int32_t(INPUT_RESULT_NULL_HARDWARE);
                // The conflict check is on and replacing is off, so a file that maps equal
                // hardware twice within one context fails with INPUT_RESULT_CONTEXT_CONFLICT.
                const InputResult mapped = mapHardware(input, hardware, false, false);
                if (mapped != INPUT_RESULT_OK) {
                    // A refused item was not taken over by the mapping, so it is still ours to
                    // delete.
                    delete hardware;
                    return mapped.get();
                }
            }
            return int32_t(INPUT_RESULT_OK);
        });
    if (result == INPUT_RESULT_OK) printListing("----------GameInputs----------", describeGameInputs());
    return result;
}

InputResult saveInputMapping(const std::string& directory)
{
    TiXmlDocument document;
    // loadFile expects the root as the second node, so this declaration must be written first.
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("InputMappingDoc");
    // LinkEndChild takes over the node itself and not a copy, so the root can still be filled
    // through this pointer, and the document deletes it.
    document.LinkEndChild(root);
    for (uint32_t i = 0; i < getMappingCount(); ++i) {
        std::vector<Hardware*> hardware;
        getMappedHardware(getMappedGameInput(i), hardware);
        // An input without hardware gets no record but keeps its number: if only the second of
        // three is empty, the records carry GameInput 0 and 2.
        if (hardware.empty()) continue;
        auto* mapping = new TiXmlElement("Mapping");
        mapping->LinkEndChild(numberElement("GameInput", i));
        for (const Hardware* item : hardware) {
            const uint32_t typeIndex = findHardwareType(item->getTypeName());
            uint32_t option = 0;
            // The option is looked up by the name the hardware reports, so getName has to return
            // the option text for the saved index to load back as the same input. The guard
            // matters when no hardware types are loaded, as findHardwareType then answers 0 for an
            // empty list.
            if (typeIndex < getHardwareTypeCount()) option = getHardwareType(typeIndex).findOption(item->getName());
            auto* element = new TiXmlElement("Hardware");
            element->LinkEndChild(numberElement("Name", typeIndex));
            element->LinkEndChild(numberElement("Value", option));
            mapping->LinkEndChild(element);
        }
        root->LinkEndChild(mapping);
    }
    // Opening a file for writing does not create missing directories, so they have to exist first.
    makeDirectories(directory.c_str());
    std::string path = directory + "InputMapping.xml";
    for (char& c : path)
        if (c == '\\') c = '/';
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return INPUT_RESULT_SAVE_FAILED;
    const bool written = document.SaveFile(file);
    // Closes the file even when saving failed. Buffered data may reach the disk only at this
    // point, so a failed close counts as a failed save too.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? INPUT_RESULT_OK : INPUT_RESULT_SAVE_FAILED;
}
