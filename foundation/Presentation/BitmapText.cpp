/*
 * Lays out strings as textured quads and lends text objects from fixed pools. A text owns a font
 * reference and two nested branches: the root carries position and scale, the glyph branch the
 * alignment shift, and the quads hang below that. A new string or font runs calcPosition,
 * calcBounds and buildGlyphs in this order, since each reads what the one before wrote; the
 * print-out then changes visibility alone. Nested calls take the presentation lock again, while
 * fonts are loaded and released outside it.
 */
#include "BitmapText.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BitmapFont.h"
#include "FixedPool.h"
#include "Presentation.h"
#include "Scene.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PMatrix4.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Util.h"

using namespace ZEMA;

// ---- UTF-8 ----------------------------------------------------------------------------------------------

std::u16string Utf8::toWide(const char* text)
{
    std::u16string out;
    if (!text) return out;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        const uint8_t lead = *p;
        // The lead byte gives the length and the first bits, and each further byte adds six. E2 82
        // AC has length 3 and starts with 2; 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, the euro
        // sign.
        int32_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
        uint32_t value = length == 1 ? lead : (lead & ((1u << (6 - (length - 1))) - 1u));
        ++p;
        for (int32_t i = 1; i < length; ++i) {
            // A string that ends inside a sequence drops that character; stepping on would read
            // past the terminator.
            if (!*p) return out;
            value = value * 64u + (*p & 0x3Fu);
            ++p;
        }
        out.push_back(static_cast<char16_t>(value & 0xFFFFu));
    }
    return out;
}

// ---- pools ----------------------------------------------------------------------------------------------

namespace {
constexpr uint32_t kPoolCapacity[BitmapTextPool::POOL_COUNT] = {192, 64, 128, 64, 128};

// Built on first use. The flag has no guard of its own, so callers hold the presentation lock.
std::unique_ptr<FixedPool<BitmapText>>* textPools()
{
    static std::unique_ptr<FixedPool<BitmapText>> pools[BitmapTextPool::POOL_COUNT];
    static bool made = false;
    if (!made) {
        for (int32_t i = 0; i < BitmapTextPool::POOL_COUNT; ++i)
            pools[i] = std::make_unique<FixedPool<BitmapText>>(kPoolCapacity[i]);
        made = true;
    }
    return pools;
}

PMatrix4 translation(float x, float y, float z)
{
    PMatrix4 m;
    m.identity();
    m.at(0, 3) = x;
    m.at(1, 3) = y;
    m.at(2, 3) = z;
    return m;
}
} // namespace

bool BitmapTextPool::createPool(uint32_t capacity, int32_t poolIndex)
{
    if (poolIndex < 0 || poolIndex >= POOL_COUNT) return false;
    PresentationLock lock;
    // The assignment destroys the previous pool of this index; later calls draw from the new one.
    textPools()[poolIndex] = std::make_unique<FixedPool<BitmapText>>(capacity);
    return true;
}

uint32_t BitmapTextPool::used(int32_t poolIndex)
{
    PresentationLock lock;
    return poolIndex >= 0 && poolIndex < POOL_COUNT ? textPools()[poolIndex]->used() : 0;
}

BitmapText* BitmapTextPool::create(int32_t poolIndex, const char* fontPath, float depth)
{
    if (poolIndex < 0 || poolIndex >= POOL_COUNT) return nullptr;
    // The font before the database lock: a first load uploads its texture, which from a preload
    // thread waits for the main thread, and the main thread may be waiting for the lock.
    BitmapFont* font = BitmapFont::load(fontPath);
    if (!font) return nullptr;
    PresentationLock lock;
    BitmapText* text = textPools()[poolIndex]->acquire();
    // On success the text takes over the font reference. On failure init has given its branches
    // back, but the font still belongs to this call.
    bool made = text && text->init(font, lock.get(), depth) == 0;
    if (!made && text) textPools()[poolIndex]->release(text);
    if (!made) {
        // The font goes back without the lock: its texture's release may wait for the main thread.
        lock.release();
        BitmapFont::release(font);
        return nullptr;
    }
    if (movingHudScene && movingHudScene->root) text->attachTo(movingHudScene->root);
    text->setVisible(true);
    text->setWrap(false, 0.0f, 0.0f);
    text->setAlignment(1, 3);
    text->setPosition(0.0f, 0.0f);
    text->poolIndex = poolIndex;
    return text;
}

