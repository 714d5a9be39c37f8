#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "platform/X11Keyboard.h"

// What a modifier key in hold mode asks of the dictation.
enum class HoldKeyAction { start, stop, cancel };
QString holdKeyActionName(HoldKeyAction action);

// Watches one modifier key system-wide (every key event of the keyboard, so also while other
// applications are in front) and turns it into triggers. Tap mode: the key pressed and released
// alone is a tap. Hold mode: press starts, release after a long press stops, a short press opens
// a 0.4 s window in which a second press latches hands-free recording, and another key while the
// key is held cancels. RightOptionMonitor and FnKeyMonitor choose the key and the blocking
// modifiers.
//
// Where the layout group in effect at the press makes the key AltGr (it types characters with
// other keys), a press in hold mode starts nothing at once: held alone for longer than a tap it
// starts, released alone within a tap's time it starts as a tap does (the double-tap window
// opens), and another key pressed first returns to idle without an action. Typing AltGr
// characters never starts a recording.
class ModifierKeyMonitor : public QObject
{
    Q_OBJECT
public:
    enum class HoldKeyState {
        idle,
        heldUndecided, // AltGr pressed alone: a tap, a hold or part of a character, not known yet
        heldDown,
        waitDoubleTap,
        alwaysOn,
        alwaysOnDown,
    };

    // One keyboard event as the monitor reads it.
    struct Event
    {
        enum Type { KeyDown, ModifierChanged } type = KeyDown;
        bool isMonitoredKey = false; // a modifier change of the monitor's own key
        bool keyDown = false;        // that key is down after the change
        bool blockingModifierHeld = false;
        bool isLevelShift = false;   // the monitor's key is AltGr in the layout group in effect
        quint32 timeMs = 0;          // event time on the server's millisecond clock
    };

    static constexpr quint32 longestTapMs = 300;
    static constexpr int doubleTapWindowMs = 400;

    ~ModifierKeyMonitor() override;

    std::function<void(HoldKeyAction)> onHoldKeyAction;

    // Installs the watcher on the raw keyboard events; stays not running without them.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // Back to idle without an action; cancels a pending double-tap timeout.
    void reset();
    HoldKeyState holdState() const { return m_holdState; }

    void handleEvent(const Event &event);

protected:
    ModifierKeyMonitor(X11Keyboard::ModifierKey key, X11Keyboard::ModifierKeys blocking);
    bool isHoldMode() const { return m_holdMode; }
    // A change resets the hold state; the same mode changes nothing.
    void setHoldMode(bool hold);
    virtual void tapped() = 0;

private:
    void onRawKey(const X11Keyboard::RawKey &key);
    void handleTap(const Event &event);
    void press(const Event &event);
    void release(const Event &event);
    void otherKey();
    void send(HoldKeyAction action);
    void openDoubleTapWindow();
    void doubleTapTimedOut();
    void heldAloneLongEnough();

    X11Keyboard::ModifierKey m_key;
    X11Keyboard::ModifierKeys m_blocking;
    bool m_holdMode = false;
    bool m_running = false;
    QMetaObject::Connection m_watcher;
    HoldKeyState m_holdState = HoldKeyState::idle;
    quint32 m_keyDownTime = 0;
    bool m_otherKeyPressedInAlwaysOn = false;
    QTimer m_disambiguationTimer;
    QTimer m_levelShiftTimer; // AltGr held alone: a hold once it runs out
    bool m_isKeyDown = false;       // tap mode
    bool m_otherKeyPressed = false; // tap mode
};
