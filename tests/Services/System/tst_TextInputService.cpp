// ctest-lock: x11keys
#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include "platform/Clipboard.h"
#include <QTest>
#include <QTimer>

#include "ForeignWindow.h"
#include "Services/System/TextInputService.h"
#include "platform/X11Keyboard.h"
#include "platform/X11Windows.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {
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

    // The helper process must see the user's clipboard back: text, raster and vector image.
    void verifyRestored(ForeignWindow &window)
    {
        const auto [formats, text] = window.clipboard();
        QCOMPARE(text, QStringLiteral("before"));
        QVERIFY2(formats.contains("image/png"), qPrintable(formats.join(' ')));
        QVERIFY2(formats.contains("image/svg+xml"), qPrintable(formats.join(' ')));
    }

    static PasteOutcome::Result paste(TextInputService &service, const QString &text, quint64 target = 0)
    {
        return QCoro::waitFor(service.pasteText(text, target)).result;
    }

private slots:
    void initTestCase()
    {
        if (!X11Keyboard::instance() || !X11Keyboard::instance()->hasXTest()
            || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with XTest and the xcb platform (run under scripts/test-services.sh)");
    }

    // The earlier clipboard belongs to another program, so saving it goes through the X server.
    void pastesWholeTextAndRestoresEveryFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("japanese and emoji") << QStringLiteral("日本語のテキスト、句読点。😀👍🏽 end");
        QTest::newRow("ascii with spaces") << QStringLiteral("  two  spaces  ");
    }
    void pastesWholeTextAndRestoresEveryFormat()
    {
        QFETCH(QString, text);
        ForeignWindow window({QStringLiteral("editor"), QStringLiteral("editor,Editor"), {}, {}});
        QVERIFY(window.start());
        QVERIFY(window.fillClipboard());
        QCOMPARE(paste(m_service, text, window.windowId()), PasteOutcome::Result::pasted);
        QCOMPARE(window.text(), text);
        verifyRestored(window);
    }

    // A program whose clipboard code keeps an X connection of its own fetches the text from a
    // client other than its window's: the same process, so it is the target's fetch.
    void programFetchingOverASecondConnectionTakesThePaste()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}, false, false, {}, {}, true});
        QVERIFY(window.start());
        QVERIFY(window.fillClipboard());
        QCOMPARE(paste(m_service, QStringLiteral("dictated"), window.windowId()), PasteOutcome::Result::pasted);
        QCOMPARE(window.text(), QStringLiteral("dictated"));
        verifyRestored(window);
    }

    void slowTargetGetsTheTextBeforeTheClipboardComesBack()
    {
        ForeignWindow window({QStringLiteral("busy editor"), {}, {}, {}, false, true});
        QVERIFY(window.start());
        QVERIFY(window.fillClipboard());
        QCOMPARE(paste(m_service, QStringLiteral("dictated")), PasteOutcome::Result::pasted);
        QCOMPARE(window.text(), QStringLiteral("dictated"));
        verifyRestored(window);
    }

    // The application quits while a slow target has not fetched the paste yet: the paste gets
    // the rest of its time, so the target receives the dictation, and the user's clipboard is
    // back before the process ends.
    void quitLetsASlowTargetFetchThePaste()
    {
        ForeignWindow window({QStringLiteral("busy editor"), {}, {}, {}, false, true});
        QVERIFY(window.start());
        QVERIFY(window.fillClipboard());
        TextInputService service; // a quitting service stays so
        auto paste = service.pasteText(QStringLiteral("dictated"));
        QTest::qWait(400); // Ctrl+V is out; the target stalls before it fetches the text
        QCoro::waitFor(service.finishBeforeQuit());
        service.restorePendingClipboard(); // the clean-up at exit
        QCOMPARE(window.text(), QStringLiteral("dictated"));
        verifyRestored(window);
        QCOMPARE(QCoro::waitFor(std::move(paste)).result, PasteOutcome::Result::pasted);
        verifyRestored(window);
    }

    // The application quits while a paste still waits for the user to let go of Shift: quitting
    // puts the user's clipboard back, so the paste must not press its keys afterwards, or the
    // target would receive the old clipboard in place of the dictation.
    void quitWithdrawsAPasteNotYetAtItsKeyPress()
    {
        TextInputService service; // a quitting service stays so
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}});
        QVERIFY(window.start());
        QVERIFY(window.fillClipboard());
        holdKey(XK_Shift_L, true);
        auto release = qScopeGuard([] { holdKey(XK_Shift_L, false); });
        auto pasting = service.pasteText(QStringLiteral("dictated"), window.windowId(), [] { return true; });
        QTest::qWait(400); // the dictation is on the clipboard; the paste waits for Shift
        QCoro::waitFor(service.finishBeforeQuit());
        release.dismiss();
        holdKey(XK_Shift_L, false);
        const PasteOutcome outcome = QCoro::waitFor(std::move(pasting));
        QTest::qWait(500); // a key press that went out anyway reaches the window by now
        QCOMPARE(window.text(), QString());
        verifyRestored(window);
        QCOMPARE(outcome.result, PasteOutcome::Result::nothing); // withdrawn: no status shown
        // a paste that begins while quitting presses nothing and leaves the clipboard alone
        QCOMPARE(QCoro::waitFor(service.pasteText(QStringLiteral("late"), window.windowId())).result,
                 PasteOutcome::Result::nothing);
        QTest::qWait(500);
        QCOMPARE(window.text(), QString());
        verifyRestored(window);
    }

    // At quit, what Tellwick holds on the clipboard goes to the clipboard manager: the clipboard
    // Qt put back after a paste, or a dictation our own server serves because no program fetched
    // it. The manager then holds the text itself, so it outlives Tellwick. Desktop managers
    // copy with one MULTIPLE request for several targets.
    void quitHandsTheClipboardToTheClipboardManager_data()
    {
        QTest::addColumn<bool>("servedByUs");
        QTest::addColumn<bool>("viaMultiple");
        QTest::newRow("put back by Qt") << false << false;
        QTest::newRow("left by a paste nobody took") << true << false;
        QTest::newRow("left by a paste, copied via MULTIPLE") << true << true;
    }
    void quitHandsTheClipboardToTheClipboardManager()
    {
        QFETCH(bool, servedByUs);
        QFETCH(bool, viaMultiple);
        QProcess manager;
        manager.start(QStringLiteral(TELLWICK_TEST_HELPERS_DIR "/tellwick_clipboard_manager"),
                      viaMultiple ? QStringList{QStringLiteral("multiple")} : QStringList());
        const auto stop = qScopeGuard([&] {
            manager.kill();
            manager.waitForFinished(3000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(manager.canReadLine(), 10000);
        QCOMPARE(manager.readLine().trimmed(), QByteArray("ready"));
        const QString text = servedByUs ? QStringLiteral("口述、まだ貼られていない") : QStringLiteral("the user's clipboard");
        if (servedByUs)
            QVERIFY(QCoro::waitFor(Clipboard::setText(text)));
        else
            QGuiApplication::clipboard()->setText(text);
        QCoro::waitFor(TextInputService().finishBeforeQuit());
        QTRY_VERIFY(manager.canReadLine());
        QCOMPARE(manager.readLine().trimmed(), "saved " + text.toUtf8().toBase64());
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard() && !Clipboard::holdsOurText());
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // At quit the log tells what became of the clipboard: no manager at all, or a manager that
    // runs but does not take the hand-over. The second is xfce4-clipman itself: it copies the
    // clipboard on its own (its history) and owns CLIPBOARD_MANAGER, but never answers
    // SAVE_TARGETS, so the hand-over runs out after its 3 s.
    void quitLogsAManagerThatDoesNotTakeTheHandOver_data()
    {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no manager") << QString()
                                    << QStringLiteral("クリップボードマネージャーがないため、終了後はクリップボードが空になります");
        QTest::newRow("xfce4-clipman, never answers")
            << QStringLiteral("xfce4-clipman")
            << QStringLiteral("クリップボードマネージャーは動いていますが、時間内に引き継ぎに応じませんでした。"
                              "終了後のクリップボードはそのマネージャー次第です");
    }
    void quitLogsAManagerThatDoesNotTakeTheHandOver()
    {
        QFETCH(QString, manager);
        QFETCH(QString, logged);
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        const auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
        auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 17, "CLIPBOARD_MANAGER"), nullptr);
        const xcb_atom_t managerSelection = atom->atom;
        free(atom);
        auto managed = [&] {
            auto *reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, managerSelection), nullptr);
            const bool owned = reply && reply->owner != XCB_NONE;
            free(reply);
            return owned;
        };
        QProcess program;
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(3000);
        });
        if (!manager.isEmpty()) {
            program.start(manager, {});
            QVERIFY2(program.waitForStarted(5000), qPrintable(manager + " is missing (scripts/install-deps.sh)"));
            QTRY_VERIFY_WITH_TIMEOUT(managed(), 15000);
        }
        QCOMPARE(managed(), !manager.isEmpty());
        QVERIFY(QCoro::waitFor(Clipboard::setText(QStringLiteral("口述、まだ貼られていない"))));
        QTest::ignoreMessage(QtInfoMsg, qPrintable(logged));
        QCoro::waitFor(TextInputService().finishBeforeQuit());
    }

    // A copy the user makes while the paste waits is theirs: it is not overwritten.
    void copyMadeDuringThePasteIsKept()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}, false, false, QStringLiteral("copied meanwhile")});
        QVERIFY(window.start());
        QVERIFY(window.fillClipboard());
        QCOMPARE(paste(m_service, QStringLiteral("dictated")), PasteOutcome::Result::pasted);
        QCOMPARE(window.text(), QStringLiteral("dictated"));
        QCOMPARE(window.clipboard().second, QStringLiteral("copied meanwhile"));
    }

    // A window that never asks for the clipboard (xmessage) is no paste: the text stays there.
    void targetThatNeverFetchesLeavesTheTextOnTheClipboard()
    {
        QProcess plain;
        plain.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("plainwindow"),
                                                 QStringLiteral("a window without text input")});
        QVERIFY2(plain.waitForStarted(5000), "xmessage (x11-utils) is missing");
        auto *windows = X11Windows::instance();
        QTRY_COMPARE_WITH_TIMEOUT(windows->wmClass(windows->activeWindow()).first, QStringLiteral("plainwindow"), 20000);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^貼り付け未確認")));
        const PasteOutcome outcome = QCoro::waitFor(m_service.pasteText(QStringLiteral("kept"), windows->activeWindow()));
        QCOMPARE(outcome.result, PasteOutcome::Result::notRequested);
        QCOMPARE(outcome.manualKeys, QStringLiteral("Ctrl+V"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        plain.kill();
        plain.waitForFinished();
    }

    // The remembered window is not the active one: the keys would land elsewhere, so none go.
    void windowNotInFrontGetsNoKeys()
    {
        ForeignWindow remembered({QStringLiteral("remembered"), {}, {}, {}});
        QVERIFY(remembered.start());
        ForeignWindow other({QStringLiteral("in front"), {}, {}, {}});
        QVERIFY(other.start());
        QTRY_COMPARE_WITH_TIMEOUT(X11Windows::instance()->activeWindow(), other.windowId(), 20000);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^貼り付け中止: 対象ウィンドウ")));
        QCOMPARE(paste(m_service, QStringLiteral("elsewhere"), remembered.windowId()),
                 PasteOutcome::Result::targetNotInFront);
        QCOMPARE(other.text(), QString());
        QCOMPARE(remembered.text(), QString());
        QCOMPARE(other.clipboard().second, QStringLiteral("elsewhere"));
    }

    // An owner that never answers (a second connection that never reads its events) must not
    // freeze the main thread while the clipboard is saved.
    void stuckClipboardOwnerDoesNotFreezeTheMainThread()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}});
        QVERIFY(window.start());
        xcb_connection_t *stuck = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(stuck)).data;
        const xcb_window_t owner = xcb_generate_id(stuck);
        xcb_create_window(stuck, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        auto *reply = xcb_intern_atom_reply(stuck, xcb_intern_atom(stuck, 0, 9, "CLIPBOARD"), nullptr);
        xcb_set_selection_owner(stuck, owner, reply->atom, XCB_CURRENT_TIME);
        free(reply);
        free(xcb_get_input_focus_reply(stuck, xcb_get_input_focus(stuck), nullptr)); // owner is set
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);
        QCOMPARE(paste(m_service, QStringLiteral("through"), window.windowId()), PasteOutcome::Result::pasted);
        xcb_disconnect(stuck);
        QCOMPARE(window.text(), QStringLiteral("through"));
        // the owner got 1.5 s to answer, and the main thread ran all along
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }

    void clipboardHoldingTheSameTextIsLeftAlone()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}});
        QVERIFY(window.start());
        QGuiApplication::clipboard()->setText(QStringLiteral("same"));
        QCOMPARE(paste(m_service, QStringLiteral("same")), PasteOutcome::Result::pasted);
        QCOMPARE(window.text(), QStringLiteral("same"));
        QCOMPARE(window.clipboard().second, QStringLiteral("same"));
    }

    void emptyTextPastesNothing()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::ignoreMessage(QtCriticalMsg, "貼り付け中止: テキストが空です");
        QCOMPARE(paste(m_service, QString()), PasteOutcome::Result::nothing);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void waitsForModifierRelease()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}});
        QVERIFY(window.start());
        // Shift still held from the user's shortcut: a paste now would be Ctrl+Shift+V
        holdKey(XK_Shift_L, true);
        auto pasting = m_service.pasteText(QStringLiteral("after release"));
        QTest::qWait(600);
        QCOMPARE(window.text(), QString());
        holdKey(XK_Shift_L, false);
        QCOMPARE(QCoro::waitFor(std::move(pasting)).result, PasteOutcome::Result::pasted);
        QCOMPARE(window.text(), QStringLiteral("after release"));
    }

    void pastesAnywayAfterTheTimeout()
    {
        ForeignWindow window({QStringLiteral("editor"), {}, {}, {}});
        QVERIFY(window.start());
        holdKey(XK_Control_R, true);
        QTest::ignoreMessage(QtCriticalMsg, "修飾キーリリース待機タイムアウト (3000ms)");
        QTest::ignoreMessage(QtCriticalMsg, "修飾キーリリース待機タイムアウト - 貼り付けを続行します");
        QCOMPARE(paste(m_service, QStringLiteral("late")), PasteOutcome::Result::pasted);
        holdKey(XK_Control_R, false);
        QCOMPARE(window.text(), QStringLiteral("late"));
    }

    void capturesSelection()
    {
        const QString selected = QStringLiteral("選択した文 with ascii 🎌");
        ForeignWindow window({QStringLiteral("source"), {}, {}, selected});
        QVERIFY(window.start());
        QVERIFY(window.selectAll());
        QVERIFY(window.fillClipboard());
        const auto captured = QCoro::waitFor(m_service.grabSelectedText());
        QCOMPARE(captured, std::optional<QString>(selected));
        verifyRestored(window);
    }

    void captureWithoutSelectionRestoresToo()
    {
        ForeignWindow window({QStringLiteral("source"), {}, {}, {}});
        QVERIFY(window.start());
        QVERIFY(window.fillClipboard());
        QTest::ignoreMessage(QtInfoMsg, "grabSelectedText: テキスト未選択（クリップボードが空）");
        const auto captured = QCoro::waitFor(m_service.grabSelectedText());
        QCOMPARE(captured, std::nullopt);
        verifyRestored(window);
    }
};

QTEST_MAIN(TextInputServiceTest)
#include "tst_TextInputService.moc"
