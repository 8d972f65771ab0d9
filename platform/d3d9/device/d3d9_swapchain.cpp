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
    device()->finishDrawing();
    m_unshown.reset();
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

// A presented frame is drawn on the tile threads while the application goes on to the next,
// as a display adapter queues it: its picture reaches the front buffer and the window once it
// is drawn, when anything waits for the pixels (at the latest the next Present). Whatever reads
// the back buffers, the front buffer or the window waits for it first.
HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const void*, DWORD)
{
    Device* d = device();
    std::lock_guard<std::recursive_mutex> guard(d->lock());
    if (d->isLost()) {
        d->finishDrawing();
        return D3DERR_DEVICELOST;
    }
    if (m_backBuffers.empty()) {
        d->finishDrawing();
        return D3DERR_INVALIDCALL;
    }
    // The frame before, drawn while another thread waited for it, is shown first.
    if (m_unshown) show();
    Showing showing;
    showing.window = destWindowOverride ? destWindowOverride
                                        : (m_parameters.hDeviceWindow ? m_parameters.hDeviceWindow : nullptr);
    if (!showing.window) {
        D3DDEVICE_CREATION_PARAMETERS creation{};
        d->GetCreationParameters(&creation);
        showing.window = creation.hFocusWindow;
    }
    if ((showing.source = sourceRect != nullptr)) showing.sourceRect = *sourceRect;
    if ((showing.dest = destRect != nullptr)) showing.destRect = *destRect;
    d->finishDrawingLater([this, showing, presenter = std::this_thread::get_id()] { presented(showing, presenter); });
    return D3D_OK;
}

// The presented frame is drawn: the front buffer takes its picture, and the presenting thread
// shows it.
void SwapChain::presented(const Showing& showing, std::thread::id presenter)
{
    if (m_backBuffers.empty()) return;
    // A flip chain rotates: the presented buffer becomes the front buffer, and the old front
    // buffer comes back as the last back buffer.
    if (m_parameters.SwapEffect == D3DSWAPEFFECT_FLIP) {
        m_front->swapContents(m_backBuffers[0]->image());
        for (size_t i = 0; i + 1 < m_backBuffers.size(); ++i)
            m_backBuffers[i]->image().swapContents(m_backBuffers[i + 1]->image());
    } else {
        // Copy and discard chains: the back buffer keeps its picture; the front shows it too.
        const Image& back = m_backBuffers[0]->image();
        std::memcpy(m_front->bits(), back.bits(), back.byteSize());
        m_front->changed();
    }
    m_unshown = showing;
    if (std::this_thread::get_id() == presenter) show();
}

// Draws the front buffer's picture into its window.
void SwapChain::show()
{
    const Showing showing = *m_unshown;
    m_unshown.reset();
    const Image& front = *m_front;
    SDL_Window* sdlWindow = Win32GetSDLWindow(showing.window);
    const Uint32 format = sdlFormatOf(front.format());
    if (!sdlWindow || format == SDL_PIXELFORMAT_UNKNOWN) return;
    SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(front.bits()),
                                                             static_cast<int>(front.width()),
                                                             static_cast<int>(front.height()), 32,
                                                             static_cast<int>(front.pitch()), format);
    if (target && source) {
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_Rect src{0, 0, static_cast<int>(front.width()), static_cast<int>(front.height())};
        if (showing.source)
            src = SDL_Rect{showing.sourceRect.left, showing.sourceRect.top,
                           showing.sourceRect.right - showing.sourceRect.left,
                           showing.sourceRect.bottom - showing.sourceRect.top};
        SDL_Rect dst = showing.dest ? SDL_Rect{showing.destRect.left, showing.destRect.top,
                                                     showing.destRect.right - showing.destRect.left,
                                                     showing.destRect.bottom - showing.destRect.top}
                                          : fitInside(src, target->w, target->h);
        if (!showing.dest && (dst.w != target->w || dst.h != target->h)) SDL_FillRect(target, nullptr, 0);
        SDL_BlitScaled(source, &src, target, &dst);
        Win32PaintOverFrame(target);
        SDL_UpdateWindowSurface(sdlWindow);
    }
    if (source) SDL_FreeSurface(source);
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
