// The sprites and bitmap texts that GUI windows carry, kept in step with the windows.
#include <cstdlib>
#include <cstring>
#include <map>

#include "GuiLockRelease.h"
#include "GuiQuadRenderer.h"
#include "IMenuState.h"
#include "RichText.h"
#include "SpritePathTable.h"
#include "engine/core/PDatabase.h"
#include "engine/scene/PNode.h"
#include "engine/scene/PRootNode.h"
#include "foundation/GuiLock.h"
#include "foundation/Presentation/BitmapFont.h"
#include "foundation/Presentation/BitmapText.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/Sprite.h"

using CEGUI::Window;

namespace {

// Keyed by window address; the registries own their sprites and texts, never the windows. Every
// access holds the GUI lock.
template <class T, int Kind>
std::map<const Window*, T*>& registry()
{
    // One static map exists per pair of T and Kind. Kind has no other use than to give the two
    // maps that share a T separate instances.
    static std::map<const Window*, T*> entries;
    return entries;
}
std::map<const Window*, Sprite*>& windowSprites() { return registry<Sprite, 0>(); }
std::map<const Window*, BitmapText*>& windowTexts() { return registry<BitmapText, 0>(); }
// These two maps own nothing. They note what hideWindowForced switched off, so that
// showWindowForced brings back just those attachments and not ones that were already hidden.
std::map<const Window*, Sprite*>& forcedHiddenSprites() { return registry<Sprite, 1>(); }
std::map<const Window*, BitmapText*>& forcedHiddenTexts() { return registry<BitmapText, 1>(); }

const char* const HIDDEN_BUTTON_TYPE = "taharezlook/InvisibleVorneButton";
const char* const HIDDEN_ROOT_PREFIX = "HiddenButtonsRoot_";
constexpr float QUAD_DEPTH_STEP = 0.01f;

bool readProperty(const Window* window, const char* name, CEGUI::String* value)
{
    // CEGUI reports property trouble by throwing. Both an absent property and an exception come
    // back as false, and callers then fall back to a default.
    try {
        if (!window->isPropertyPresent(name)) return false;
        *value = window->getProperty(name);
        return true;
    } catch (const CEGUI::Exception&) {
        return false;
    }
}

float fontScale(const Window* window)
{
    CEGUI::String value;
    if (!readProperty(window, "FontScale", &value)) return 1.0f;
    // Text that does not parse gives 0 here, and 0 becomes 1, because textAnchor and
    // createWindowText divide by this scale.
    const float scale = std::strtof(value.c_str(), nullptr);
    return scale == 0.0f ? 1.0f : scale;
}

// The library answers "CentreAligned" where older data says "HorzCentred" or "VertCentred".
bool isCentred(const CEGUI::String& value) { return value == "HorzCentred" || value == "VertCentred" || value == "CentreAligned"; }

struct Rect {
    float left, top, right, bottom;
    float centreX() const { return left + (right - left) * 0.5f; }
};

Rect outerRect(const Window* window)
{
    // The unclipped rectangle is used so that an attachment keeps its place even where a parent
    // cuts the window off.
    const CEGUI::Rectf& r = window->getUnclippedOuterRect().get();
    return {r.left(), r.top(), r.right(), r.bottom()};
}

bool isTextBox(const Window* window) { return window->getType() == "taharezlook/StaticText"; }

struct Point {
    float x, y;
};

// Where a window's text is pinned, in presentation coordinates: the point of the window's rectangle
// that the text's alignment names (left edge, centre or right edge; top, middle or bottom), so that a
// text keeps its place in its window when the window moves. A first-line alignment puts the pen line
// on the bottom edge, or on the top edge of a text box. Labels and clickable buttons are fitted around
// their text, which stands centred on their bottom edge.
Point textAnchor(const Window* window, int32_t horizontal, int32_t vertical)
{
    const Rect rect = outerRect(window);
    // A label sized to its text stands on its window's lower edge; a button's label (vertically
    // centred) on its middle.
    if (IMenuState::isAutoSizedTextWindow(window))
        return {rect.centreX(), (vertical == 0 ? (rect.top + rect.bottom) * 0.5f : rect.bottom) - IMenuState::GUI_Y_ORIGIN};
    // Horizontal codes are 1 for left, 2 for right and anything else for centre. They are the same
    // codes that createWindowText hands to setAlignment, so the anchor point and the text's
    // alignment must change together.
    float x = horizontal == 1 ? rect.left : horizontal == 2 ? rect.right : rect.centreX();
    // A text box's text is wrapped in its own unscaled units, a box of width (right - left) / scale;
    // the right-aligned pen stands at that box's right edge, measured from the window's left.
    if (horizontal == 2 && isTextBox(window)) x = rect.left + (rect.right - rect.left) / fontScale(window);
    // The bottom edge is the default and serves codes 2 (bottom) and 3 (first line) outside text
    // boxes. Code 1 takes the top and code 0 the middle.
    float y = rect.bottom;
    if (vertical == 1 || (vertical == 3 && isTextBox(window))) y = rect.top;
    if (vertical == 0) y = rect.top + (rect.bottom - rect.top) * 0.5f;
    return {x, y - IMenuState::GUI_Y_ORIGIN};
}

template <class Map, class Value>
void forgetForced(Map& map, const Window* window, Value value)
{
    // The record goes only if it still names this very object. It has to go before the object is
    // destroyed, or a dead pointer would stay in the map.
    auto it = map.find(window);
    if (it != map.end() && it->second == value) map.erase(it);
}

void destroyManagedSprite(Sprite* sprite)
{
    // A sprite the manager has no record of is left alone, so destroySprite is called just for
    // sprites it still manages.
    if (!sprite || !NewSpriteManager::recordOf(sprite)) return;
    // The GUI lock is given up while the sprite is destroyed, so other threads may change the
    // registries meanwhile. Callers therefore erase their entry first and use no iterator
    // afterwards.
    GuiLockRelease unlocked;
    NewSpriteManager::destroySprite(sprite);
}

// The second application scene is the GUI scene: the renderer draws its quads there too.
ZEMA::PNode* guiSceneRoot() { return menuScene ? menuScene->root : nullptr; }

bool textShown(const BitmapText* text)
{
    // A text without a branch or node counts as shown; one with a node follows the node's enabled
    // flag.
    const SceneBranch* branch = text->rootBranch();
    return !branch || !branch->node || branch->node->enabled != 0;
}

bool hasRenderObject(const BitmapText* text) { return text->rootBranch() && text->rootBranch()->node; }

std::vector<Window*> childrenOf(const Window* window)
{
    // The children are copied to a list first, so the callers' loops do not depend on the window's
    // child list staying unchanged while they recurse.
    std::vector<Window*> children;
    for (size_t i = 0; i < window->getChildCount(); ++i) children.push_back(window->getChildAtIdx(i));
    return children;
}

Window* findDirectChild(const Window* window, const CEGUI::String& name)
{
    for (size_t i = 0; i < window->getChildCount(); ++i)
        if (window->getChildAtIdx(i)->getName() == name) return window->getChildAtIdx(i);
    return nullptr;
}

// The container's name is built from its window's name: a window "Ok" gets "HiddenButtonsRoot_Ok".
// This name is the sole link between the two, so renaming the window would lose its container.
CEGUI::String hiddenRootName(const Window* window) { return CEGUI::String(HIDDEN_ROOT_PREFIX) + window->getName(); }

Window* createWindowOfType(const char* type, const CEGUI::String& name)
{
    // createWindow throws when it fails, for example on an unknown type. Callers get null instead
    // and have to test for it.
    try {
        return CEGUI::WindowManager::getSingleton().createWindow(type, name);
    } catch (const CEGUI::Exception&) {
        return nullptr;
    }
}

void placeInPixels(Window* window, float x, float y, float width, float height)
{
    // The relative part of each UDim is 0, so place and size are plain pixels and do not follow
    // the parent's size.
    window->setPosition(CEGUI::UVector2(CEGUI::UDim(0.0f, x), CEGUI::UDim(0.0f, y)));
    window->setSize(CEGUI::USize(CEGUI::UDim(0.0f, width), CEGUI::UDim(0.0f, height)));
}

// The library hands a window's buffer out only from a mutable window; reading it changes nothing.
const CEGUI::GeometryBuffer* bufferOf(const Window* window) { return &const_cast<Window*>(window)->getGeometryBuffer(); }

} // namespace

