// WMI: the local "root\cimv2" namespace with the "Win32_PNPEntity" instances of the system
// keyboard and mouse and of every attached joystick.

#include "com_object.h"
#include "com_wmi_internal.h"
#include "sdl_input.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace twinput;

// ASCII case-insensitive, as WMI compares class, property and namespace names.
bool equalsIgnoreCase(const WCHAR* text, std::u16string_view expected)
{
    // A null text matches nothing, so callers need not test for it first.
    if (!text)
        return false;
    size_t i = 0;
    for (; text[i]; ++i) {
        // Text that runs longer than expected fails here, before expected is indexed past its end.
        if (i >= expected.size())
            return false;
        char16_t a = text[i];
        char16_t b = expected[i];
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b)
            return false;
    }
    // Catches text that is only a prefix: "Device" against "DeviceID" leaves the loop at 6, not 8.
    return i == expected.size();
}

bool isLocalCimv2(const WCHAR* name)
{
    // Needed before the string is built, as constructing one from null is undefined.
    if (!name)
        return false;
    // Works on a copy so the caller's string stays untouched. "//./ROOT/CIMV2" becomes
    // "\\.\ROOT\CIMV2" and matches; a path naming another machine does not.
    std::u16string path(name);
    for (char16_t& c : path)
        if (c == u'/')
            c = u'\\';
    return equalsIgnoreCase(path.c_str(), u"\\\\.\\root\\cimv2") || equalsIgnoreCase(path.c_str(), u"root\\cimv2");
}

// An SDL game controller reads like an XInput pad ("IG_" interface); other joysticks like plain
// HID game controllers.
std::u16string deviceIdOf(const JoystickInfo& j)
{
    // The longer form takes at most 45 characters plus the terminator, since vendor and product
    // are 16-bit and the id prints as up to 8 digits.
    char text[96];
    // The instance id keeps two pads of the same model apart. Vendor 0x0123, product 0x4567 and id
    // 10 on a game controller give HID\VID_0123&PID_4567&IG_00\7&A&0&0000.
    std::snprintf(text, sizeof text, j.gameController ? "HID\\VID_%04X&PID_%04X&IG_00\\7&%X&0&0000"
                                                      : "HID\\VID_%04X&PID_%04X\\7&%X&0&0000",
                  static_cast<unsigned>(j.vendor), static_cast<unsigned>(j.product), static_cast<unsigned>(j.id));
    return toUtf16(text);
}

class ClassObject final : public ComObject<IWbemClassObject> {
public:
    explicit ClassObject(std::u16string deviceId) : ComObject(IID_IWbemClassObject), deviceId_(std::move(deviceId)) {}

    // Answers for DeviceID alone. Each of the three outputs is optional, and a null one is
    // skipped.
    HRESULT Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override
    {
        if (!name)
            return WBEM_E_INVALID_PARAMETER;
        if (!equalsIgnoreCase(name, u"DeviceID"))
            return WBEM_E_NOT_FOUND;
        if (value) {
            VariantInit(value);
            // The type is set only once the allocation has succeeded; on failure the variant stays
            // VT_EMPTY, with nothing for the caller to free. On success the caller owns the
            // string.
            value->bstrVal = SysAllocString(deviceId_.c_str());
            if (!value->bstrVal)
                return E_OUTOFMEMORY;
            value->vt = VT_BSTR;
        }
        if (type)
            *type = CIM_STRING;
        if (flavor)
            *flavor = 0;
        return WBEM_S_NO_ERROR;
    }

private:
    const std::u16string deviceId_;
};

class InstanceEnum final : public ComObject<IEnumWbemClassObject> {
public:
    explicit InstanceEnum(std::vector<std::u16string> ids) : ComObject(IID_IEnumWbemClassObject), ids_(std::move(ids)) {}

    HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override
    {
        // WBEM_INFINITE is itself negative, so it has to be let through explicitly.
        if (!objects || !returned || (timeout < 0 && timeout != WBEM_INFINITE))
            return WBEM_E_INVALID_PARAMETER;
        // The instances are all at hand, so the wait never matters.
        std::lock_guard<std::mutex> lock(mutex_);
        ULONG n = 0;
        while (n < count && next_ < ids_.size())
            objects[n++] = new ClassObject(ids_[next_++]);
        *returned = n;
        // With three ids and count 2, the first call returns two objects and WBEM_S_NO_ERROR, the
        // second one object and WBEM_S_FALSE, and later ones none and WBEM_S_FALSE. A count of 0
        // succeeds.
        return n == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

private:
    std::mutex mutex_;
    const std::vector<std::u16string> ids_;
    // Index of the next id to hand out, guarded by mutex_; it only moves forward.
    size_t next_ = 0;
};

class Services final : public ComObject<IWbemServices> {
public:
    Services() : ComObject(IID_IWbemServices) {}

    HRESULT CreateInstanceEnum(const BSTR className, LONG, IWbemContext*, IEnumWbemClassObject** result) override
    {
        if (!result)
            return WBEM_E_INVALID_PARAMETER;
        *result = nullptr;
        if (!className)
            return WBEM_E_INVALID_PARAMETER;
        if (!equalsIgnoreCase(className, u"Win32_PNPEntity"))
            return WBEM_E_INVALID_CLASS;
        // These two entries come first and are listed even when SDL cannot start.
        std::vector<std::u16string> ids{u"ACPI\\PNP0303\\4&0&0", u"ACPI\\PNP0F13\\4&0&0"};
        {
            // ensureSdl() and attachedJoysticks() both require this lock. It is released before
            // the enumerator is made, which holds a snapshot: joysticks attached later show up
            // only in a new enumeration.
            std::lock_guard<std::mutex> lock(inputMutex());
            if (ensureSdl())
                for (const JoystickInfo& j : attachedJoysticks())
                    ids.push_back(deviceIdOf(j));
        }
        *result = new InstanceEnum(std::move(ids));
        return WBEM_S_NO_ERROR;
    }
};

class Locator final : public ComObject<IWbemLocator> {
public:
    Locator() : ComObject(IID_IWbemLocator) {}

    // User, password, locale, flags, authority and context are ignored; the namespace path alone
    // decides. The output is nulled before that check, so a refused caller is left with null.
    HRESULT ConnectServer(const BSTR networkResource, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                          IWbemContext*, IWbemServices** services) override
    {
        if (!services)
            return WBEM_E_INVALID_PARAMETER;
        *services = nullptr;
        if (!isLocalCimv2(networkResource))
            return WBEM_E_INVALID_NAMESPACE;
        *services = new Services;
        return WBEM_S_NO_ERROR;
    }
};

} // namespace

namespace twinput {

IWbemLocator* createWbemLocator()
{
    return new Locator;
}

} // namespace twinput
