/*
 * Lets a render walk continue from one cell into another through linked portals. Both kinds of
 * visit end in cross, which uses visit stamps to decide whether the target is walked; walkWithView
 * then narrows the traversal's clip rectangle and projections, walks, and puts them back. The
 * unculled path takes its rectangle from screenRect, so isVisible has to run before visitUnculled
 * in the same walk for the rectangle to be current. The target and the other portal are held as
 * links, which are requested, cloned and cleared through link proxies.
 */
#include "PPortalNode.h"

#include <algorithm>

#include "engine/core/PLink.h"
#include "engine/core/PParser.h"
#include "PCameraNode.h"
#include "PVisibleTraversal.h"

namespace ZEMA {

namespace Attr {
int32_t VISIBLEPORTALNODE_target, VISIBLEPORTALNODE_other;
}

namespace {
const PAttributeDefinition s_portalAttributes[] = {
    {"target", &Attr::VISIBLEPORTALNODE_target, P_ATTR_STRING},
    {"other", &Attr::VISIBLEPORTALNODE_other, P_ATTR_STRING},
};

// A rectangle that leaves nothing to see (no width or no height).
bool isEmpty(const float* rect)
{
    // Written as a negated "less than", so a NaN edge counts as empty too. A rectangle with x from
    // 0.5 to 0.2, as left by intersecting two that do not overlap, is empty as well.
    return !(rect[0] < rect[2] && rect[1] < rect[3]);
}

// Requests a link by the reference text of an attribute, when there is a text.
template <class T>
PResult readLink(PParser* parser, int32_t attribute, PObject* owner, T** field)
{
    const char* text = nullptr;
    // A missing or empty attribute is no error: the field simply keeps its value.
    if (!parser->readStringAttribute(attribute, &text) || !text || !*text)
        return P_OK;
    PLinkProxy<T> proxy(field);
    return PLinkProxyBase::setLinkReference(owner, text, proxy);
}

// Writes a link attribute when the link has a target or waits for one.
template <class T>
PResult writeLink(PParser* parser, int32_t attribute, T* const* field)
{
    PConstLinkProxy<T> proxy(field);
    // A null field may still have a request waiting for its target. Only when there is no
    // reference text either is the attribute left out, so an unresolved link survives being saved.
    if (!*field) {
        TextBuffer text;
        if (PLinkProxyBase::getLinkReference(proxy, &text) != P_OK)
            return P_OK;
    }
    return parser->writeLinkAttribute(attribute, P_ATTR_LINK, &proxy);
}
} // namespace

ZEMA_DEFINE_TYPE(PVisiblePortalNode, "VISIBLEPORTALNODE", PObject::createInBlock<PVisiblePortalNode>, PNode,
                 s_portalAttributes);
ZEMA_DEFINE_TYPE(PPortalNode, "PORTALNODE", PObject::createInBlock<PPortalNode>, PVisiblePortalNode);

PVisiblePortalNode::PVisiblePortalNode(PDatabase* database, const char* name) : PNode(database, name) {}

PVisiblePortalNode::~PVisiblePortalNode()
{
    releasePortalLinks();
}

void PVisiblePortalNode::releasePortalLinks()
{
    PLinkProxy<PNode> target(&m_target);
    PLinkProxyBase::clearLink(this, target);
    PLinkProxy<PVisiblePortalNode> other(&m_otherPortal);
    PLinkProxyBase::clearLink(this, other);
}

PResult PVisiblePortalNode::releaseLinkRequests()
{
    const PResult result = PNode::releaseLinkRequests();
    // Runs even when the base call failed; the base result is still the one reported.
    releasePortalLinks();
    return result;
}

PResult PVisiblePortalNode::setTarget(PNode* target, PLinkHandler* handler)
{
    PLinkProxy<PNode> proxy(&m_target);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, target, proxy);
}

PResult PVisiblePortalNode::setOtherPortal(PVisiblePortalNode* other, PLinkHandler* handler)
{
    PLinkProxy<PVisiblePortalNode> proxy(&m_otherPortal);
    return (handler ? handler : PLinkHandler::defaultResolver())->handleLink(this, other, proxy);
}

// ---- files and clones -------------------------------------------------------------------------------

PResult PVisiblePortalNode::read(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    // Both links are requested before the node part is read, the same order in which write puts
    // them out.
    PResult result = readLink(parser, Attr::VISIBLEPORTALNODE_target, this, &m_target);
    if (result == P_OK)
        result = readLink(parser, Attr::VISIBLEPORTALNODE_other, this, &m_otherPortal);
    if (result != P_OK)
        return result;
    return PNode::read(parser);
}

