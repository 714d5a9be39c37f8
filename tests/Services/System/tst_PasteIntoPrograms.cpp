// ctest-lock: x11keys
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopProgram.h"
#include "Services/System/TextInputService.h"
#include "platform/Clipboard.h"
#include "platform/X11Windows.h"

#include <X11/keysym.h>

// Paste and selection capture with real programs from Debian: xterm (PRIMARY, Shift+Insert),
// lxterminal (VTE, Ctrl+Shift+V), yad (a GTK text field), geany (an editor with a terminal
// panel), mousepad and xmessage beside a polling clipboard manager (parcellite). Each terminal
// runs a shell that reads one line into a file, so the test sees exactly what arrived and
// whether the shell lived.
Q_DECLARE_METATYPE(DesktopProgram::Kind)
Q_DECLARE_METATYPE(PasteOutcome::Result)

namespace {
// A program other than the target that owns or reads a selection for as long as it lives.
struct Bystander
{
    QProcess process;
    ~Bystander()
    {
        process.kill();
        process.waitForFinished(3000);
    }
    bool start(const QString &program, const QStringList &args, const QByteArray &input = {})
    {
        process.start(program, args);
        if (!process.waitForStarted(5000)) {
            qWarning() << program << "is not installed (scripts/install-deps.sh --with-test-services)";
            return false;
        }
        if (!input.isNull()) {
            process.write(input);
            process.closeWriteChannel();
        }
        return true;
    }
};
} // namespace

class PasteIntoProgramsTest : public QObject
{
    Q_OBJECT
    TextInputService m_service;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES") || !X11Windows::instance())
            QSKIP("needs the X server of scripts/test-services.sh");
    }

    void dictationArrivesExactlyAndTheClipboardComesBack_data()
    {
        QTest::addColumn<DesktopProgram::Kind>("program");
        QTest::addColumn<QString>("keys");
        QTest::newRow("xterm") << DesktopProgram::Kind::xterm << "Shift+Insert";
        QTest::newRow("lxterminal") << DesktopProgram::Kind::lxterminal << "Ctrl+Shift+V";
        QTest::newRow("gtk text field") << DesktopProgram::Kind::gtkEntry << "Ctrl+V";
        // Ctrl+Shift+V opens File → Properties there: Shift+Insert pastes in the editor
        QTest::newRow("geany with its terminal panel") << DesktopProgram::Kind::geany << "Shift+Insert";
    }
    void dictationArrivesExactlyAndTheClipboardComesBack()
    {
        QFETCH(DesktopProgram::Kind, program);
        QFETCH(QString, keys);
        DesktopProgram target(program);
        QVERIFY(target.start());
        QCOMPARE(TerminalEmulators::keysName(TerminalEmulators::pasteKeysOf(target.window())), keys);
        auto *board = QGuiApplication::clipboard();
        board->setText(QStringLiteral("held before"));
        board->setText(QStringLiteral("selected before"), QClipboard::Selection);
        const QString text = QStringLiteral("dictated 日本語 words, 句読点。");
        const PasteOutcome outcome = QCoro::waitFor(m_service.pasteText(text, target.window()));
        QCOMPARE(outcome.result, PasteOutcome::Result::pasted);
        QCOMPARE(X11Windows::instance()->activeWindow(), target.window()); // no dialog came up
        target.submit();
        QTRY_COMPARE_WITH_TIMEOUT(target.arrived(), text, 10000);
        QCOMPARE(board->text(), QStringLiteral("held before"));
        QCOMPARE(board->text(QClipboard::Selection), QStringLiteral("selected before"));
    }

    // A clipboard manager that polls the clipboard (parcellite, as Debian installs it) fetches
    // every new text too: that is no paste. Only the target's own fetch counts; the manager is
    // served all the same.
    void pollingClipboardManagerMakesNoPaste_data()
    {
        QTest::addColumn<DesktopProgram::Kind>("program");
        QTest::addColumn<PasteOutcome::Result>("result");
        QTest::addColumn<QString>("arrived");
        QTest::newRow("xmessage never reads it") << DesktopProgram::Kind::xmessage << PasteOutcome::Result::notRequested
                                                 << QString();
        QTest::newRow("mousepad pastes it") << DesktopProgram::Kind::mousepad << PasteOutcome::Result::pasted
                                            << QStringLiteral("dictated words");
    }
    void pollingClipboardManagerMakesNoPaste()
    {
        QFETCH(DesktopProgram::Kind, program);
        QFETCH(PasteOutcome::Result, result);
        QFETCH(QString, arrived);
        Bystander manager;
        QVERIFY(manager.start(QStringLiteral("parcellite"), {}));
        DesktopProgram target(program);
        QVERIFY(target.start());
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
        if (result == PasteOutcome::Result::notRequested)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^貼り付け未確認")));
        const QString text = QStringLiteral("dictated words");
        const PasteOutcome outcome = QCoro::waitFor(m_service.pasteText(text, target.window()));
        QCOMPARE(outcome.result, result);
        if (result == PasteOutcome::Result::pasted) {
            target.submit();
            QTRY_COMPARE_WITH_TIMEOUT(target.arrived(), arrived, 10000);
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
        } else {
            // the manager read the text meanwhile; not pasted, it stays on the clipboard for the user
            QVERIFY2(Clipboard::fetchesByOthers() > 0, "the clipboard manager did not read the clipboard");
            QCOMPARE(QGuiApplication::clipboard()->text(), text);
        }
    }

    // Ctrl+C would interrupt the shell: the selection comes from PRIMARY, and the shell lives on.
    void terminalSelectionIsCapturedWithoutInterrupting()
    {
        DesktopProgram terminal(DesktopProgram::Kind::xterm, QStringLiteral("selected words"));
        QVERIFY(terminal.start());
        // a triple click selects the first line, as a user would
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                    QString::number(terminal.window()), QStringLiteral("20"), QStringLiteral("8"),
                                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")}),
                 0);
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsSelection()); // the terminal took PRIMARY
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
        const auto captured = QCoro::waitFor(m_service.grabSelectedText());
        QVERIFY(captured);
        QCOMPARE(captured->trimmed(), QStringLiteral("selected words"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
        DesktopProgram::type(QStringLiteral("alive\n"));
        QTRY_COMPARE_WITH_TIMEOUT(terminal.arrived(), QStringLiteral("alive"), 10000);
    }

    // Nothing selected in the terminal, and PRIMARY belongs to another program: that program's
    // text is not the terminal's selection.
    void primaryOfAnotherProgramIsNotTheTerminalsSelection()
    {
        DesktopProgram terminal(DesktopProgram::Kind::xterm);
        QVERIFY(terminal.start());
        Bystander owner;
        QVERIFY(owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                      QStringLiteral("primary")},
                            "someone else's words"));
        QTRY_COMPARE(QCoro::waitFor(Clipboard::text(Clipboard::Mode::primary)),
                     std::optional<QString>(QStringLiteral("someone else's words")));
        QTest::ignoreMessage(QtInfoMsg, "grabSelectedText: テキスト未選択（クリップボードが空）");
        QCOMPARE(QCoro::waitFor(m_service.grabSelectedText(terminal.window())), std::nullopt);
    }
};

QTEST_MAIN(PasteIntoProgramsTest)
#include "tst_PasteIntoPrograms.moc"
