/*
 * Turns raw X key events for one modifier key into either taps or a hold-key state machine.
 * onRawKey reduces each event to an Event: whether it is the watched key, a press, a blocking
 * modifier held, or a level shift. handleEvent sends it to handleTap in tap mode, or to press,
 * release and otherKey in hold mode. Two single-shot timers drive the hold machine: one closes the
 * double-tap window, the other decides a level-shift key held alone. Subclasses get taps through
 * tapped(); hold actions go to onHoldKeyAction.
 */
#include "ModifierKeyMonitor.h"

QString holdKeyActionName(HoldKeyAction action)
{
    switch (action) {
    case HoldKeyAction::start: return QStringLiteral("start");
    case HoldKeyAction::stop: return QStringLiteral("stop");
    case HoldKeyAction::cancel: return QStringLiteral("cancel");
    }
    // Reached only by a value outside the enum.
    return {};
}

ModifierKeyMonitor::ModifierKeyMonitor(X11Keyboard::ModifierKey key, X11Keyboard::ModifierKeys blocking)
    : m_key(key), m_blocking(blocking)
{
    m_disambiguationTimer.setSingleShot(true);
    m_disambiguationTimer.setInterval(doubleTapWindowMs);
    connect(&m_disambiguationTimer, &QTimer::timeout, this, &ModifierKeyMonitor::doubleTapTimedOut);
    // Once longestTapMs passes, a level-shift key held alone counts as the start of a hold.
    m_levelShiftTimer.setSingleShot(true);
    m_levelShiftTimer.setInterval(int(longestTapMs));
    connect(&m_levelShiftTimer, &QTimer::timeout, this, &ModifierKeyMonitor::heldAloneLongEnough);
}

ModifierKeyMonitor::~ModifierKeyMonitor()
{
    // stop drops the raw-key connection before the timers and members go away.
    stop();
}

void ModifierKeyMonitor::start()
{
    if (m_running)
        return;
    auto *keyboard = X11Keyboard::instance();
    // With no raw events nothing connects and m_running stays false, so a later start tries again.
    if (!keyboard || !keyboard->hasRawEvents())
        return;
    m_watcher = connect(keyboard, &X11Keyboard::rawKey, this, &ModifierKeyMonitor::onRawKey);
    m_running = true;
}

void ModifierKeyMonitor::stop()
{
    if (!m_running)
        return;
    disconnect(m_watcher);
    m_running = false;
    // Clears any half-finished gesture so a restart begins idle.
    reset();
}

void ModifierKeyMonitor::reset()
{
    m_disambiguationTimer.stop();
    m_levelShiftTimer.stop();
    m_holdState = HoldKeyState::idle;
    m_isKeyDown = false;
    m_otherKeyPressed = false;
    m_otherKeyPressedInAlwaysOn = false;
}

void ModifierKeyMonitor::setHoldMode(bool hold)
{
    if (m_holdMode == hold)
        return;
    m_holdMode = hold;
    // Switching modes clears both machines, so state from one mode never carries into the other.
    reset();
}

void ModifierKeyMonitor::onRawKey(const X11Keyboard::RawKey &key)
{
    Event e;
    e.timeMs = key.time;
    if (key.isModifier) {
        e.type = Event::ModifierChanged;
        e.isMonitoredKey = key.modifier == m_key;
        // keyDown is true only for a press of the watched key; a change of another modifier is
        // treated like another key.
        e.keyDown = e.isMonitoredKey && key.press;
    } else if (key.press) {
        e.type = Event::KeyDown;
    } else {
        return; // key-up of an ordinary key plays no part
    }
    // held is a bitmask of the modifiers down; any bit shared with the blocking set counts.
    e.blockingModifierHeld = (key.held & m_blocking) != X11Keyboard::ModifierKeys();
    e.isLevelShift = e.isMonitoredKey && key.isLevelShift;
    handleEvent(e);
}

void ModifierKeyMonitor::handleEvent(const Event &event)
{
    if (!m_holdMode) {
        handleTap(event);
        return;
    }
    // In hold mode, any ordinary key press or any other modifier change counts as another key.
    if (event.type == Event::KeyDown || !event.isMonitoredKey)
        otherKey();
    else if (event.keyDown)
        press(event);
    else
        release(event);
}

