// D3DX 9: the helper library beside the Direct3D 9 device.
#pragma once

#if __has_include("d3d9.h")
#include "d3d9.h"
#endif
#include "d3dx9shader.h"
#if __has_include("d3dx9tex.h")
#include "d3dx9tex.h"
#endif
