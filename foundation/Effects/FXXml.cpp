// The XML form of effects objects: the object element, the value elements and the loader.
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/PMemory.h"
#include "foundation/Effects/FXObject.h"
#include "foundation/IEngine.h"

// A missing attribute and text that is not a number both give 0, so a caller can't tell them from
// a written 0.
float fxAttributeFloat(TiXmlElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text ? static_cast<float>(std::atof(text)) : 0.0f;
}

// Six decimals are kept, so 0.0000001 is stored as 0.000000. The largest float needs 39 digits
// before the point, which fits the buffer with sign, point, decimals and terminator.
static void setFloatAttribute(TiXmlElement* element, const char* name, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    element->SetAttribute(name, text);
}

static TiXmlElement* appendElement(TiXmlElement* parent, const char* name)
{
    auto* element = new TiXmlElement(name);
    // LinkEndChild hands the element over to the parent, so callers must not delete the pointer
    // returned here.
    parent->LinkEndChild(element);
    return element;
}

// A null element or name counts as no match, so the readers built on this accept a null element.
static bool nameIs(TiXmlElement* element, const char* name)
{
    return element && name && std::strcmp(element->Value(), name) == 0;
}

// One attribute name per component, which limits count to 4 in writeVector and readVector.
static const char* const kAxes[4] = {"X", "Y", "Z", "W"};

static void writeVector(TiXmlElement* parent, const char* name, const float* value, int count)
{
    TiXmlElement* element = appendElement(parent, name);
    for (int i = 0; i < count; ++i)
        setFloatAttribute(element, kAxes[i], value[i]);
}

// Another element name returns false and leaves value untouched. On a match every component is
// written: an element with only X = 5 reads as 5, 0, 0.
static bool readVector(TiXmlElement* element, const char* name, float* value, int count)
{
    if (!nameIs(element, name))
        return false;
    for (int i = 0; i < count; ++i)
        value[i] = fxAttributeFloat(element, kAxes[i]);
    return true;
}

void writeFloatElement(TiXmlElement* parent, const char* name, float value)
{
    setFloatAttribute(appendElement(parent, name), "Param", value);
}

bool readFloatElement(TiXmlElement* element, const char* name, float* value)
{
    if (!nameIs(element, name))
        return false;
    *value = fxAttributeFloat(element, "Param");
    return true;
}

// The number is written through the float writer, so 7 becomes "7.000000"; readIntElement
// therefore parses a floating number and cuts off the fraction.
void writeIntElement(TiXmlElement* parent, const char* name, int32_t value)
{
    writeFloatElement(parent, name, static_cast<float>(value));
}

bool readIntElement(TiXmlElement* element, const char* name, int32_t* value)
{
    if (!nameIs(element, name))
        return false;
    const char* text = element->Attribute("Param");
    // A double holds every 32-bit integer exactly, so the limits below are compared without
    // rounding. 2147483647 passes, 2147483648 becomes 0, and a NaN fails both comparisons and
    // gives 0 too.
    const double number = text ? std::atof(text) : 0.0;
    // Out-of-range numbers in a file must not turn into undefined conversions.
    *value = (number >= -2147483648.0 && number < 2147483648.0) ? static_cast<int32_t>(number) : 0;
    return true;
}

void writeBoolElement(TiXmlElement* parent, const char* name, bool value)
{
    writeFloatElement(parent, name, value ? 1.0f : 0.0f);
}

// Any number other than 0 counts as true; a missing or unreadable Param gives false.
bool readBoolElement(TiXmlElement* element, const char* name, bool* value)
{
    if (!nameIs(element, name))
        return false;
    *value = fxAttributeFloat(element, "Param") != 0.0f;
    return true;
}

// The digit in each name is the number of floats the array must hold, for reading as well as
// writing.
void writeVector2Element(TiXmlElement* p, const char* n, const float* v) { writeVector(p, n, v, 2); }
bool readVector2Element(TiXmlElement* e, const char* n, float* v) { return readVector(e, n, v, 2); }
void writeVector3Element(TiXmlElement* p, const char* n, const float* v) { writeVector(p, n, v, 3); }
bool readVector3Element(TiXmlElement* e, const char* n, float* v) { return readVector(e, n, v, 3); }
void writeVector4Element(TiXmlElement* p, const char* n, const float* v) { writeVector(p, n, v, 4); }
bool readVector4Element(TiXmlElement* e, const char* n, float* v) { return readVector(e, n, v, 4); }

// Null text is stored as an empty Param, so the attribute exists and readTextElement succeeds on
// it.
void writeTextElement(TiXmlElement* parent, const char* name, const char* text)
{
    appendElement(parent, name)->SetAttribute("Param", text ? text : "");
}

// Needs both the name and a Param attribute. In the other cases the buffer keeps its content, so a
// default placed there beforehand survives.
bool readTextElement(TiXmlElement* element, const char* name, char* buffer, size_t length)
{
    if (!nameIs(element, name))
        return false;
    const char* text = element->Attribute("Param");
    if (!text)
        return false;
    fxCopyText(buffer, length, text);
    return true;
}

// The properties go straight into the Logic element beside its Class, without the Data element
// that writeXml uses for objects.
void writeLogicElement(TiXmlElement* parent, FXLogic* logic)
{
    if (!logic)
        return;
    TiXmlElement* element = appendElement(parent, "Logic");
    element->SetAttribute("Class", logic->className());
    logic->writeProperties(element);
}

// Creates the logic from the Class attribute and lets it read its properties from the same
// element. The result is false for another element and also when no logic could be made.
bool readLogicElement(TiXmlElement* element, FXRef<FXLogic>* logic)
{
    if (!nameIs(element, "Logic"))
        return false;
    char className[260];
    const char* text = element->Attribute("Class");
    fxCopyText(className, sizeof className, text ? text : "");
    FXSeriable::createLogicByClassName(text ? className : nullptr, logic);
    if (!*logic)
        return false;
    (*logic)->readProperties(element);
    return true;
}

