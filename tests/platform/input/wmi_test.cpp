/*
 * Exercises the WMI calls a program uses to tell XInput pads from other DirectInput devices. The
 * first test drives the whole chain: EnumDevices hands each device to a callback, which runs a WMI
 * query on the product GUID and keeps the pads that no XInput device id matches. The other two
 * make the COM and WMI calls directly, one for batching and result codes, the other for refusals.
 * Each path initialises COM before creating the locator and releases its interfaces before the
 * matching CoUninitialize.
 */
#include "dinput.h"
#include "input_fixture.h"
#include "wbemidl.h"

#include <string>
#include <vector>

namespace {

// The result points into the caller's text, so it lasts only as long as that text. The text must
// be non-null and null-terminated, and the match is case-sensitive.
const WCHAR* find(const WCHAR* text, std::u16string_view what)
{
    const std::u16string_view haystack(text);
    const size_t at = haystack.find(what);
    return at == std::u16string_view::npos ? nullptr : text + at;
}

// "VID_%4X" after the prefix; a missing or unreadable field counts as 0.
DWORD hexField(const WCHAR* text, std::u16string_view prefix)
{
    const WCHAR* at = find(text, prefix);
    if (!at)
        return 0;
    at += prefix.size();
    DWORD value = 0;
    int digits = 0;
    // Stops after four digits or at the first character that is not hex, so "VID_045E&PID_028E"
    // gives 0x045E for "VID_" and a shorter field gives the digits it has.
    for (; digits < 4; ++digits, ++at) {
        const WCHAR c = *at;
        const int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                           : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        if (d < 0)
            break;
        value = value * 16 + static_cast<DWORD>(d);
    }
    return digits ? value : 0;
}

// The framework's XInput test of a DirectInput product: a PnP device id with "IG_" and the same
// vendor and product ids.
bool isXInputDevice(const GUID& product)
{
    const HRESULT init = CoInitialize(nullptr);
    // S_FALSE, meaning COM was already initialised on this thread, also counts as success and must
    // be balanced. A failure such as RPC_E_CHANGED_MODE must not be.
    const bool stopCom = SUCCEEDED(init);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* devices = nullptr;
    BSTR nameSpace = SysAllocString(u"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(u"Win32_PNPEntity");
    BSTR deviceIdName = SysAllocString(u"DeviceID");
    bool found = false;

    // The chain stops at the first failure and leaves the later pointers null, which is why the
    // cleanup tests each one. Any failure makes the answer false, so the device is treated as not
    // XInput.
    if (nameSpace && className && deviceIdName &&
        SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<LPVOID*>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &devices))) {
        while (!found) {
            IWbemClassObject* batch[20] = {};
            ULONG returned = 0;
            // A batch with fewer than 20 objects comes back as WBEM_S_FALSE, which is not a
            // failure code, so an empty batch is what marks the end. The wait is at most 10000 ms
            // per call.
            if (FAILED(devices->Next(10000, 20, batch, &returned)) || returned == 0)
                break;
            // The loop goes on after a match because every returned object still has to be
            // released; `found` only skips the property reads.
            for (ULONG i = 0; i < returned; ++i) {
                VARIANT value;
                VariantInit(&value);
                if (!found && SUCCEEDED(batch[i]->Get(deviceIdName, 0, &value, nullptr, nullptr)) &&
                    value.vt == VT_BSTR && value.bstrVal && find(value.bstrVal, u"IG_")) {
                    const DWORD vendor = hexField(value.bstrVal, u"VID_");
                    const DWORD productId = hexField(value.bstrVal, u"PID_");
                    // Data1 holds the product id in the high word and the vendor id in the low
                    // word: vendor 0x045E with product 0x028E compares as 0x028E045E.
                    found = ((productId << 16) | vendor) == product.Data1;
                }
                VariantClear(&value);
                batch[i]->Release();
            }
        }
    }
    if (devices)
        devices->Release();
    if (services)
        services->Release();
    if (locator)
        locator->Release();
    SysFreeString(nameSpace);
    SysFreeString(className);
    SysFreeString(deviceIdName);
    if (stopCom)
        CoUninitialize();
    return found;
}

// Handed through EnumDevices as the callback's context pointer. It stores copies of the instances,
// because the callback's pointer is not to be relied on after it returns.
struct Kept {
    std::vector<DIDEVICEINSTANCEA> pads;
};

// The framework's device enumeration for pads: XInput pads are left to XInput.
BOOL CALLBACK keepDirectInputPads(LPCDIDEVICEINSTANCEA inst, LPVOID ref)
{
    // The low byte of dwDevType is the device type; the subtype and flags above it would break the
    // comparisons.
    const BYTE type = GET_DIDEVICE_TYPE(inst->dwDevType);
    // The type is tested first, so keyboards and mice never cost a WMI query.
    if ((type == DI8DEVTYPE_JOYSTICK || type == DI8DEVTYPE_GAMEPAD) && !isXInputDevice(inst->guidProduct))
        static_cast<Kept*>(ref)->pads.push_back(*inst);
    return DIENUM_CONTINUE;
}

class WmiTest : public DirectInputTest {};