// ---- depths ---------------------------------------------------------------------------------------

float IMenuState::quadDepth(int32_t quad, const CEGUI::GeometryBuffer* buffer)
{
    // A smaller depth is nearer the viewer. Each draw index takes one whole unit and each quad
    // 0.01 within it: index 3 puts quad 0 at 7996.99 and quad 1 at 7996.98, and index 4 starts at
    // 7995.99. That leaves room for 100 quads per buffer before the next index's range is reached.
    // A missing renderer or buffer, or a negative index, counts as index 0.
    int32_t drawIndex = 0;
    if (buffer)
        if (GuiQuadRenderer* renderer = guiQuadRenderer()) drawIndex = renderer->drawIndex(*buffer);
    if (drawIndex < 0) drawIndex = 0;
    return 8000.0f - static_cast<float>(drawIndex) - QUAD_DEPTH_STEP * static_cast<float>(quad + 1);
}

float IMenuState::windowDepth(const CEGUI::GeometryBuffer* buffer)
{
    // The quad count is used as the index of one more quad, which gives a depth just in front of
    // the window's own quads. With draw index 3 and two quads (7996.99 and 7996.98) the result is
    // 7996.97. Without a renderer the count comes from the vertices, six to a quad.
    uint32_t quads = 0;
    if (buffer) {
        GuiQuadRenderer* renderer = guiQuadRenderer();
        quads = renderer ? renderer->quadCount(*buffer) : buffer->getVertexCount() / 6;
    }
    return quadDepth(static_cast<int32_t>(quads), buffer);
}

