/*
 * Animates a band that crosses the screen carrying a line of text and, optionally, an icon.
 * enable() creates or reuses the sprites and the text and starts the first phase. update() then
 * advances the phase clock on each tick, derives x, drift, text alpha and flash from it, and ends
 * with placeElements(), which positions everything relative to x. reset() ends a run, either after
 * the last phase or through enable() with its flag off. The view height and the wide flag are
 * file-wide, so banners share them.
 */
#include "BattleBanner.h"

#include "BattleServices.h"
#include "foundation/Locale/ILocale.h"
#include "Util.h"

namespace {
float gViewHeight = 1080.0f;
bool gWide = true;

constexpr int32_t kAnchorCentre = 0, kAnchorTopLeft = 1, kAnchorBottomRight = 2;
constexpr int32_t kNoIconBody = 2, kIconBody = 3;
}  // namespace

constexpr float BattleBanner::kPhaseSeconds[3];

// Rows follow the order of SpriteSlot, because enable() uses one index for both tables. The icon
// and its frame come last, so a banner without an icon can stop its loop at ICON.
const BattleBanner::SpriteSpec BattleBanner::kSprites[NUM_SPRITES] = {
    {472, -1, 11, kAnchorCentre},       // glint
    {472, -1, 11, kAnchorCentre},       // glint, flipped on both axes
    {493, 0, 12, kAnchorTopLeft},       // left end
    {493, 1, 12, kAnchorBottomRight},   // right end
    {493, -1, 8, kAnchorCentre},        // body: animation 2, or 3 with an icon
    {479, -1, 10, kAnchorCentre},       // icon: animation = the item
    {493, 4, 9, kAnchorCentre},         // icon frame
};

void BattleBanner::setHudView(float viewHeight, bool wide) {
    gViewHeight = viewHeight;
    gWide = wide;
}

// A view height of 1080 gives 1920 when wide and 1728 otherwise.
float BattleBanner::hudFrameWidth() { return gViewHeight * (gWide ? 16.0f / 9.0f : 1.6f); }

BattleBanner::BattleBanner() { reset(); }
BattleBanner::~BattleBanner() { reset(); }

// Also run by the constructor, after the member initialisers have set the pointers to null. Each
// pointer is cleared once its object is destroyed, so a repeated reset destroys nothing twice.
void BattleBanner::reset() {
    BattlePresentation& view = battleView();
    x = 0.0f;
    y = 540.0f;
    active = 0;
    phase = SLIDING_IN;
    time = timeInPhase = 0.0f;
    textWidth = 0;
    textX = 1920;
    item = -1;
    view.resetFade();
    if (bitmapText) view.destroyText(bitmapText);
    bitmapText = nullptr;
    for (Sprite*& s : sprites) {
        if (s) view.destroySprite(s);
        s = nullptr;
    }
}

