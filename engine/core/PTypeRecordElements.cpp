/*
 * Gives the sub-elements of the engine's XML-style format their type records, their attribute
 * index variables and the tables that tie the two to text names. Data flows one way: each
 * attribute table pairs a key with the address of an integer in Attr and a value type,
 * s_subElements joins those tables to the records in Element, and a single static registrar object
 * hands every row to PTypeRecord. Code that uses a record or an index therefore depends on that
 * registrar having run. A new sub-element needs its record, its integers, its attribute table and
 * its row in s_subElements to agree.
 */
#include "PTypeRecordElements.h"

#include <iterator>

namespace ZEMA {

namespace Element {
// These records are constinit, so the compiler refuses the build unless each can be set up without
// running code. They are thus fully formed before any constructor runs at start-up, and the
// registrar at the end can take their addresses whatever order the program's source files are
// initialised in. They also stand above the registrar, so at exit it is destroyed before them and
// still has live records to unregister.
constinit PTypeRecord LIBRARY;
constinit PTypeRecord TYPEINFO;
constinit PTypeRecord USERDATA;
constinit PTypeRecord LAYER;
constinit PTypeRecord ZEMAFILE;
// The one record whose registered name differs from its variable name: the table lists it as
// "?xml", which cannot be a C++ identifier.
constinit PTypeRecord XML_DECLARATION;
constinit PTypeRecord SHADERINPUT;
constinit PTypeRecord SHADERINPUTDEFINITION;
constinit PTypeRecord SHADERSTREAMDEFINITION;
constinit PTypeRecord SHADERPROGRAMCODE;
constinit PTypeRecord SHADERPROGRAMCODEBLOCK;
constinit PTypeRecord CGSTREAM;
// The records for image, mipmap, block and block data are registered as four separate types, and
// of these only the block has attributes. Nothing in the table expresses nesting between them.
constinit PTypeRecord TEXTUREIMAGE;
constinit PTypeRecord TEXTUREMIPMAP;
constinit PTypeRecord TEXTUREIMAGEBLOCK;
constinit PTypeRecord TEXTUREIMAGEBLOCKDATA;
constinit PTypeRecord RENDERTARGET;
constinit PTypeRecord TRANSFORM;
constinit PTypeRecord BOUNDINGBOX;
constinit PTypeRecord DATABLOCKSTREAM;
constinit PTypeRecord DATABLOCKDATA;
constinit PTypeRecord INDEXSOURCEDATA;
constinit PTypeRecord RENDERDATASOURCEPACKETS;
constinit PTypeRecord RENDERDATAPACKETSOURCE;
constinit PTypeRecord RISTREAM;
constinit PTypeRecord RENDERINSTANCESOURCE;
constinit PTypeRecord RENDERINSTANCESTREAM;
// The long MODIFIERNETWORK names are easy to mix up, and several are prefixes of others:
// MODIFIERNETWORKINSTANCEDYNAMICSTREAM has an integer id, while
// MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE has a string type. Compare the whole name when editing
// a row.
constinit PTypeRecord MODIFIERNETWORKENTRY;
constinit PTypeRecord MODIFIERNETWORKCONNECTION;
constinit PTypeRecord MODIFIERNETWORKINSTANCEDYNAMICSTREAM;
constinit PTypeRecord MODIFIERNETWORKINSTANCEMODIFIERINPUT;
constinit PTypeRecord MODIFIERNETWORKINSTANCECOMPILE;
constinit PTypeRecord MODIFIERNETWORKINSTANCEUNIQUEINPUT;
constinit PTypeRecord MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT;
constinit PTypeRecord MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE;
constinit PTypeRecord MODIFIERNETWORKINSTANCEPACKETSIZEIDS;
constinit PTypeRecord MODIFIERNETWORKINSTANCEPACKETSIZESOURCES;
constinit PTypeRecord MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES;
constinit PTypeRecord MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS;
constinit PTypeRecord MODIFIERNETWORKINSTANCEPACKET;
constinit PTypeRecord ANIMCLONERENAME;
constinit PTypeRecord CHANNELREF;
constinit PTypeRecord CONSTANTCHANNEL;
constinit PTypeRecord KEYS;
constinit PTypeRecord ANIMATIONREF;
constinit PTypeRecord ANIMATIONEVENT;
constinit PTypeRecord USERATTRIBUTE;
constinit PTypeRecord ANIMATIONSLOTFILTERBLOCK;
constinit PTypeRecord BLENDERINPUT;
constinit PTypeRecord BLENDERWEIGHT;
constinit PTypeRecord SKINJOINT;
constinit PTypeRecord INVERSEBINDMATRIX;
constinit PTypeRecord LIGHTINFLUENCE;
constinit PTypeRecord PLACEHOLDERTRANSFORM;
constinit PTypeRecord WEIGHTS;
constinit PTypeRecord BINARYDATA;
constinit PTypeRecord D3DSTATE;
constinit PTypeRecord D3DPASS;
} // namespace Element

namespace Attr {
// One integer per attribute of each element, named element, underscore, attribute key. Being
// globals without an initialiser they start at zero, and zero here does not show whether
// registration has happened. Only their addresses are used below, so each must remain a distinct
// variable with static lifetime. They are plain integers rather than atomics, so readers on other
// threads should start after static initialisation.
int32_t LIBRARY_type;
int32_t TYPEINFO_typeName, TYPEINFO_typeCount;
int32_t USERDATA_object;
int32_t LAYER_name;
int32_t ZEMAFILE_version;
// An attribute key shared by several elements still gets a variable for each of them. "type", for
// example, has separate integers for LIBRARY, SHADERINPUT, SHADERINPUTDEFINITION and others, so an
// index belonging to one element must not be used with another.
int32_t SHADERINPUT_parameterID, SHADERINPUT_type, SHADERINPUT_format, SHADERINPUT_custom, SHADERINPUT_texture, SHADERINPUT_light, SHADERINPUT_object;
int32_t SHADERINPUTDEFINITION_name, SHADERINPUTDEFINITION_type, SHADERINPUTDEFINITION_format;
int32_t SHADERSTREAMDEFINITION_renderTypeName, SHADERSTREAMDEFINITION_name;
int32_t SHADERPROGRAMCODE_codeSize, SHADERPROGRAMCODE_codeType, SHADERPROGRAMCODE_profileType, SHADERPROGRAMCODE_profile, SHADERPROGRAMCODE_codeEntry, SHADERPROGRAMCODE_parameterCount, SHADERPROGRAMCODE_streamCount;
int32_t CGSTREAM_cgStreamName, CGSTREAM_cgStreamDataType, CGSTREAM_cgStreamRenderType;
int32_t TEXTUREIMAGEBLOCK_typename, TEXTUREIMAGEBLOCK_size;
int32_t RENDERTARGET_texture, RENDERTARGET_face, RENDERTARGET_mip;
int32_t DATABLOCKSTREAM_dataType, DATABLOCKSTREAM_renderType, DATABLOCKSTREAM_stride, DATABLOCKSTREAM_offset;
int32_t RENDERDATASOURCEPACKETS_maxElementCount;
int32_t RENDERDATAPACKETSOURCE_packetSource;
int32_t RISTREAM_stream, RISTREAM_id;
int32_t RENDERINSTANCESOURCE_source;
int32_t RENDERINSTANCESTREAM_sourceID, RENDERINSTANCESTREAM_streamID;
int32_t MODIFIERNETWORKENTRY_name;
int32_t MODIFIERNETWORKCONNECTION_modifier, MODIFIERNETWORKCONNECTION_stream;
int32_t MODIFIERNETWORKINSTANCEDYNAMICSTREAM_id;
int32_t MODIFIERNETWORKINSTANCEMODIFIERINPUT_source, MODIFIERNETWORKINSTANCEMODIFIERINPUT_stream;
int32_t MODIFIERNETWORKINSTANCECOMPILE_uniqueInputCount, MODIFIERNETWORKINSTANCECOMPILE_packetCount, MODIFIERNETWORKINSTANCECOMPILE_maxElementCount, MODIFIERNETWORKINSTANCECOMPILE_memorySizeForProcess, MODIFIERNETWORKINSTANCECOMPILE_s_indexCountForProcess, MODIFIERNETWORKINSTANCECOMPILE_maxPacketOutputSize, MODIFIERNETWORKINSTANCECOMPILE_maxPacketIndexOutputSize, MODIFIERNETWORKINSTANCECOMPILE_maxTemporaryBufferSize, MODIFIERNETWORKINSTANCECOMPILE_totalInputPacketSize, MODIFIERNETWORKINSTANCECOMPILE_packetSizeCount, MODIFIERNETWORKINSTANCECOMPILE_packetModifierInputCount;
int32_t MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputSource, MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputStream, MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputElementSize;
int32_t MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE_type;
int32_t MODIFIERNETWORKINSTANCEPACKET_packetInputSource, MODIFIERNETWORKINSTANCEPACKET_packetInputList;
int32_t ANIMCLONERENAME_stringBufferSize, ANIMCLONERENAME_renameCount;
int32_t CHANNELREF_channel, CHANNELREF_targetName;
int32_t CONSTANTCHANNEL_value, CONSTANTCHANNEL_targetName, CONSTANTCHANNEL_keyType;
int32_t ANIMATIONREF_animation;
int32_t ANIMATIONEVENT_animationEventTime, ANIMATIONEVENT_animationEventId;
int32_t USERATTRIBUTE_type, USERATTRIBUTE_semantic, USERATTRIBUTE_ivalue, USERATTRIBUTE_fvalue, USERATTRIBUTE_svalue, USERATTRIBUTE_row0, USERATTRIBUTE_row1, USERATTRIBUTE_row2, USERATTRIBUTE_row3;
int32_t ANIMATIONSLOTFILTERBLOCK_blockNodeName, ANIMATIONSLOTFILTERBLOCK_blockKeyType;
int32_t BLENDERINPUT_input;
int32_t BLENDERWEIGHT_weight;
int32_t SKINJOINT_joint;
int32_t LIGHTINFLUENCE_influence;
} // namespace Attr

namespace {

// From here on, each table lists the attributes of one element as key text, address of the
// matching Attr integer, and value type. A wrong address still compiles, because all the integers
// have the same type, so a copied row must have both its key and its address changed. The tables
// have static lifetime, so the pointers to them in s_subElements stay valid through registration
// and unregistration.
const PAttributeDefinition s_LIBRARY[] = {
    {"type", &Attr::LIBRARY_type, P_ATTR_STRING},
};
// The key is "typeName" with a capital N, whereas TEXTUREIMAGEBLOCK uses "typename". The two
// spellings are different strings and are kept as they stand.
const PAttributeDefinition s_TYPEINFO[] = {
    {"typeName", &Attr::TYPEINFO_typeName, P_ATTR_STRING},
    {"typeCount", &Attr::TYPEINFO_typeCount, P_ATTR_INT},
};
const PAttributeDefinition s_USERDATA[] = {
    {"object", &Attr::USERDATA_object, P_ATTR_STRING},
};
const PAttributeDefinition s_LAYER[] = {
    {"name", &Attr::LAYER_name, P_ATTR_STRING},
};
const PAttributeDefinition s_ZEMAFILE[] = {
    {"version", &Attr::ZEMAFILE_version, P_ATTR_STRING},
};
// Apart from the integer parameterID, every attribute here is declared as a string, including
// texture, light and object.
const PAttributeDefinition s_SHADERINPUT[] = {
    {"parameterID", &Attr::SHADERINPUT_parameterID, P_ATTR_INT},
    {"type", &Attr::SHADERINPUT_type, P_ATTR_STRING},
    {"format", &Attr::SHADERINPUT_format, P_ATTR_STRING},
    {"custom", &Attr::SHADERINPUT_custom, P_ATTR_STRING},
    {"texture", &Attr::SHADERINPUT_texture, P_ATTR_STRING},
    {"light", &Attr::SHADERINPUT_light, P_ATTR_STRING},
    {"object", &Attr::SHADERINPUT_object, P_ATTR_STRING},
};
const PAttributeDefinition s_SHADERINPUTDEFINITION[] = {
    {"name", &Attr::SHADERINPUTDEFINITION_name, P_ATTR_STRING},
    {"type", &Attr::SHADERINPUTDEFINITION_type, P_ATTR_STRING},
    {"format", &Attr::SHADERINPUTDEFINITION_format, P_ATTR_STRING},
};
const PAttributeDefinition s_SHADERSTREAMDEFINITION[] = {
    {"renderTypeName", &Attr::SHADERSTREAMDEFINITION_renderTypeName, P_ATTR_STRING},
    {"name", &Attr::SHADERSTREAMDEFINITION_name, P_ATTR_STRING},
};
// The key names do not predict the value types: codeType is a string while profileType and profile
// are integers. Take the type from the third column rather than from the name.
const PAttributeDefinition s_SHADERPROGRAMCODE[] = {
    {"codeSize", &Attr::SHADERPROGRAMCODE_codeSize, P_ATTR_INT},
    {"codeType", &Attr::SHADERPROGRAMCODE_codeType, P_ATTR_STRING},
    {"profileType", &Attr::SHADERPROGRAMCODE_profileType, P_ATTR_INT},
    {"profile", &Attr::SHADERPROGRAMCODE_profile, P_ATTR_INT},
    {"codeEntry", &Attr::SHADERPROGRAMCODE_codeEntry, P_ATTR_STRING},
    {"parameterCount", &Attr::SHADERPROGRAMCODE_parameterCount, P_ATTR_INT},
    {"streamCount", &Attr::SHADERPROGRAMCODE_streamCount, P_ATTR_INT},
};
const PAttributeDefinition s_CGSTREAM[] = {
    {"cgStreamName", &Attr::CGSTREAM_cgStreamName, P_ATTR_STRING},
    {"cgStreamDataType", &Attr::CGSTREAM_cgStreamDataType, P_ATTR_STRING},
    {"cgStreamRenderType", &Attr::CGSTREAM_cgStreamRenderType, P_ATTR_STRING},
};
// "typename" is a C++ keyword, which does no harm inside a string or as the tail of
// TEXTUREIMAGEBLOCK_typename, but it could not be a variable name by itself.
const PAttributeDefinition s_TEXTUREIMAGEBLOCK[] = {
    {"typename", &Attr::TEXTUREIMAGEBLOCK_typename, P_ATTR_STRING},
    {"size", &Attr::TEXTUREIMAGEBLOCK_size, P_ATTR_INT},
};
const PAttributeDefinition s_RENDERTARGET[] = {
    {"texture", &Attr::RENDERTARGET_texture, P_ATTR_STRING},
    {"face", &Attr::RENDERTARGET_face, P_ATTR_INT},
    {"mip", &Attr::RENDERTARGET_mip, P_ATTR_INT},
};
// The two type attributes are strings, while stride and offset are integers.
const PAttributeDefinition s_DATABLOCKSTREAM[] = {
    {"dataType", &Attr::DATABLOCKSTREAM_dataType, P_ATTR_STRING},
    {"renderType", &Attr::DATABLOCKSTREAM_renderType, P_ATTR_STRING},
    {"stride", &Attr::DATABLOCKSTREAM_stride, P_ATTR_INT},
    {"offset", &Attr::DATABLOCKSTREAM_offset, P_ATTR_INT},
};
const PAttributeDefinition s_RENDERDATASOURCEPACKETS[] = {
    {"maxElementCount", &Attr::RENDERDATASOURCEPACKETS_maxElementCount, P_ATTR_INT},
};
const PAttributeDefinition s_RENDERDATAPACKETSOURCE[] = {
    {"packetSource", &Attr::RENDERDATAPACKETSOURCE_packetSource, P_ATTR_INT},
};
// Here "stream" is a string and "id" an integer. In the MODIFIERNETWORKCONNECTION and
// MODIFIERNETWORKINSTANCEMODIFIERINPUT tables the same key "stream" is an integer, so code reading
// one cannot be copied to the other unchanged.
const PAttributeDefinition s_RISTREAM[] = {
    {"stream", &Attr::RISTREAM_stream, P_ATTR_STRING},
    {"id", &Attr::RISTREAM_id, P_ATTR_INT},
};
const PAttributeDefinition s_RENDERINSTANCESOURCE[] = {
    {"source", &Attr::RENDERINSTANCESOURCE_source, P_ATTR_STRING},
};
const PAttributeDefinition s_RENDERINSTANCESTREAM[] = {
    {"sourceID", &Attr::RENDERINSTANCESTREAM_sourceID, P_ATTR_INT},
    {"streamID", &Attr::RENDERINSTANCESTREAM_streamID, P_ATTR_INT},
};
const PAttributeDefinition s_MODIFIERNETWORKENTRY[] = {
    {"name", &Attr::MODIFIERNETWORKENTRY_name, P_ATTR_STRING},
};
const PAttributeDefinition s_MODIFIERNETWORKCONNECTION[] = {
    {"modifier", &Attr::MODIFIERNETWORKCONNECTION_modifier, P_ATTR_INT},
    {"stream", &Attr::MODIFIERNETWORKCONNECTION_stream, P_ATTR_INT},
};
const PAttributeDefinition s_MODIFIERNETWORKINSTANCEDYNAMICSTREAM[] = {
    {"id", &Attr::MODIFIERNETWORKINSTANCEDYNAMICSTREAM_id, P_ATTR_INT},
};
// "source" is an integer here but a string in RENDERINSTANCESOURCE; the shared key implies no
// shared value type.
const PAttributeDefinition s_MODIFIERNETWORKINSTANCEMODIFIERINPUT[] = {
    {"source", &Attr::MODIFIERNETWORKINSTANCEMODIFIERINPUT_source, P_ATTR_INT},
    {"stream", &Attr::MODIFIERNETWORKINSTANCEMODIFIERINPUT_stream, P_ATTR_INT},
};
// The largest of the tables, with eleven rows, all integers. "s_indexCountForProcess" carries its
// prefix inside the key text as well as in the variable name, so renaming it as if it were only a
// C++ identifier would change the name that gets registered.
const PAttributeDefinition s_MODIFIERNETWORKINSTANCECOMPILE[] = {
    {"uniqueInputCount", &Attr::MODIFIERNETWORKINSTANCECOMPILE_uniqueInputCount, P_ATTR_INT},
    {"packetCount", &Attr::MODIFIERNETWORKINSTANCECOMPILE_packetCount, P_ATTR_INT},
    {"maxElementCount", &Attr::MODIFIERNETWORKINSTANCECOMPILE_maxElementCount, P_ATTR_INT},
    {"memorySizeForProcess", &Attr::MODIFIERNETWORKINSTANCECOMPILE_memorySizeForProcess, P_ATTR_INT},
    {"s_indexCountForProcess", &Attr::MODIFIERNETWORKINSTANCECOMPILE_s_indexCountForProcess, P_ATTR_INT},
    {"maxPacketOutputSize", &Attr::MODIFIERNETWORKINSTANCECOMPILE_maxPacketOutputSize, P_ATTR_INT},
    {"maxPacketIndexOutputSize", &Attr::MODIFIERNETWORKINSTANCECOMPILE_maxPacketIndexOutputSize, P_ATTR_INT},
    {"maxTemporaryBufferSize", &Attr::MODIFIERNETWORKINSTANCECOMPILE_maxTemporaryBufferSize, P_ATTR_INT},
    {"totalInputPacketSize", &Attr::MODIFIERNETWORKINSTANCECOMPILE_totalInputPacketSize, P_ATTR_INT},
    {"packetSizeCount", &Attr::MODIFIERNETWORKINSTANCECOMPILE_packetSizeCount, P_ATTR_INT},
    {"packetModifierInputCount", &Attr::MODIFIERNETWORKINSTANCECOMPILE_packetModifierInputCount, P_ATTR_INT},
};
const PAttributeDefinition s_MODIFIERNETWORKINSTANCEUNIQUEINPUT[] = {
    {"uniqueInputSource", &Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputSource, P_ATTR_INT},
    {"uniqueInputStream", &Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputStream, P_ATTR_INT},
    {"uniqueInputElementSize", &Attr::MODIFIERNETWORKINSTANCEUNIQUEINPUT_uniqueInputElementSize, P_ATTR_INT},
};
const PAttributeDefinition s_MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE[] = {
    {"type", &Attr::MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE_type, P_ATTR_STRING},
};
const PAttributeDefinition s_MODIFIERNETWORKINSTANCEPACKET[] = {
    {"packetInputSource", &Attr::MODIFIERNETWORKINSTANCEPACKET_packetInputSource, P_ATTR_INT},
    {"packetInputList", &Attr::MODIFIERNETWORKINSTANCEPACKET_packetInputList, P_ATTR_INT},
};
const PAttributeDefinition s_ANIMCLONERENAME[] = {
    {"stringBufferSize", &Attr::ANIMCLONERENAME_stringBufferSize, P_ATTR_INT},
    {"renameCount", &Attr::ANIMCLONERENAME_renameCount, P_ATTR_INT},
};
const PAttributeDefinition s_CHANNELREF[] = {
    {"channel", &Attr::CHANNELREF_channel, P_ATTR_STRING},
    {"targetName", &Attr::CHANNELREF_targetName, P_ATTR_STRING},
};
// "value" is a single attribute of type P_ATTR_FLOAT4, not four separate ones, so one integer
// serves all of it.
const PAttributeDefinition s_CONSTANTCHANNEL[] = {
    {"value", &Attr::CONSTANTCHANNEL_value, P_ATTR_FLOAT4},
    {"targetName", &Attr::CONSTANTCHANNEL_targetName, P_ATTR_STRING},
    {"keyType", &Attr::CONSTANTCHANNEL_keyType, P_ATTR_STRING},
};
const PAttributeDefinition s_ANIMATIONREF[] = {
    {"animation", &Attr::ANIMATIONREF_animation, P_ATTR_STRING},
};
const PAttributeDefinition s_ANIMATIONEVENT[] = {
    {"animationEventTime", &Attr::ANIMATIONEVENT_animationEventTime, P_ATTR_FLOAT},
    {"animationEventId", &Attr::ANIMATIONEVENT_animationEventId, P_ATTR_INT},
};
// Values have typed attributes of their own: ivalue is an integer, fvalue a float and svalue a
// string, while row0 to row3 are four P_ATTR_FLOAT4 attributes. "type" and "semantic" are strings.
// The table itself marks none of the nine as required or as excluding another.
const PAttributeDefinition s_USERATTRIBUTE[] = {
    {"type", &Attr::USERATTRIBUTE_type, P_ATTR_STRING},
    {"semantic", &Attr::USERATTRIBUTE_semantic, P_ATTR_STRING},
    {"ivalue", &Attr::USERATTRIBUTE_ivalue, P_ATTR_INT},
    {"fvalue", &Attr::USERATTRIBUTE_fvalue, P_ATTR_FLOAT},
    {"svalue", &Attr::USERATTRIBUTE_svalue, P_ATTR_STRING},
    {"row0", &Attr::USERATTRIBUTE_row0, P_ATTR_FLOAT4},
    {"row1", &Attr::USERATTRIBUTE_row1, P_ATTR_FLOAT4},
    {"row2", &Attr::USERATTRIBUTE_row2, P_ATTR_FLOAT4},
    {"row3", &Attr::USERATTRIBUTE_row3, P_ATTR_FLOAT4},
};
const PAttributeDefinition s_ANIMATIONSLOTFILTERBLOCK[] = {
    {"blockNodeName", &Attr::ANIMATIONSLOTFILTERBLOCK_blockNodeName, P_ATTR_STRING},
    {"blockKeyType", &Attr::ANIMATIONSLOTFILTERBLOCK_blockKeyType, P_ATTR_STRING},
};
const PAttributeDefinition s_BLENDERINPUT[] = {
    {"input", &Attr::BLENDERINPUT_input, P_ATTR_STRING},
};
const PAttributeDefinition s_BLENDERWEIGHT[] = {
    {"weight", &Attr::BLENDERWEIGHT_weight, P_ATTR_FLOAT},
};
const PAttributeDefinition s_SKINJOINT[] = {
    {"joint", &Attr::SKINJOINT_joint, P_ATTR_STRING},
};
const PAttributeDefinition s_LIGHTINFLUENCE[] = {
    {"influence", &Attr::LIGHTINFLUENCE_influence, P_ATTR_STRING},
};

// One row of registration data, with its fields in the order the braced rows of s_subElements fill
// them. Reordering the fields means reordering every row.
struct SubElement {
    // Points to a record in Element and does not own it; the same address is used to register and
    // later to unregister.
    PTypeRecord* record;
    const char* name;
    // Null for an element without attributes, in which case attributeCount must be 0. Otherwise it
    // is the first row of one of the tables above.
    const PAttributeDefinition* attributes;
    // Must match the length of the table, since the pointer alone carries no size.
    uint32_t attributeCount;
};

// Expands to two initialisers, the table pointer and its row count, and so fills the last two
// fields of a SubElement. For s_SHADERINPUT the count comes out as 7, and it follows by itself
// when a row is added. It needs the real array: std::size does not compile on a pointer. Wrapping
// the expansion in parentheses would turn the comma into an operator and lose the pointer.
#define ZEMA_WITH_ATTRIBUTES(array) array, static_cast<uint32_t>(std::size(array))

// Rows follow the order of the declarations in Element, which makes a missing one easy to spot. A
// record left out here still compiles and links but is never passed to registerType by the
// registrar, nor are its attribute addresses. Rows without attributes spell out nullptr and 0
// because the macro has no array to measure.
const SubElement s_subElements[] = {
    {&Element::LIBRARY, "LIBRARY", ZEMA_WITH_ATTRIBUTES(s_LIBRARY)},
    {&Element::TYPEINFO, "TYPEINFO", ZEMA_WITH_ATTRIBUTES(s_TYPEINFO)},
    {&Element::USERDATA, "USERDATA", ZEMA_WITH_ATTRIBUTES(s_USERDATA)},
    {&Element::LAYER, "LAYER", ZEMA_WITH_ATTRIBUTES(s_LAYER)},
    {&Element::ZEMAFILE, "ZEMAFILE", ZEMA_WITH_ATTRIBUTES(s_ZEMAFILE)},
    {&Element::XML_DECLARATION, "?xml", nullptr, 0},
    {&Element::SHADERINPUT, "SHADERINPUT", ZEMA_WITH_ATTRIBUTES(s_SHADERINPUT)},
    {&Element::SHADERINPUTDEFINITION, "SHADERINPUTDEFINITION", ZEMA_WITH_ATTRIBUTES(s_SHADERINPUTDEFINITION)},
    {&Element::SHADERSTREAMDEFINITION, "SHADERSTREAMDEFINITION", ZEMA_WITH_ATTRIBUTES(s_SHADERSTREAMDEFINITION)},
    {&Element::SHADERPROGRAMCODE, "SHADERPROGRAMCODE", ZEMA_WITH_ATTRIBUTES(s_SHADERPROGRAMCODE)},
    {&Element::SHADERPROGRAMCODEBLOCK, "SHADERPROGRAMCODEBLOCK", nullptr, 0},
    {&Element::CGSTREAM, "CGSTREAM", ZEMA_WITH_ATTRIBUTES(s_CGSTREAM)},
    {&Element::TEXTUREIMAGE, "TEXTUREIMAGE", nullptr, 0},
    {&Element::TEXTUREMIPMAP, "TEXTUREMIPMAP", nullptr, 0},
    {&Element::TEXTUREIMAGEBLOCK, "TEXTUREIMAGEBLOCK", ZEMA_WITH_ATTRIBUTES(s_TEXTUREIMAGEBLOCK)},
    {&Element::TEXTUREIMAGEBLOCKDATA, "TEXTUREIMAGEBLOCKDATA", nullptr, 0},
    {&Element::RENDERTARGET, "RENDERTARGET", ZEMA_WITH_ATTRIBUTES(s_RENDERTARGET)},
    {&Element::TRANSFORM, "TRANSFORM", nullptr, 0},
    {&Element::BOUNDINGBOX, "BOUNDINGBOX", nullptr, 0},
    {&Element::DATABLOCKSTREAM, "DATABLOCKSTREAM", ZEMA_WITH_ATTRIBUTES(s_DATABLOCKSTREAM)},
    {&Element::DATABLOCKDATA, "DATABLOCKDATA", nullptr, 0},
    {&Element::INDEXSOURCEDATA, "INDEXSOURCEDATA", nullptr, 0},
    {&Element::RENDERDATASOURCEPACKETS, "RENDERDATASOURCEPACKETS", ZEMA_WITH_ATTRIBUTES(s_RENDERDATASOURCEPACKETS)},
    {&Element::RENDERDATAPACKETSOURCE, "RENDERDATAPACKETSOURCE", ZEMA_WITH_ATTRIBUTES(s_RENDERDATAPACKETSOURCE)},
    {&Element::RISTREAM, "RISTREAM", ZEMA_WITH_ATTRIBUTES(s_RISTREAM)},
    {&Element::RENDERINSTANCESOURCE, "RENDERINSTANCESOURCE", ZEMA_WITH_ATTRIBUTES(s_RENDERINSTANCESOURCE)},
    {&Element::RENDERINSTANCESTREAM, "RENDERINSTANCESTREAM", ZEMA_WITH_ATTRIBUTES(s_RENDERINSTANCESTREAM)},
    {&Element::MODIFIERNETWORKENTRY, "MODIFIERNETWORKENTRY", ZEMA_WITH_ATTRIBUTES(s_MODIFIERNETWORKENTRY)},
    {&Element::MODIFIERNETWORKCONNECTION, "MODIFIERNETWORKCONNECTION", ZEMA_WITH_ATTRIBUTES(s_MODIFIERNETWORKCONNECTION)},
    {&Element::MODIFIERNETWORKINSTANCEDYNAMICSTREAM, "MODIFIERNETWORKINSTANCEDYNAMICSTREAM", ZEMA_WITH_ATTRIBUTES(s_MODIFIERNETWORKINSTANCEDYNAMICSTREAM)},
    {&Element::MODIFIERNETWORKINSTANCEMODIFIERINPUT, "MODIFIERNETWORKINSTANCEMODIFIERINPUT", ZEMA_WITH_ATTRIBUTES(s_MODIFIERNETWORKINSTANCEMODIFIERINPUT)},
    {&Element::MODIFIERNETWORKINSTANCECOMPILE, "MODIFIERNETWORKINSTANCECOMPILE", ZEMA_WITH_ATTRIBUTES(s_MODIFIERNETWORKINSTANCECOMPILE)},
    {&Element::MODIFIERNETWORKINSTANCEUNIQUEINPUT, "MODIFIERNETWORKINSTANCEUNIQUEINPUT", ZEMA_WITH_ATTRIBUTES(s_MODIFIERNETWORKINSTANCEUNIQUEINPUT)},
    {&Element::MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT, "MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT", nullptr, 0},
    {&Element::MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE, "MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE", ZEMA_WITH_ATTRIBUTES(s_MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE)},
    {&Element::MODIFIERNETWORKINSTANCEPACKETSIZEIDS, "MODIFIERNETWORKINSTANCEPACKETSIZEIDS", nullptr, 0},
    {&Element::MODIFIERNETWORKINSTANCEPACKETSIZESOURCES, "MODIFIERNETWORKINSTANCEPACKETSIZESOURCES", nullptr, 0},
    {&Element::MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES, "MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES", nullptr, 0},
    {&Element::MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS, "MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS", nullptr, 0},
    {&Element::MODIFIERNETWORKINSTANCEPACKET, "MODIFIERNETWORKINSTANCEPACKET", ZEMA_WITH_ATTRIBUTES(s_MODIFIERNETWORKINSTANCEPACKET)},
    {&Element::ANIMCLONERENAME, "ANIMCLONERENAME", ZEMA_WITH_ATTRIBUTES(s_ANIMCLONERENAME)},
    {&Element::CHANNELREF, "CHANNELREF", ZEMA_WITH_ATTRIBUTES(s_CHANNELREF)},
    {&Element::CONSTANTCHANNEL, "CONSTANTCHANNEL", ZEMA_WITH_ATTRIBUTES(s_CONSTANTCHANNEL)},
    {&Element::KEYS, "KEYS", nullptr, 0},
    {&Element::ANIMATIONREF, "ANIMATIONREF", ZEMA_WITH_ATTRIBUTES(s_ANIMATIONREF)},
    {&Element::ANIMATIONEVENT, "ANIMATIONEVENT", ZEMA_WITH_ATTRIBUTES(s_ANIMATIONEVENT)},
    {&Element::USERATTRIBUTE, "USERATTRIBUTE", ZEMA_WITH_ATTRIBUTES(s_USERATTRIBUTE)},
    {&Element::ANIMATIONSLOTFILTERBLOCK, "ANIMATIONSLOTFILTERBLOCK", ZEMA_WITH_ATTRIBUTES(s_ANIMATIONSLOTFILTERBLOCK)},
    {&Element::BLENDERINPUT, "BLENDERINPUT", ZEMA_WITH_ATTRIBUTES(s_BLENDERINPUT)},
    {&Element::BLENDERWEIGHT, "BLENDERWEIGHT", ZEMA_WITH_ATTRIBUTES(s_BLENDERWEIGHT)},
    {&Element::SKINJOINT, "SKINJOINT", ZEMA_WITH_ATTRIBUTES(s_SKINJOINT)},
    {&Element::INVERSEBINDMATRIX, "INVERSEBINDMATRIX", nullptr, 0},
    {&Element::LIGHTINFLUENCE, "LIGHTINFLUENCE", ZEMA_WITH_ATTRIBUTES(s_LIGHTINFLUENCE)},
    {&Element::PLACEHOLDERTRANSFORM, "PLACEHOLDERTRANSFORM", nullptr, 0},
    {&Element::WEIGHTS, "WEIGHTS", nullptr, 0},
    {&Element::BINARYDATA, "BINARYDATA", nullptr, 0},
    {&Element::D3DSTATE, "D3DSTATE", nullptr, 0},
    {&Element::D3DPASS, "D3DPASS", nullptr, 0},
};

#undef ZEMA_WITH_ATTRIBUTES

// Registers every sub-element during static initialisation, in table order, and unregisters them
// at process exit.
struct SubElementRegistrar {
    // Runs before main in an ordinary program. C++ does not fix the order of this against static
    // constructors in other source files, so such constructors must not count on these types being
    // registered already.
    SubElementRegistrar()
    {
        // The third and fourth arguments are null for every row, and SubElement has no fields for
        // them. A type that needs either one cannot be described by this table as it is.
        for (const SubElement& element : s_subElements)
            PTypeRecord::registerType(element.record, element.name, nullptr, nullptr, element.attributes,
                                      element.attributeCount);
    }
    // Needs only the record addresses, so neither names nor attribute tables are consulted on the
    // way out.
    ~SubElementRegistrar()
    {
        // Walks the table forwards, the same direction as registration, not in reverse. An entry
        // that must be unregistered before an earlier one would need a different loop.
        for (const SubElement& element : s_subElements)
            PTypeRecord::unregisterType(element.record);
    }
};

// The single instance whose lifetime drives both loops; a second one would register every record
// twice. It must stay below the records and tables it uses. Nothing refers to it by name, so when
// this code sits in a static library it runs only if the linker pulls the object file in for
// another reason, such as a reference to one of the records.
SubElementRegistrar s_registrar;

} // namespace

} // namespace ZEMA
