/*
 * Parses rich presence XML into lookup tables and remembers the context and property values set
 * per user. Loading empties the tables first, then copies translations into one character pool
 * that the string records point into by offset; findString goes from id and locale through such a
 * record to the pooled text. The user values sit in separate maps and survive a reload. Setters
 * store a value before handing it to the platform hooks, which do nothing in the Win32 class.
 */
#include "SystemPresence.h"

#include <cstdio>
#include <cstring>
#include <tinyxml.h>

#include "engine/core/PMemory.h"
#include "foundation/IEngine.h"

namespace {

// The position here is the locale index kept in string records, and DEFAULT_LOCALE relies on
// "en-US" staying at 1.
const char* const kLocaleNames[] = {"de-DE", "en-US", "es-ES", "fr-FR", "it-IT", "ja-JP",
                                    "ko-KR", "pl-PL", "pt-PT", "ru-RU", "zh-CHT", "zh-CN"};

// A missing or non-numeric attribute gives -1, the same as a written -1.
int32_t intAttribute(const TiXmlElement* element, const char* name)
{
    int value = -1;
    if (element->QueryIntAttribute(name, &value) != TIXML_SUCCESS) return -1;
    return value;
}

// Context ids are written in hexadecimal, with or without "0x".
int32_t hexAttribute(const TiXmlElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    unsigned value = 0;
    // "%x" accepts an optional prefix, so "0x10" and "10" both give 16.
    if (!text || std::sscanf(text, "%x", &value) != 1) return -1;
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t SystemPresence::localeIndex(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof kLocaleNames / sizeof kLocaleNames[0]); ++i)
        if (std::strcmp(kLocaleNames[i], name) == 0) return i;
    return -1;
}

// Strings and pool must be cleared together, since a kept record's offset would point into other
// text.
void SystemPresence::clearDefinitions()
{
    m_strings.clear();
    m_modes.clear();
    m_contextValues.clear();
    m_textPool.clear();
}

void SystemPresence::loadDefinitions(const char* xml)
{
    clearDefinitions();
    if (!xml) return;
    TiXmlDocument document;
    document.Parse(xml);
    if (document.Error()) return;
    const TiXmlElement* root = document.RootElement();
    if (!root || std::strcmp(root->Value(), "XboxLiveSubmissionProject") != 0) return;
    const TiXmlElement* project = root->FirstChildElement("GameConfigProject");
    if (!project) return;

    if (const TiXmlElement* strings = project->FirstChildElement("LocalizedStrings")) {
        for (const TiXmlElement* s = strings->FirstChildElement("LocalizedString"); s;
             s = s->NextSiblingElement("LocalizedString")) {
            const int32_t id = intAttribute(s, "id");
            for (const TiXmlElement* t = s->FirstChildElement("Translation"); t;
                 t = t->NextSiblingElement("Translation")) {
                const char* locale = t->Attribute("locale");
                const TiXmlNode* first = t->FirstChild();
                const TiXmlText* text = first ? first->ToText() : nullptr;
                // A translation is skipped without a locale name, or when its first child is not
                // text, as with an empty element.
                if (!locale || !text) continue;
                const char* value = text->Value();
                // Taken before the insert, so it marks where this text starts: "Menu" in an empty
                // pool gets 0 and fills 5 bytes with its terminator, and the next text gets 5.
                // Offsets stay valid when the vector grows and moves; pointers would not.
                const uint32_t offset = static_cast<uint32_t>(m_textPool.size());
                m_textPool.insert(m_textPool.end(), value, value + std::strlen(value) + 1);
                m_strings.emplace(id, LocalizedString{id, localeIndex(locale), offset});
            }
        }
    }
    if (const TiXmlElement* presence = project->FirstChildElement("Presence")) {
        for (const TiXmlElement* m = presence->FirstChildElement("PresenceMode"); m;
             m = m->NextSiblingElement("PresenceMode")) {
            const int32_t context = intAttribute(m, "contextValue");
            // The one attribute serves as key, contextValue and value alike.
            m_modes.emplace(context, PresenceMode{context, context, intAttribute(m, "stringId")});
        }
    }
    if (const TiXmlElement* contexts = project->FirstChildElement("Contexts")) {
        for (const TiXmlElement* c = contexts->FirstChildElement("Context"); c; c = c->NextSiblingElement("Context")) {
            const int32_t id = hexAttribute(c, "id");
            for (const TiXmlElement* v = c->FirstChildElement("ContextValue"); v;
                 v = v->NextSiblingElement("ContextValue"))
                m_contextValues.emplace(id, ContextValue{id, intAttribute(v, "value"), intAttribute(v, "stringId")});
        }
    }
}

// The pointer leads into the pool, so it holds only until the next load or clear.
const char* SystemPresence::text(uint32_t offset) const
{
    return offset < m_textPool.size() ? &m_textPool[offset] : nullptr;
}

// Records with equal ids keep document order, so the first of two translations for the same locale
// wins.
const char* SystemPresence::findString(int32_t stringId, int32_t locale) const
{
    const auto range = m_strings.equal_range(stringId);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.locale == locale) return text(it->second.textOffset);
    return nullptr;
}

void SystemPresence::setContext(SystemUserInfo* user, int32_t contextValue)
{
    m_contexts[user] = contextValue;
    platformSetContext(user, contextValue);
}

void SystemPresence::setProperty(SystemUserInfo* user, int32_t propertyId, int32_t value)
{
    m_properties[{user, propertyId}] = value;
    platformSetProperty(user, propertyId, value);
}

// On false *value is left untouched; a null value just tests whether a context was set.
bool SystemPresence::getContext(SystemUserInfo* user, int32_t* value) const
{
    const auto it = m_contexts.find(user);
    if (it == m_contexts.end()) return false;
    if (value) *value = it->second;
    return true;
}

bool SystemPresence::getProperty(SystemUserInfo* user, int32_t propertyId, int32_t* value) const
{
    const auto it = m_properties.find({user, propertyId});
    if (it == m_properties.end()) return false;
    if (value) *value = it->second;
    return true;
}

// ---- this platform -------------------------------------------------------------------------------

SystemPresenceWin32& SystemPresenceWin32::getInstance()
{
    static SystemPresenceWin32 instance;
    return instance;
}

SystemPresenceWin32::SystemPresenceWin32()
{
    loadFile("res\\presence.xml");
}

void SystemPresenceWin32::loadFile(const char* path)
{
    uint32_t length = 0;
    void* bytes = IEngine::loadFile(path, &length, nullptr, 0, false);
    // The loaded block ends with a zero byte, so it reads as text.
    loadDefinitions(static_cast<const char*>(bytes));
    ZEMA::alignedFree(bytes);
}