// ---- visibility -----------------------------------------------------------------------------------

void IMenuState::showWindow(Window* window, bool visible)
{
    if (!window) return;
    // applyAttachmentVisibility takes the same lock again at each level of its recursion, so this
    // code relies on the GUI lock being re-entrant.
    GuiLock lock;
    window->setVisible(visible);
    applyAttachmentVisibility(window, visible, false);
}

void IMenuState::hideWindowForced(Window* window)
{
    if (!window) return;
    GuiLock lock;
    // Unlike showWindow, the forced pair remembers what it changed. A sprite that was already
    // hidden before this call gets no record and stays hidden after showWindowForced.
    window->setVisible(false);
    applyAttachmentVisibility(window, false, true);
}

void IMenuState::showWindowForced(Window* window)
{
    if (!window) return;
    GuiLock lock;
    window->setVisible(true);
    applyAttachmentVisibility(window, true, true);
}

void IMenuState::applyAttachmentVisibility(Window* window, bool visible, bool forced)
{
    if (!window) return;
    GuiLock lock;
    // The window's own quads are switched as well as its attachments, whether or not the change is
    // forced.
    if (GuiQuadRenderer* renderer = guiQuadRenderer()) renderer->setQuadsVisible(window->getGeometryBuffer(), visible);
    ZEMA::PDatabaseLock database(presentationDatabase(), false);

    auto sprite = windowSprites().find(window);
    if (sprite != windowSprites().end()) {
        Sprite* s = sprite->second;
        // A plain show or hide sets the sprite outright and does not consult the forced records.
        if (!forced) {
            s->setVisible(visible);
        } else if (!visible) {
            // Only a visible sprite is recorded. A second forced hide in a row finds it hidden and
            // leaves the first record as it is.
            if (s->isVisible()) {
                forcedHiddenSprites()[window] = s;
                s->setVisible(false);
            }
        } else if (!s->isVisible()) {
            auto record = forcedHiddenSprites().find(window);
            // The record must name the sprite the window carries now; a record left for another
            // sprite must not reveal this one. It is used up on showing.
            if (record != forcedHiddenSprites().end() && record->second == s) {
                forcedHiddenSprites().erase(record);
                s->setVisible(true);
            }
        }
    }

    auto text = windowTexts().find(window);
    if (text != windowTexts().end()) {
        BitmapText* t = text->second;
        if (!forced) {
            // textShown also calls a text without a node shown, so the plain path tests for the
            // node itself before it switches anything.
            if (hasRenderObject(t)) t->setVisible(visible);
        } else if (!visible) {
            if (textShown(t)) {
                forcedHiddenTexts()[window] = t;
                t->setVisible(false);
            }
        } else if (!textShown(t)) {
            auto record = forcedHiddenTexts().find(window);
            if (record != forcedHiddenTexts().end() && record->second == t) {
                forcedHiddenTexts().erase(record);
                t->setVisible(true);
            }
        }
    }
    // The database lock is let go before the recursion, so each child takes it afresh instead of
    // nesting it.
    database.release();

    // Sprites and texts live in the scene and do not inherit a GUI parent's visibility, so the
    // change is carried down to each child. The child's own visible flag is not looked at.
    for (Window* child : childrenOf(window)) applyAttachmentVisibility(child, visible, forced);
}

void IMenuState::clearForcedHidden()
{
    // This forgets the records without showing anything. Attachments hidden by force stay hidden,
    // and a later showWindowForced no longer brings them back.
    GuiLock lock;
    forcedHiddenSprites().clear();
    forcedHiddenTexts().clear();
}

