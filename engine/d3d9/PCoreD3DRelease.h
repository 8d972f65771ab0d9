// Letting go of a device or D3DX object held through a pointer.
#pragma once

namespace ZEMA {

// Releases the object, if any, and forgets it.
template <typename T>
void releaseAndClear(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

} // namespace ZEMA
