// ctest-lock: x11keys
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopProgram.h"
#include "Services/System/TextInputService.h"
#include "platform/X11Windows.h"

#include <X11/keysym.h>

// Paste and selection capture with real programs from Debian: xterm (PRIMARY, Shift+Insert),
// lxterminal (VTE, Ctrl+Shift+V) and yad (a GTK text field). Each terminal runs a shell that
// reads one line into a file, so the test sees exactly what arrived and whether the shell lived.
Q_DECLARE_METATYPE(DesktopProgram::Kind)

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
        DesktopProgram::type(QStringLiteral("\n"));
        QTRY_COMPARE_WITH_TIMEOUT(target.arrived(), text, 10000);
        QCOMPARE(board->text(), QStringLiteral("held before"));
        QCOMPARE(board->text(QClipboard::Selection), QStringLiteral("selected before"));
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
};

QTEST_MAIN(PasteIntoProgramsTest)
#include "tst_PasteIntoPrograms.moc"
