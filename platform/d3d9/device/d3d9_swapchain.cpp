// The swap chain: back buffers, the front buffer, and presenting into the SDL window.
#include "d3d9_internal.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>

#include "windows.h"

namespace d3d9sw {

namespace {

Uint32 sdlFormatOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return SDL_PIXELFORMAT_RGB888;  // the window shows no alpha
    case D3DFMT_R5G6B5: return SDL_PIXELFORMAT_RGB565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return SDL_PIXELFORMAT_RGB555;
    case D3DFMT_A2R10G10B10: return SDL_PIXELFORMAT_ARGB2101010;
    default: return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// The largest rectangle of the picture's shape inside a window surface, centred: a window of
// another shape than the back buffer (full screen on a display of another shape than the chosen
// mode) shows the whole picture between even bars rather than stretched.
SDL_Rect fitInside(const SDL_Rect& picture, int width, int height)
{
    if (picture.w <= 0 || picture.h <= 0) return SDL_Rect{0, 0, width, height};
    const int64_t wide = static_cast<int64_t>(width) * picture.h, tall = static_cast<int64_t>(height) * picture.w;
    SDL_Rect fit{0, 0, width, height};
    if (wide > tall) fit.w = static_cast<int>((tall + picture.h / 2) / picture.h);
    else if (tall > wide) fit.h = static_cast<int>((wide + picture.w / 2) / picture.w);
    fit.x = (width - fit.w) / 2;
    fit.y = (height - fit.h) / 2;
    return fit;
}

}  // namespace

SwapChain::SwapChain(Device* device) : Child(device, nullptr, true), m_parameters{} {}

SwapChain::~SwapChain()
{
    for (Surface* s : m_backBuffers) delete s;
}

void SwapChain::configure(const D3DPRESENT_PARAMETERS& parameters)
{
    for (Surface* s : m_backBuffers) delete s;
    m_backBuffers.clear();
    m_front.reset();
    m_parameters = parameters;
    if (parameters.BackBufferWidth == 0) return;
    bool lockable = (parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    for (UINT i = 0; i < parameters.BackBufferCount; ++i)
        m_backBuffers.push_back(new Surface(device(), parameters.BackBufferFormat, parameters.BackBufferWidth,
                                            parameters.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                            lockable, true));
    m_front = std::make_unique<Image>(parameters.BackBufferFormat, parameters.BackBufferWidth,
                                      parameters.BackBufferHeight, 1);
}

bool SwapChain::anyHeld() const
{
    for (Surface* s : m_backBuffers)
        if (s->externalCount() > 0) return true;
    return false;
}

HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const void*, DWORD)
{
    Device* d = device();
    std::lock_guard<std::recursive_mutex> guard(d->lock());
    d->finishDrawing();
    if (d->isLost()) return D3DERR_DEVICELOST;
    if (m_backBuffers.empty()) return D3DERR_INVALIDCALL;
    Image& back = m_backBuffers[0]->image();
    HWND window = destWindowOverride ? destWindowOverride
                                     : (m_parameters.hDeviceWindow ? m_parameters.hDeviceWindow : nullptr);
    if (!window) {
        D3DDEVICE_CREATION_PARAMETERS creation{};
        d->GetCreationParameters(&creation);
        window = creation.hFocusWindow;
    }
    SDL_Window* sdlWindow = Win32GetSDLWindow(window);
    Uint32 format = sdlFormatOf(back.format());
    if (sdlWindow && format != SDL_PIXELFORMAT_UNKNOWN) {
        SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(back.bits(), static_cast<int>(back.width()),
                                                                 static_cast<int>(back.height()), 32,
                                                                 static_cast<int>(back.pitch()), format);
        if (target && source) {
            SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
            SDL_Rect src{0, 0, static_cast<int>(back.width()), static_cast<int>(back.height())};
            if (sourceRect)
                src = SDL_Rect{sourceRect->left, sourceRect->top, sourceRect->right - sourceRect->left,
                               sourceRect->bottom - sourceRect->top};
            SDL_Rect dst = destRect ? SDL_Rect{destRect->left, destRect->top, destRect->right - destRect->left,
                                               destRect->bottom - destRect->top}
                                    : fitInside(src, target->w, target->h);
            if (!destRect && (dst.w != target->w || dst.h != target->h)) SDL_FillRect(target, nullptr, 0);
            SDL_BlitScaled(source, &src, target, &dst);
            SDL_UpdateWindowSurface(sdlWindow);
        }
        if (source) SDL_FreeSurface(source);
    }
    // A flip chain rotates: the presented buffer becomes the front buffer, and the old front
    // buffer comes back as the last back buffer.
    if (m_parameters.SwapEffect == D3DSWAPEFFECT_FLIP) {
        m_front->swapContents(m_backBuffers[0]->image());
        for (size_t i = 0; i + 1 < m_backBuffers.size(); ++i)
            m_backBuffers[i]->image().swapContents(m_backBuffers[i + 1]->image());
    } else {
        // Copy and discard chains: the back buffer keeps its picture; the front shows it too.
        std::memcpy(m_front->bits(), back.bits(), back.byteSize());
        m_front->changed();
    }
    return D3D_OK;
}

HRESULT SwapChain::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBufferSurface)
{
    if (!backBufferSurface) return D3DERR_INVALIDCALL;
    *backBufferSurface = nullptr;
    if (type != D3DBACKBUFFER_TYPE_MONO || backBuffer >= m_backBuffers.size()) return D3DERR_INVALIDCALL;
    *backBufferSurface = m_backBuffers[backBuffer];
    (*backBufferSurface)->AddRef();
    return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    if (!mode) return D3DERR_INVALIDCALL;
    D3DDEVICE_CREATION_PARAMETERS creation{};
    device()->GetCreationParameters(&creation);
    return device()->direct3D()->GetAdapterDisplayMode(creation.AdapterOrdinal, mode);
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* presentationParameters)
{
    if (!presentationParameters) return D3DERR_INVALIDCALL;
    *presentationParameters = m_parameters;
    return D3D_OK;
}

}  // namespace d3d9sw
