// ctest-lock: x11keys
#include <QTest>

#include "ForeignGrab.h"
#include "KeyInjector.h"

#include "SettingsSandbox.h"
#include "Models/SettingsService.h"
#include "Services/System/GlobalHotkeyService.h"
#include "Services/System/KeyboardShortcuts.h"
#include "platform/ShortcutKeys.h"
#include "platform/X11Keyboard.h"

#include <QRegularExpression>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
// Points at the running test's m_lines once initTestCase has run; while it is null, capture
// collects nothing.
QStringList *s_hotkeyLines = nullptr;
QtMessageHandler s_previous = nullptr;

// Keeps only messages of the hotkey logging category, but passes every message on to the previous
// handler, so QTest still sees them all; QTest::ignoreMessage in the refusal tests depends on
// that.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (s_hotkeyLines && context.category && QByteArray(context.category) == "io.tellwick.Tellwick.Hotkey")
        s_hotkeyLines->append(message);
    s_previous(type, context, message);
}

// Builds an instruction with only id, name and switch set; its combination is stored separately in
// KeyboardShortcuts under a name derived from the id.
CustomInstruction instruction(const QString &id, const QString &name, bool enabled)
{
    CustomInstruction c;
    c.id = id;
    c.name = name;
    c.isEnabled = enabled;
    return c;
}
} // namespace