void BattleBanner::enable(bool on, int32_t textId, int32_t fontIndex, int32_t newItem) {
    if (!on) {
        reset();
        return;
    }
    BattlePresentation& view = battleView();
    // A missing text is the caller's mistake; the banner still shows, empty.
    if (textId < 0) logAssert("_locale >= 0", __FILE__, __func__, __LINE__,
                              "ERROR: when enabling, we must have a locale input!\n");
    font = fontIndex;
    active = 1;
    phase = SLIDING_IN;
    time = timeInPhase = 0.0f;
    item = newItem;
    text = textId >= 0 ? Locale::getString(0, textId) : std::u16string();
    // Enabling again before the banner has finished keeps the existing text and, in the loop
    // below, the existing sprites, instead of leaking them.
    if (!bitmapText) bitmapText = view.createHudText(font);
    std::string utf8 = Locale::toUtf8(text);
    view.setText(bitmapText, utf8.c_str());
    view.setTextAlignment(bitmapText, 0, 0);
    view.setTextScale(bitmapText, kTextScale);
    view.setTextPosition(bitmapText, kOffscreenX, kOffscreenY);
    // The measured width is scaled here: 400 becomes 1000, and placeElements() uses half of that
    // to set the icon left of the text.
    textWidth = (int16_t)(view.getTextWidth(bitmapText) * kTextScale);
    textX = (int16_t)(textWidth / 2 + 1920);
    int32_t count = item >= 0 ? NUM_SPRITES : ICON;
    for (int32_t i = 0; i < count; ++i) {
        if (sprites[i]) continue;
        const SpriteSpec& spec = kSprites[i];
        sprites[i] = view.createSprite(spec.spriteId, kOffscreenX, kOffscreenY, spec.layer);
        view.setSpriteAnchor(sprites[i], spec.anchor);
        if (spec.animation >= 0) view.playSpriteAnimation(sprites[i], spec.animation);
    }
    // Played outside the loop because a reused body may still show the other animation.
    view.playSpriteAnimation(sprites[BODY], item >= 0 ? kIconBody : kNoIconBody);
    if (item >= 0) view.playSpriteAnimation(sprites[ICON], item);
    view.setSpriteVisible(sprites[GLINT_A], false);
    view.setSpriteVisible(sprites[GLINT_B], false);
}

void BattleBanner::update(float frameTime) {
    if (!active) return;
    BattlePresentation& view = battleView();
    const float w = hudFrameWidth();
    const bool withIcon = sprites[ICON] != nullptr;
    // On a 1920 wide frame the text centre is 960, or 1152 with an icon, which leaves room for it
    // on the left. This replaces the starting value from enable().
    textX = (int16_t)((withIcon ? 0.6f : 0.5f) * (gWide ? 16.0f / 9.0f : 1.6f) * gViewHeight);
    time += frameTime;
    timeInPhase += frameTime;
    float drift = 0.0f;
    textAlpha = 0.0f;
    flash = 0.0f;
    if (phase == SLIDING_IN) {
        // Each phase starts with timeInPhase at 0, so with a positive frame time the two are equal
        // on its first tick only, and the sound plays once.
        if (timeInPhase == frameTime) view.playSound("Orvix_SFX/Battle/Common/TurnIndicator_In");
        if (timeInPhase < kPhaseSeconds[0]) {
            // With w = 1920, x runs from -960 to 1520 and is 280 after half a second. The right
            // end, 400 ahead, finishes on the screen's right edge.
            x = -w / 2.0f + (w - 400.0f + w / 2.0f) * (timeInPhase / kPhaseSeconds[0]);
        } else {
            x = w - 400.0f;
            phase = HOLDING;
            // Time past the end of the phase is dropped, not carried over; a remainder would break
            // the first-tick test of the next phase.
            timeInPhase = 0.0f;
        }
    } else if (phase == HOLDING) {
        float t = timeInPhase;
        float fraction = t / kPhaseSeconds[1];
        x = w - 400.0f + 50.0f * (fraction < 1.0f ? fraction : 1.0f);
        drift = x - (w - 400.0f);
        // The text fades over the first and last fifth of the hold: fractions 0.1 and 0.9 both
        // give 0.5. The last tick can pass 1, hence the clamp at zero below.
        if (fraction < 0.2f) textAlpha = 5.0f * fraction;
        else if (fraction > 0.8f) textAlpha = 5.0f * (1.0f - fraction);
        else textAlpha = 1.0f;
        if (textAlpha < 0.0f) textAlpha = 0.0f;
        // Rises to 1 at 0.25 s and falls back to 0 at 0.75 s, with 0.5 at half a second. At the
        // peak the body is drawn at twice its size.
        flash = t < 0.25f ? 4.0f * t : (t < 0.75f ? 1.0f - 2.0f * (t - 0.25f) : 0.0f);
        if (t == frameTime) {
            view.setSpriteVisible(sprites[GLINT_A], true);
            view.setSpriteVisible(sprites[GLINT_B], true);
            view.playSpriteAnimation(sprites[GLINT_A], 0);
            view.playSpriteAnimation(sprites[GLINT_B], 0);
            view.setSpriteScale(sprites[GLINT_B], -1.0f, -1.0f);
        }
        // True on the tick that crosses one second, whatever the frame time, so the second glint
        // animation is started once.
        if (t - frameTime < 1.0f && t >= 1.0f) {
            view.playSpriteAnimation(sprites[GLINT_A], 1);
            view.playSpriteAnimation(sprites[GLINT_B], 1);
        }
        if (t >= kPhaseSeconds[1]) {
            phase = SLIDING_OUT;
            timeInPhase = 0.0f;
        }
    } else {
        if (timeInPhase == frameTime) view.playSound("Orvix_SFX/Battle/Common/TurnIndicator_Out");
        if (timeInPhase >= kPhaseSeconds[2]) {
            // Returning at once keeps the reset values; the lines below would overwrite x.
            reset();
            return;
        }
        // Continues from where the hold stopped: with w = 1920, from 1570 to 3840, where the left
        // end has reached 1920 and the band is off screen.
        x = w - 350.0f + (2.0f * w - (w - 350.0f)) * (timeInPhase / kPhaseSeconds[2]);
        drift = 50.0f;
    }
    if (!gWide && withIcon && textAlpha > 0.9f) textAlpha = 0.9f;
    // The body is stretched across the strip's length (from its left end to its right end).
    const float bodyWidth = view.getSpriteWidth(sprites[BODY]);
    // The ends lie w + 400 apart. A headless view reports width 0, and the test avoids dividing by
    // it.
    const float stretch = bodyWidth > 0.0f ? (w + 400.0f) / bodyWidth : 1.0f;
    view.setSpriteScale(sprites[BODY], stretch * (1.0f + flash), 1.0f + flash);
    view.setTextAlpha(bitmapText, textAlpha);
    placeElements(drift);
}

