// ctest-lock: x11keys
#include <QTest>

#include "KeyInjector.h"
#include "Services/System/FnKeyMonitor.h"
#include "Services/System/RightOptionMonitor.h"
#include "platform/X11Keyboard.h"

#include <X11/X.h>
#include <X11/keysym.h>

using State = ModifierKeyMonitor::HoldKeyState;
// Lets State serve as a QTest data column.
Q_DECLARE_METATYPE(State)

namespace {
// One injected key event: keysym, press or release, and the pause before it in ms. The X server
// itself keeps the pauses (XTest delays), so the event times the monitor reads are real.
struct Step
{
    quint32 keysym;
    bool press;
    // Pause in ms before this event, carried out by the X server.
    unsigned long afterMs;
    const char *keyName = nullptr; // in place of the keysym: the key XKB names so, whatever it types
};
using Steps = QList<Step>;

// An omitted pause of 0 sends the event straight after the one before it.
Step down(quint32 sym, unsigned long after = 0) { return {sym, true, after}; }
Step up(quint32 sym, unsigned long after = 0) { return {sym, false, after}; }
Step down(const char *keyName, unsigned long after = 0) { return {0, true, after, keyName}; }
Step up(const char *keyName, unsigned long after = 0) { return {0, false, after, keyName}; }
// right Alt pressed and released after holdMs
Steps tapR(unsigned long holdMs = 40, unsigned long after = 40)
{
    // The first pause comes before the press and holdMs before the release; tapR() presses right
    // Alt after 40 ms and releases it 40 ms later.
    return {down(XK_Alt_R, after), up(XK_Alt_R, holdMs)};
}
// Types a with 30 ms pauses, quick enough to fall inside the double-tap window that follows a tap.
Steps typeA() { return {down(XK_a, 30), up(XK_a, 30)}; }

void inject(const Steps &steps)
{
    auto *kb = X11Keyboard::instance();
    // keyName takes precedence over keysym; both are looked up in the keymap at injection time, so
    // a layout set by useLayout applies.
    for (const Step &s : steps)
        kb->fakeKey(s.keyName ? KeyInjector::keycodeNamed(s.keyName) : kb->keycode(s.keysym), s.press, s.afterMs);
}

// Turns actions into their names, so a failing QCOMPARE prints readable lists.
QStringList names(const QList<HoldKeyAction> &actions)
{
    QStringList out;
    for (HoldKeyAction a : actions)
        out << holdKeyActionName(a);
    return out;
}
} // namespace

Q_DECLARE_METATYPE(Steps)

class ModifierKeyMonitorTest : public QObject
{
    Q_OBJECT
    RightOptionMonitor m_monitor;
    // Filled by the callbacks set in initTestCase.
    QList<HoldKeyAction> m_actions;
    int m_taps = 0;

    // Waits for the expected number of triggers, then long enough for a pending double-tap
    // timeout to have sent anything further.
    void settle(qsizetype expectedActions, int expectedTaps)
    {
        // Waits with >= rather than ==, so surplus triggers do not end the wait early; the
        // QCOMPAREs afterwards catch them.
        QTRY_VERIFY_WITH_TIMEOUT(m_actions.size() >= expectedActions && m_taps >= expectedTaps, 20000);
        // The wait runs 300 ms past the double-tap window, long enough for a stop that is still
        // pending to arrive.
        QTest::qWait(ModifierKeyMonitor::doubleTapWindowMs + 300);
    }

private slots:
    void initTestCase()
    {
        if (!X11Keyboard::instance() || !X11Keyboard::instance()->hasRawEvents())
            QSKIP("needs an X display with XInput 2 (run under scripts/test-services.sh)");
        // The callbacks are set before start, so no event goes unrecorded.
        m_monitor.onHoldKeyAction = [this](HoldKeyAction a) { m_actions << a; };
        m_monitor.onRightOptionTapped = [this] { ++m_taps; };
        m_monitor.start();
        QVERIFY(m_monitor.isRunning());
    }

    void init()
    {
        // Clears the hold state left by the previous test; resetDropsPendingStop shows that a stop
        // still pending is dropped, not sent.
        m_monitor.reset();
        m_actions.clear();
        m_taps = 0;
    }

