// ctest-lock: x11keys
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "KeyInjector.h"
#include "Services/System/TextInputService.h"
#include "platform/X11Windows.h"

#include <X11/keysym.h>

// Paste and selection capture with real programs from Debian: xterm (PRIMARY, Shift+Insert),
// lxterminal (VTE, Ctrl+Shift+V) and yad (a GTK text field). Each terminal runs a shell that
// reads one line into a file, so the test sees exactly what arrived and whether the shell lived.
class PasteIntoProgramsTest : public QObject
{
    Q_OBJECT
    TextInputService m_service;
    QTemporaryDir m_dir;

    // A program whose window the test waits for; what it received is read from a file or from
    // its standard output.
    struct Program
    {
        QProcess process;
        QString arrivedFile;
        quint64 window = 0;

        ~Program()
        {
            process.kill();
            process.waitForFinished(3000);
        }
        QByteArray output;
        QString arrived()
        {
            if (arrivedFile.isEmpty()) {
                output += process.readAllStandardOutput();
                return QString::fromUtf8(output).section(u'\n', 0, 0);
            }
            QFile f(arrivedFile);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
    };

    // Starts the program; true once its window (by WM_CLASS) is the active one and, for a
    // terminal, the shell in it is ready to read.
    bool start(Program &program, const QString &kind, const QString &shown = {})
    {
        const QString tag = kind + QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString ready = m_dir.filePath(tag + QStringLiteral(".ready"));
        program.arrivedFile = m_dir.filePath(tag + QStringLiteral(".line"));
        const QString script = m_dir.filePath(tag + QStringLiteral(".sh"));
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("#!/bin/sh\nprintf '%1\\n'\n: > '%2'\nread line\nprintf %s \"$line\" > '%3'\n")
                    .arg(shown, ready, program.arrivedFile)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QString klass;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        program.process.setProcessEnvironment(env);
        if (kind == QLatin1String("xterm")) {
            klass = QStringLiteral("XTerm");
            program.process.start(QStringLiteral("xterm"), {QStringLiteral("-u8"), QStringLiteral("-e"), script});
        } else if (kind == QLatin1String("lxterminal")) {
            klass = QStringLiteral("Lxterminal");
            program.process.start(QStringLiteral("lxterminal"), {QStringLiteral("--no-remote"), QStringLiteral("-e"), script});
        } else {
            klass = QStringLiteral("Yad");
            program.arrivedFile.clear();
            program.process.start(QStringLiteral("yad"), {QStringLiteral("--entry"), QStringLiteral("--title=entry")});
        }
        if (!program.process.waitForStarted(5000)) {
            qWarning() << kind << "is not installed (scripts/install-deps.sh --with-test-services)";
            return false;
        }
        auto *windows = X11Windows::instance();
        const bool shown_ = QTest::qWaitFor(
            [&] {
                program.window = windows->activeWindow();
                return windows->wmClass(program.window).second.compare(klass, Qt::CaseInsensitive) == 0;
            },
            20000);
        if (!shown_ || program.arrivedFile.isEmpty())
            return shown_;
        return QTest::qWaitFor([&] { return QFile::exists(ready); }, 20000);
    }

    static void type(const QString &ascii)
    {
        for (QChar c : ascii)
            KeyInjector::press({c == u'\n' ? quint32(XK_Return) : quint32(c.unicode())});
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES") || !X11Windows::instance())
            QSKIP("needs the X server of scripts/test-services.sh");
    }

    void dictationArrivesExactlyAndTheClipboardComesBack_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("keys");
        QTest::newRow("xterm") << "xterm" << "Shift+Insert";
        QTest::newRow("lxterminal") << "lxterminal" << "Ctrl+Shift+V";
        QTest::newRow("gtk text field") << "yad" << "Ctrl+V";
    }
    void dictationArrivesExactlyAndTheClipboardComesBack()
    {
        QFETCH(QString, program);
        QFETCH(QString, keys);
        Program target;
        QVERIFY(start(target, program));
        QCOMPARE(TerminalEmulators::keysName(TerminalEmulators::pasteKeysOf(target.window)), keys);
        auto *board = QGuiApplication::clipboard();
        board->setText(QStringLiteral("held before"));
        board->setText(QStringLiteral("selected before"), QClipboard::Selection);
        const QString text = QStringLiteral("dictated 日本語 words, 句読点。");
        const PasteOutcome outcome = QCoro::waitFor(m_service.pasteText(text, target.window));
        QCOMPARE(outcome.result, PasteOutcome::Result::pasted);
        type(QStringLiteral("\n"));
        QTRY_COMPARE_WITH_TIMEOUT(target.arrived(), text, 10000);
        QCOMPARE(board->text(), QStringLiteral("held before"));
        QCOMPARE(board->text(QClipboard::Selection), QStringLiteral("selected before"));
    }

    // Ctrl+C would interrupt the shell: the selection comes from PRIMARY, and the shell lives on.
    void terminalSelectionIsCapturedWithoutInterrupting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("xterm") << "xterm";
    }
    void terminalSelectionIsCapturedWithoutInterrupting()
    {
        QFETCH(QString, program);
        Program terminal;
        QVERIFY(start(terminal, program, QStringLiteral("selected words")));
        // a triple click selects the first line, as a user would
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                    QString::number(terminal.window), QStringLiteral("20"), QStringLiteral("8"),
                                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")}),
                 0);
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsSelection()); // the terminal took PRIMARY
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
        const auto captured = QCoro::waitFor(m_service.grabSelectedText());
        QVERIFY(captured);
        QCOMPARE(captured->trimmed(), QStringLiteral("selected words"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
        type(QStringLiteral("alive\n"));
        QTRY_COMPARE_WITH_TIMEOUT(terminal.arrived(), QStringLiteral("alive"), 10000);
    }
};

QTEST_MAIN(PasteIntoProgramsTest)
#include "tst_PasteIntoPrograms.moc"