PResult PVisiblePortalNode::write(PParser* parser)
{
    if (!parser)
        return P_ERR_NULL_POINTER;
    PResult result = writeLink(parser, Attr::VISIBLEPORTALNODE_target, &m_target);
    if (result == P_OK)
        result = writeLink(parser, Attr::VISIBLEPORTALNODE_other, &m_otherPortal);
    if (result != P_OK)
        return result;
    return PNode::write(parser);
}

PResult PVisiblePortalNode::cloneInto(PObject* target, PLinkHandler* handler)
{
    PResult result = PNode::cloneInto(target, handler);
    if (result != P_OK)
        return result;
    auto* clone = static_cast<PVisiblePortalNode*>(target);
    PLinkProxy<PNode> targetProxy(&clone->m_target);
    // The handler decides what the clone's link points at, so the original pointer is passed and
    // not copied directly. Unlike in setTarget, there is no fallback here: handler must not be
    // null.
    result = handler->handleLink(clone, m_target, targetProxy);
    if (result != P_OK)
        return result;
    PLinkProxy<PVisiblePortalNode> otherProxy(&clone->m_otherPortal);
    return handler->handleLink(clone, m_otherPortal, otherProxy);
}

// ---- walking through ---------------------------------------------------------------------------------

bool PVisiblePortalNode::projectBounds(PVisibleTraversal* traversal, float rect[4]) const
{
    const PCameraNode* camera = traversal ? traversal->camera : nullptr;
    if (!camera)
        return false;
    PMatrix4 modelView;
    // Corners go from local space through world and view to clip space, so worldMatrix must be up
    // to date before this call.
    modelView.multiplyAffine(camera->viewMatrix, worldMatrix);
    PMatrix4 m;
    m.multiply(camera->projectionMatrix, modelView);
    float low[3] = {1.0f, 1.0f, 1.0f};
    float high[3] = {-1.0f, -1.0f, -1.0f};
    bool first = true;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose the corner: i = 5 (binary 101) takes the maximum x, minimum y
        // and maximum z.
        const PVector3 corner{(i & 4) ? boundsMax.x : boundsMin.x, (i & 2) ? boundsMax.y : boundsMin.y,
                              (i & 1) ? boundsMax.z : boundsMin.z};
        const PVector4 p = m.transformPoint4(corner);
        // Dividing by w is meaningless for a corner on or behind the camera plane.
        if (!(p.w > 0.0f))
            return false;
        // For example p = (2, 1, 3, 4) becomes (0.5, 0.25, 0.75).
        const float v[3] = {p.x / p.w, p.y / p.w, p.z / p.w};
        for (int k = 0; k < 3; ++k) {
            // The first corner replaces the starting values outright, so they never widen the
            // result.
            low[k] = first ? v[k] : std::min(low[k], v[k]);
            high[k] = first ? v[k] : std::max(high[k], v[k]);
        }
        first = false;
    }
    // Only x and y are clamped. A box lying wholly to the right, say x from 1.4 to 3, collapses to
    // 1..1, which isEmpty then reports as nothing to see.
    for (int k = 0; k < 2; ++k) {
        rect[k] = std::clamp(low[k], -1.0f, 1.0f);
        rect[k + 2] = std::clamp(high[k], -1.0f, 1.0f);
    }
    return high[2] < 1.0f;
}

void PVisiblePortalNode::walkWithView(PVisibleTraversal* traversal, PNode* node, PTraversalContext* context,
                                      const float* rect)
{
    // Saved in locals, so portals met inside the walk can nest: each level restores exactly what
    // it found.
    const float clip[4] = {traversal->clipX0, traversal->clipY0, traversal->clipX1, traversal->clipY1};
    PCameraNode* camera = traversal->camera;
    // Without a camera no region projection can be made, so the rectangle is ignored and the
    // current view is kept.
    const bool narrowed = rect && camera;
    PMatrix4 projection, viewProjection;
    if (narrowed) {
        projection = traversal->projection;
        viewProjection = traversal->viewProjection;
        traversal->clipX0 = rect[0];
        traversal->clipY0 = rect[1];
        traversal->clipX1 = rect[2];
        traversal->clipY1 = rect[3];
        // The projection has to be rebuilt first, because the view-projection on the next line is
        // made from it. Box tests in the walk below use these matrices, so they cull against the
        // opening and not the whole screen.
        camera->computeRegionProjection(&traversal->projection, rect[0], rect[1], rect[2], rect[3]);
        traversal->viewProjection.multiply(traversal->projection, camera->viewMatrix);
    }
    // The node usually hangs elsewhere in the tree, so the walk has not necessarily passed its
    // parents. Their world matrices are brought to this walk's stamp first, which also yields the
    // context to start with.
    PTraversalContext* start = PNode::updateWorldForStamp(node, traversal->stamp, context, 0);
    traversal->walk(node, start);
    // What the walk visits after this portal must see the earlier view again.
    traversal->clipX0 = clip[0];
    traversal->clipY0 = clip[1];
    traversal->clipX1 = clip[2];
    traversal->clipY1 = clip[3];
    if (narrowed) {
        traversal->projection = projection;
        traversal->viewProjection = viewProjection;
    }
}