// ---- sprites --------------------------------------------------------------------------------------

Sprite* IMenuState::attachSprite(Window* window, const char* path, float depthRequest)
{
    if (!window) return nullptr;
    if (!path) path = "";
    GuiLock lock;
    auto it = windowSprites().find(window);
    if (it != windowSprites().end()) {
        Sprite* kept = it->second;
        // Asking again for the same picture returns the sprite as it stands: place, depth and
        // properties are not renewed, and depthRequest has no effect. A sprite with another path,
        // or without a quad mesh, is replaced.
        if (kept->getQuadMesh() && std::strcmp(kept->name, path) == 0) return kept;
        // The entry and its forced record go first, because destroyManagedSprite gives up the GUI
        // lock and no other thread may find the dying sprite in the registry.
        windowSprites().erase(it);
        forgetForced(forcedHiddenSprites(), window, kept);
        destroyManagedSprite(kept);
    }
    // Place and depth are read from the window now, while the GUI lock is held; the creation below
    // runs without it.
    const Rect rect = outerRect(window);
    const float x = rect.centreX();
    const float y = rect.bottom - GUI_Y_ORIGIN;
    // Any request other than DEPTH_BY_WINDOW gives ATTACH_FIXED_DEPTH; the number passed in is not
    // used itself.
    const float depth = depthRequest == DEPTH_BY_WINDOW ? windowDepth(bufferOf(window)) : ATTACH_FIXED_DEPTH;
    Sprite* sprite = nullptr;
    // With an empty path no sprite is made, but an old one has already been removed above. Such a
    // call thus clears the window's sprite and returns null.
    if (path[0]) {
        GuiLockRelease unlocked;
        sprite = NewSpriteManager::createSprite(path, x, y, static_cast<int32_t>(depth), false);
    }
    if (!sprite) return nullptr;
    applySpriteProperties(window, sprite, depth);
    return sprite;
}

Sprite* IMenuState::attachSpriteByIndex(Window* window, int32_t index, float depthRequest)
{
    return attachSprite(window, spritePathOfRow(index), depthRequest);
}

// The registry keeps ownership. The pointer holds until the window's sprite is dropped or
// replaced, so callers must not destroy it or keep it beyond that.
Sprite* IMenuState::findWindowSprite(Window* window)
{
    if (!window) return nullptr;
    GuiLock lock;
    auto it = windowSprites().find(window);
    return it == windowSprites().end() ? nullptr : it->second;
}

void IMenuState::dropWindowSprite(Window* window)
{
    if (!window) return;
    GuiLock lock;
    auto it = windowSprites().find(window);
    if (it == windowSprites().end()) return;
    Sprite* sprite = it->second;
    windowSprites().erase(it);
    forgetForced(forcedHiddenSprites(), window, sprite);
    destroyManagedSprite(sprite);
}

void IMenuState::applySpriteProperties(Window* window, Sprite* sprite, float depth)
{
    if (!window || !sprite) return;
    GuiLock lock;
    CEGUI::String horizontal, vertical, flip;
    const bool hasHorizontal = readProperty(window, "HorzFormatting", &horizontal);
    const bool hasVertical = readProperty(window, "VertFormatting", &vertical);
    const bool mirrored = readProperty(window, "HorzFlip", &flip) && flip == "True";
    const float scale = fontScale(window);
    {
        // The window's properties are read before this point, so the database is locked just for
        // the sprite's own changes. The order is GUI lock first, then database.
        ZEMA::PDatabaseLock database(presentationDatabase(), false);
        if (ZEMA::PNode* root = guiSceneRoot()) sprite->attachTo(root, true);
        sprite->setLayer(static_cast<int32_t>(depth));
        sprite->setScale(scale, scale);
        sprite->setFlip(mirrored, false);
        if (sprite->getAnimationController()) {
            // Animated sheets place their frames from the top-left corner.
            sprite->setAnchor(0);
        } else {
            // The anchor is column + 3 * row, with columns left, centre, right as 0 to 2 and rows
            // top, middle, bottom as 0 to 2. Right and top give 2 + 0 = 2. Without either property
            // it is 1 + 6 = 7, the bottom centre, which matches the point where attachSprite
            // places the sprite. spriteGuiArea undoes this formula.
            const uint32_t column = hasHorizontal && horizontal == "RightAligned" ? 2
                                    : hasHorizontal && horizontal == "LeftAligned" ? 0
                                                                                   : 1;
            const uint32_t row = hasVertical && vertical == "TopAligned" ? 0 : hasVertical && isCentred(vertical) ? 1 : 2;
            sprite->setAnchor(column + 3 * row);
        }
    }
    // From here the registry owns the sprite. A different sprite already entered would be
    // overwritten without being destroyed, so the caller must drop it first, as attachSprite does.
    windowSprites()[window] = sprite;
}

