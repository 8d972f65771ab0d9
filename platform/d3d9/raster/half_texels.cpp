#include "half_texels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace d3d9sw::raster {

namespace {

std::atomic<uint64_t> g_built{0};

}  // namespace

HalfTexels::HalfTexels(const uint8_t* packed, int width, int height)
    : m_packed(packed), m_width(width), m_height(height), m_runs((width + 1 + kRun - 1) / kRun)
{
    g_built.fetch_add(1, std::memory_order_relaxed);
}

uint64_t HalfTexels::built()
{
    return g_built.load(std::memory_order_relaxed);
}

HalfTexels::~HalfTexels()
{
    delete[] m_states.load(std::memory_order_acquire);
    delete[] m_entries.load(std::memory_order_acquire);
}

bool HalfTexels::suits(int width, int height, int depth)
{
    return depth == 1 && width >= 8 && height >= 1 && width <= 256 && height <= 256;
}

// What slot holds, or a new array of count values (zeros for the states) when it holds none;
// null without memory.
template <class T>
T* HalfTexels::held(std::atomic<T*>& slot, size_t count)
{
    T* have = slot.load(std::memory_order_acquire);
    if (have) return have;
    T* fresh = nullptr;
    if constexpr (std::is_same_v<T, uint16_t>) fresh = new (std::nothrow) T[count];
    else fresh = new (std::nothrow) T[count]();
    if (!fresh) return nullptr;
    if (slot.compare_exchange_strong(have, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
    delete[] fresh;   // another thread's came first
    return have;
}

// row()'s way when some of the entries are not made: each run asked for is counted, or made when
// it was asked for often enough (and no other thread is making it).
const uint16_t* HalfTexels::makeRow(int r, int from, int to)
{
    std::atomic<uint8_t>* states = held(m_states, static_cast<size_t>(m_height + 1) * static_cast<size_t>(m_runs));
    if (!states) return nullptr;
    states += static_cast<size_t>(r) * static_cast<size_t>(m_runs);
    uint16_t* entries = nullptr;
    bool made = true;
    for (int run = from / kRun; run <= to / kRun; ++run) {
        uint8_t state = states[run].load(std::memory_order_acquire);
        for (;;) {
            if (state == kMade) break;
            if (state == kMaking) {
                made = false;
                break;
            }
            if (state + 1 < kMaking) {   // not asked for often enough yet
                if (!states[run].compare_exchange_weak(state, static_cast<uint8_t>(state + 1), std::memory_order_acquire)) continue;
                made = false;
                break;
            }
            if (!states[run].compare_exchange_weak(state, kMaking, std::memory_order_acquire)) continue;
            if (!entries) entries = held(m_entries, static_cast<size_t>(m_height + 1) * static_cast<size_t>(m_width + 1) * 4);
            if (!entries) {
                states[run].store(state, std::memory_order_release);
                return nullptr;
            }
            make(entries, r, run * kRun, std::min(run * kRun + kRun - 1, m_width));
            states[run].store(kMade, std::memory_order_release);
            break;
        }
    }
    if (!made) return nullptr;
    if (!entries) entries = m_entries.load(std::memory_order_acquire);
    return entries + static_cast<size_t>(r) * static_cast<size_t>(m_width + 1) * 4;
}

// Entries from..to of row r (at most a run): the texel columns from - 1 to to, clamped, gathered
// side by side and filtered down, then each entry across from its column and the next. The
// loops run a fixed count over whole arrays (the gathered columns padded with the last), so that
// the compiler makes them vector code.
void HalfTexels::make(uint16_t* entries, int r, int from, int to) const
{
    constexpr int kColumns = kRun + 4;   // kRun + 1 columns, padded to a whole number of 16 bytes
    const size_t stride = static_cast<size_t>(m_width) * 4;
    const uint8_t* upper = m_packed + static_cast<size_t>(std::clamp(r - 1, 0, m_height - 1)) * stride;
    const uint8_t* lower = m_packed + static_cast<size_t>(std::clamp(r, 0, m_height - 1)) * stride;
    alignas(16) uint8_t top[kColumns * 4], bottom[kColumns * 4];
    for (int k = 0; k < kColumns; ++k) {
        const size_t at = static_cast<size_t>(std::clamp(std::min(from - 1 + k, to), 0, m_width - 1)) * 4;
        std::memcpy(top + 4 * k, upper + at, 4);
        std::memcpy(bottom + 4 * k, lower + at, 4);
    }
    alignas(16) uint16_t down[kColumns * 4];
    for (int i = 0; i < kColumns * 4; ++i) {
        const unsigned u = top[i] * 257u, l = bottom[i] * 257u;
        down[i] = static_cast<uint16_t>(((u + 1) >> 1) + (l >> 1));
    }
    alignas(16) uint16_t across[kRun * 4];
    for (int i = 0; i < kRun * 4; ++i) across[i] = static_cast<uint16_t>(down[i] - (down[i] >> 1) + (down[i + 4] >> 1));
    uint16_t* out = entries + (static_cast<size_t>(r) * static_cast<size_t>(m_width + 1) + static_cast<size_t>(from)) * 4;
    std::memcpy(out, across, static_cast<size_t>(to - from + 1) * 4 * sizeof(uint16_t));
}

}  // namespace d3d9sw::raster