void PVisiblePortalNode::walkTarget(PVisibleTraversal* traversal, PTraversalContext* context)
{
    if (!m_target || !traversal)
        return;
    float rect[4];
    if (!traversal->honourStop || !projectBounds(traversal, rect)) {
        walkWithView(traversal, m_target, context, nullptr);
        return;
    }
    // Intersecting with the current clip means that a portal seen through another can only shrink
    // the view. A clip of (-1, -1, 0, 1) and a portal at (-0.5, -0.5, 0.5, 0.5) give (-0.5, -0.5,
    // 0, 0.5).
    const float narrowed[4] = {std::max(traversal->clipX0, rect[0]), std::max(traversal->clipY0, rect[1]),
                               std::min(traversal->clipX1, rect[2]), std::min(traversal->clipY1, rect[3])};
    // Nothing of the target shows through an opening that covers none of the view.
    if (!isEmpty(narrowed))
        walkWithView(traversal, m_target, context, narrowed);
}

PTraversalContext* PVisiblePortalNode::cross(PTraversalContext* context, PVisibleTraversal* traversal, bool unculled)
{
    if (!traversal)
        return context;
    if (enabled && traversalStamp != lastVisitStamp) {
        // Set before the target is walked, so a walk that leads back to this portal under the same
        // stamp does not enter the target again.
        lastVisitStamp = traversalStamp;
        // If the partner already carries this stamp, the walk came through from its side, and the
        // target is not walked from here.
        if (!m_otherPortal || m_otherPortal->lastVisitStamp != traversalStamp) {
            if (!unculled) {
                walkTarget(traversal, context);
            } else if (m_target) {
                // When the recorded rectangle equals the current clip there is nothing to narrow,
                // and the existing projections are used without being rebuilt.
                const bool differs = screenRect[0] != traversal->clipX0 || screenRect[1] != traversal->clipY0 ||
                                     screenRect[2] != traversal->clipX1 || screenRect[3] != traversal->clipY1;
                if (!differs)
                    walkWithView(traversal, m_target, context, nullptr);
                else if (!isEmpty(screenRect))
                    walkWithView(traversal, m_target, context, screenRect);
            }
        }
    }
    // Independent of the stamp and enabled tests above, and walked with the current view, not the
    // narrowed one.
    if (m_otherPortal && m_otherPortal->firstChild)
        walkWithView(traversal, m_otherPortal->firstChild, context, nullptr);
    return context;
}

PTraversalContext* PVisiblePortalNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    return cross(context, traversal, false);
}

bool PVisiblePortalNode::isVisible(PVisibleTraversal* traversal)
{
    if (!traversal)
        return true;
    // Starts from the whole current clip, so if the box gives no usable rectangle the target is
    // later walked unnarrowed. The result may be empty; cross checks for that, and this method
    // still returns true.
    screenRect[0] = traversal->clipX0;
    screenRect[1] = traversal->clipY0;
    screenRect[2] = traversal->clipX1;
    screenRect[3] = traversal->clipY1;
    float rect[4];
    if (traversal->honourStop && projectBounds(traversal, rect)) {
        screenRect[0] = std::max(screenRect[0], rect[0]);
        screenRect[1] = std::max(screenRect[1], rect[1]);
        screenRect[2] = std::min(screenRect[2], rect[2]);
        screenRect[3] = std::min(screenRect[3], rect[3]);
    }
    return true;
}

PTraversalContext* PVisiblePortalNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    return cross(context, traversal, true);
}

// ---- portal nodes with their own culling ---------------------------------------------------------------

PTraversalContext* PPortalNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // A nonzero visited means the box was already accepted, so the test is skipped. A rejected box
    // leaves it at 0 and neither the target nor the other portal's child is walked.
    if (!visited && traversal) {
        visited = isBoxInView(*this, *traversal) ? 1 : 0;
        if (!visited)
            return context;
    }
    return PVisiblePortalNode::visit(context, traversal);
}

bool PPortalNode::isVisible(PVisibleTraversal* traversal)
{
    // The result is not stored in visited here; on rejection screenRect also keeps its former
    // value.
    if (!visited && traversal && !isBoxInView(*this, *traversal))
        return false;
    return PVisiblePortalNode::isVisible(traversal);
}

PTraversalContext* PPortalNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // Visibility is settled by the caller, so a later visit need not test the box again while the
    // flag stays set.
    visited = 1;
    return PVisiblePortalNode::visitUnculled(context, traversal);
}

} // namespace ZEMA
