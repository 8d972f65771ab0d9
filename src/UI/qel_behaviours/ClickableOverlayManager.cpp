#include "ClickableOverlayManager.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>

#include "NavigateBehaviour.h"
#include "foundation/GuiLock.h"
#include "foundation/InputMapping/GameInputs.h"
#include "foundation/Menu/IMenuState.h"
#include "foundation/Presentation/BitmapText.h"

namespace {
ClickableOverlayManager* g_manager = nullptr;
}

ClickableOverlayManager* ClickableOverlayManager::instance()
{
    if (!g_manager) g_manager = new ClickableOverlayManager();
    return g_manager;
}

ClickableOverlayManager* ClickableOverlayManager::existing() { return g_manager; }

void ClickableOverlayManager::destroyInstance()
{
    delete g_manager;
    g_manager = nullptr;
}

void ClickableOverlayManager::updateInstance(float frameTime)
{
    if (g_manager) g_manager->update(frameTime);
}

ClickableOverlayManager::Registration* ClickableOverlayManager::find(const NavigateBehaviour* behaviour)
{
    for (Registration& r : registrations)
        if (r.behaviour == behaviour) return &r;
    return nullptr;
}

ClickableOverlayManager::Registration ClickableOverlayManager::registrationOf(const NavigateBehaviour* behaviour) const
{
    for (const Registration& r : registrations)
        if (r.behaviour == behaviour) return r;
    return Registration();
}

bool ClickableOverlayManager::unregister(NavigateBehaviour* behaviour)
{
    if (!find(behaviour)) return false;
    GuiLock lock;
    for (int32_t i = 0; i < behaviour->size(); ++i) {
        CEGUI::Window* button = behaviour->get(i);
        if (!button) continue;
        IMenuState::releaseWindowSubtree(button);
        CEGUI::WindowManager::getSingleton().destroyWindow(button);
    }
    forget(behaviour);
    return true;
}

void ClickableOverlayManager::forget(NavigateBehaviour* behaviour)
{
    registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                       [behaviour](const Registration& r) { return r.behaviour == behaviour; }),
                        registrations.end());
}

void ClickableOverlayManager::setBehaviourEnabled(NavigateBehaviour* behaviour, bool flag)
{
    Registration* record = find(behaviour);
    if (!record) return;
    Registration moved = *record;
    moved.overlayEnabled = flag;
    forget(behaviour);
    registrations.push_back(moved);
}

void ClickableOverlayManager::update(float)
{
    lastDeviceKind = activeInputKind;
    // applyEnabled may not change the list, but walk a copy all the same: a record is small.
    const std::vector<Registration> records = registrations;
    for (const Registration& r : records) applyEnabled(r.behaviour, lastDeviceKind != PAD_DEVICE);
}

void ClickableOverlayManager::applyEnabled(NavigateBehaviour* behaviour, bool shown)
{
    const Registration* record = find(behaviour);
    if (!record) return;
    GuiLock lock;
    for (int32_t i = 0; i < behaviour->size(); ++i)
        if (CEGUI::Window* button = behaviour->get(i)) IMenuState::showWindow(button, shown && record->overlayEnabled);
    if (!record->text) return;
    const bool textShown = record->overlayEnabled && !shown;
    if (CEGUI::Window* holder = IMenuState::findTextWindow(record->text))
        IMenuState::showWindow(holder, textShown);
    else
        record->text->setVisible(textShown);
}

void ClickableOverlayManager::setSuppressAll(bool flag)
{
    suppressAll = flag;
    keepSettings = true;
}

void ClickableOverlayManager::setDropSelectWords(bool flag)
{
    dropSelectWords = flag;
    keepSettings = true;
}

void ClickableOverlayManager::addDroppedEntry(int32_t number)
{
    droppedEntries.push_back(number);
    keepSettings = true;
}