    void holdMode_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<State>("state");
        const QStringList startStop{"start", "stop"};
        // 450 ms is past the 300 ms limit that pressLengthBoundary tests, so the release sends
        // stop at once.
        QTest::newRow("held longer than 300 ms") << tapR(450) << startStop << State::idle;
        // A 60 ms press is a tap: start comes on the press, and stop only once the double-tap
        // window passes without a second tap.
        QTest::newRow("short tap: stop after the double-tap window") << tapR(60) << startStop << State::idle;
        QTest::newRow("double tap latches hands-free") << (tapR() + tapR()) << QStringList{"start"} << State::alwaysOn;
        // The third tap comes 150 ms after the second.
        QTest::newRow("third tap ends hands-free") << (tapR() + tapR() + tapR(40, 150)) << startStop << State::idle;
        QTest::newRow("typing during hands-free goes on")
            << (tapR() + tapR() + typeA() + typeA()) << QStringList{"start"} << State::alwaysOn;
        // In hands-free, using right Alt in a combination keeps it on, whereas another key during
        // an ordinary hold cancels it.
        QTest::newRow("hands-free key used in a combination goes on")
            << (tapR() + tapR() + Steps{down(XK_Alt_R, 150), down(XK_a, 30), up(XK_a, 30), up(XK_Alt_R, 30)})
            << QStringList{"start"} << State::alwaysOn;
        // Another key during the hold sends cancel, not stop.
        QTest::newRow("other key while held cancels")
            << Steps{down(XK_Alt_R), down(XK_a, 80), up(XK_a, 30), up(XK_Alt_R, 30)}
            << QStringList{"start", "cancel"} << State::idle;
        QTest::newRow("other modifier while held cancels")
            << Steps{down(XK_Alt_R), down(XK_Control_L, 80), up(XK_Control_L, 30), up(XK_Alt_R, 30)}
            << QStringList{"start", "cancel"} << State::idle;
        QTest::newRow("other key in the double-tap window stops")
            << (tapR() + typeA()) << startStop << State::idle;
        // With left Alt already down, nothing starts at all.
        QTest::newRow("left Alt held blocks")
            << Steps{down(XK_Alt_L), down(XK_Alt_R, 30), up(XK_Alt_R, 30), up(XK_Alt_L, 30)}
            << QStringList{} << State::idle;
        QTest::newRow("Shift held blocks")
            << Steps{down(XK_Shift_L), down(XK_Alt_R, 30), up(XK_Alt_R, 30), up(XK_Shift_L, 30)}
            << QStringList{} << State::idle;
    }
    void holdMode()
    {
        QFETCH(Steps, steps);
        QFETCH(QStringList, actions);
        QFETCH(State, state);
        m_monitor.setMode(RightOptionMode::hold);
        inject(steps);
        // Hold mode makes no taps, so settle waits for actions only.
        settle(actions.size(), 0);
        QCOMPARE(names(m_actions), actions);
        QCOMPARE(m_monitor.holdState(), state);
        QCOMPARE(m_taps, 0);
    }

    // Where the layout makes right Alt AltGr (German), typing its characters starts nothing; held
    // alone past a tap's time it starts, and a double tap still latches hands-free.
    void altGrHoldMode_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<State>("state");
        // RALT is the XKB name, so the same physical key is injected whatever it types under de.
        const char *altGr = "RALT"; // the right Alt key, which German makes AltGr
        const Steps altGrTap{down(altGr, 40), up(altGr, 40)};
        // Typing q with AltGr 60 ms after the press produces nothing at all, not a start followed
        // by cancel.
        QTest::newRow("AltGr+Q types, sends nothing")
            << Steps{down(altGr), down(XK_q, 60), up(XK_q, 30), up(altGr, 30)} << QStringList{} << State::idle;
        QTest::newRow("AltGr held alone: start, stop at the release")
            << Steps{down(altGr), up(altGr, 600)} << QStringList{"start", "stop"} << State::idle;
        QTest::newRow("AltGr double tap latches hands-free") << (altGrTap + altGrTap) << QStringList{"start"}
                                                             << State::alwaysOn;
    }
    void altGrHoldMode()
    {
        QFETCH(Steps, steps);
        QFETCH(QStringList, actions);
        QFETCH(State, state);
        // The layout is restored before the QCOMPAREs, so a failing comparison cannot leave de in
        // place for later tests.
        QVERIFY(KeyInjector::useLayout(QStringLiteral("de")));
        m_monitor.setMode(RightOptionMode::hold);
        inject(steps);
        settle(actions.size(), 0);
        QVERIFY(KeyInjector::useLayout(QStringLiteral("us")));
        QCOMPARE(names(m_actions), actions);
        QCOMPARE(m_monitor.holdState(), state);
    }

    // A layout option can make another key AltGr as well (and the keymap has a spare AltGr key):
    // such a key is no right Alt, neither tapped in tap mode nor held in hold mode, while right
    // Alt keeps working.
    void otherAltGrKeys_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("key"); // its XKB name
        QTest::newRow("us, Caps Lock as AltGr") << "us" << "lv3:caps_switch" << QByteArray("CAPS");
        QTest::newRow("de, Menu as AltGr") << "de" << "lv3:menu_switch" << QByteArray("COMP");
        QTest::newRow("de, the spare AltGr key") << "de" << "" << QByteArray("LVL3");
    }
    void otherAltGrKeys()
    {
        QFETCH(QString, layout);
        QFETCH(QString, option);
        QFETCH(QByteArray, key);
        QVERIFY(KeyInjector::useLayout(layout, 0, option));
        m_monitor.setMode(RightOptionMode::tap);
        // The other AltGr key is tapped and then right Alt is tapped; only right Alt's tap may
        // count, so m_taps must end at 1.
        inject({down(key.constData()), up(key.constData(), 40), down("RALT", 40), up("RALT", 40)});
        settle(0, 1);
        m_monitor.setMode(RightOptionMode::hold);
        // The other key held alone for 600 ms in hold mode must start nothing.
        inject({down(key.constData()), up(key.constData(), 600)});
        settle(0, 0);
        QVERIFY(KeyInjector::useLayout(QStringLiteral("us")));
        QCOMPARE(m_taps, 1);
        QCOMPARE(names(m_actions), QStringList());
        QCOMPARE(m_monitor.holdState(), State::idle);
    }

    void tapMode_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("taps");
        QTest::newRow("tap") << tapR() << 1;
        // In tap mode even a 1500 ms press is a tap, where hold mode would treat it as a hold.
        QTest::newRow("held alone for long is still a tap") << tapR(1500) << 1;
        QTest::newRow("two taps") << (tapR() + tapR()) << 2;
        QTest::newRow("a key in between") << Steps{down(XK_Alt_R), down(XK_a, 30), up(XK_a, 30), up(XK_Alt_R, 30)} << 0;
        QTest::newRow("Shift held at the press")
            << Steps{down(XK_Shift_L), down(XK_Alt_R, 30), up(XK_Alt_R, 30), up(XK_Shift_L, 30)} << 0;
        // Left Alt is not the monitored key.
        QTest::newRow("left Alt alone") << Steps{down(XK_Alt_L), up(XK_Alt_L, 30)} << 0;
    }
    void tapMode()
    {
        QFETCH(Steps, steps);
        QFETCH(int, taps);
        m_monitor.setMode(RightOptionMode::tap);
        inject(steps);
        settle(0, taps);
        QCOMPARE(m_taps, taps);
        // Tap mode sends no hold actions.
        QVERIFY(m_actions.isEmpty());
    }

    // The keymap changes while the key is held (another keyboard's first key, a keyboard tool):
    // the monitor keeps what it knew, and the release ends the hold or makes the tap.
    void keymapChangeWhileHeld_data()
    {
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<int>("taps");
        QTest::newRow("hold mode") << true << QStringList{"start", "stop"} << 0;
        QTest::newRow("tap mode") << false << QStringList{} << 1;
    }
    void keymapChangeWhileHeld()
    {
        QFETCH(bool, hold);
        QFETCH(QStringList, actions);
        QFETCH(int, taps);
        m_monitor.setMode(hold ? RightOptionMode::hold : RightOptionMode::tap);
        auto *kb = X11Keyboard::instance();
        // The keycode is looked up by XKB name so that it is right Alt's.
        const quint32 rightAlt = KeyInjector::keycodeNamed("RALT");
        bool seen = false;
        // Waits until the key source reports the right Alt press, so the keymap change lands while
        // the key is down.
        const auto watch = connect(kb, &X11Keyboard::rawKey, this, [&](const X11Keyboard::RawKey &key) {
            seen = seen || (key.press && key.modifier == X11Keyboard::AltRight);
        });
        kb->fakeKey(rightAlt, true);
        QVERIFY(QTest::qWaitFor([&] { return seen; }, 20000));
        disconnect(watch);
        QVERIFY(KeyInjector::remap(KeyInjector::spareKeycode(), {XK_F21}));
        // The release comes 400 ms later, past the 300 ms limit: in hold mode it is a hold (start,
        // stop), in tap mode still a tap.
        kb->fakeKey(rightAlt, false, 400);
        settle(actions.size(), taps);
        // Clears spare again for later tests.
        QVERIFY(KeyInjector::remap(KeyInjector::spareKeycode(), {NoSymbol}));
        QCOMPARE(names(m_actions), actions);
        QCOMPARE(m_taps, taps);
        QCOMPARE(m_monitor.holdState(), State::idle);
    }

    void resetDropsPendingStop()
    {
        m_monitor.setMode(RightOptionMode::hold);
        inject(tapR());
        // After a short tap, hold mode waits for a possible second tap, with the stop still
        // pending.
        QTRY_COMPARE_WITH_TIMEOUT(m_monitor.holdState(), State::waitDoubleTap, 20000);
        m_monitor.reset();
        // Only the start is expected: the pending stop is not sent after reset.
        settle(1, 0);
        QCOMPARE(names(m_actions), QStringList{"start"});
        QCOMPARE(m_monitor.holdState(), State::idle);
    }

    void stoppedMonitorSeesNothing()
    {
        m_monitor.setMode(RightOptionMode::tap);
        m_monitor.stop();
        // Stopping twice and tapping while stopped must leave m_taps at 0 until start.
        m_monitor.stop();
        inject(tapR());
        QTest::qWait(300);
        m_monitor.start();
        m_monitor.start(); // one watcher: one tap counts once
        inject(tapR());
        settle(0, 1);
        QCOMPARE(m_taps, 1);
    }

    // Exact boundaries, with the event times given directly.
    void pressLengthBoundary_data()
    {
        QTest::addColumn<quint32>("heldMs");
        QTest::addColumn<State>("state");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("300 ms is a tap") << 300u << State::waitDoubleTap << QStringList{"start"};
        QTest::newRow("301 ms is a hold") << 301u << State::idle << QStringList{"start", "stop"};
        QTest::newRow("server clock wrapping") << 5u << State::waitDoubleTap << QStringList{"start"};
    }
    void pressLengthBoundary()
    {
        QFETCH(quint32, heldMs);
        QFETCH(State, state);
        QFETCH(QStringList, actions);
        FnKeyMonitor fn; // not started: fed by hand
        QList<HoldKeyAction> got;
        fn.onHoldKeyAction = [&](HoldKeyAction a) { got << a; };
        fn.setMode(FnKeyMode::hold);
        // A t0 of 0xFFFFFFFE makes t0 + 5 wrap to 3 in 32 bits; the held time must still come out
        // as 5 ms, a tap.
        const quint32 t0 = QTest::currentDataTag() == QLatin1String("server clock wrapping") ? 0xFFFFFFFEu : 1000u;
        // Events are built by hand: a change of the monitored key, down and then up.
        ModifierKeyMonitor::Event e;
        e.type = ModifierKeyMonitor::Event::ModifierChanged;
        e.isMonitoredKey = true;
        e.keyDown = true;
        e.timeMs = t0;
        fn.handleEvent(e);
        e.keyDown = false;
        e.timeMs = t0 + heldMs;
        fn.handleEvent(e);
        // At exactly 300 ms the press is still a tap, and only start is sent.
        QCOMPARE(fn.holdState(), state);
        QCOMPARE(names(got), actions);
    }

    void modeChanges()
    {
        m_monitor.setMode(RightOptionMode::hold);
        inject(tapR() + tapR());
        QTRY_COMPARE_WITH_TIMEOUT(m_monitor.holdState(), State::alwaysOn, 20000);
        m_monitor.setMode(RightOptionMode::hold); // same mode: nothing changes
        QCOMPARE(m_monitor.holdState(), State::alwaysOn);
        // Switching to tap mode ends hands-free and returns to idle without sending stop;
        // m_actions stays {start}.
        m_monitor.setMode(RightOptionMode::tap);
        QCOMPARE(m_monitor.holdState(), State::idle);
        QCOMPARE(names(m_actions), QStringList{"start"});
    }

    void rawValues()
    {
        QCOMPARE(RightOptionMonitor::fromRawValue("hold"), RightOptionMode::hold);
        QCOMPARE(FnKeyMonitor::fromRawValue("tap"), FnKeyMode::tap);
        // Parsing is case-sensitive: "Tap" gives no mode.
        QCOMPARE(RightOptionMonitor::fromRawValue("Tap"), std::nullopt);
        QCOMPARE(FnKeyMonitor::rawValue(FnKeyMode::hold), QStringLiteral("hold"));
    }
};

// QTEST_MAIN creates the application object whose event loop the QTRY and qWait calls need.
QTEST_MAIN(ModifierKeyMonitorTest)
#include "tst_ModifierKeyMonitor.moc"