TEST_F(WmiTest, DirectInputSkipsThePadsXInputServes)
{
    ASSERT_NE(attachGamepad(0x045E, 0x028E), nullptr);
    ASSERT_NE(attachJoystick(0x1111, 0x2222), nullptr);
    ASSERT_NE(attachGamepad(0x054C, 0x09CC), nullptr);

    // Both gamepads must be dropped, whatever their vendor id, which leaves the joystick alone:
    // 0x2222 over 0x1111, or 0x22221111.
    Kept kept;
    ASSERT_EQ(di_->EnumDevices(DI8DEVCLASS_ALL, keepDirectInputPads, &kept, DIEDFL_ATTACHEDONLY), DI_OK);
    ASSERT_EQ(kept.pads.size(), 1u);
    EXPECT_EQ(kept.pads[0].guidProduct.Data1, static_cast<uint32_t>(MAKELONG(0x1111, 0x2222)));
    EXPECT_FALSE(isXInputDevice(GUID_SysKeyboard));
}

TEST_F(WmiTest, InstancesComeInBatches)
{
    // One batch holds 20 objects, so 23 instances force a second, partly filled one.
    constexpr int kSticks = 21;   // with keyboard and mouse: 23 instances
    for (int i = 0; i < kSticks; ++i)
        ASSERT_NE(attachJoystick(0x2000, static_cast<Uint16>(0x100 + i), 2, 2, 0), nullptr);

    // Requiring S_OK rather than S_FALSE means COM must not already be initialised on this thread.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IWbemLocator* locator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&locator)),
              S_OK);
    BSTR nameSpace = SysAllocString(u"ROOT\\CIMV2");
    BSTR className = SysAllocString(u"Win32_PnPEntity");
    // The length is in characters, not bytes, and leaves out the terminator.
    EXPECT_EQ(SysStringLen(className), 15u);
    IWbemServices* services = nullptr;
    ASSERT_EQ(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
    IEnumWbemClassObject* devices = nullptr;
    ASSERT_EQ(services->CreateInstanceEnum(className, WBEM_FLAG_FORWARD_ONLY, nullptr, &devices), S_OK);

    std::vector<ULONG> batches;
    std::vector<HRESULT> results;
    int plain = 0;
    for (;;) {
        IWbemClassObject* batch[20] = {};
        ULONG returned = 0;
        results.push_back(devices->Next(WBEM_INFINITE, 20, batch, &returned));
        batches.push_back(returned);
        for (ULONG i = 0; i < returned; ++i) {
            VARIANT value;
            VariantInit(&value);
            CIMTYPE type = 0;
            ASSERT_EQ(batch[i]->Get(u"DeviceID", 0, &value, &type, nullptr), WBEM_S_NO_ERROR);
            EXPECT_EQ(type, CIM_STRING);
            ASSERT_EQ(value.vt, VT_BSTR);
            // Counts only the attached sticks: keyboard and mouse lack vendor 0x2000, and a stick
            // whose id held "IG_" would be taken for an XInput pad.
            if (find(value.bstrVal, u"VID_2000&PID_") && !find(value.bstrVal, u"IG_"))
                ++plain;
            // Clearing frees the string and resets the type to VT_EMPTY, so the same variant can
            // be passed to the next Get.
            VariantClear(&value);
            EXPECT_EQ(value.vt, VT_EMPTY);
            EXPECT_EQ(batch[i]->Get(u"Manufacturer", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
            batch[i]->Release();
        }
        // Checked after the results are recorded, so the final empty call appears in both lists.
        if (returned == 0)
            break;
    }
    EXPECT_EQ(batches, (std::vector<ULONG>{20, 3, 0}));
    // WBEM_S_NO_ERROR is for a full batch only; the batch of 3 and the empty one both give
    // WBEM_S_FALSE.
    EXPECT_EQ(results, (std::vector<HRESULT>{WBEM_S_NO_ERROR, WBEM_S_FALSE, WBEM_S_FALSE}));
    EXPECT_EQ(plain, kSticks);

    devices->Release();
    services->Release();
    locator->Release();
    SysFreeString(nameSpace);
    SysFreeString(className);
    CoUninitialize();
}

TEST(Wmi, RefusesWhatWindowsRefuses)
{
    IWbemLocator* locator = nullptr;
    // Has to come before the first CoInitialize, and relies on no earlier code having left COM
    // initialised on this thread.
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&locator)),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // The refused call adds no reference, so two CoUninitialize calls balance the two successful
    // CoInitialize calls. The one just below leaves COM running for the rest of the test.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    // An interface id stands in for the class id here, so no such class is registered; the next
    // call has a known class but asks for an interface it lacks.
    EXPECT_EQ(CoCreateInstance(IID_IWbemServices, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&locator)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemServices,
                               reinterpret_cast<LPVOID*>(&locator)),
              E_NOINTERFACE);
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&locator)),
              S_OK);

    BSTR other = SysAllocString(u"\\\\.\\root\\default");
    IWbemServices* services = nullptr;
    EXPECT_EQ(locator->ConnectServer(other, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
              WBEM_E_INVALID_NAMESPACE);
    EXPECT_EQ(services, nullptr);
    // The namespace must also be accepted with forward slashes.
    BSTR cimv2 = SysAllocString(u"//./root/cimv2");
    ASSERT_EQ(locator->ConnectServer(cimv2, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
    BSTR process = SysAllocString(u"Win32_Process");
    IEnumWbemClassObject* devices = nullptr;
    // A refused class must leave the enumerator pointer null, so there is nothing to release for
    // it below.
    EXPECT_EQ(services->CreateInstanceEnum(process, 0, nullptr, &devices), WBEM_E_INVALID_CLASS);
    EXPECT_EQ(devices, nullptr);
    EXPECT_EQ(CoSetProxyBlanket(nullptr, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
              E_INVALIDARG);

    services->Release();
    locator->Release();
    SysFreeString(other);
    SysFreeString(cimv2);
    SysFreeString(process);
    CoUninitialize();
}

} // namespace
