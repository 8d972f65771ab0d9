// The adventure game-over screen, pushed by the map when the party comes back from a lost battle:
// "continue" returns to the map, "quit" asks (through the prompt popup), fades to black and tears the
// adventure down to the title menu. The smallest screen, and the model of the others: preload loads
// the scheme, layout and binding file and wires the navigation; update reads the navigation and the
// named inputs and switches states; exit releases what preload built.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Menu/MenuState.h"
#include "src/UI/qel_behaviours/NavigateBehaviour.h"

class MenuAdvDeath : public MenuState {
public:
    static constexpr int32_t TEXT_YES = 145;
    static constexpr int32_t TEXT_NO = 146;
    static constexpr int32_t TEXT_QUIT_QUESTION = 405;

    MenuAdvDeath();
    ~MenuAdvDeath() override;

    void preload(PreloadContext* context) override;
    void enter() override;
    void update(float frameTime) override;
    void exit() override;

    // The engine's state factory of the screen.
    static void create(class Engine* engine);
    // The state a confirmed quit changes to (the title menu).
    static void setTitleState(GameState* title);

    bool isConfirmingQuit() const { return quitConfirmation != 0; }
    bool isQuitting() const { return quitting != 0; }
    CEGUI::Window* getContinueItem() const { return continueItem; }
    CEGUI::Window* getQuitItem() const { return quitItem; }
    NavigateBehaviour& navigation() { return nav; }

private:
    void handleActivation();
    void continueAdventure();

    CEGUI::Window* continueItem = nullptr;
    CEGUI::Window* quitItem = nullptr;
    uint8_t quitConfirmation = 0;
    uint8_t quitting = 0;
    std::u16string yesLabel;
    std::u16string noLabel;
    std::u16string quitQuestion;
    NavigateBehaviour nav;
};