class GlobalHotkeyServiceTest : public QObject
{
    Q_OBJECT
    SettingsSandbox m_sandbox;
    // Hotkey log lines collected by capture; init clears them before each test function, so counts
    // cover one test only.
    QStringList m_lines;

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase skips every test of the class, so the handler is never
        // installed without a display.
        if (!X11Keyboard::instance())
            QSKIP("needs an X display (run under scripts/test-services.sh)");
        s_hotkeyLines = &m_lines;
        // Installed once for the whole run; s_previous is set by the same statement, before
        // capture can be called.
        s_previous = qInstallMessageHandler(capture);
    }

    void init() { m_lines.clear(); }

    void defaultsAreStoredOnFirstUse()
    {
        // The first reads return the defaults; 6656 is the 6144 of Ctrl+Alt with Shift added, as
        // the keys table further down also shows, and 53 is the code stored there for "esc".
        auto *f = KeyboardShortcuts::instance();
        // Ctrl+Alt+Space and Ctrl+Alt+Shift+Space: combinations no stock desktop binds
        QCOMPARE(f->shortcut(ShortcutName::toggleRecording().rawValue), (KeyboardShortcuts::Shortcut{49, 6144}));
        QCOMPARE(f->shortcut(ShortcutName::cancelRecording().rawValue), (KeyboardShortcuts::Shortcut{53, 0}));
        QCOMPARE(f->shortcut(ShortcutName::aiCommand().rawValue), (KeyboardShortcuts::Shortcut{49, 6656}));
        // Three reads leave three stored entries, so the defaults are written to the file and not
        // only returned.
        QCOMPARE(m_sandbox.readFile().count("KeyboardShortcuts_"), 3);
        QCOMPARE(ShortcutName::customInstruction("preset_translate").rawValue,
                 QStringLiteral("customInstruction_preset_translate"));
    }

    void toggleShortcutOncePerRelease()
    {
        GlobalHotkeyService service;
        int toggles = 0;
        service.onToggleRecording = [&] { ++toggles; };
        // The second enable must change nothing: one press still gives one toggle, and the enable
        // log line ends up counted twice, not three times.
        service.enable();
        service.enable();
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 1, 20000);

        // Disabling and enabling again must take the combination back.
        service.disable();
        service.enable();
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 2, 20000);

        // disabled: nothing, also after the user records another combination
        service.disable();
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        // A combination recorded while the group is disabled must not be grabbed either, so the
        // Ctrl+Space press that follows goes nowhere.
        KeyboardShortcuts::instance()->setShortcut(ShortcutName::toggleRecording().rawValue,
                                                   KeyboardShortcuts::Shortcut{49, ShortcutKeys::Control});
        KeyInjector::press({XK_Control_L, XK_space});
        // A fixed wait is used because the check is that no callback arrives.
        QTest::qWait(300);
        QCOMPARE(toggles, 2);
        // The sandbox and the KeyboardShortcuts singleton outlive this test function, so the
        // default is put back for the tests that follow.
        KeyboardShortcuts::instance()->setShortcut(ShortcutName::toggleRecording().rawValue,
                                                   ShortcutName::toggleRecording().defaultShortcut);
        // enable ran three times but logged twice, because the call on an already enabled group
        // logs nothing; the toggle line appears once per fired toggle.
        QCOMPARE(m_lines.count("グローバルホットキーを有効化しました"), 2);
        QCOMPARE(m_lines.count("ホットキー: 録音トグル"), 2);
    }

    // Escape stays with the other applications unless the cancel shortcut is armed (something
    // runs that it can cancel); disabling the group releases it as well.
    void cancelAndAiCommand()
    {
        GlobalHotkeyService service;
        int cancels = 0, ai = 0;
        service.onCancelRecording = [&] { ++cancels; };
        service.onAiCommandToggle = [&] { ++ai; };
        service.enable();
        service.enableAiCommand();
        auto *f = KeyboardShortcuts::instance();
        const QString &cancel = ShortcutName::cancelRecording().rawValue;
        // Enabling the group alone leaves Escape with the other applications; only arming takes
        // it.
        QVERIFY(!f->isGrabbed(cancel));
        service.setCancelArmed(true);
        QVERIFY(f->isGrabbed(cancel));
        KeyInjector::press({XK_Escape});
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space});
        QTRY_COMPARE_WITH_TIMEOUT(cancels, 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(ai, 1, 20000);
        // Unarming drops the grab at once; re-arming and then disabling the group also leaves it
        // released.
        service.setCancelArmed(false);
        QVERIFY(!f->isGrabbed(cancel));
        service.setCancelArmed(true);
        service.disableAiCommand();
        service.disable();
        QVERIFY(!f->isGrabbed(cancel));
        KeyInjector::press({XK_Escape});
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space});
        QTest::qWait(300);
        QCOMPARE(cancels, 1);
        QCOMPARE(ai, 1);
        service.enable(); // still armed: the grab comes back with the group
        QVERIFY(f->isGrabbed(cancel));
        service.disable();
    }

    void customInstructions()
    {
        auto *f = KeyboardShortcuts::instance();
        // Codes 0 and 11 are the keys this test later presses as XK_a and XK_b; Control | Option
        // corresponds to the stored 6144 used for Ctrl+Alt in the keys table.
        f->setShortcut("customInstruction_A", KeyboardShortcuts::Shortcut{0, ShortcutKeys::Control | ShortcutKeys::Option});
        f->setShortcut("customInstruction_B", KeyboardShortcuts::Shortcut{11, ShortcutKeys::Control | ShortcutKeys::Option});
        const QList<CustomInstruction> list{instruction("A", "Alpha", true), instruction("B", "Beta", true),
                                            instruction("C", "No shortcut", true),
                                            instruction("D", "Disabled", false)};
        // D gets a combination, pressed below as Ctrl+Alt+d, but is switched off, and C never gets
        // one, so only A and B can be registered.
        f->setShortcut("customInstruction_D", KeyboardShortcuts::Shortcut{2, ShortcutKeys::Control | ShortcutKeys::Option});

        GlobalHotkeyService service;
        QStringList fired;
        // Each registration after the first drops the two combinations of the previous call before
        // taking them again, which gives three enable lines counting 2 and two disable lines.
        for (int i = 0; i < 3; ++i)
            service.registerCustomInstructions(list);
        QCOMPARE(m_lines.count("カスタム指示ホットキーを有効化: 2件"), 3);
        QCOMPARE(m_lines.count("カスタム指示ホットキーを無効化: 2件"), 2);
        QCOMPARE(service.customInstructionNames().size(), 2);

        // released while no callback is set: the log line still names the instruction
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_a});
        // Without onCustomInstructionTriggered the press is still handled and logged under the
        // instruction's name.
        QTRY_VERIFY_WITH_TIMEOUT(m_lines.contains("ホットキー: カスタム指示 Alpha"), 20000);

        service.onCustomInstructionTriggered = [&](const QString &id) { fired << id; };
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_b});
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_a});
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_d}); // disabled instruction: not registered
        // Callbacks arrive in press order, and D's press adds nothing.
        QTRY_COMPARE_WITH_TIMEOUT(fired, (QStringList{"B", "A"}), 20000);
        // Waits long enough for a late third callback to show up.
        QTest::qWait(300);
        QCOMPARE(fired.size(), 2);

        service.unregisterCustomInstructions();
        QVERIFY(service.customInstructionNames().isEmpty());
        m_lines.clear();
        // A list with nothing that can be registered changes nothing and writes no log line, not
        // even a count of zero.
        service.registerCustomInstructions({instruction("D", "Disabled", false), instruction("C", "none", true)});
        QVERIFY(service.customInstructionNames().isEmpty());
        QVERIFY(m_lines.isEmpty());
    }

    // A settings file written by hand, restored, or older than the recorder's rule can give one
    // combination to several actions. The first in rank keeps it (Recording Start/Stop, AI
    // Command, Recording Cancel, then the instructions in stored order, switched on or not): one
    // press runs one action, each one left out is logged with its holder, and the file is left
    // as it is.
    void oneCombinationRunsOneAction_data()
    {
        QTest::addColumn<QString>("ai");        // the AI command's stored combination
        QTest::addColumn<QString>("cancel");    // the cancel shortcut's, armed
        // Order in this list is the stored order, which ranks the instructions among themselves.
        QTest::addColumn<QStringList>("instructions"); // "<id>:<keys>", "-" before the id: switched off
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("fired");
        QTest::addColumn<QStringList>("leftTo"); // holders named in the log
        const QString space = "ctrl+alt+space", shiftSpace = "ctrl+alt+shift+space", a = "ctrl+alt+a";
        // The AI command and instruction A both hold Ctrl+Alt+Space, the recording default;
        // recording keeps it, and each of the two left out is logged naming it, hence two entries.
        QTest::newRow("AI command and an instruction with the recording shortcut's")
            << space << "esc" << QStringList{"A:" + space} << space << QStringList{"toggle"}
            << QStringList{"Recording Start/Stop", "Recording Start/Stop"};
        // A loses to the AI command, which ranks ahead of every instruction, and one line names
        // it.
        QTest::newRow("an instruction with the AI command's")
            << shiftSpace << "esc" << QStringList{"A:" + shiftSpace} << shiftSpace << QStringList{"ai"}
            << QStringList{"AI Command"};
        // The armed cancel key stored as Ctrl+Alt+Space loses to recording, which ranks ahead of
        // it.
        QTest::newRow("the armed cancel key with the recording shortcut's")
            << shiftSpace << space << QStringList{} << space << QStringList{"toggle"} << QStringList{"Recording Start/Stop"};
        // Both instructions hold Ctrl+Alt+a; A comes first in the stored list and keeps it, so B's
        // log line names Alpha.
        QTest::newRow("two instructions: the first stored keeps it")
            << shiftSpace << "esc" << QStringList{"A:" + a, "B:" + a} << a << QStringList{"A"} << QStringList{"Alpha"};
        // A switched-off instruction still ranks: A keeps the combination without running, so the
        // press fires nothing and B is still left out.
        QTest::newRow("a switched-off instruction ahead still keeps it")
            << shiftSpace << "esc" << QStringList{"-A:" + a, "B:" + a} << a << QStringList{} << QStringList{"Alpha"};
    }
    void oneCombinationRunsOneAction()
    {
        QFETCH(QString, ai);
        QFETCH(QString, cancel);
        QFETCH(QStringList, instructions);
        QFETCH(QString, press);
        QFETCH(QStringList, fired);
        QFETCH(QStringList, leftTo);
        // Each name maps to the stored JSON form of its combination and to the keysyms injected
        // for it.
        const QHash<QString, std::pair<QString, QList<quint32>>> keys{
            {"ctrl+alt+space", {R"({"carbonKeyCode":49,"carbonModifiers":6144})", {XK_Control_L, XK_Alt_L, XK_space}}},
            {"ctrl+alt+shift+space", {R"({"carbonKeyCode":49,"carbonModifiers":6656})", {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space}}},
            {"ctrl+alt+a", {R"({"carbonKeyCode":0,"carbonModifiers":6144})", {XK_Control_L, XK_Alt_L, XK_a}}},
            {"esc", {R"({"carbonKeyCode":53,"carbonModifiers":0})", {XK_Escape}}},
        };
        // the file as another program left it
        SettingsService settings;
        // Written straight into settings, without the recorder that would refuse a duplicate, so
        // the conflicts each row describes can exist.
        settings.setValue(KeyboardShortcuts::settingsKey("aiCommand"), keys[ai].first);
        settings.setValue(KeyboardShortcuts::settingsKey("cancelRecording"), keys[cancel].first);
        QList<CustomInstruction> list;
        for (const QString &spec : instructions) {
            // The id is the text before the colon with the "-" marker removed; the text after the
            // colon picks the stored combination.
            const QString id = spec.section(u':', 0, 0).remove(u'-');
            list << instruction(id, id == "A" ? "Alpha" : "Beta", !spec.startsWith(u'-'));
            settings.setValue(KeyboardShortcuts::settingsKey("customInstruction_" + id), keys[spec.section(u':', 1)].first);
        }
        settings.setCustomInstructions(list);
        // A snapshot taken after setup and compared at the end: resolving the conflicts must not
        // rewrite the settings file.
        const QByteArray file = m_sandbox.readFile();

        GlobalHotkeyService service;
        QStringList got;
        service.onToggleRecording = [&] { got << "toggle"; };
        service.onAiCommandToggle = [&] { got << "ai"; };
        service.onCancelRecording = [&] { got << "cancel"; };
        service.onCustomInstructionTriggered = [&](const QString &id) { got << id; };
        service.enable();
        service.enableAiCommand();
        // Armed before the instructions are registered, so the cancel key takes part in the
        // ranking.
        service.setCancelArmed(true);
        service.registerCustomInstructions(list);
        KeyInjector::press(keys[press].second);
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_b}); // held by nobody: marks the end
        // Leaves time for every callback the two presses can cause.
        QTest::qWait(500);
        QCOMPARE(got, fired);
        QStringList named;
        // Captures the text in the first bracket pair of a left-out line, which is the holder's
        // name; the other wildcards cover the combination and the action left out.
        static const QRegularExpression leftOut(QStringLiteral("^ホットキー: .* は「(.*)」が使っているため「.*」には割り当てません$"));
        for (const QString &line : std::as_const(m_lines)) {
            if (const auto m = leftOut.match(line); m.hasMatch())
                named << m.captured(1);
        }
        QCOMPARE(named, leftTo);
        QCOMPARE(m_sandbox.readFile(), file);

        // Restores the defaults and clears the instruction combinations and the stored list,
        // because the sandboxed settings carry over to the next row.
        service.setCancelArmed(false);
        service.disable();
        service.disableAiCommand();
        service.unregisterCustomInstructions();
        for (const ShortcutName *name : {&ShortcutName::aiCommand(), &ShortcutName::cancelRecording()})
            KeyboardShortcuts::instance()->setShortcut(name->rawValue, name->defaultShortcut);
        for (const CustomInstruction &i : list)
            KeyboardShortcuts::instance()->setShortcut(i.shortcutName(), std::nullopt);
        settings.setCustomInstructions({});
    }

    // An action left without its combination takes it as soon as the holder ahead lets it go,
    // as a recorder in the settings window does, without a new registration.
    void aCombinationLetGoReachesTheNextHolder()
    {
        auto *f = KeyboardShortcuts::instance();
        const QString &toggle = ShortcutName::toggleRecording().rawValue;
        // The AI command is stored with Ctrl+Alt+Space, the recording default, so when both are
        // enabled the recording action keeps it and AI is left out.
        SettingsService().setValue(KeyboardShortcuts::settingsKey("aiCommand"), R"({"carbonKeyCode":49,"carbonModifiers":6144})");
        GlobalHotkeyService service;
        QStringList got;
        service.onToggleRecording = [&] { got << "toggle"; };
        service.onAiCommandToggle = [&] { got << "ai"; };
        service.enable();
        service.enableAiCommand();
        // Moving the recording shortcut to Ctrl+Alt+b (code 11) frees Ctrl+Alt+Space, which the AI
        // command takes at once, so Space fires ai and b fires toggle.
        f->setShortcut(toggle, KeyboardShortcuts::Shortcut{11, ShortcutKeys::Control | ShortcutKeys::Option});
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_b});
        QTRY_COMPARE_WITH_TIMEOUT(got, (QStringList{"ai", "toggle"}), 20000);
        // and gives it back when the holder ahead takes it again
        f->setShortcut(toggle, ShortcutName::toggleRecording().defaultShortcut);
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        QTRY_COMPARE_WITH_TIMEOUT(got, (QStringList{"ai", "toggle", "toggle"}), 20000);
        // Waits to confirm that the last press did not also fire ai.
        QTest::qWait(300);
        QCOMPARE(got.size(), 3);
        service.disable();
        service.disableAiCommand();
        // Puts the AI command's default back for later tests.
        f->setShortcut(ShortcutName::aiCommand().rawValue, ShortcutName::aiCommand().defaultShortcut);
    }

    void rightAltTapReachesToggle()
    {
        // The right Alt monitor works from raw key events, which need XInput 2.
        if (!X11Keyboard::instance()->hasRawEvents())
            QSKIP("needs XInput 2");
        GlobalHotkeyService service;
        int toggles = 0;
        QList<HoldKeyAction> holds;
        service.onToggleRecording = [&] { ++toggles; };
        service.onHoldKeyAction = [&](HoldKeyAction a) { holds << a; };
        // In tap mode a single press and release of right Alt toggles recording.
        service.setRightOptionMode(RightOptionMode::tap);
        service.enableRightOptionMonitor();
        KeyInjector::press({XK_Alt_R});
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 1, 20000);
        QVERIFY(m_lines.contains("ホットキー: 右Alt録音トグル"));

        // The mode is switched while the monitor runs; a press followed by a later release then
        // gives start and stop.
        service.setRightOptionMode(RightOptionMode::hold);
        auto *kb = X11Keyboard::instance();
        kb->fakeKey(kb->keycode(XK_Alt_R), true);
        kb->fakeKey(kb->keycode(XK_Alt_R), false, 500);
        QTRY_COMPARE_WITH_TIMEOUT(holds, (QList<HoldKeyAction>{HoldKeyAction::start, HoldKeyAction::stop}), 20000);
        QVERIFY(m_lines.contains("ホットキー: 右Alt押し続けアクション: stop"));
        service.disableRightOptionMonitor();
        // Disabling stops the monitor.
        QVERIFY(!service.rightOptionMonitor()->isRunning());
    }

    void setModeLogsEveryCall()
    {
        GlobalHotkeyService service;
        // The same mode set twice logs twice, so there is no check for an unchanged value.
        service.setRightOptionMode(RightOptionMode::hold);
        service.setRightOptionMode(RightOptionMode::hold);
        QCOMPARE(m_lines.count("右Altモードを変更: hold"), 2);
        service.setFnKeyMode(FnKeyMode::tap);
        QCOMPARE(m_lines.count("Fnキーモードを変更: tap"), 1);
    }

    void displayString()
    {
        GlobalHotkeyService service;
        // With nothing enabled the string is the placeholder for no hotkey.
        QCOMPARE(service.hotkeyDisplayString(), QStringLiteral("未設定"));
        service.enableFnKeyMonitor();
        QCOMPARE(service.hotkeyDisplayString(), QStringLiteral("Fnキー"));
        service.disableFnKeyMonitor();

        auto *f = KeyboardShortcuts::instance();
        service.enable();
        service.enableRightOptionMonitor();
        // With the recording shortcut cleared, the group contributes nothing and only right Alt is
        // shown.
        f->setShortcut(ShortcutName::toggleRecording().rawValue, std::nullopt);
        QCOMPARE(service.hotkeyDisplayString(), QStringLiteral("右Alt"));

        f->setShortcut(ShortcutName::toggleRecording().rawValue, ShortcutName::toggleRecording().defaultShortcut);
        service.enableFnKeyMonitor();
        service.enableAiCommand();
        // Parts are joined with " / " in the order shortcut, right Alt, Fn; the AI command is
        // enabled but not shown.
        QCOMPARE(service.hotkeyDisplayString(), QStringLiteral("Ctrl+Alt+Space / 右Alt / Fnキー"));
        service.disable();
        service.disableAiCommand();
        service.disableRightOptionMonitor();
        service.disableFnKeyMonitor();
    }

    void refusedShortcutShowsAsUnavailable()
    {
        // another program holds Ctrl+Alt+Space before us
        ForeignGrab other(XK_space, ControlMask | Mod1Mask);
        // The other client's grab must be in place before the service tries its own.
        QVERIFY(other.isHeld());
        GlobalHotkeyService service;
        // The refusal must log a warning naming toggleRecording; ignoreMessage also fails the test
        // if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("toggleRecording.*別のアプリケーションが使用中")));
        service.enable();
        service.enableRightOptionMonitor();
        // the badge says it short; the notice gives the reason
        QCOMPARE(service.hotkeyDisplayString(), QStringLiteral("Ctrl+Alt+Space (unavailable) / 右Alt"));
        // The notice list carries the longer reason that the display string shortens to
        // "(unavailable)".
        QCOMPARE(service.unavailableShortcuts(),
                 QStringList{QStringLiteral("Ctrl+Alt+Space (unavailable: in use by another application)")});

        // a disabled group is not reported; once the other program lets go, the grab is ours
        service.disable();
        // A disabled group is not reported even though the other grab is still held.
        QVERIFY(service.unavailableShortcuts().isEmpty());
        other.release();
        service.enable();
        // Once the other client lets go, enabling again takes the combination and the mark
        // disappears.
        QCOMPARE(service.hotkeyDisplayString(), QStringLiteral("Ctrl+Alt+Space / 右Alt"));
        QVERIFY(service.unavailableShortcuts().isEmpty());
        service.disable();
        service.disableRightOptionMonitor();
    }

    void refusedCancelKeyIsToldOutsideASession()
    {
        // the cancel key is grabbed only during a session; another program holding it is still told
        ForeignGrab other(XK_Escape, 0);
        QVERIFY(other.isHeld());
        // Enabled but not armed, so the service does not grab Escape itself.
        GlobalHotkeyService service;
        service.enable();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cancelRecording.*別のアプリケーションが使用中")));
        // Asking for the unavailable shortcuts checks the cancel key as well and logs its refusal.
        const QStringList refused = service.unavailableShortcuts();
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.first().endsWith(QStringLiteral("(unavailable: in use by another application)")), qPrintable(refused.first()));
        // The check does not leave Escape grabbed by the service.
        QVERIFY(!KeyboardShortcuts::instance()->isGrabbed(ShortcutName::cancelRecording().rawValue));
        other.release();
        // With the key free the check reports nothing.
        QVERIFY(service.unavailableShortcuts().isEmpty());
        QVERIFY(!KeyboardShortcuts::instance()->isGrabbed(ShortcutName::cancelRecording().rawValue)); // not kept
        service.disable();
    }
};

QTEST_MAIN(GlobalHotkeyServiceTest)
#include "tst_GlobalHotkeyService.moc"