// ---- property tables in XML ---------------------------------------------------------------------------

static float* memberOf(FXSeriable* object, const FXPropertyDesc& desc)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(object) + desc.offset);
}

// Types without a case are skipped silently. A new type needs a case both here and in
// readPropertyValue, or it will be saved and not loaded, or the reverse.
static void writePropertyValue(TiXmlElement* data, FXSeriable* object, const FXPropertyDesc& desc)
{
    float* value = memberOf(object, desc);
    switch (desc.valueType) {
    case FXFloat: writeFloatElement(data, desc.name, *value); break;
    case FXVector2: writeVector2Element(data, desc.name, value); break;
    case FXVector3: writeVector3Element(data, desc.name, value); break;
    case FXVector4: writeVector4Element(data, desc.name, value); break;
    case FXBool: writeBoolElement(data, desc.name, *reinterpret_cast<bool*>(value)); break;
    default: break;
    }
}

static void readPropertyValue(TiXmlElement* element, FXSeriable* object, const FXPropertyDesc& desc)
{
    float* value = memberOf(object, desc);
    switch (desc.valueType) {
    case FXFloat: readFloatElement(element, desc.name, value); break;
    case FXVector2: readVector2Element(element, desc.name, value); break;
    case FXVector3: readVector3Element(element, desc.name, value); break;
    case FXVector4: readVector4Element(element, desc.name, value); break;
    case FXBool: readBoolElement(element, desc.name, reinterpret_cast<bool*>(value)); break;
    default: break;
    }
}

// getProperties is virtual, so the table is that of the object's actual class even when called
// from a base class method.
static void writeTable(FXSeriable* object, TiXmlElement* element)
{
    for (const FXPropertyDesc& desc : object->getProperties())
        writePropertyValue(element, object, desc);
}

// Goes by the elements present: a property with no element keeps its current value, an unknown
// element is ignored, and of two elements with the same name the later one wins.
static void readTable(FXSeriable* object, TiXmlElement* element)
{
    const FXPropertyTable& table = object->getProperties();
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        for (const FXPropertyDesc& desc : table) {
            if (std::strcmp(desc.name, child->Value()) == 0) {
                readPropertyValue(child, object, desc);
                break;
            }
        }
    }
}

void FXSeriable::writeProperties(TiXmlElement* element) { writeTable(this, element); }
void FXSeriable::readProperties(TiXmlElement* element) { readTable(this, element); }
void FXEffect::writeProperties(TiXmlElement* element) { writeTable(this, element); }
void FXEffect::readProperties(TiXmlElement* element) { readTable(this, element); }

// ---- objects -------------------------------------------------------------------------------------------

TiXmlElement* FXEffect::writeXml(FXEffect* object)
{
    // The returned element has no parent yet, so the caller owns it; the recursive calls below
    // link theirs into this one.
    auto* element = new TiXmlElement("Object");
    element->SetAttribute("Class", object->className());
    element->SetAttribute("Name", object->name.c_str());
    object->writeProperties(appendElement(element, "Data"));
    // Only children with the lowest flag bit are saved. One without it is left out together with
    // everything below it.
    for (auto& child : object->children)
        if (child->flags & 1)
            element->LinkEndChild(writeXml(child.get()));
    return element;
}

// Nested objects deeper than this are refused: a hostile file must not exhaust the stack.
static constexpr int kMaxDepth = 64;

// Builds one object and, by recursion, its children. The root has depth 0 and depth 64 is still
// accepted, so 65 levels can load; a deeper element leaves its reference empty and its branch is
// dropped.
static void readXmlAt(TiXmlElement* element, FXRef<FXEffect>* out, int depth)
{
    out->reset();
    if (!element || depth > kMaxDepth)
        return;
    // The Class attribute alone decides what is made; the tag of the element is not checked. If no
    // object results, its children are not read either.
    FXSeriable::createByClassName(element->Attribute("Class"), out);
    if (!*out)
        return;
    FXEffect* object = out->get();
    const char* name = element->Attribute("Name");
    object->name = name ? name : "";
    // Data goes to the object's own reader, and any other element is tried as a child object.
    // Children that could not be made are skipped without failing the parent.
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (std::strcmp(child->Value(), "Data") == 0) {
            object->readProperties(child);
            continue;
        }
        FXRef<FXEffect> made;
        readXmlAt(child, &made, depth + 1);
        if (made)
            object->addChild(made.get());
    }
}

void FXEffect::readXml(TiXmlElement* element, FXRef<FXEffect>* out) { readXmlAt(element, out, 0); }

// The reference ends up empty for null text, for XML that does not parse and for a root whose
// class can't be created. Only the first top-level element is read.
void FXEffect::loadText(FXRef<FXEffect>* out, const char* text)
{
    out->reset();
    if (!text)
        return;
    TiXmlDocument document;
    document.Parse(text);
    if (document.Error())
        return;
    readXml(document.FirstChildElement(), out);
}

// Failing to load the file leaves the reference empty, just as bad text does, so callers have one
// condition to test.
void FXEffect::loadFile(FXRef<FXEffect>* out, const char* path)
{
    out->reset();
    uint32_t length = 0;
    void* data = path ? IEngine::loadFile(path, &length, nullptr, 0, false) : nullptr;
    if (!data)
        return;
    loadText(out, static_cast<const char*>(data));
    // The parsed document keeps its own copies of the strings, so the file buffer can go once
    // loadText has returned.
    ZEMA::alignedFree(data);
}