BitmapText* BitmapTextPool::createByFontIndex(int32_t fontIndex, int32_t poolIndex, float depth)
{
    return create(poolIndex, BitmapFont::tablePath(fontIndex), depth);
}

void BitmapTextPool::destroy(BitmapText* text)
{
    if (!text) return;
    // The text is emptied before its slot goes back, because another create may then take it. The
    // lock is not yet held, as the font's release needs.
    text->release();
    PresentationLock lock;
    for (int32_t i = 0; i < POOL_COUNT; ++i)
        if (textPools()[i]->release(text)) return;
}

void BitmapTextPool::destroyAll()
{
    for (int32_t i = 0; i < POOL_COUNT; ++i) {
        for (;;) {
            BitmapText* text = nullptr;
            {
                // Held for the lookup alone. Since the locks nest, one kept over destroy would
                // still be held while the font's texture is released.
                PresentationLock lock;
                text = textPools()[i]->inUse(0);
            }
            if (!text) break;
            destroy(text);
        }
    }
}

// ---- text -----------------------------------------------------------------------------------------------

int32_t BitmapText::setShaderInstance(PShaderInstance* instance)
{
    PresentationLock lock;
    // Quads already built get the instance here; those added later get it in rebuild.
    for (BitmapGlyphEntry& entry : m_glyphs)
        if (entry.quad) entry.quad->setShaderInstance(instance);
    return IShaderInstance::setShaderInstance(instance);
}

int32_t BitmapText::init(BitmapFont* font, PDatabase* database, float z)
{
    PresentationLock lock;
    // A reused slot carries old values, so the state is set anew. The font's count isn't raised:
    // the caller's reference is handed over.
    m_font = font;
    shaderDatabase = database;
    m_text.clear();
    m_width = m_height = 0.0f;
    m_charCount = m_charsUsed = 0;
    m_centre[0] = m_centre[1] = m_centre[2] = 0.0f;
    m_layoutTop = 0.0f;
    depth = z;
    m_horizontalAlign = m_verticalAlign = 0;
    m_colour[0] = m_colour[1] = m_colour[2] = m_colour[3] = 1.0f;
    m_root = SceneBranchPool::acquire();
    if (!m_root) return -1;
    m_glyphBranch = SceneBranchPool::acquire();
    // The tests stop at the first failure, and the clean-up takes back whatever was acquired,
    // whether or not its init was reached. Nulled pointers make the other methods skip the
    // branches.
    if (!m_glyphBranch || m_root->init(database) != 0 || m_glyphBranch->init(database) != 0) {
        if (m_glyphBranch) {
            m_glyphBranch->release();
            SceneBranchPool::release(m_glyphBranch);
        }
        m_root->release();
        SceneBranchPool::release(m_root);
        m_root = m_glyphBranch = nullptr;
        return -1;
    }
    // The root alone switches the whole text on and off, and it starts hidden until the caller
    // shows it.
    m_glyphBranch->setVisible(true);
    m_root->setVisible(false);
    m_glyphBranch->attachTo(m_root->node);
    m_root->setTransform(translation(0.0f, 0.0f, depth));
    m_wrap = false;
    m_wrapWidth = m_heightLimit = 0.0f;
    m_delay = m_charTimer = m_soundInterval = m_soundTimer = 0.0f;
    m_shown = 0;
    return 0;
}

void BitmapText::dropGlyph(BitmapGlyphEntry& entry)
{
    if (!entry.quad) return;
    // The quad goes back without this text's shader instance: the next owner starts from none.
    entry.quad->setShaderInstance(nullptr);
    QuadMeshPool::release(entry.quad);
    entry.quad = nullptr;
}

void BitmapText::release()
{
    BitmapFont* font = nullptr;
    {
        PresentationLock lock;
        releaseLocked();
        // Taken out under the lock, so a second call finds null and the reference is given back
        // once.
        font = m_font;
        m_font = nullptr;
    }
    // Without the lock: the font's texture may go with it, and that may wait for the main thread.
    if (font) BitmapFont::release(font);
}

