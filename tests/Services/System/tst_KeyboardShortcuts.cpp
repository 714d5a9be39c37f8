// ctest-lock: x11keys
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "KeyInjector.h"

#include "DesktopProgram.h"
#include "ForeignGrab.h"
#include "ForeignWindow.h"
#include "SettingsSandbox.h"
#include "Services/System/KeyboardShortcuts.h"
#include "platform/ShortcutKeys.h"
#include "platform/X11Connection.h"
#include "platform/X11Keyboard.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
const KeyboardShortcuts::Shortcut kAltSpace{49, ShortcutKeys::Option};
const KeyboardShortcuts::Shortcut kCtrlAltSpace{49, ShortcutKeys::Control | ShortcutKeys::Option};

} // namespace

QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tellwick"),
                     QStringLiteral("Tellwick"));
}

class KeyboardShortcutsTest : public QObject
{
    Q_OBJECT
    SettingsSandbox m_sandbox;
private slots:
    void initTestCase()
    {
        if (!X11Keyboard::instance())
            QSKIP("needs an X display (run under scripts/test-services.sh)");
    }

    void cleanup()
    {
        for (const char *name : {"t.toggle", "t.other", "t.shiftT"})
            KeyboardShortcuts::instance()->removeActions(QString::fromLatin1(name));
    }

    // f is one shared instance, so declarations and stored values outlive each test function; that
    // is why every test uses its own shortcut names.
    void storedForm()
    {
        auto *f = KeyboardShortcuts::instance();
        QSettings settings = store();
        // Declaring a name that has a default writes the default at once, as JSON holding the key
        // code and the modifier flags, here 49 and 2048.
        f->declare(QStringLiteral("s.withDefault"), kAltSpace);
        QCOMPARE(settings.value(KeyboardShortcuts::settingsKey(QStringLiteral("s.withDefault"))).toString(),
                 QStringLiteral("{\"carbonKeyCode\":49,\"carbonModifiers\":2048}"));
        QCOMPARE(f->shortcut(QStringLiteral("s.withDefault")), kAltSpace);

        // cleared stays cleared, also when the name is declared again
        f->setShortcut(QStringLiteral("s.withDefault"), std::nullopt);
        f->declare(QStringLiteral("s.withDefault"), kAltSpace);
        QCOMPARE(f->shortcut(QStringLiteral("s.withDefault")), std::nullopt);
        // A cleared name that has a default is stored as the string "false" instead of being
        // removed; the later declare leaves it cleared instead of bringing the default back.
        QCOMPARE(store().value(KeyboardShortcuts::settingsKey(QStringLiteral("s.withDefault"))).toString(),
                 QStringLiteral("false"));

        // a name without a default: nothing stored, and clearing removes the key
        f->declare(QStringLiteral("s.noDefault"), std::nullopt);
        QVERIFY(!store().contains(KeyboardShortcuts::settingsKey(QStringLiteral("s.noDefault"))));
        // Key code 0 shows as A in the displayText table, so this is Super+Shift+A.
        f->setShortcut(QStringLiteral("s.noDefault"), KeyboardShortcuts::Shortcut{0, ShortcutKeys::Command | ShortcutKeys::Shift});
        QCOMPARE(f->shortcut(QStringLiteral("s.noDefault")),
                 (KeyboardShortcuts::Shortcut{0, ShortcutKeys::Command | ShortcutKeys::Shift}));
        // This name has no default to hide, so clearing it needs no "false" marker and the key
        // goes away.
        f->setShortcut(QStringLiteral("s.noDefault"), std::nullopt);
        QVERIFY(!store().contains(KeyboardShortcuts::settingsKey(QStringLiteral("s.noDefault"))));
    }

