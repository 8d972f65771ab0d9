// The Direct3D 9 layer of the Cg runtime: the device programs are compiled for, its profiles and
// the layer's last result.
#pragma once

#include "Cg/cg.h"
#include "d3d9.h"

// Keeps the device's shader models for the profile queries (the layer holds no reference; null
// forgets the device). Returns D3D_OK, or the failure of reading the device's capabilities.
HRESULT cgD3D9SetDevice(IDirect3DDevice9* device);
// The latest profile of each kind the device runs; CG_PROFILE_UNKNOWN without a device.
CGprofile cgD3D9GetLatestVertexProfile(void);
CGprofile cgD3D9GetLatestPixelProfile(void);
// The result of the layer's last Direct3D call (D3D_OK when it made none).
HRESULT cgD3D9GetLastError(void);
