// ctest-lock: x11keys
#include <QPushButton>
#include <QTest>

#include "KeyInjector.h"
#include <QToolButton>

#include "SettingsSandbox.h"
#include "Views/Settings/ShortcutRecorder.h"
#include "platform/ShortcutKeys.h"
#include "platform/X11Keyboard.h"

#include <X11/keysym.h>

// Keys reach the recorder the way the user's keyboard would: XTest on the X server.
class ShortcutRecorderTest : public QObject
{
    Q_OBJECT
    SettingsSandbox m_sandbox;
    std::unique_ptr<ShortcutRecorder> m_recorder;
    QList<std::optional<KeyboardShortcuts::Shortcut>> m_changes;

    QPushButton *button() { return m_recorder->findChild<QPushButton *>(); }

private slots:
    void initTestCase()
    {
        if (!X11Keyboard::instance() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display and the xcb platform (run under scripts/test-services.sh)");
        KeyboardShortcuts::instance()->declare(QStringLiteral("r.name"), std::nullopt);
    }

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
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(m_recorder->isRecording());
        KeyInjector::press({XK_Control_L, XK_Shift_L, XK_1}); // Shift+1 is "1", not "!"
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
        const KeyboardShortcuts::Shortcut expected{18, ShortcutKeys::Control | ShortcutKeys::Shift};
        QCOMPARE(KeyboardShortcuts::instance()->shortcut("r.name"), expected);
        QCOMPARE(m_changes, (QList<std::optional<KeyboardShortcuts::Shortcut>>{expected}));
        QCOMPARE(button()->text(), QStringLiteral("Ctrl+Shift+1"));
    }

    void ourOwnGlobalShortcutCanBeRecorded()
    {
        auto *f = KeyboardShortcuts::instance();
        f->setShortcut("r.global", KeyboardShortcuts::Shortcut{49, ShortcutKeys::Option});
        int fired = 0;
        f->onKeyUp("r.global", [&] { ++fired; });
        QVERIFY(f->isGrabbed("r.global"));

        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(!f->isGrabbed("r.global")); // released while recording
        KeyInjector::press({XK_Alt_L, XK_space});
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder->isRecording(), 20000);
        QCOMPARE(f->shortcut("r.name"), (KeyboardShortcuts::Shortcut{49, ShortcutKeys::Option}));
        QCOMPARE(fired, 0);
        QVERIFY(f->isGrabbed("r.global"));
        f->removeActions("r.global");
    }

    void clearRemovesTheCombination()
    {
        KeyboardShortcuts::instance()->setShortcut("r.name", KeyboardShortcuts::Shortcut{0, ShortcutKeys::Control});
        QTRY_COMPARE(button()->text(), QStringLiteral("Ctrl+A"));
        QTest::mouseClick(m_recorder->findChild<QToolButton *>(), Qt::LeftButton);
        QCOMPARE(KeyboardShortcuts::instance()->shortcut("r.name"), std::nullopt);
        QCOMPARE(m_changes, (QList<std::optional<KeyboardShortcuts::Shortcut>>{std::nullopt}));
        QCOMPARE(button()->text(), QStringLiteral("Record Shortcut"));
    }

    void disabledTakesNoInput()
    {
        m_recorder->setEnabled(false);
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(!m_recorder->isRecording());
        QVERIFY(m_changes.isEmpty());
    }
};

QTEST_MAIN(ShortcutRecorderTest)
#include "tst_ShortcutRecorder.moc"
