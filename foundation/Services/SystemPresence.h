// Rich presence: the presence modes, contexts and their localized descriptions from
// "res\presence.xml", and the current context and property values game code sets per user. This
// platform shows none of it to other users; the model is kept all the same.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class SystemUserInfo;

class SystemPresence {
public:
    static constexpr int32_t DEFAULT_LOCALE = 1;   // "en-US"

    struct LocalizedString {
        int32_t stringId;
        int32_t locale;       // index in the locale table, -1 for a name outside it
        uint32_t textOffset;  // into the text pool
    };
    struct PresenceMode {
        int32_t contextValue;
        int32_t value;
        int32_t stringId;
    };
    struct ContextValue {
        int32_t contextId;
        int32_t value;
        int32_t stringId;
    };

    virtual ~SystemPresence() = default;
    virtual void update() {}

    void setContext(SystemUserInfo* user, int32_t contextValue);
    void setProperty(SystemUserInfo* user, int32_t propertyId, int32_t value);

    // Reads the definitions from XML text; malformed text leaves the model empty.
    void loadDefinitions(const char* xml);
    void clearDefinitions();

    // Index of a locale name in the locale table ("de-DE" 0 ... "zh-CN" 11), -1 for any other.
    static int32_t localeIndex(const char* name);

    int32_t defaultLocale() const { return m_defaultLocale; }
    const std::multimap<int32_t, LocalizedString>& localizedStrings() const { return m_strings; }
    const std::multimap<int32_t, PresenceMode>& presenceModes() const { return m_modes; }
    const std::multimap<int32_t, ContextValue>& contextValues() const { return m_contextValues; }
    // The text of a string in a locale, null when there is none.
    const char* findString(int32_t stringId, int32_t locale) const;
    const char* text(uint32_t offset) const;
    // The current values; false when none was set.
    bool getContext(SystemUserInfo* user, int32_t* value) const;
    bool getProperty(SystemUserInfo* user, int32_t propertyId, int32_t* value) const;

protected:
    virtual void platformSetContext(SystemUserInfo* user, int32_t contextValue) = 0;
    virtual void platformSetProperty(SystemUserInfo* user, int32_t propertyId, int32_t value) = 0;

private:
    int32_t m_defaultLocale = DEFAULT_LOCALE;
    std::multimap<int32_t, LocalizedString> m_strings;
    std::multimap<int32_t, PresenceMode> m_modes;
    std::multimap<int32_t, ContextValue> m_contextValues;
    std::map<SystemUserInfo*, int32_t> m_contexts;
    std::map<std::pair<SystemUserInfo*, int32_t>, int32_t> m_properties;
    std::vector<char> m_textPool;
};

class SystemPresenceWin32 final : public SystemPresence {
public:
    // Made and loaded from "res\presence.xml" on first call.
    static SystemPresenceWin32& getInstance();

    SystemPresenceWin32();
    // Loads the definitions file through the game's file access; a missing file gives an empty model.
    void loadFile(const char* path);

protected:
    void platformSetContext(SystemUserInfo*, int32_t) override {}
    void platformSetProperty(SystemUserInfo*, int32_t, int32_t) override {}
};