// The strip is a band across the whole screen: its right end leads the slide (at x + 400), its left
// end trails one screen width behind x, so the band enters from the left, covers the screen while it
// holds and leaves to the right. The text stands centred at the text x, the icon and its frame
// before it.
void BattleBanner::placeElements(float drift) {
    BattlePresentation& view = battleView();
    // Half the strip body's height; the placeholder body is 400 high.
    const float halfBody = 200.0f;
    float k = 1.0f;
    if (phase == SLIDING_IN) {
        float remaining = kPhaseSeconds[0] - timeInPhase;
        // k stays at 0.2 until the last 0.2 s of the slide, then grows to 1, moving the ends
        // apart: endOffset goes from 194.24 to 200.
        k = remaining < 0.25f ? 1.0f - 4.0f * remaining : 0.2f;
        if (k < 0.2f) k = 0.2f;
    }
    float endOffset = halfBody - 0.2f * (1.0f - k) * 36.0f;
    float left = x - hudFrameWidth(), right = x + 400.0f;
    view.setSpritePosition(sprites[LEFT_END], left, y - endOffset, 0.0f);
    view.setSpritePosition(sprites[RIGHT_END], right, y + endOffset, 0.0f);
    view.setSpritePosition(sprites[GLINT_A], left + 80.0f, y - endOffset - 45.0f, 0.0f);
    view.setSpritePosition(sprites[GLINT_B], right - 80.0f, y + endOffset + 45.0f, 0.0f);
    view.setSpritePosition(sprites[BODY], (left + right) / 2.0f, y, 0.0f);
    // The text is centred on its point (alignment 0).
    float tx = (float)textX + drift;
    view.setTextPosition(bitmapText, tx, gViewHeight / 2.0f);
    view.setSpritePosition(sprites[ICON], tx - (float)textWidth / 2.0f - 80.0f, y, 0.0f);
    view.setSpritePosition(sprites[ICON_FRAME], tx - (float)textWidth / 2.0f - 80.0f, y, 0.0f);
}