// ---- texts ----------------------------------------------------------------------------------------

bool IMenuState::isAutoSizedTextWindow(const Window* window)
{
    if (!window) return false;
    const CEGUI::String& type = window->getType();
    return type == "label" || type == "clickableButton";
}

void IMenuState::setWindowText(Window* window, const std::u16string& text)
{
    if (!window) return;
    GuiLock lock;
    // An existing text object is kept and refilled, even with empty text. For a window without
    // one, empty text creates nothing, and the fitting below then returns at once on null.
    if (BitmapText* existing = findWindowText(window)) {
        ZEMA::PDatabaseLock database(presentationDatabase(), false);
        existing->setText(text);
        existing->showChars(static_cast<int32_t>(text.size()));
    } else {
        createWindowText(window, text);
    }
    fitWindowToText(findWindowText(window), window);
}

std::u16string IMenuState::getWindowText(Window* window)
{
    // The text must be read from here and not from the window, whose own text createWindowText
    // blanks. A window without a bitmap text answers with an empty string.
    BitmapText* text = findWindowText(window);
    return text ? text->getText() : std::u16string();
}

BitmapText* IMenuState::createWindowText(Window* window, const std::u16string& text)
{
    if (!window || text.empty()) return nullptr;
    GuiLock lock;

    std::string fontName;
    if (const CEGUI::Font* font = window->getFont()) fontName = font->getName().c_str();
    // Folder names are matched in lower case, and just the letters A to Z are changed. A font
    // named "BaseFont20" becomes "basefont20", then gets the suffix, and leads to
    // "res/fonts/basefont20_steam/font.dds".
    for (char& c : fontName)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (fontName.find("basefont") != std::string::npos) fontName += "_steam";
    // Font names come from the GUI's data files and name a folder of the font tree only.
    if (!RichText::isPlainPathPart(fontName)) return nullptr;
    const std::string fontPath = "res/fonts/" + fontName + "/font.dds";

    BitmapText* made = findWindowText(window);
    if (!made) {
        // The layer needs the window's buffer, so it is worked out before the GUI lock is given up
        // on the next line.
        const float layer = static_cast<float>(static_cast<int32_t>(windowDepth(bufferOf(window))));
        GuiLockRelease unlocked;
        // The pool keeps the database locked while it loads a font, and a first load from a preload
        // thread waits for the main thread, which may want that lock: load the font here first, with
        // no lock held, so that the pool only finds it.
        BitmapFont* font = BitmapFont::load(fontPath.c_str());
        if (font) {
            made = BitmapTextPool::create(0, fontPath.c_str(), layer);
            // This reference is held until the pool has made its text, so that the font is still
            // loaded when the pool looks for it.
            BitmapFont::release(font);
        }
    }
    if (!made) return nullptr;

    CEGUI::String horizontal, vertical;
    const bool hasHorizontal = readProperty(window, "HorzFormatting", &horizontal);
    const bool hasVertical = readProperty(window, "VertFormatting", &vertical);
    const bool staticText = isTextBox(window);
    int32_t h = 0, v = 0;
    // The codes are 0 centre, 1 left, 2 right, and vertically 0 middle, 1 top, 2 bottom, 3 first
    // line. A missing property leaves 0. TopAligned gives 1 in a text box but 3 elsewhere, and
    // unknown values end as left and first line.
    if (hasHorizontal) h = horizontal == "RightAligned" ? 2 : isCentred(horizontal) ? 0 : 1;
    if (hasVertical)
        v = vertical == "BottomAligned" ? 2 : isCentred(vertical) ? 0 : vertical == "TopAligned" && staticText ? 1 : 3;
    const float scale = fontScale(window);
    const Rect rect = outerRect(window);

    {
        ZEMA::PDatabaseLock database(presentationDatabase(), false);
        if (ZEMA::PNode* root = guiSceneRoot()) made->attachTo(root);
        made->setScale(scale);
        if (staticText) {
            // The box is wrapped in the text's own (unscaled) units; its place is on the screen.
            const float boxWidth = (rect.right - rect.left) / scale;
            // At scale 0.5 a box 400 by 100 pixels on the screen becomes 800 by 200 here, since
            // the text is wrapped before it is scaled. textAnchor divides by the same scale for
            // right-aligned boxes and must stay in step.
            const float boxHeight = (rect.bottom - rect.top) / scale;
            const Point at = textAnchor(window, h, v);
            // A box without a positive width turns wrapping off.
            made->setWrap(boxWidth > 0.0f, boxWidth, boxHeight);
            made->setPosition(at.x, at.y);
            made->setAlignment(h, v);
            made->setText(text);
            made->showChars(static_cast<int32_t>(text.size()));
            made->rebuild();
        } else {
            // Labels and clickable buttons get no place or alignment here. fitWindowToText sets
            // both once the text's width is known, so a caller other than setWindowText has to fit
            // the window itself.
            if (!isAutoSizedTextWindow(window)) {
                const Point at = textAnchor(window, h, v);
                made->setPosition(at.x, at.y);
                made->setAlignment(h, v);
            }
            made->setText(text);
        }
        // The text's scene node does not know about the GUI. A text made for a window that is
        // hidden, itself or through a parent, must be hidden by hand.
        if (!window->isEffectiveVisible()) made->setVisible(false);
    }
    windowTexts()[window] = made;
    // The window's own text is emptied so that CEGUI does not draw the same words a second time
    // beside the bitmap text.
    window->setText("");
    return made;
}

