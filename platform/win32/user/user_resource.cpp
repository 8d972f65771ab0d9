// The program's own resources: blobs linked into the program and registered by name and type.
#include "user_internal.h"

#include <cctype>
#include <cstdlib>
#include <deque>

namespace win32user {
namespace {

// A resource name or type: a small integer id, or a string compared without case. "#104" is
// the id 104, as on Windows.
struct Key {
    bool isId = false;
    WORD id = 0;
    std::string text;

    static Key of(LPCSTR value)
    {
        Key k;
        if (IS_INTRESOURCE(value)) {
            k.isId = true;
            k.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
            return k;
        }
        if (value[0] == '#' && value[1]) {
            char* end = nullptr;
            unsigned long id = std::strtoul(value + 1, &end, 10);
            if (*end == 0 && id <= 0xFFFF) {
                k.isId = true;
                k.id = static_cast<WORD>(id);
                return k;
            }
        }
        for (const char* p = value; *p; ++p) k.text += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        return k;
    }
    bool operator==(const Key& o) const { return isId == o.isId && (isId ? id == o.id : text == o.text); }
};

struct Resource {
    Key name;
    Key type;
    const void* data;
    DWORD size;
};

std::mutex& resourceLock()
{
    static std::mutex lock;
    return lock;
}
std::deque<Resource>& resources()  // a deque keeps entries in place: handles point at them
{
    static std::deque<Resource> table;
    return table;
}

const Resource* lookup(HRSRC handle)
{
    std::lock_guard<std::mutex> guard(resourceLock());
    for (const Resource& r : resources())
        if (reinterpret_cast<HRSRC>(const_cast<Resource*>(&r)) == handle) return &r;
    return nullptr;
}

}  // namespace
}  // namespace win32user

using namespace win32user;

bool Win32Resources::add(LPCSTR name, LPCSTR type, const void* data, DWORD size)
{
    if (!name || !type || (!data && size)) return false;
    Key n = Key::of(name), t = Key::of(type);
    std::lock_guard<std::mutex> guard(resourceLock());
    for (Resource& r : resources()) {
        if (r.name == n && r.type == t) {
            r.data = data;
            r.size = size;
            return true;
        }
    }
    resources().push_back(Resource{n, t, data, size});
    return true;
}

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type)
{
    if (!name || !type) return nullptr;
    Key n = Key::of(name), t = Key::of(type);
    std::lock_guard<std::mutex> guard(resourceLock());
    for (Resource& r : resources())
        if (r.name == n && r.type == t) return reinterpret_cast<HRSRC>(&r);
    SetLastError(1814u);  // ERROR_RESOURCE_NAME_NOT_FOUND
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    const Resource* r = lookup(resource);
    return r ? const_cast<void*>(r->data) : nullptr;
}

LPVOID LockResource(HGLOBAL resource)
{
    return resource;
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    const Resource* r = lookup(resource);
    return r ? r->size : 0;
}

BOOL FreeResource(HGLOBAL)
{
    return FALSE;  // linked data is never freed
}
