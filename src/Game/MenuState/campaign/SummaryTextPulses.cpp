// The battle summary's pulsing numbers. Kept apart from the rest of the screen: the adventure map's
// headers that the screen needs and the presentation layer's text header each bring a pool
// template of the same name.
#include "src/Game/MenuState/campaign/MenuSummaryState.h"

#include "foundation/Presentation/BitmapText.h"

void MenuSummaryState::advanceTextPulses(float dt)
{
    for (auto it = textPulses.begin(); it != textPulses.end();) {
        BitmapText* text = findWindowText(it->first);
        float scale = text ? text->getScale() : 1.0f;
        const bool running = SummaryCountUp::stepTextPulse(scale, it->second, dt);
        if (text) text->setScale(scale);
        it = running ? std::next(it) : textPulses.erase(it);
    }
}
