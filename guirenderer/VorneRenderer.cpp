/*
 * Turns the geometry the GUI library hands over into pooled engine quads and keeps their depths in
 * step with the library's drawing order. appendGeometry makes and places a quad at once; drawing a
 * buffer adds nothing to the scene and just reports the buffer to the renderer. Reports made
 * during a pass, while the viewport target draws, become the root order at endRendering.
 * getDrawIndex and quadDepth turn that order into depths, which reach existing quads through
 * refreshDepths or setQuadsVisible. Work on engine quads needs the presentation database's lock
 * and is left out when it is not obtained.
 */
#include "VorneRenderer.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Vertex.h>

#include <algorithm>
#include <cmath>

#include "VorneTexture.h"
#include "engine/core/PDatabase.h"
#include "engine/scene/PRootNode.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/RenderWrappers.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/SpriteMath.h"

namespace CEGUI {

namespace {

// The GUI scene has y upwards: GUI y = 0 (the top of the display) lies at scene y = 1500.
constexpr float kSceneTop = 1500.0f;

// Looked up for each new quad rather than kept, so a quad goes under the root of the menu scene
// that exists at that moment; null while there is none.
ZEMA::PNode* guiSceneRoot()
{
    return menuScene ? menuScene->root : nullptr;
}

} // namespace

// ---- geometry buffer ---------------------------------------------------------------------------

VorneGeometryBuffer::VorneGeometryBuffer(VorneRenderer& owner, int creationIndex)
    : d_owner(owner), d_creationIndex(creationIndex)
{
}

VorneGeometryBuffer::~VorneGeometryBuffer() { reset(); }

void VorneGeometryBuffer::draw() const { d_owner.noteDrawn(this); }

// Quads already held are moved by the difference between the new and the old translation, while
// quads appended later take the full translation in appendGeometry. Going from (0, 0) to (10, 20)
// adds 10 to each x and takes 20 from each y, because scene y runs upwards.
void VorneGeometryBuffer::setTranslation(const Vector3f& translation)
{
    const float dx = translation.d_x - d_translation.d_x;
    const float dy = translation.d_y - d_translation.d_y;
    d_translation = translation;
    if (d_quads.empty() || (dx == 0.0f && dy == 0.0f)) return;
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    for (Quad& quad : d_quads) {
        quad.x += dx;
        quad.y -= dy;
        // The stored position changes even without the lock, so the next place call uses the moved
        // position.
        if (lock) place(quad);
    }
}

void VorneGeometryBuffer::appendVertex(const Vertex& vertex) { appendGeometry(&vertex, 1); }

// The library emits an image as six vertices: top left, bottom left, bottom right, top right, top
// left, bottom right. Colours and alpha are not used: GUI imagery always shows as painted.
void VorneGeometryBuffer::appendGeometry(const Vertex* const vertices, uint count)
{
    // Anything but a six-vertex image is dropped, and so is geometry that arrives before
    // setActiveTexture; reset clears the texture, so it must be set again after each reset.
    if (count != 6 || !d_activeTexture) return;
    Vector3f corner[4];
    for (int i = 0; i < 4; ++i) {
        corner[i] = vertices[i].position;
        corner[i].d_x += d_translation.d_x;
        corner[i].d_y += d_translation.d_y;
        corner[i].d_z += d_translation.d_z;
    }
    // An image from GUI (100, 50) to (300, 150) has its centre at x = 200 and y = 1500 - 100 =
    // 1400, with width 200 and height 100.
    Quad quad;
    quad.x = corner[0].d_x + (corner[3].d_x - corner[0].d_x) * 0.5f;
    quad.y = kSceneTop - (corner[0].d_y + (corner[1].d_y - corner[0].d_y) * 0.5f);
    // The quad is not in the list yet, so the list's size is the index it is about to get.
    quad.depth = VorneRenderer::quadDepth(d_owner.getDrawIndex(*this), static_cast<int>(d_quads.size())) +
                 corner[3].d_z;
    quad.width = std::fabs(corner[3].d_x - corner[0].d_x);
    quad.height = std::fabs(corner[1].d_y - corner[0].d_y);

    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    if (!lock) return;
    quad.mesh = QuadMeshPool::acquire(d_activeTexture->engineTexture(), nullptr, lock.get(), guiSceneRoot());
    // A quad joins the list only once it has a mesh, which is why the other methods use the mesh
    // without a null test.
    if (!quad.mesh) return;
    // The quad is flipped upright by its negative height, so its "bottom" edge shows the image's top.
    quad.mesh->setUVRect(vertices[0].tex_coords.d_y, vertices[1].tex_coords.d_x, vertices[2].tex_coords.d_x,
                         vertices[2].tex_coords.d_y);
    place(quad);
    quad.mesh->setVisible(true);
    d_quads.push_back(quad);
}

// Callers hold the database lock. The matrix is built from the stored position and size, so those
// fields must be up to date before the call.
void VorneGeometryBuffer::place(Quad& quad) const
{
    const float position[3] = {quad.x, quad.y, quad.depth};
    quad.mesh->setTransform(makeScaleTranslateMatrix(position, quad.width, -quad.height));
}

void VorneGeometryBuffer::setActiveTexture(Texture* texture) { d_activeTexture = static_cast<VorneTexture*>(texture); }

Texture* VorneGeometryBuffer::getActiveTexture() const { return d_activeTexture; }

// Empties the buffer for new geometry. The translation, clipping region and effect stay as they
// were, so quads appended afterwards still get the current translation.
void VorneGeometryBuffer::reset()
{
    d_activeTexture = nullptr;
    if (d_quads.empty()) return;
    // Without the database (or once the pool is gone at shutdown) the quads went with it.
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    const bool engineAlive = lock && QuadMeshPool::exists();
    while (!d_quads.empty()) {
        if (engineAlive) QuadMeshPool::release(d_quads.back().mesh);
        d_quads.pop_back();
    }
}

// Needed after the root order or the buffer list has changed, since both can alter the draw index
// without touching the quads.
void VorneGeometryBuffer::refreshDepths()
{
    if (d_quads.empty()) return;
    const int drawIndex = d_owner.getDrawIndex(*this);
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    if (!lock) return;
    for (size_t i = 0; i < d_quads.size(); ++i) {
        Quad& quad = d_quads[i];
        // Hidden quads keep their old depth here; setQuadsVisible works it out again when they are
        // shown.
        if (!quad.visible) continue;
        const float depth = VorneRenderer::quadDepth(drawIndex, static_cast<int>(i));
        // Equal index pairs give exactly the same float, so an unchanged quad keeps its transform
        // and the matrix is not rebuilt.
        if (depth == quad.depth) continue;
        quad.depth = depth;
        place(quad);
    }
}

// Acts on the quads held now; one appended later starts out shown, whatever was set here before.
void VorneGeometryBuffer::setQuadsVisible(bool visible)
{
    if (d_quads.empty()) return;
    const int drawIndex = d_owner.getDrawIndex(*this);
    ZEMA::PDatabaseLock lock(presentationDatabase(), false);
    if (!lock) return;
    for (size_t i = 0; i < d_quads.size(); ++i) {
        Quad& quad = d_quads[i];
        if (visible) {
            quad.depth = VorneRenderer::quadDepth(drawIndex, static_cast<int>(i));
            place(quad);
        }
        quad.mesh->setVisible(visible);
        quad.visible = visible;
    }
}

// ---- renderer ------------------------------------------------------------------------------------

VorneRenderer& VorneRenderer::create() { return *new VorneRenderer(); }

void VorneRenderer::destroy(VorneRenderer& renderer) { delete &renderer; }

// The target gets a renderer whose other members are not built yet. That works because its
// constructor just stores the reference and sets its area from constants.
VorneRenderer::VorneRenderer() : d_defaultTarget(new VorneViewportTarget(*this)) {}

// The order matters: a texture target's destructor destroys its own texture through this renderer,
// so the targets must go while the texture list still holds those textures. The default target is
// not in the target list and is deleted separately.
VorneRenderer::~VorneRenderer()
{
    destroyAllGeometryBuffers();
    destroyAllTextureTargets();
    destroyAllTextures();
    delete d_defaultTarget;
}

RenderTarget& VorneRenderer::getDefaultRenderTarget() { return *d_defaultTarget; }

GeometryBuffer& VorneRenderer::createGeometryBuffer()
{
    auto* buffer = new VorneGeometryBuffer(*this, static_cast<int>(d_buffers.size()));
    d_buffers.push_back(buffer);
    return *buffer;
}

// A buffer that is not in the list is ignored, so it is never deleted twice. Removing one lowers
// the list place of those created after it by one; their quads get the new depth at the next
// refresh.
void VorneRenderer::destroyGeometryBuffer(const GeometryBuffer& buffer)
{
    const auto it = std::find(d_buffers.begin(), d_buffers.end(), &buffer);
    if (it == d_buffers.end()) return;
    VorneGeometryBuffer* doomed = *it;
    d_buffers.erase(it);
    // A destroyed buffer leaves the recorded passes; the later ones of the last pass move up.
    d_recording.erase(std::remove(d_recording.begin(), d_recording.end(), doomed), d_recording.end());
    const auto placed = std::find(d_rootOrder.begin(), d_rootOrder.end(), doomed);
    if (placed != d_rootOrder.end()) {
        d_rootOrder.erase(placed);
        d_rootPlace.clear();
        for (size_t i = 0; i < d_rootOrder.size(); ++i) d_rootPlace.emplace(d_rootOrder[i], static_cast<int>(i));
    }
    // Deleted last, after the lists have dropped the pointer; the destructor gives its quads back
    // to the pool.
    delete doomed;
}

void VorneRenderer::destroyAllGeometryBuffers()
{
    while (!d_buffers.empty()) destroyGeometryBuffer(*d_buffers.front());
}

TextureTarget* VorneRenderer::createTextureTarget()
{
    auto* target = new VorneTextureTarget(*this);
    d_targets.push_back(target);
    return target;
}

void VorneRenderer::destroyTextureTarget(TextureTarget* target)
{
    const auto it = std::find(d_targets.begin(), d_targets.end(), target);
    if (it == d_targets.end()) return;
    VorneTextureTarget* doomed = *it;
    d_targets.erase(it);
    delete doomed;
}

void VorneRenderer::destroyAllTextureTargets()
{
    while (!d_targets.empty()) destroyTextureTarget(d_targets.front());
}

// The list and the name map hold the same pointer and must change together; destroyTexture removes
// it from both.
VorneTexture& VorneRenderer::addTexture(VorneTexture* texture)
{
    d_textures.push_back(texture);
    d_texturesByName[texture->getName()] = texture;
    return *texture;
}

Texture& VorneRenderer::createTexture(const String& name)
{
    if (isTextureDefined(name)) CEGUI_THROW(AlreadyExistsException("A GUI texture named '" + name + "' exists."));
    return addTexture(new VorneTexture(name));
}

// A failed load is not reported: the texture stays registered under its name, with size 0 x 0 and
// no engine texture.
Texture& VorneRenderer::createTexture(const String& name, const String& filename, const String& resourceGroup)
{
    Texture& texture = createTexture(name);
    texture.loadFromFile(filename, resourceGroup);
    return texture;
}

Texture& VorneRenderer::createTexture(const String& name, const Sizef& size)
{
    if (isTextureDefined(name)) CEGUI_THROW(AlreadyExistsException("A GUI texture named '" + name + "' exists."));
    return addTexture(new VorneTexture(name, size));
}

void VorneRenderer::destroyTexture(Texture& texture)
{
    const auto it = std::find(d_textures.begin(), d_textures.end(), &texture);
    if (it == d_textures.end()) return;
    VorneTexture* doomed = *it;
    d_textures.erase(it);
    // The name belongs to the texture, so the map entry has to go before the delete.
    d_texturesByName.erase(doomed->getName());
    delete doomed;
}

void VorneRenderer::destroyTexture(const String& name)
{
    const auto it = d_texturesByName.find(name);
    if (it != d_texturesByName.end()) destroyTexture(*it->second);
}

void VorneRenderer::destroyAllTextures()
{
    while (!d_textures.empty()) destroyTexture(*d_textures.front());
}

Texture& VorneRenderer::getTexture(const String& name) const
{
    const auto it = d_texturesByName.find(name);
    if (it == d_texturesByName.end()) CEGUI_THROW(UnknownObjectException("No GUI texture named '" + name + "'."));
    return *it->second;
}

bool VorneRenderer::isTextureDefined(const String& name) const { return d_texturesByName.count(name) != 0; }

void VorneRenderer::beginRendering()
{
    d_recording.clear();
    d_inPass = true;
}

// Until this runs, getDrawIndex answers from the previous pass, so a buffer first drawn in this
// pass still has its creation-list index.
void VorneRenderer::endRendering()
{
    d_inPass = false;
    d_rootOrder.swap(d_recording);
    d_recording.clear();
    d_rootPlace.clear();
    // emplace keeps an existing entry, so a buffer drawn twice in one pass has its first place:
    // the order A, B, A gives A place 0 and B place 1.
    for (size_t i = 0; i < d_rootOrder.size(); ++i) d_rootPlace.emplace(d_rootOrder[i], static_cast<int>(i));
}

void VorneRenderer::setDisplaySize(const Sizef& size)
{
    if (size == d_displaySize) return;
    d_displaySize = size;
    // The area's position is kept and its size replaced; setArea then fires the area-changed
    // event. An equal size returns above and fires nothing.
    Rectf area = d_defaultTarget->getArea();
    area.setSize(size);
    d_defaultTarget->setArea(area);
}

const String& VorneRenderer::getIdentifierString() const
{
    static const String identifier("CEGUI::VorneRenderer - VorneEngine renderer module.");
    return identifier;
}

void VorneRenderer::noteDrawn(const VorneGeometryBuffer* buffer) const
{
    // Both flags must be set, so a buffer drawn outside a pass, or while the viewport target is
    // not drawing its queue, leaves the recording alone.
    if (d_inPass && d_drawingRoot) d_recording.push_back(buffer);
}

// The third buffer of the last root pass gets 3002; a buffer outside that pass that stands fifth
// in the list gets 4. A buffer in neither gets the length of the list.
int VorneRenderer::getDrawIndex(const GeometryBuffer& buffer) const
{
    const auto placed = d_rootPlace.find(&buffer);
    if (placed != d_rootPlace.end()) return ROOT_DRAW_BASE + placed->second;
    const auto it = std::find(d_buffers.begin(), d_buffers.end(), &buffer);
    return static_cast<int>(it - d_buffers.begin());
}

// Draw index 3002 and quad 0 give 8000 - 3002 - 0.01 = 4997.99. Buffers are one unit apart, so
// their ranges stay separate up to 100 quads each: quad 99 takes off 1.00, the next buffer's first
// quad 1.01.
float VorneRenderer::quadDepth(int drawIndex, int quadIndex)
{
    if (drawIndex < 0) drawIndex = 0;
    return 8000.0f - static_cast<float>(drawIndex) - 0.01f * static_cast<float>(quadIndex + 1);
}

void VorneRenderer::refreshQueuedDepths()
{
    // The recorded pointers are const because draw is const; the buffers themselves were created
    // non-const by createGeometryBuffer, so the cast is valid.
    for (const VorneGeometryBuffer* buffer : d_rootOrder) const_cast<VorneGeometryBuffer*>(buffer)->refreshDepths();
}

void VorneRenderer::refreshAllDepths()
{
    for (VorneGeometryBuffer* buffer : d_buffers) buffer->refreshDepths();
    refreshQueuedDepths();
}

} // namespace CEGUI