void BitmapText::releaseLocked()
{
    m_delay = m_charTimer = m_soundInterval = m_soundTimer = 0.0f;
    m_shown = 0;
    m_wrap = false;
    m_wrapWidth = m_heightLimit = 0.0f;
    // Taken down from the leaves: quads, glyph branch, root. The owned shader instance goes after
    // the quads that used it.
    for (BitmapGlyphEntry& entry : m_glyphs) dropGlyph(entry);
    m_glyphs.clear();
    for (SceneBranch** branch : {&m_glyphBranch, &m_root})
        if (*branch) {
            (*branch)->release();
            SceneBranchPool::release(*branch);
            *branch = nullptr;
        }
    dropOwnedInstance();
    m_text.clear();
    m_charCount = m_charsUsed = 0;
}

void BitmapText::setText(const std::u16string& text)
{
    PresentationLock lock;
    m_text = text;
    m_charCount = static_cast<int32_t>(text.size());
    rebuild();
}

void BitmapText::setTextUtf8(const char* text) { setText(Utf8::toWide(text)); }

void BitmapText::rebuild()
{
    PresentationLock lock;
    if (!m_font) return;
    // Quads are kept between strings and the difference is added or dropped: going from 3 to 5
    // characters acquires two. When no quad can be had, the text has fewer quads than characters,
    // which calcPosition allows for.
    while (static_cast<int32_t>(m_glyphs.size()) < m_charCount) {
        QuadMesh* quad = QuadMeshPool::acquire(nullptr, nullptr, shaderDatabase, nullptr);
        if (!quad) break;
        if (shaderInstance)
            quad->setShaderInstance(shaderInstance);
        else
            quad->setShaderGroupByName("Passthrough");
        quad->setTexture(m_font->fontTexture);
        quad->setVisible(true);
        if (m_glyphBranch) quad->attachTo(m_glyphBranch->node);
        BitmapGlyphEntry entry;
        entry.quad = quad;
        m_glyphs.push_back(entry);
    }
    while (static_cast<int32_t>(m_glyphs.size()) > m_charCount) {
        dropGlyph(m_glyphs.back());
        m_glyphs.pop_back();
    }
    calcPosition();
    calcBounds();
    buildGlyphs();
}

void BitmapText::setFont(BitmapFont* font)
{
    // The text takes over the caller's reference and gives back its former one. For the present
    // font nothing is taken and the reference stays with the caller, which is why setFontByIndex
    // tests for that case itself.
    if (!font || font == m_font) return;
    BitmapFont* previous = m_font;
    {
        PresentationLock lock;
        m_font = font;
        // The quads change texture before the old font is released, as its texture may go with it.
        for (BitmapGlyphEntry& entry : m_glyphs)
            if (entry.quad) entry.quad->setTexture(font->fontTexture);
        calcPosition();
        calcBounds();
        buildGlyphs();
    }
    if (previous) BitmapFont::release(previous);
}

void BitmapText::setFontByIndex(int32_t tableIndex)
{
    BitmapFont* font = BitmapFont::loadByIndex(tableIndex);
    if (!font) return;
    // The same font again: the reference just taken is not needed.
    if (font == m_font) {
        BitmapFont::release(font);
        return;
    }
    setFont(font);
}

void BitmapText::attachTo(PNode* node)
{
    PresentationLock lock;
    if (m_root) m_root->attachTo(node);
}

void BitmapText::setVisible(bool visible)
{
    PresentationLock lock;
    if (m_root) m_root->setVisible(visible);
}

void BitmapText::setPosition(float x, float y)
{
    PresentationLock lock;
    m_x = x;
    // Callers count y downwards, the scene upwards. Single matrix cells are written because a
    // whole new translation would reset the scale.
    m_y = -y;
    if (m_root && m_root->node) {
        PMatrix4& m = m_root->node->localMatrix;
        m.at(0, 3) = m_x;
        m.at(1, 3) = m_y;
        m.at(2, 3) = depth;
    }
}

void BitmapText::setScale(float scale)
{
    PresentationLock lock;
    if (!m_root || !m_root->node) return;
    m_root->node->localMatrix.at(0, 0) = scale;
    m_root->node->localMatrix.at(1, 1) = scale;
}

float BitmapText::getScale() const
{
    PresentationLock lock;
    return m_root && m_root->node ? m_root->node->localMatrix.at(0, 0) : 1.0f;
}

