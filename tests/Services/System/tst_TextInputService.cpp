// ctest-lock: x11keys
#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include "ForeignWindow.h"
#include "Services/System/TextInputService.h"
#include "platform/X11Keyboard.h"
#include "platform/X11Windows.h"

#include <X11/keysym.h>

namespace {
// The user's clipboard before each operation: a text and an image.
void fillClipboard()
{
    auto *data = new QMimeData;
    data->setText(QStringLiteral("before"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
}

void holdKey(quint32 keysym, bool down)
{
    auto *kb = X11Keyboard::instance();
    kb->fakeKey(kb->keycode(keysym), down);
}
} // namespace

class TextInputServiceTest : public QObject
{
    Q_OBJECT
    TextInputService m_service;

    // The helper process must see the user's clipboard back, text and image.
    void verifyRestored(ForeignWindow &window)
    {
        const auto [formats, text] = window.clipboard();
        QCOMPARE(text, QStringLiteral("before"));
        QVERIFY2(formats.contains("image/png"), qPrintable(formats.join(' ')));
    }

private slots:
    void initTestCase()
    {
        if (!X11Keyboard::instance() || !X11Keyboard::instance()->hasXTest()
            || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with XTest and the xcb platform (run under scripts/test-services.sh)");
    }

    void pastesWholeTextAndRestoresClipboard_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("japanese and emoji") << QStringLiteral("日本語のテキスト、句読点。😀👍🏽 end");
        QTest::newRow("ascii with spaces") << QStringLiteral("  two  spaces  ");
    }
    void pastesWholeTextAndRestoresClipboard()
    {
        QFETCH(QString, text);
        ForeignWindow window({QStringLiteral("editor"), QStringLiteral("editor,Editor"), {}, {}});
        QVERIFY(window.start());
        fillClipboard();
        QVERIFY(QCoro::waitFor(m_service.pasteText(text)));
        QTRY_COMPARE_WITH_TIMEOUT(window.text(), text, 20000);
        verifyRestored(window);
    }

    void slowTargetGetsTheTextBeforeTheClipboardComesBack()
    {
        ForeignWindow window({QStringLiteral("busy editor"), {}, {}, {}, false, true});
        QVERIFY(window.start());
        fillClipboard();
        QVERIFY(QCoro::waitFor(m_service.pasteText(QStringLiteral("dictated"))));
        QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("dictated"), 20000);
        verifyRestored(window);
    }

    // The application quits while a paste waits for the target: the user's clipboard is put back
    // before the process ends, and the paste, should it still finish, leaves it so.
    void pendingRestoreIsDoneAtOnce()
    {
        ForeignWindow window({QStringLiteral("busy editor"), {}, {}, {}, false, true});
        QVERIFY(window.start());
        fillClipboard();
        auto paste = m_service.pasteText(QStringLiteral("dictated"));
        QTest::qWait(400); // Ctrl+V is out; the target stalls before it fetches the text
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("dictated"));
        m_service.restorePendingClipboard();
        verifyRestored(window);
        QCoro::waitFor(std::move(paste));
        verifyRestored(window);
    }

    void clipboardHoldingTheSameTextIsLeftAlone()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}});
        QVERIFY(window.start());
        QGuiApplication::clipboard()->setText(QStringLiteral("same"));
        QCoro::waitFor(m_service.pasteText(QStringLiteral("same")));
        QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("same"), 20000);
        QCOMPARE(window.clipboard().second, QStringLiteral("same"));
    }

    void emptyTextPastesNothing()
    {
        fillClipboard();
        QTest::ignoreMessage(QtCriticalMsg, "貼り付け中止: テキストが空です");
        QVERIFY(!QCoro::waitFor(m_service.pasteText(QString())));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void waitsForModifierRelease()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}});
        QVERIFY(window.start());
        fillClipboard();
        // Shift still held from the user's shortcut: a paste now would be Ctrl+Shift+V
        holdKey(XK_Shift_L, true);
        auto paste = m_service.pasteText(QStringLiteral("after release"));
        QTest::qWait(600);
        QCOMPARE(window.text(), QString());
        holdKey(XK_Shift_L, false);
        QCoro::waitFor(std::move(paste));
        QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("after release"), 20000);
    }

    void pastesAnywayAfterTheTimeout()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}});
        QVERIFY(window.start());
        holdKey(XK_Control_R, true);
        QTest::ignoreMessage(QtCriticalMsg, "修飾キーリリース待機タイムアウト (3000ms)");
        QTest::ignoreMessage(QtCriticalMsg, "修飾キーリリース待機タイムアウト - 貼り付けを続行します");
        QCoro::waitFor(m_service.pasteText(QStringLiteral("late")));
        holdKey(XK_Control_R, false);
        QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("late"), 20000);
    }

    void capturesSelection()
    {
        const QString selected = QStringLiteral("選択した文 with ascii 🎌");
        ForeignWindow window({QStringLiteral("source"), {}, {}, selected});
        QVERIFY(window.start());
        QVERIFY(window.selectAll());
        fillClipboard();
        const auto captured = QCoro::waitFor(m_service.grabSelectedText());
        QCOMPARE(captured, std::optional<QString>(selected));
        verifyRestored(window);
    }

    void captureWithoutSelectionRestoresToo()
    {
        ForeignWindow window({QStringLiteral("source"), {}, {}, {}});
        QVERIFY(window.start());
        fillClipboard();
        QTest::ignoreMessage(QtInfoMsg, "grabSelectedText: テキスト未選択（クリップボードが空）");
        const auto captured = QCoro::waitFor(m_service.grabSelectedText());
        QCOMPARE(captured, std::nullopt);
        verifyRestored(window);
    }

    void terminalsAreRecognised_data()
    {
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<bool>("terminal");
        QTest::newRow("xterm") << "xterm,XTerm" << true;
        QTest::newRow("gnome terminal") << "gnome-terminal-server,Gnome-terminal" << true;
        QTest::newRow("kitty lower case") << "kitty,kitty" << true;
        QTest::newRow("editor") << "gedit,Gedit" << false;
    }
    void terminalsAreRecognised()
    {
        QFETCH(QString, wmClass);
        QFETCH(bool, terminal);
        ForeignWindow window({QStringLiteral("t"), wmClass, {}, {}});
        QVERIFY(window.start());
        QTRY_COMPARE_WITH_TIMEOUT(X11Windows::instance()->activeWindow(), window.windowId(), 20000);
        QCOMPARE(TextInputService::activeWindowIsTerminal(), terminal);
    }
};

QTEST_MAIN(TextInputServiceTest)
#include "tst_TextInputService.moc"