    // The rows pass raw ints. Per the rows, 2048 shows as Alt, 4608 (4096 | 512) as Ctrl+Shift,
    // code 49 as Space and code 0 as A.
    void displayText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("text");
        QTest::newRow("option-space") << 49 << 2048 << "Alt+Space";
        QTest::newRow("control-shift-space") << 49 << 4608 << "Ctrl+Shift+Space";
        QTest::newRow("escape") << 53 << 0 << "Esc";
        // The flags are ORed in a different order from the one they print in: the expected text
        // lists Ctrl, Alt, Shift, Super.
        QTest::newRow("all four, modifier order") << 0 << (256 | 512 | 2048 | 4096) << "Ctrl+Alt+Shift+Super+A";
        // A code with no known name shows as its decimal number.
        QTest::newRow("unknown code") << 999 << 0 << "999";
    }
    void displayText()
    {
        QFETCH(int, code);
        QFETCH(int, mods);
        QFETCH(QString, text);
        // {code, mods} builds a Shortcut directly from the two fetched ints.
        QCOMPARE(KeyboardShortcuts::displayText({code, mods}), text);
    }

    // Each row presses Alt+Space twice and expects exactly two firings, so a lock modifier,
    // auto-repeat or a moved lock key must neither drop a release nor add one.
    void releaseFiresOnce_data()
    {
        // lock is a keysym toggled on before the presses and off after them; 0 means no lock key.
        QTest::addColumn<quint32>("lock");
        // A 1200 ms hold keeps the keys down long enough for X auto-repeat to send repeated
        // presses.
        QTest::addColumn<unsigned long>("holdMs");
        // The value is the modifier index the lock key is moved to; -1 leaves the modifier map as
        // it is. The row name calls 5 Mod3.
        QTest::addColumn<int>("lockMovedTo"); // the lock key put on another modifier once grabbed
        QTest::newRow("plain") << quint32(0) << 0ul << -1;
        QTest::newRow("NumLock on") << quint32(XK_Num_Lock) << 0ul << -1;
        QTest::newRow("CapsLock on") << quint32(XK_Caps_Lock) << 0ul << -1;
        QTest::newRow("held past auto-repeat") << quint32(0) << 1200ul << -1;
        QTest::newRow("NumLock on, moved to Mod3") << quint32(XK_Num_Lock) << 0ul << 5;
    }
    void releaseFiresOnce()
    {
        QFETCH(quint32, lock);
        QFETCH(unsigned long, holdMs);
        QFETCH(int, lockMovedTo);
        auto *f = KeyboardShortcuts::instance();
        f->setShortcut(QStringLiteral("t.toggle"), kAltSpace);
        int fired = 0;
        f->onKeyUp(QStringLiteral("t.toggle"), [&] { ++fired; });
        // The grab is checked after onKeyUp, because registering an action is what makes the
        // combination grabbed.
        QVERIFY(f->isGrabbed(QStringLiteral("t.toggle")));
        int lockWasOn = -1;
        // The guard puts the lock key back on its old modifier even when a QVERIFY returns early,
        // so later rows and tests see the usual modifier map.
        const auto restore = qScopeGuard([&] {
            if (lockWasOn >= 0)
                KeyInjector::moveModifier(lock, lockWasOn);
        });
        if (lockMovedTo >= 0) {
            // moveModifier returns the index the key was on before; the check needs a real index
            // different from the target, or nothing would have moved.
            lockWasOn = KeyInjector::moveModifier(lock, lockMovedTo);
            QVERIFY(lockWasOn >= 0 && lockWasOn != lockMovedTo);
        }

        // With the lock on, every later press carries its extra modifier bit, and the grab must
        // still match.
        if (lock)
            KeyInjector::press({lock});
        KeyInjector::press({XK_Alt_L, XK_space}, holdMs);
        // The action runs on the key release; each QTRY waits up to 20 s for it.
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 20000);
        KeyInjector::press({XK_Alt_L, XK_space});
        QTRY_COMPARE_WITH_TIMEOUT(fired, 2, 20000);
        // Pressing the lock keysym again toggles it off.
        if (lock)
            KeyInjector::press({lock});
        QTest::qWait(300); // nothing further may arrive
        QCOMPARE(fired, 2);
    }

    void refusedGrabIsReportedAndSurvived()
    {
        // another X client takes Ctrl+Shift+F5 first
        ForeignGrab other(XK_F5, ControlMask | ShiftMask);
        // Without the foreign grab in place, the refused path below would not be reached.
        QVERIFY(other.isHeld());
        auto *f = KeyboardShortcuts::instance();
        QSignalSpy changes(f, &KeyboardShortcuts::availabilityChanged);
        // Code 96 with Control and Shift is named Ctrl+Shift+F5 in the expected warning, the same
        // combination the foreign client grabbed as XK_F5 with ControlMask | ShiftMask.
        f->setShortcut(QStringLiteral("t.other"), KeyboardShortcuts::Shortcut{96, ShortcutKeys::Control | ShortcutKeys::Shift});
        // The warning is raised by onKeyUp when it tries the grab, so it must be announced before
        // that call.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ショートカット「t.other」\\(Ctrl\\+Shift\\+F5\\) を登録できません（別のアプリケーションが使用中）")));
        f->onKeyUp(QStringLiteral("t.other"), [] {});
        QVERIFY(!f->isGrabbed(QStringLiteral("t.other")));
        QCOMPARE(f->availability(QStringLiteral("t.other")), KeyboardShortcuts::Availability::takenByOtherClient);
        QCOMPARE(KeyboardShortcuts::unavailableReason(f->availability(QStringLiteral("t.other"))),
                 QStringLiteral("in use by another application"));
        // A single availabilityChanged signal for the refused grab.
        QCOMPARE(changes.count(), 1);

        // once the other client lets go, recording the combination again takes it
        other.release();
        // The retry comes from recording the combination again; the test does not wait between the
        // release and this call.
        f->setShortcut(QStringLiteral("t.other"), KeyboardShortcuts::Shortcut{96, ShortcutKeys::Control | ShortcutKeys::Shift});
        QVERIFY(f->isGrabbed(QStringLiteral("t.other")));
        QCOMPARE(f->availability(QStringLiteral("t.other")), KeyboardShortcuts::Availability::grabbed);
        // The second signal reports the move from takenByOtherClient to grabbed.
        QCOMPARE(changes.count(), 2);
    }

    void followsKeymapChanges()
    {
        // F20 has no key in the server's keymap yet: nothing to grab
        const quint32 spare = KeyInjector::spareKeycode(), spare2 = KeyInjector::spareKeycode(1);
        QVERIFY(KeyInjector::remap(spare2, {NoSymbol, NoSymbol}));
        auto *kb = X11Keyboard::instance();
        QCOMPARE(kb->keycode(XK_F20), 0u);

        auto *f = KeyboardShortcuts::instance();
        // In this test, code 90 is the one that follows F20 through the keymap.
        f->setShortcut(QStringLiteral("t.other"), KeyboardShortcuts::Shortcut{90, ShortcutKeys::Control});
        int fired = 0;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("「t.other」.*キー配列にありません")));
        f->onKeyUp(QStringLiteral("t.other"), [&] { ++fired; });
        QVERIFY(!f->isGrabbed(QStringLiteral("t.other")));
        QCOMPARE(f->availability(QStringLiteral("t.other")), KeyboardShortcuts::Availability::keyNotInKeymap);

        // another program puts F20 on a spare keycode: the shortcut follows at once
        QSignalSpy changes(f, &KeyboardShortcuts::availabilityChanged);
        QVERIFY(KeyInjector::remap(spare, {XK_F20}));
        // isGrabbed is checked straight after remap returns, with no wait, so the grab must
        // already follow the keymap change.
        QVERIFY(f->isGrabbed(QStringLiteral("t.other")));
        QCOMPARE(changes.count(), 1);
        KeyInjector::press({XK_Control_L, XK_F20});
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 20000);

        // F20 moves to another keycode while it is held: the release still counts, the new
        // keycode answers, and the old one, which types q now, is let go
        ForeignWindow window({QStringLiteral("keymap target"), {}, {}, {}});
        // The window is the focused target, so any key that escapes a grab shows up in its text().
        QVERIFY(window.start());
        const quint32 ctrl = kb->keycode(XK_Control_L);
        // fakeKey presses raw keycodes, not keysyms, so spare stays the key that is down even
        // after F20 leaves it.
        kb->fakeKey(ctrl, true);
        kb->fakeKey(spare, true);
        // An empty checked call forces a round trip to the server, so both presses have reached it
        // before the keymap changes.
        X11Connection::instance()->checked([] {}); // both are down now
        // After this remap, as the checks below show, F20 answers on the new keycode and spare
        // types q.
        QVERIFY(KeyInjector::remap(spare2, {XK_F20, XK_q}));
        // The third argument is the pause in ms before the event; this release of spare must still
        // fire, although spare no longer carries F20.
        kb->fakeKey(spare, false, 20);
        kb->fakeKey(ctrl, false);
        QTRY_COMPARE_WITH_TIMEOUT(fired, 2, 20000);
        KeyInjector::press({XK_Control_L, XK_F20});
        QTRY_COMPARE_WITH_TIMEOUT(fired, 3, 20000);
        // Pressing spare again must type q into the focused window, which shows that the old
        // keycode's grab was released.
        kb->fakeKey(spare, true);
        kb->fakeKey(spare, false, 20);
        QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("q"), 20000);
        QCOMPARE(changes.count(), 1); // grabbed all along

        // F20 leaves the keymap: told, and nothing stays grabbed
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("「t.other」.*キー配列にありません")));
        // Clearing spare2 takes F20 out of the keymap again.
        QVERIFY(KeyInjector::remap(spare2, {NoSymbol, NoSymbol}));
        QVERIFY(!f->isGrabbed(QStringLiteral("t.other")));
        QCOMPARE(f->availability(QStringLiteral("t.other")), KeyboardShortcuts::Availability::keyNotInKeymap);
        QCOMPARE(changes.count(), 2);
        // Still 3: neither the remap nor the ungrab ran the action.
        QCOMPARE(fired, 3);
    }

    // A keymap change just before the press (the first key of another keyboard, a keyboard
    // tool): the press runs the action and nothing reaches the focused terminal. The change is
    // on a spare key, and the press follows it by 0 to 5 ms, while this program follows the
    // change.
    void keymapChangeJustBeforeThePress()
    {
        // The test counts presses through the rawKey signal, which needs XInput 2 raw events.
        if (!X11Keyboard::instance()->hasRawEvents())
            QSKIP("needs XInput 2");
        // xterm takes focus, and arrived() returns what its shell read.
        DesktopProgram terminal(DesktopProgram::Kind::xterm);
        QVERIFY(terminal.start());
        auto *f = KeyboardShortcuts::instance();
        f->setShortcut(QStringLiteral("t.toggle"), kCtrlAltSpace);
        int fired = 0;
        f->onKeyUp(QStringLiteral("t.toggle"), [&] { ++fired; });
        QVERIFY(f->isGrabbed(QStringLiteral("t.toggle")));
        int spaceReleases = 0; // the one key of the combination that is no modifier
        // Counts releases of non-modifier keys, that is the space of each Ctrl+Alt+Space, so the
        // loop knows when one press has finished.
        const auto watch = connect(X11Keyboard::instance(), &X11Keyboard::rawKey, this,
                                   [&](const X11Keyboard::RawKey &key) { spaceReleases += !key.press && !key.isModifier; });
        const quint32 spare = KeyInjector::spareKeycode();
        constexpr int presses = 150;
        // Even i puts F21 on spare and odd i clears it, so every iteration changes the keymap; the
        // last argument is the delay from that change to the press.
        for (int i = 0; i < presses; ++i) {
            KeyInjector::remapThenPress(spare, {i % 2 ? quint32(NoSymbol) : quint32(XK_F21)},
                                        {XK_Control_L, XK_Alt_L, XK_space}, unsigned(i % 6));
            // The next press starts only after this one's space release, so presses never overlap.
            QVERIFY(QTest::qWaitFor([&] { return spaceReleases == i + 1; }, 20000));
        }
        disconnect(watch);
        // Leaves spare empty for later tests.
        QVERIFY(KeyInjector::remap(spare, {NoSymbol}));
        // what the terminal read ends at the Return typed now
        DesktopProgram::type(QStringLiteral("end\n"));
        // The test waits until the terminal has read its line; only then are the counts final.
        QVERIFY(QTest::qWaitFor([&] { return terminal.arrived().endsWith(QStringLiteral("end")); }, 20000));
        QVERIFY2(fired == presses, qPrintable(QStringLiteral("%1 of %2 presses were lost").arg(presses - fired).arg(presses)));
        // Exactly "end" means that not one of the 150 presses leaked a space or any other key into
        // the terminal.
        QCOMPARE(terminal.arrived(), QStringLiteral("end"));
    }

    void newCombinationAndRelease()
    {
        // The focused window shows whether a grabbed key leaks through.
        ForeignWindow window({QStringLiteral("grab target"), {}, {}, {}});
        QVERIFY(window.start());
        auto *f = KeyboardShortcuts::instance();
        int fired = 0;
        f->setShortcut(QStringLiteral("t.shiftT"), kAltSpace);
        f->onKeyUp(QStringLiteral("t.shiftT"), [&] { ++fired; });
        // a newly recorded combination answers at once; the old one is let go
        f->setShortcut(QStringLiteral("t.shiftT"), KeyboardShortcuts::Shortcut{17, ShortcutKeys::Shift});
        KeyInjector::press({XK_Shift_L, XK_t});
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 20000);
        // Empty text: the grabbed Shift+T did not reach the window.
        QCOMPARE(window.text(), QString());

        // without actions the key reaches the focused window again
        f->removeActions(QStringLiteral("t.shiftT"));
        KeyInjector::press({XK_Shift_L, XK_t});
        QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("T"), 20000);
        QCOMPARE(fired, 1);
    }

    // Last: its own settings sandbox leaves the store pointed elsewhere afterwards.
    void defaultHoldsWhenSettingsCannotBeWritten()
    {
        // fileName() is the settings file inside this sandbox; its folder is taken by a plain file
        // below.
        SettingsSandbox unwritable;
        // the settings folder's place is taken by a plain file: nothing can be written there
        QFile blocker(QFileInfo(unwritable.fileName()).path());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const KeyboardShortcuts::Shortcut ctrlAltK{40, ShortcutKeys::Control | ShortcutKeys::Option};
        auto *f = KeyboardShortcuts::instance();
        f->declare(QStringLiteral("u.default"), ctrlAltK);
        // declare tries to write the default, fails without any error reaching the test, and
        // leaves no settings file behind.
        QVERIFY(!QFileInfo(unwritable.fileName()).exists());
        // The default is still returned, although it could not be stored.
        QCOMPARE(f->shortcut(QStringLiteral("u.default")), ctrlAltK);

        int fired = 0;
        f->onKeyUp(QStringLiteral("u.default"), [&] { ++fired; });
        QVERIFY(f->isGrabbed(QStringLiteral("u.default")));
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_k});
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 20000);
        // This name is not among those that cleanup removes, so its action is removed here.
        f->removeActions(QStringLiteral("u.default"));
    }
};

// QTEST_MAIN creates the application object whose event loop the QTRY and qWait calls run.
QTEST_MAIN(KeyboardShortcutsTest)
#include "tst_KeyboardShortcuts.moc"