void BitmapText::setAlignment(int32_t horizontal, int32_t vertical)
{
    PresentationLock lock;
    m_horizontalAlign = horizontal == 1 || horizontal == 2 ? horizontal : 0;
    m_verticalAlign = vertical >= 1 && vertical <= 3 ? vertical : 0;
    // calcBounds has centred the glyphs on 0, so half the width brings an edge to the position: 1
    // puts the left edge there, 2 the right edge, 0 the centre. With width 25, 1 shifts by 12.5.
    const float ox = m_horizontalAlign == 1 ? m_width / 2.0f : m_horizontalAlign == 2 ? -m_width / 2.0f : 0.0f;
    float oy = 0.0f;
    // With y pointing up, 1 hangs the text below the position and 2 stands it on top. 3 undoes the
    // vertical centring: top -2 and height 20 give -12, the centre that was subtracted, so the
    // first line keeps its place however many lines follow.
    if (m_verticalAlign == 1) oy = -m_height / 2.0f;
    if (m_verticalAlign == 2) oy = m_height / 2.0f;
    if (m_verticalAlign == 3) oy = m_layoutTop - m_height / 2.0f;
    if (m_glyphBranch) m_glyphBranch->setTransform(translation(ox, oy, 0.0f));
}

void BitmapText::setWrap(bool wrap, float width, float heightLimit)
{
    // The next layout reads these values; a text already set keeps its lines until setText or
    // setFont runs. A width of 0 or less turns wrapping off.
    m_wrap = wrap && width > 0.0f;
    m_wrapWidth = width;
    m_heightLimit = heightLimit;
}

void BitmapText::setRGB(float r, float g, float b)
{
    PresentationLock lock;
    m_colour[0] = r;
    m_colour[1] = g;
    m_colour[2] = b;
    // Without an instance the colour is merely stored. The parameter takes four values, so the
    // stored alpha goes along here and the stored colour in setAlpha.
    if (shaderInstance) setParameter("gain", r, g, b, m_colour[3]);
}

void BitmapText::setAlpha(float a)
{
    PresentationLock lock;
    m_colour[3] = a;
    if (shaderInstance) setParameter("gain", m_colour[0], m_colour[1], m_colour[2], a);
}

void BitmapText::clear()
{
    PresentationLock lock;
    m_text.clear();
    for (BitmapGlyphEntry& entry : m_glyphs) dropGlyph(entry);
    m_glyphs.clear();
    m_charsUsed = 0;
}

// ---- layout ---------------------------------------------------------------------------------------------