BitmapText* IMenuState::findWindowText(Window* window)
{
    if (!window) return nullptr;
    GuiLock lock;
    auto it = windowTexts().find(window);
    return it == windowTexts().end() ? nullptr : it->second;
}

Window* IMenuState::findTextWindow(const BitmapText* text)
{
    if (!text) return nullptr;
    GuiLock lock;
    // The registry is keyed by window, so this way round is a search through all entries. A text
    // that no window carries gives null.
    for (const auto& [window, attached] : windowTexts())
        if (attached == text) return const_cast<Window*>(window);
    return nullptr;
}

void IMenuState::dropWindowText(Window* window)
{
    if (!window) return;
    GuiLock lock;
    auto it = windowTexts().find(window);
    if (it == windowTexts().end()) return;
    BitmapText* text = it->second;
    windowTexts().erase(it);
    forgetForced(forcedHiddenTexts(), window, text);
    // Locals end in reverse order: the database lock is let go before the GUI lock is taken back.
    // Swapping these two lines would make this method wait for the GUI lock with the database
    // still held.
    GuiLockRelease unlocked;
    ZEMA::PDatabaseLock database(presentationDatabase(), false);
    BitmapTextPool::destroy(text);
}

void IMenuState::destroyWindowText(BitmapText* text)
{
    // A text that is attached to no window is not destroyed here; the call then does nothing.
    if (Window* window = findTextWindow(text)) dropWindowText(window);
}

void IMenuState::fitWindowToText(BitmapText* text, Window* window)
{
    if (!text || !window || !isAutoSizedTextWindow(window)) return;
    GuiLock lock;
    const BitmapFont* font = text->getFont();
    if (!font) return;
    // A label stands on its line: as high as a line, its text's pen line on the lower edge. A button
    // holds its label with a margin of a space above and below, the label centred on it, and keeps
    // its middle where it was (the pen line on the lower edge would leave the letters running over
    // the button's edge).
    const bool button = window->getType() == "clickableButton";
    const float space = static_cast<float>(font->spaceWidth);
    // The width leaves two and a half spaces on each side. With a space of 8, a text 100 wide and
    // a line height of 30, the window becomes 140 wide, and 30 high as a label or 46 as a button.
    const float width = text->getWidth() + 2.0f * 2.5f * space;
    const float height = static_cast<float>(font->lineHeight) + (button ? 2.0f * space : 0.0f);
    const CEGUI::Sizef oldSize = window->getPixelSize();
    CEGUI::UVector2 position = window->getPosition();
    // Half the growth is taken off the position, so the window's centre stays put. A new button of
    // size 0 at (200, 300) that grows to 140 by 46 moves to (130, 277). Fitting the same text
    // again changes nothing. A label keeps its top edge, since only buttons are shifted
    // vertically.
    position.d_x.d_offset -= (width - oldSize.d_width) * 0.5f;
    if (button) position.d_y.d_offset -= (height - oldSize.d_height) * 0.5f;
    window->setSize(CEGUI::USize(CEGUI::UDim(0.0f, width), CEGUI::UDim(0.0f, height)));
    window->setPosition(position);
    const int32_t vertical = button ? 0 : 3;
    // The anchor is read from the window's rectangle, so it must come after the new size and
    // position are set.
    const Point at = textAnchor(window, 0, vertical);
    ZEMA::PDatabaseLock database(presentationDatabase(), false);
    text->setAlignment(0, vertical);
    text->setPosition(at.x, at.y);
}

