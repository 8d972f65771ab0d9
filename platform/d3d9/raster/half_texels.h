// A packed level's texels filtered half a texel across and half a texel down, for the fixed-point
// kernels: where a texture is drawn texel for pixel on whole pixels (as a 2-D screen draws its
// sprites), every pixel's linear filter weighs its four texels by one half each way, so a pixel's
// filtered texel depends only on which four texels it reads, and a batch that draws a texture so
// again and again filters each group of four once.
#pragma once

#include <atomic>
#include <cstdint>

namespace d3d9sw::raster {

// Entry e of row r filters texel rows r - 1 and r and texel columns e - 1 and e, each clamped to
// the texture (rows 0..height, entries 0..width): four 16-bit channels in the texels' byte order,
// each byte b taken as b * 257, filtered down and then across as the kernels filter at the weight
// one half (the first texel's half rounded up, the second's down). Entries are made a run at a
// time, by whichever tile thread asks for a run the third time in a batch: making an entry costs
// a few pixels' drawing, so a texture drawn once (a portrait, a panel) is filtered as it is drawn,
// and one drawn again and again (a unit's sprite, a font) is filtered once. A texture's view holds
// them for one batch, while the texels cannot change.
class HalfTexels {
public:
    static constexpr int kRun = 32;   // entries made at a time

    HalfTexels(const uint8_t* packed, int width, int height);
    ~HalfTexels();
    HalfTexels(const HalfTexels&) = delete;
    HalfTexels& operator=(const HalfTexels&) = delete;

    // Row r's entries (four channels each) when entries from..to (0 <= from <= to <= width) are
    // made; null when they are not (yet): the caller filters the texels itself.
    const uint16_t* row(int r, int from, int to)
    {
        if (const std::atomic<uint8_t>* states = m_states.load(std::memory_order_acquire)) {
            states += static_cast<size_t>(r) * static_cast<size_t>(m_runs);
            int run = from / kRun;
            while (run <= to / kRun && states[run].load(std::memory_order_acquire) == kMade) ++run;
            if (run > to / kRun) return m_entries.load(std::memory_order_acquire) + static_cast<size_t>(r) * static_cast<size_t>(m_width + 1) * 4;
        }
        return makeRow(r, from, to);
    }

    // Whether a level is worth it: packed texels, at least eight across, at most 256 x 256 (their
    // entries take twice the texels' memory, and a batch makes each at most once).
    static bool suits(int width, int height, int depth);
    // How many have been built in this process: the tests see from it which draws build them.
    static uint64_t built();

private:
    // A run's state: how many times it was asked for before it was made (up to kMaking - 1),
    // being made, made.
    static constexpr uint8_t kMaking = 3, kMade = 4;

    const uint16_t* makeRow(int r, int from, int to);
    template <class T>
    T* held(std::atomic<T*>& slot, size_t count);
    void make(uint16_t* entries, int r, int from, int to) const;

    const uint8_t* m_packed;
    int m_width, m_height;
    int m_runs;   // runs of entries a row
    std::atomic<std::atomic<uint8_t>*> m_states{nullptr};
    std::atomic<uint16_t*> m_entries{nullptr};
};

}  // namespace d3d9sw::raster