void BitmapText::calcPosition()
{
    m_charsUsed = 0;
    if (!m_font) return;
    // clear empties the text but keeps m_charCount; the smaller number keeps the loop inside the
    // string.
    const int32_t count = std::min<int32_t>(m_charCount, static_cast<int32_t>(m_text.size()));
    const int32_t entries = static_cast<int32_t>(m_glyphs.size());
    auto substitute = [&](char16_t c) -> char16_t {
        // A character missing from the font becomes '?'. Space and line feed keep their codes,
        // because the line breaking tests for them.
        return c != 32 && c != 10 && !m_font->findGlyph(c) ? char16_t('?') : c;
    };
    const float lineHeight = m_font->lineHeight;
    float penX = 0.0f, penY = 0.0f, firstLeft = 0.0f;
    int32_t lineStart = 0, lastSpace = -1;
    int32_t used = count;
    for (int32_t i = 0; i < count; ++i) {
        const char16_t c = substitute(m_text[i]);
        BitmapGlyphEntry scratch;
        // Characters without a quad are laid out into a scratch entry, so line breaks don't depend
        // on the number of quads.
        BitmapGlyphEntry& entry = i < entries ? m_glyphs[i] : scratch;
        entry.character = c;
        // Without wrapping a line feed passes through as an ordinary character and starts no line.
        if (c == 10 && m_wrap) {
            entry.x = entry.y = entry.z = 0.0f;
            penX = 0.0f;
            penY -= lineHeight;
            lineStart = i + 1;
            lastSpace = -1;
            continue;
        }
        float cx = 0.0f, cy = 0.0f;
        m_font->getGlyphOffset(c, &cx, &cy);
        // A glyph's cell is as wide as its advance and centred on it. A wrapped line's first cell
        // starts where the text's first cell does; from the pen alone a wide first glyph would
        // stand further left than a narrow one and the lines would start ragged.
        if (i == 0)
            firstLeft = cx - m_font->getAdvance(c) / 2.0f;
        else if (i == lineStart)
            penX = firstLeft + m_font->getAdvance(c) / 2.0f - cx;
        // With cx 0, a first cell of width 10 gives firstLeft = -5. A wrapped line that begins
        // with a cell of 20 gets penX = -5 + 10 = 5, so its cell also starts at -5.
        entry.x = penX + cx;
        entry.y = penY + cy;
        entry.z = 0.0f;
        if (m_wrap) {
            const BitmapGlyph* glyph = m_font->findGlyph(c);
            const float glyphHeight = glyph ? glyph->height : 0.0f;
            // One character below the limit removes its whole line, as used goes back to
            // lineStart. With line height 20, glyph height 16 and limit 30, pen -40 gives -24 and
            // stays; pen -60 gives -44 and is cut.
            if (penY + glyphHeight < -m_heightLimit) {
                used = lineStart;
                break;
            }
        }
        // The last character has no successor, so the loop ends before i + 1 is read.
        if (i == count - 1) break;
        const char16_t next = substitute(m_text[i + 1]);
        // Half of this cell and half of the next lie between their centres. Widths 10 and 14,
        // spacing 1 and cx 0 give 13.
        const float advance =
            cx + (m_font->getAdvance(c) + m_font->getAdvance(next)) / 2.0f + static_cast<float>(m_font->letterSpacing);
        if (c == 32) lastSpace = i;
        if (m_wrap && penX + advance > m_wrapWidth) {
            penY -= lineHeight;
            penX = 0.0f;
            // Going back to the space makes the loop place the word again: in "AB CD" a break
            // found at C returns to index 2 and resumes with C on the new line. Clearing lastSpace
            // keeps the same space from breaking twice.
            if (lastSpace >= lineStart) {
                // The whole word moves to the new line.
                i = lastSpace;
                lineStart = lastSpace + 1;
                lastSpace = -1;
                continue;
            }
            // No space to break at, so the word is split and this character, already placed, moves
            // down to open the new line. The loop goes on with i + 1, so even a width below one
            // cell comes to an end.
            lineStart = i;
            lastSpace = -1;
            const float shift = firstLeft + m_font->getAdvance(c) / 2.0f - cx;
            entry.x = shift + cx;
            entry.y = penY + cy;
            // The height test is repeated for the new line, since this character doesn't pass the
            // one above again.
            if (penY + (m_font->findGlyph(c) ? m_font->findGlyph(c)->height : 0.0f) < -m_heightLimit) {
                used = lineStart;
                break;
            }
            penX = shift + advance;
            continue;
        }
        penX += advance;
    }
    m_charsUsed = used;
    // calcBounds indexes m_glyphs up to m_charsUsed, so with too few quads the number is cut to
    // the entries that exist.
    if (m_charsUsed > entries) {
        logAssert("m_charsUsed <= m_chars.size()", "BitmapText", "BitmapText::calcPosition", 479, "\n");
        m_charsUsed = entries;
    }
}

void BitmapText::calcBounds()
{
    m_centre[0] = m_centre[1] = m_centre[2] = 0.0f;
    // Without a used entry nothing below may run, as the unwrapped case reads the first and last
    // one.
    if (m_charsUsed <= 0 || !m_font) {
        m_width = m_height = 0.0f;
        setAlignment(m_horizontalAlign, m_verticalAlign);
        return;
    }
    float top = -1e30f, bottom = 1e30f, left = 1e30f, right = -1e30f;
    for (int32_t i = 0; i < m_charsUsed; ++i) {
        const BitmapGlyphEntry& entry = m_glyphs[i];
        const BitmapGlyph* glyph = m_font->findGlyph(static_cast<uint16_t>(entry.character));
        const float h = glyph ? glyph->height : 0.0f;
        top = std::max(top, entry.y + h / 2.0f);
        bottom = std::min(bottom, entry.y - h / 2.0f);
        if (m_wrap) {
            const float a = m_font->getAdvance(static_cast<uint16_t>(entry.character));
            left = std::min(left, entry.x - a / 2.0f);
            right = std::max(right, entry.x + a / 2.0f);
        }
    }
    // A single line is bounded by its two end cells; in a wrapped text any line may be the widest,
    // so the loop above compares every cell.
    if (!m_wrap) {
        const BitmapGlyphEntry& first = m_glyphs[0];
        const BitmapGlyphEntry& last = m_glyphs[m_charsUsed - 1];
        left = first.x - m_font->getAdvance(static_cast<uint16_t>(first.character)) / 2.0f;
        right = last.x + m_font->getAdvance(static_cast<uint16_t>(last.character)) / 2.0f;
    }
    m_layoutTop = top;
    m_width = std::fabs(right - left);
    m_height = std::fabs(top - bottom);
    m_centre[0] = (left + right) / 2.0f;
    m_centre[1] = (bottom + top) / 2.0f;
    // Centring on 0 lets setAlignment work from the sizes. Cells of 10 and 14 at x 0 and 13 span
    // -5 to 20: width 25, centre 7.5, new x -7.5 and 5.5.
    for (int32_t i = 0; i < m_charsUsed; ++i) {
        m_glyphs[i].x -= m_centre[0];
        m_glyphs[i].y -= m_centre[1];
    }
    setAlignment(m_horizontalAlign, m_verticalAlign);
}