// ---- per frame ------------------------------------------------------------------------------------

void IMenuState::updateAttachments()
{
    GuiLock lock;
    // The renderer's depths are renewed first, since the sprites and texts below take theirs from
    // its draw indices.
    if (GuiQuadRenderer* renderer = guiQuadRenderer()) renderer->refreshDepths();
    ZEMA::PDatabaseLock database(presentationDatabase(), false);
    // Cutting the depth to a whole number keeps a sprite between two windows. With draw index 3
    // and two quads, 7996.97 becomes 7996: in front of the window's own quads, yet behind the next
    // window's first quad at 7995.99.
    for (const auto& [window, sprite] : windowSprites())
        if (sprite->isVisible()) sprite->setLayer(static_cast<int32_t>(windowDepth(bufferOf(window))));
    for (const auto& [window, text] : windowTexts()) {
        if (!textShown(text)) continue;
        // A text is put one whole unit in front of its window's depth.
        text->depth = windowDepth(bufferOf(window)) - 1.0f;
        text->setPosition(text->getX(), text->getY());
    }
    // A sprite under a text sits just behind it, hidden text or not.
    for (const auto& [window, text] : windowTexts()) {
        // This pass has to come last: it replaces the layer the first loop gave the sprite and
        // reads the depths the second loop has just written. A hidden text still has the depth it
        // had before.
        auto sprite = windowSprites().find(window);
        if (sprite != windowSprites().end()) sprite->second->setLayer(static_cast<int32_t>(text->depth + 0.1f));
    }
}

void IMenuState::syncWindowAttachments(Window* window)
{
    if (!window) return;
    GuiLock lock;
    const Rect rect = outerRect(window);
    {
        ZEMA::PDatabaseLock database(presentationDatabase(), false);
        auto sprite = windowSprites().find(window);
        if (sprite != windowSprites().end()) {
            Sprite* s = sprite->second;
            // The depth is noted before the move and set again after it, so that following the
            // window does not alter the sprite's drawing order.
            const float depth = s->getDepth();
            s->setPosition(rect.centreX(), rect.bottom - GUI_Y_ORIGIN);
            s->setLayer(static_cast<int32_t>(depth));
        }
        auto text = windowTexts().find(window);
        if (text != windowTexts().end()) {
            BitmapText* t = text->second;
            // The text's stored alignment codes are used again, so it is pinned to the same point
            // of the window as when it was made or fitted.
            const Point at = textAnchor(window, t->getHorizontalAlignment(), t->getAlignment());
            t->setPosition(at.x, at.y);
        }
    }
    for (Window* child : childrenOf(window)) syncWindowAttachments(child);
}

// ---- release --------------------------------------------------------------------------------------

void IMenuState::releaseWindowTree(Window* window)
{
    if (!window) return;
    GuiLock lock;
    // The order matters. The hidden-button container is itself a child, so this step drops the
    // texts of the buttons in it; only then may destroyHiddenButtons destroy those windows. The
    // registries are keyed by address and would otherwise keep entries for windows that are gone.
    releaseWindowSubtree(window);
    window->removeAllEvents();
    destroyHiddenButtons(window);
}

void IMenuState::releaseWindowSubtree(Window* window)
{
    if (!window) return;
    GuiLock lock;
    // The window itself loses just its sprite and text here and keeps its event handlers and
    // hidden buttons. Its children go through releaseWindowTree and lose those too.
    dropWindowSprite(window);
    dropWindowText(window);
    for (Window* child : childrenOf(window)) releaseWindowTree(child);
}

void IMenuState::destroyHiddenButtons(Window* window)
{
    if (!window) return;
    GuiLock lock;
    // Destroying the container takes the buttons in it along, but not their registry entries. A
    // caller whose buttons carry texts must drop those first, as releaseWindowTree does.
    if (Window* container = findDirectChild(window, hiddenRootName(window)))
        CEGUI::WindowManager::getSingleton().destroyWindow(container);
}

// ---- hidden buttons -------------------------------------------------------------------------------