void ModifierKeyMonitor::handleTap(const Event &event)
{
    if (event.type == Event::ModifierChanged && event.isMonitoredKey) {
        if (event.keyDown) {
            m_isKeyDown = true;
            // A blocking modifier already down at the press spoils the tap from the start.
            m_otherKeyPressed = event.blockingModifierHeld;
        } else {
            // E.g. press then release with nothing between is a tap; press, any other key or
            // modifier, then release is not.
            const bool tap = m_isKeyDown && !m_otherKeyPressed;
            m_isKeyDown = false;
            m_otherKeyPressed = false;
            if (tap)
                tapped();
        }
    } else if (m_isKeyDown) {
        m_otherKeyPressed = true;
    }
}

void ModifierKeyMonitor::press(const Event &event)
{
    switch (m_holdState) {
    case HoldKeyState::idle:
        if (event.blockingModifierHeld)
            return;
        m_keyDownTime = event.timeMs;
        // A level-shift key such as AltGr may be typing a character, so the decision waits for the
        // release, another key or the timer.
        if (event.isLevelShift) {
            m_holdState = HoldKeyState::heldUndecided;
            m_levelShiftTimer.start();
            return;
        }
        m_holdState = HoldKeyState::heldDown;
        send(HoldKeyAction::start);
        break;
    // A second press inside the window: what the first tap started stays on until a later press
    // and release.
    case HoldKeyState::waitDoubleTap:
        m_disambiguationTimer.stop();
        m_holdState = HoldKeyState::alwaysOn;
        break;
    case HoldKeyState::alwaysOn:
        // The release of this press stops, unless another key came while it was down.
        m_holdState = HoldKeyState::alwaysOnDown;
        m_otherKeyPressedInAlwaysOn = false;
        break;
    case HoldKeyState::heldUndecided:
    case HoldKeyState::heldDown:
    case HoldKeyState::alwaysOnDown:
        break;
    }
}

void ModifierKeyMonitor::release(const Event &event)
{
    switch (m_holdState) {
    case HoldKeyState::heldUndecided:
        // AltGr tapped alone: it starts as a tap does, at the release
        m_levelShiftTimer.stop();
        openDoubleTapWindow();
        send(HoldKeyAction::start);
        break;
    case HoldKeyState::heldDown:
        // the server clock wraps after 49 days; unsigned subtraction handles it
        if (event.timeMs - m_keyDownTime <= longestTapMs) {
            openDoubleTapWindow();
        } else {
            m_holdState = HoldKeyState::idle;
            send(HoldKeyAction::stop);
        }
        break;
    case HoldKeyState::alwaysOnDown:
        // Another key during the always-on press means the key was used with it, so always-on goes
        // on.
        if (m_otherKeyPressedInAlwaysOn) {
            m_holdState = HoldKeyState::alwaysOn;
        } else {
            m_holdState = HoldKeyState::idle;
            send(HoldKeyAction::stop);
        }
        break;
    case HoldKeyState::idle:
    case HoldKeyState::waitDoubleTap:
    case HoldKeyState::alwaysOn:
        break;
    }
}

void ModifierKeyMonitor::otherKey()
{
    switch (m_holdState) {
    case HoldKeyState::heldUndecided:
        // AltGr typed a character: nothing was started, nothing is sent
        m_levelShiftTimer.stop();
        m_holdState = HoldKeyState::idle;
        break;
    case HoldKeyState::heldDown:
        // A key typed during the hold aborts what was started with cancel, not stop.
        m_holdState = HoldKeyState::idle;
        send(HoldKeyAction::cancel);
        break;
    case HoldKeyState::waitDoubleTap:
        // Another key during the double-tap window ends what the tap started with stop, as the
        // timeout would.
        m_disambiguationTimer.stop();
        m_holdState = HoldKeyState::idle;
        send(HoldKeyAction::stop);
        break;
    case HoldKeyState::alwaysOnDown:
        m_otherKeyPressedInAlwaysOn = true;
        break;
    case HoldKeyState::idle:
    case HoldKeyState::alwaysOn:
        break;
    }
}

void ModifierKeyMonitor::openDoubleTapWindow()
{
    m_holdState = HoldKeyState::waitDoubleTap;
    m_disambiguationTimer.start();
}

void ModifierKeyMonitor::heldAloneLongEnough()
{
    // Acts only while still undecided; any other state means the key was already resolved.
    if (m_holdState != HoldKeyState::heldUndecided)
        return;
    m_holdState = HoldKeyState::heldDown;
    send(HoldKeyAction::start);
}

void ModifierKeyMonitor::doubleTapTimedOut()
{
    if (m_holdState != HoldKeyState::waitDoubleTap)
        return;
    m_holdState = HoldKeyState::idle;
    send(HoldKeyAction::stop);
}

void ModifierKeyMonitor::send(HoldKeyAction action)
{
    if (onHoldKeyAction)
        onHoldKeyAction(action);
}
