// ctest-lock: x11keys
#include <QPushButton>
#include <QTest>

#include "ForeignGrab.h"
#include "KeyInjector.h"
#include <QToolButton>

#include "Models/SettingsService.h"
#include "Services/System/ShortcutName.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"
#include "Views/Settings/SettingsViewModel.h"
#include <QFileInfo>
#include "Views/Settings/ShortcutRecorder.h"
#include "platform/ShortcutKeys.h"
#include "platform/X11Keyboard.h"

#include <QRegularExpression>

#include <X11/Xlib.h>
#include <X11/keysym.h>

// Keys reach the recorder the way the user's keyboard would: XTest on the X server.
class ShortcutRecorderTest : public QObject
{
    Q_OBJECT
    SettingsSandbox m_sandbox;
    // Rebuilt for "r.name" by init() before each test function, so no recording state carries over
    // between tests; oneCombinationForOneAction replaces it with a recorder for its own row's
    // action.
    std::unique_ptr<ShortcutRecorder> m_recorder;
    // Every value the recorder passes to its change callback, in order, with std::nullopt meaning
    // a clear. Tests compare the whole list, so a missing or doubled report fails.
    QList<std::optional<KeyboardShortcuts::Shortcut>> m_changes;

    // The first QPushButton child is the record button, whose text is either the stored
    // combination or "Record Shortcut"; the clear control is the QToolButton child.
    QPushButton *button() { return m_recorder->findChild<QPushButton *>(); }

private slots:
    // Skips every test unless the X11 keyboard object exists and Qt runs on xcb, because keys are
    // injected through XTest on the X server. "r.name" is declared with no default, so a fresh
    // recorder shows nothing stored.
    void initTestCase()
    {
        if (!X11Keyboard::instance() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display and the xcb platform (run under scripts/test-services.sh)");
        KeyboardShortcuts::instance()->declare(QStringLiteral("r.name"), std::nullopt);
    }

    // The old recorder is destroyed when m_recorder is reassigned. Waiting for the window to
    // become active matters because XTest keystrokes go to the focused window, and without focus
    // the recorder would never see them.
    void init()
    {
        m_changes.clear();
        m_recorder = std::make_unique<ShortcutRecorder>(
            QStringLiteral("r.name"), [this](auto s) { m_changes << s; });
        m_recorder->show();
        m_recorder->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_recorder.get()));
    }

    void recordsCombinationOnBaseLevel()
    {
        QCOMPARE(button()->text(), QStringLiteral("Record Shortcut"));
        // A single left click on the record button starts recording; the recorder then ends by
        // itself once it accepts a combination.
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(m_recorder->isRecording());
        KeyInjector::press({XK_Control_L, XK_Shift_L, XK_1}); // Shift+1 is "1", not "!"
        // The recorder stops recording on its own after taking a valid combination; the long
        // timeout leaves room for the round trip through the X server.
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
        // Code 18 with Control and Shift is what the button then shows as Ctrl+Shift+1, so the
        // base-level key is stored together with Shift, not the shifted symbol.
        const KeyboardShortcuts::Shortcut expected{18, ShortcutKeys::Control | ShortcutKeys::Shift};
        QCOMPARE(KeyboardShortcuts::instance()->shortcut("r.name"), expected);
        // Exactly one report reaches the callback, carrying the stored value.
        QCOMPARE(m_changes, (QList<std::optional<KeyboardShortcuts::Shortcut>>{expected}));
        QCOMPARE(button()->text(), QStringLiteral("Ctrl+Shift+1"));
    }

    // The application's own grabbed shortcut Alt+Space (code 49 with Option) must be recordable
    // for another action. Starting a recording releases the grab, so the keys reach the recorder
    // instead of firing the handler, and the grab returns after the recording ends.
    void ourOwnGlobalShortcutCanBeRecorded()
    {
        auto *f = KeyboardShortcuts::instance();
        f->setShortcut("r.global", KeyboardShortcuts::Shortcut{49, ShortcutKeys::Option});
        int fired = 0;
        f->onKeyUp("r.global", [&] { ++fired; });
        // Registering a key-up handler is what makes the grab active here; the recording checks
        // below compare against this state.
        QVERIFY(f->isGrabbed("r.global"));

        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(!f->isGrabbed("r.global")); // released while recording
        KeyInjector::press({XK_Alt_L, XK_space});
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
        QCOMPARE(f->shortcut("r.name"), (KeyboardShortcuts::Shortcut{49, ShortcutKeys::Option}));
        // The handler never ran, so the keys went to the recorder and not to the released grab.
        QCOMPARE(fired, 0);
        QVERIFY(f->isGrabbed("r.global"));
        // Drops the handler and grab registered in this test.
        f->removeActions("r.global");
    }

    void clearRemovesTheCombination()
    {
        // Code 0 with Control is shown as Ctrl+A. QTRY waits because the button may take the new
        // value after this call returns.
        KeyboardShortcuts::instance()->setShortcut("r.name", KeyboardShortcuts::Shortcut{0, ShortcutKeys::Control});
        QTRY_COMPARE(button()->text(), QStringLiteral("Ctrl+A"));
        // The tool button clears the stored combination at once, without recording.
        QTest::mouseClick(m_recorder->findChild<QToolButton *>(), Qt::LeftButton);
        QCOMPARE(KeyboardShortcuts::instance()->shortcut("r.name"), std::nullopt);
        QCOMPARE(m_changes, (QList<std::optional<KeyboardShortcuts::Shortcut>>{std::nullopt}));
        QCOMPARE(button()->text(), QStringLiteral("Record Shortcut"));
    }

    // A key without Ctrl, Alt or Super would be taken from every program: refused with a hint,
    // and the recorder keeps recording. Function keys may stand alone; Esc ends the recording.
    void refusesKeysWithoutCommandModifier_data()
    {
        // Each row lists keysyms pressed together; a refused row then also checks that a later
        // valid combination is taken.
        QTest::addColumn<QList<quint32>>("keys");
        QTest::addColumn<int>("storedCode"); // -1: nothing stored
        QTest::addColumn<int>("storedModifiers");
        QTest::addColumn<bool>("refused");
        QTest::newRow("letter alone") << QList<quint32>{XK_a} << -1 << 0 << true;
        QTest::newRow("Shift+letter") << QList<quint32>{XK_Shift_L, XK_a} << -1 << 0 << true;
        QTest::newRow("Return alone") << QList<quint32>{XK_Return} << -1 << 0 << true;
        QTest::newRow("Space alone") << QList<quint32>{XK_space} << -1 << 0 << true;
        QTest::newRow("Shift+Space") << QList<quint32>{XK_Shift_L, XK_space} << -1 << 0 << true;
        // A function key is accepted with no modifier at all, stored as code 96 with modifiers 0;
        // Shift alone is kept with it.
        QTest::newRow("F5 alone") << QList<quint32>{XK_F5} << 96 << 0 << false;
        QTest::newRow("Shift+F5") << QList<quint32>{XK_Shift_L, XK_F5} << 96 << int(ShortcutKeys::Shift) << false;
        QTest::newRow("Ctrl+Shift+Space") << QList<quint32>{XK_Control_L, XK_Shift_L, XK_space} << 49
                                          << int(ShortcutKeys::Control | ShortcutKeys::Shift) << false;
        QTest::newRow("Alt+letter") << QList<quint32>{XK_Alt_L, XK_x} << 7 << int(ShortcutKeys::Option) << false;
        QTest::newRow("Super+letter") << QList<quint32>{XK_Super_L, XK_k} << 40 << int(ShortcutKeys::Command) << false;
        // Esc and Shift+Esc are neither refused nor stored: recording ends and the callback is not
        // called.
        QTest::newRow("Esc cancels") << QList<quint32>{XK_Escape} << -1 << 0 << false;
        QTest::newRow("Shift+Esc cancels") << QList<quint32>{XK_Shift_L, XK_Escape} << -1 << 0 << false;
    }
    // Each row starts from an empty "r.name", starts a recording and presses its keys. A refused
    // row must keep recording with a hint, then accept Ctrl+Shift+Space. Other rows must end the
    // recording with no hint and either store the expected value or, for storedCode -1, store
    // nothing.
    void refusesKeysWithoutCommandModifier()
    {
        QFETCH(QList<quint32>, keys);
        QFETCH(int, storedCode);
        QFETCH(int, storedModifiers);
        QFETCH(bool, refused);
        auto *f = KeyboardShortcuts::instance();
        // Emptying the stored value and clearing m_changes afterwards ensures that only the
        // recording's own reports are counted.
        f->setShortcut("r.name", std::nullopt);
        m_changes.clear();

        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(m_recorder->isRecording());
        KeyInjector::press(keys);
        if (refused) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->hint().isEmpty(), 20000);
            // The hint text must name the allowed modifiers; only this phrase is checked, not the
            // whole message.
            QVERIFY(m_recorder->hint().contains(QStringLiteral("Ctrl, Alt or Super")));
            QVERIFY(m_recorder->isRecording());
            QCOMPARE(f->shortcut("r.name"), std::nullopt);
            // the hint goes with the next, accepted combination
            KeyInjector::press({XK_Control_L, XK_Shift_L, XK_space});
            // The accepted combination ends the recording and also clears the refusal hint.
            QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
            QCOMPARE(m_recorder->hint(), QString());
            QCOMPARE(f->shortcut("r.name"), (KeyboardShortcuts::Shortcut{49, ShortcutKeys::Control | ShortcutKeys::Shift}));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
        QCOMPARE(m_recorder->hint(), QString());
        // Only the Esc rows reach this branch with no stored code: nothing is stored, the callback
        // is not called and the button keeps its empty text.
        if (storedCode < 0) {
            QCOMPARE(f->shortcut("r.name"), std::nullopt);
            QVERIFY(m_changes.isEmpty());
            QCOMPARE(button()->text(), QStringLiteral("Record Shortcut"));
        } else {
            const KeyboardShortcuts::Shortcut expected{storedCode, storedModifiers};
            QCOMPARE(f->shortcut("r.name"), expected);
            QCOMPARE(m_changes, (QList<std::optional<KeyboardShortcuts::Shortcut>>{expected}));
        }
    }

    // One combination, one action: a combination another of our own actions holds is refused,
    // naming that action, and the recorder keeps recording with the old combination stored; an
    // action's own combination may be recorded again. Held: Recording Start/Stop Ctrl+Alt+D, AI
    // Command (switched off) its default, Recording Cancel Esc or Ctrl+Esc, the stored instructions
    // "Summarize" Ctrl+Alt+S and "Translate" (disabled) Ctrl+Alt+T, and Ctrl+Alt+N under the
    // name of an instruction being added in the sheet and not yet saved.
    void oneCombinationForOneAction_data()
    {
        // recordFor is the action whose recorder is built, cancelModifiers are added to Esc for
        // the Recording Cancel action, and refusal is the exact expected hint.
        QTest::addColumn<QString>("recordFor");
        QTest::addColumn<int>("cancelModifiers"); // the cancel shortcut is Esc with these
        QTest::addColumn<QList<quint32>>("keys");
        QTest::addColumn<QString>("refusal"); // empty: taken, or (Esc) the recording ends unchanged
        const QString toggle = ShortcutName::toggleRecording().rawValue;
        const QString ai = ShortcutName::aiCommand().rawValue;
        const QString cancel = ShortcutName::cancelRecording().rawValue;
        const QList<quint32> ctrlAltD{XK_Control_L, XK_Alt_L, XK_d};
        // Ctrl+Alt+D is already the toggle action's own combination, so recording it for that
        // action is accepted and stored again.
        QTest::newRow("own combination again") << toggle << 0 << ctrlAltD << QString();
        QTest::newRow("Recording Start/Stop's") << ai << 0 << ctrlAltD
                                                << R"(Ctrl+Alt+D is already used by "Recording Start/Stop".)";
        QTest::newRow("AI Command's, switched off") << cancel << 0
                                                    << QList<quint32>{XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space}
                                                    << R"(Ctrl+Alt+Shift+Space is already used by "AI Command".)";
        // With Recording Cancel set to Ctrl+Esc, pressing Ctrl+Esc is treated as a taken
        // combination and refused, not as ending the recording; plain Esc still ends it.
        QTest::newRow("Recording Cancel's") << ai << int(ShortcutKeys::Control)
                                            << QList<quint32>{XK_Control_L, XK_Escape}
                                            << R"(Ctrl+Esc is already used by "Recording Cancel".)";
        QTest::newRow("Esc ends the recording") << ai << 0 << QList<quint32>{XK_Escape} << QString();
        QTest::newRow("an instruction's") << toggle << 0 << QList<quint32>{XK_Control_L, XK_Alt_L, XK_s}
                                          << R"(Ctrl+Alt+S is already used by the custom instruction "Summarize".)";
        QTest::newRow("a disabled instruction's") << ai << 0 << QList<quint32>{XK_Control_L, XK_Alt_L, XK_t}
                                                  << R"(Ctrl+Alt+T is already used by the custom instruction "Translate".)";
        // The action name is given as a raw string. Recording Ctrl+Alt+S for that name is expected
        // to pass, as for the toggle action's own combination.
        QTest::newRow("an instruction's own again") << "customInstruction_summary" << 0
                                                    << QList<quint32>{XK_Control_L, XK_Alt_L, XK_s} << QString();
        // This name is given a combination directly, with no stored instruction behind it, and
        // recording that same combination for it is accepted.
        QTest::newRow("unsaved instruction's own again") << "customInstruction_unsaved" << 0
                                                         << QList<quint32>{XK_Control_L, XK_Alt_L, XK_n} << QString();
    }
    // Holders are set before the recorder is built: toggle code 2, AI Command its default, cancel
    // code 53 with the row's modifiers, and codes 1, 17 and 45 with Ctrl+Alt for the two stored
    // instructions and the unsaved name. A refused row ends with Esc; either way the stored value
    // and button text are compared with the values before.
    void oneCombinationForOneAction()
    {
        QFETCH(QString, recordFor);
        QFETCH(int, cancelModifiers);
        QFETCH(QList<quint32>, keys);
        QFETCH(QString, refusal);
        using Shortcut = KeyboardShortcuts::Shortcut;
        const int ctrlAlt = ShortcutKeys::Control | ShortcutKeys::Option;
        auto *f = KeyboardShortcuts::instance();
        f->setShortcut(ShortcutName::toggleRecording().rawValue, Shortcut{2, ctrlAlt});
        f->setShortcut(ShortcutName::aiCommand().rawValue, *ShortcutName::aiCommand().defaultShortcut);
        f->setShortcut(ShortcutName::cancelRecording().rawValue, Shortcut{53, cancelModifiers});
        CustomInstruction summary{.id = "summary", .name = "Summarize", .prompt = "Summarize.", .description = ""};
        CustomInstruction translate{.id = "translate", .name = "Translate", .prompt = "Translate.", .description = "",
                                    .icon = "", .isEnabled = false};
        // The instructions are stored with Translate disabled, and the AI Command hotkey is
        // switched off. The refusal rows expect both still to count as holders.
        SettingsService settings;
        settings.setCustomInstructions({summary, translate});
        settings.setValue(QStringLiteral("AiCommandHotkeyEnabled"), false);
        f->setShortcut(summary.shortcutName(), Shortcut{1, ctrlAlt});
        f->setShortcut(translate.shortcutName(), Shortcut{17, ctrlAlt});
        f->setShortcut("customInstruction_unsaved", Shortcut{45, ctrlAlt});

        // Replaces the recorder built by init() with one for this row's action. m_changes is
        // cleared only afterwards, so any report during construction is not counted.
        m_recorder = std::make_unique<ShortcutRecorder>(recordFor, [this](auto s) { m_changes << s; });
        m_changes.clear();
        m_recorder->show();
        m_recorder->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_recorder.get()));
        // The stored value and the shown text are captured before recording; every row ends with
        // these unchanged.
        const auto before = f->shortcut(recordFor);
        const QString shownBefore = button()->text();

        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(m_recorder->isRecording());
        KeyInjector::press(keys);
        if (!refusal.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(m_recorder->hint(), refusal, 20000);
            QVERIFY(m_recorder->isRecording());
            // After a refusal the recording is still open, so Esc is pressed to end it, leaving
            // the old combination stored.
            KeyInjector::press({XK_Escape});
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
        QCOMPARE(m_recorder->hint(), QString());
        if (!refusal.isEmpty() || keys == QList<quint32>{XK_Escape}) {
            QCOMPARE(f->shortcut(recordFor), before);
            QVERIFY(m_changes.isEmpty());
            QCOMPARE(button()->text(), shownBefore);
        } else {
            QCOMPARE(f->shortcut(recordFor), before); // the same combination, stored again
            // Taking its own combination again still reports to the callback once, with the same
            // value.
            QCOMPARE(m_changes, (QList<std::optional<Shortcut>>{before}));
        }
    }

    // A settings file that gives one combination to several actions leaves it to the first in
    // rank; each recorder of an action left without it says who holds it, as a refused
    // recording does, and stops saying so once the holder's combination changes.
    void aCombinationLeftToAHolderAheadIsShownSo()
    {
        // Three actions get the same stored combination through the settings file. The recorders'
        // hints show that toggle keeps it, and the other two are told that toggle holds it.
        const QString toggle = ShortcutName::toggleRecording().rawValue;
        const QString ai = ShortcutName::aiCommand().rawValue;
        CustomInstruction summary{.id = "summary", .name = "Summarize", .prompt = "Summarize.", .description = ""};
        SettingsService settings;
        settings.setCustomInstructions({summary});
        // The stored text form for what the hints call Ctrl+Alt+Space, written under each action's
        // settings key before any recorder is built.
        const QString ctrlAltSpace = QStringLiteral(R"({"carbonKeyCode":49,"carbonModifiers":6144})");
        for (const QString &name : {toggle, ai, summary.shortcutName()})
            settings.setValue(KeyboardShortcuts::settingsKey(name), ctrlAltSpace);

        // These recorders have no change callback, and their hints are read right after
        // construction, before any recording.
        ShortcutRecorder forToggle(toggle), forAi(ai), forSummary(summary.shortcutName());
        QCOMPARE(forToggle.hint(), QString());
        QCOMPARE(forAi.hint(), R"(Ctrl+Alt+Space is already used by "Recording Start/Stop".)");
        QCOMPARE(forSummary.hint(), R"(Ctrl+Alt+Space is already used by "Recording Start/Stop".)");

        // Moving toggle to Ctrl+Alt+D (code 2) frees Ctrl+Alt+Space for AI Command, next in rank.
        // Its hint clears, and Summarize's hint now names AI Command, updated without rebuilding
        // the recorders.
        KeyboardShortcuts::instance()->setShortcut(toggle, KeyboardShortcuts::Shortcut{2, ShortcutKeys::Control | ShortcutKeys::Option});
        QCOMPARE(forAi.hint(), QString());
        QCOMPARE(forSummary.hint(), R"(Ctrl+Alt+Space is already used by "AI Command".)");

        // Puts both named actions back to their defaults and removes the instruction and its
        // combination, so later tests start from the usual holders.
        for (const ShortcutName *name : {&ShortcutName::toggleRecording(), &ShortcutName::aiCommand()})
            KeyboardShortcuts::instance()->setShortcut(name->rawValue, name->defaultShortcut);
        KeyboardShortcuts::instance()->setShortcut(summary.shortcutName(), std::nullopt);
        settings.setCustomInstructions({});
    }

    // A combination recorded while the settings file cannot be written is in force and shown as
    // recorded; the settings window's save-error line names the file (also in a window opened
    // meanwhile), and the next write that lands stores it.
    void aCombinationTheFileDidNotTakeIsStoredByTheNextSave()
    {
        // A 256 KiB file system mounted at the sandbox folder can be made read-only to force a
        // write error; the test is skipped with the helper's reason where it cannot be set up.
        SmallFileSystem fs(QFileInfo(m_sandbox.fileName()).path(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        SettingsViewModel vm;
        // Settings are loaded while the file is still writable, and only then is it made
        // read-only.
        TestAwait::result(vm.loadSettings());
        QVERIFY(fs.setReadOnly(true));

        QTest::mouseClick(button(), Qt::LeftButton);
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_g});
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
        const KeyboardShortcuts::Shortcut ctrlAltG{5, ShortcutKeys::Control | ShortcutKeys::Option};
        // The combination is in force and shown even though the file write failed.
        QCOMPARE(KeyboardShortcuts::instance()->shortcut("r.name"), ctrlAltG);
        QCOMPARE(button()->text(), QStringLiteral("Ctrl+Alt+G"));
        const QString error = vm.saveError();
        // The message has a fixed prefix, then the system error text, then the file path in
        // parentheses at the end.
        QVERIFY2(error.startsWith(QStringLiteral("設定を保存できません: ")) && error.contains("Read-only file system")
                     && error.endsWith(QStringLiteral(" (%1)").arg(m_sandbox.fileName())),
                 qPrintable(error));
        QVERIFY(!m_sandbox.readFile().contains("r.name"));
        // A view model built after the failure reports the same error, so the error is shared
        // between settings windows rather than kept per window.
        QCOMPARE(SettingsViewModel().saveError(), error);
        vm.setAutoCopy(true);
        // This save also fails while read-only, so AutoCopy becomes a second owed value next to
        // the combination.
        vm.saveSettings();

        // the next write of the file, here of another combination, stores everything owed: the
        // pending combination and the window's own settings; then the line goes
        QVERIFY(fs.setReadOnly(false));
        // Storing another combination writes the file again, and that single write also stores the
        // pending "r.name" and AutoCopy=true and clears the error line everywhere.
        KeyboardShortcuts::instance()->setShortcut("r.other", KeyboardShortcuts::Shortcut{4, ShortcutKeys::Control | ShortcutKeys::Option});
        QVERIFY(m_sandbox.readFile().contains("r.name"));
        QVERIFY(m_sandbox.readFile().contains("AutoCopy=true"));
        QCOMPARE(vm.saveError(), QString());
        QCOMPARE(SettingsService().string(KeyboardShortcuts::settingsKey("r.name")),
                 QString::fromUtf8(KeyboardShortcuts::encode(ctrlAltG)));
        QCOMPARE(SettingsService().boolValue("AutoCopy"), true);
        QCOMPARE(SettingsViewModel().saveError(), QString());
    }

    void grabHeldByAnotherClientShowsUnavailable()
    {
        // Another X client grabs Ctrl+Shift+F7 first. Code 98 with Control and Shift set below is
        // the combination that can then not be grabbed.
        ForeignGrab other(XK_F7, ControlMask | ShiftMask);
        QVERIFY(other.isHeld());
        auto *f = KeyboardShortcuts::instance();
        f->setShortcut("r.name", KeyboardShortcuts::Shortcut{98, ShortcutKeys::Control | ShortcutKeys::Shift});
        // Failing to grab logs a warning naming the action; ignoreMessage makes that warning
        // expected, so the test fails if it is not logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("r.name.*別のアプリケーションが使用中")));
        // Registering the handler tries the grab; its failure shows in the recorder's hint at
        // once, with no wait.
        f->onKeyUp("r.name", [] {});
        QCOMPARE(m_recorder->hint(), QStringLiteral("Unavailable: in use by another application"));

        // freed by the other program and recorded again: usable, the hint goes
        other.release();
        // Setting the same combination again retries the grab, which now succeeds, and the hint is
        // cleared.
        f->setShortcut("r.name", KeyboardShortcuts::Shortcut{98, ShortcutKeys::Control | ShortcutKeys::Shift});
        QCOMPARE(m_recorder->hint(), QString());
        f->removeActions("r.name");
    }

    void disabledTakesNoInput()
    {
        // While disabled, a click neither starts a recording nor calls the callback.
        m_recorder->setEnabled(false);
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(!m_recorder->isRecording());
        QVERIFY(m_changes.isEmpty());
    }
};

QTEST_MAIN(ShortcutRecorderTest)
#include "tst_ShortcutRecorder.moc"