Window* IMenuState::createHiddenButton(Window* window, float x, float y, float width, float height)
{
    if (!window) return nullptr;
    GuiLock lock;
    const CEGUI::String rootName = hiddenRootName(window);
    // The first button for a window makes the container, and later ones share it. If making a
    // button then fails, the container stays for the next attempt.
    if (!findDirectChild(window, rootName)) {
        Window* container = createWindowOfType(HIDDEN_BUTTON_TYPE, rootName);
        if (!container) return nullptr;
        container->setPosition(window->getPosition());
        container->setSize(window->getSize());
        window->addChild(container);
        // The container itself lets the mouse through, so that clicks beside its buttons still
        // reach what lies beneath. The buttons do not pass clicks on.
        container->setMousePassThroughEnabled(true);
    }
    Window* container = window->getChildRecursive(rootName);
    Window* button = container ? createWindowOfType(HIDDEN_BUTTON_TYPE, "") : nullptr;
    if (!button) return nullptr;
    placeInPixels(button, x, y, width, height);
    container->addChild(button);
    return button;
}

Window* IMenuState::addHiddenButton(Window* window, float x, float y, float width, float height,
                                    const CEGUI::Event::Subscriber& handler)
{
    GuiLock lock;
    Window* button = createHiddenButton(window, x, y, width, height);
    // The handler runs when a mouse button is pressed, not when a click is completed. Without a
    // button nothing is subscribed and null is returned.
    if (button) button->subscribeEvent(Window::EventMouseButtonDown, handler);
    return button;
}

CEGUI::Rectf IMenuState::spriteGuiArea(const Sprite& sprite)
{
    float x = sprite.getX() + sprite.getOffsetX();
    float y = guiYOfSprite(sprite.getY() + sprite.getOffsetY());
    const float width = sprite.getWidth(), height = sprite.getHeight();
    // The anchor names the point of the picture that stands at the sprite's position: a column
    // (left, centre, right) and a row (top, middle, bottom); past those, the top left.
    if (sprite.anchor <= 8) {
        // The anchor is split back into column and row, and each step moves the corner by half the
        // picture. A 40 by 20 sprite at (100, 200) with anchor 7 has column 1 and row 2, so its
        // area runs from (80, 180) to (120, 200).
        x -= width * 0.5f * static_cast<float>(sprite.anchor % 3);
        y -= height * 0.5f * static_cast<float>(sprite.anchor / 3);
    }
    return CEGUI::Rectf(x, y, x + width, y + height);
}

Window* IMenuState::spriteButtonRect(Window* window, const Sprite* sprite)
{
    if (!window || !sprite) return nullptr;
    // The area is taken once, as the sprite stands now. The button does not follow if the sprite
    // moves or changes size later.
    const CEGUI::Rectf area = spriteGuiArea(*sprite);
    return createHiddenButton(window, area.left(), area.top(), area.getWidth(), area.getHeight());
}

Window* IMenuState::addSpriteButton(Window* window, const Sprite* sprite, const CEGUI::Event::Subscriber& handler)
{
    GuiLock lock;
    Window* button = spriteButtonRect(window, sprite);
    if (button) button->subscribeEvent(Window::EventMouseButtonDown, handler);
    return button;
}

Window* IMenuState::windowButtonRect(Window* window, const Window* other)
{
    if (!window || !other) return nullptr;
    GuiLock lock;
    // Unlike outerRect, this takes the clipping rectangle, so parts of the other window that are
    // cut off do not become clickable.
    const CEGUI::Rectf& r = other->getOuterRectClipper();
    return createHiddenButton(window, r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top());
}

Window* IMenuState::createLabelButton(Window* window, float x, float y, const std::u16string& text)
{
    if (!window) return nullptr;
    GuiLock lock;
    // The container must already exist, so createHiddenButton has to have succeeded for this
    // window before. Otherwise null is returned and no button is made.
    Window* container = window->getChildRecursive(hiddenRootName(window));
    if (!container) return nullptr;
    Window* button = createWindowOfType("clickableButton", "");
    if (!button) return nullptr;
    // The button starts without any size, and setWindowText lets it grow evenly around this point.
    // The x and y passed in therefore become the centre of the finished button, not its corner.
    placeInPixels(button, x, y, 0.0f, 0.0f);
    // In the container first, so that the text is placed where the button will be drawn.
    container->addChild(button);
    setWindowText(button, text);
    return button;
}

// ---- inspection -----------------------------------------------------------------------------------

size_t IMenuState::attachedSpriteCount()
{
    GuiLock lock;
    return windowSprites().size();
}

size_t IMenuState::attachedTextCount()
{
    GuiLock lock;
    return windowTexts().size();
}

size_t IMenuState::forcedHiddenCount()
{
    GuiLock lock;
    // Counts the records that still wait for showWindowForced, sprites and texts together; a
    // window with both counts twice.
    return forcedHiddenSprites().size() + forcedHiddenTexts().size();
}