void BitmapText::buildGlyphs()
{
    PresentationLock lock;
    if (!m_font || !m_font->fontTexture) return;
    for (int32_t i = 0; i < static_cast<int32_t>(m_glyphs.size()); ++i) {
        BitmapGlyphEntry& entry = m_glyphs[i];
        if (!entry.quad) continue;
        if (i >= m_charsUsed) {
            // Cut off by the height limit: nothing of it shows.
            entry.quad->setVisible(false);
            continue;
        }
        const auto c = static_cast<uint16_t>(entry.character);
        const BitmapGlyph* glyph = m_font->findGlyph(c);
        // Depth grows slightly with x, 0.05 at x = 500, so neighbouring cells don't share one
        // depth. The two scale cells below stretch the quad to the advance and the glyph's height.
        PMatrix4 m = translation(entry.x, entry.y, entry.x / 10000.0f);
        m.at(0, 0) = c == 32 ? m_font->getSpaceWidth() : m_font->getAdvance(c);
        m.at(1, 1) = glyph ? glyph->height : 0.0f;
        entry.quad->setTransform(m);
        float uLeft, uRight, vTop, vBottom;
        m_font->getGlyphUV(c, &uLeft, &uRight, &vTop, &vBottom);
        entry.quad->setUVRect(vBottom, uLeft, uRight, vTop);
        // A new layout shows the used quads again, so startPrintOut belongs after setText.
        entry.quad->setVisible(true);
    }
}

// ---- print-out ------------------------------------------------------------------------------------------

void BitmapText::startPrintOut(bool reveal, float delayPerCharacter)
{
    m_delay = delayPerCharacter;
    m_charTimer = m_soundTimer = 0.0f;
    m_soundInterval = PRINT_OUT_SOUND_INTERVAL;
    // Without a positive delay there is nothing to wait for: everything shows at once.
    showChars(reveal && m_delay > 0.0f ? 0 : static_cast<int32_t>(m_glyphs.size()));
}

void BitmapText::updatePrintOut(float frameTime)
{
    const int32_t total = static_cast<int32_t>(m_glyphs.size());
    if (m_shown >= total) return;
    // Must come before the loop below, which would not end if it subtracted a delay of 0.
    if (m_delay <= 0.0f) {
        showChars(total);
        return;
    }
    int32_t shown = m_shown;
    m_charTimer += frameTime;
    // Time left over is carried to the next call: a delay of 0.05 and a frame of 0.12 show 2
    // characters and keep 0.02.
    while (m_charTimer >= m_delay && shown < total) {
        ++shown;
        m_charTimer -= m_delay;
    }
    m_soundTimer += frameTime;
    // The sound has its own timer and plays once per full interval, so a long frame can start
    // several. An interval of 0 plays nothing.
    while (m_soundInterval > 0.0f && m_soundTimer >= m_soundInterval) {
        m_soundTimer -= m_soundInterval;
        if (auto play = presentationServices().playSoundEvent) play("Orvix_SFX/UI/TextPrintOut");
    }
    showChars(std::min(shown, total));
}

void BitmapText::finishPrintOut() { showChars(static_cast<int32_t>(m_glyphs.size())); }

// A text without quads counts as done at once.
bool BitmapText::isPrintOutDone() const { return m_shown >= static_cast<int32_t>(m_glyphs.size()); }

void BitmapText::showChars(int32_t count)
{
    PresentationLock lock;
    m_shown = count;
    for (int32_t i = 0; i < static_cast<int32_t>(m_glyphs.size()); ++i)
        if (m_glyphs[i].quad) m_glyphs[i].quad->setVisible(i < count);
}
