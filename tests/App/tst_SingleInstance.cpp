// ctest-lock: x11keys
// The windows here take the keyboard focus of the shared display, which key tests rely on.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The real application binary, started twice in one private session (runtime, config and data
// folders of its own) on the test services' X server: the second start asks the first to show
// its window and ends; the first keeps running. X window state is read with xdotool and xprop.
class tst_SingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_session;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const QString dir = m_session.path() + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QLatin1String(name), dir);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    static QString run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The application's main window ("Tellwick", of the given process), or empty.
    static QString mainWindowOf(qint64 pid)
    {
        const QStringList ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                                QStringLiteral("--pid"), QString::number(pid),
                                                                QStringLiteral("--name"), QStringLiteral("^Tellwick$")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return ids.value(0);
    }
    // Polls until the window of the process exists; empty when it did not come within 10 s.
    static QString waitForMainWindow(const QProcess &process)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && process.state() == QProcess::Running) {
            const QString window = mainWindowOf(process.processId());
            if (!window.isEmpty())
                return window;
            QTest::qWait(50);
        }
        return QString();
    }
    static QString wmState(const QString &window)
    {
        return run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")});
    }
    static bool minimizedForGood(const QString &window)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window});
        QTest::qWait(300);
        return wmState(window).contains(QStringLiteral("Iconic"));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs the X server and xdotool of the test services");
    }

    void secondStartShowsFirstWindow()
    {
        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(QStringLiteral(TELLWICK_APP_BINARY), {});
        QVERIFY(first.waitForStarted());
        const QString window = waitForMainWindow(first);
        QVERIFY2(!window.isEmpty(), first.readAllStandardError().constData());
        // No tray on the test display: the main window is an ordinary window, up from the start.
        QTRY_VERIFY_WITH_TIMEOUT(wmState(window).contains(QStringLiteral("Normal")), 5000);

        // The start's own activation of the window can reach the window manager after it is mapped
        // (on a slow machine after this minimize), and activating a window restores it: minimize
        // until it stays so.
        QTRY_VERIFY_WITH_TIMEOUT(minimizedForGood(window), 10000);

        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(TELLWICK_APP_BINARY), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(wmState(window).contains(QStringLiteral("Normal")), 5000);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(5000));
        QCOMPARE(first.exitCode(), 0);

        // The lock and socket of the ended instance do not stand in the way of the next one.
        QProcess third;
        third.setProcessEnvironment(environment());
        third.start(QStringLiteral(TELLWICK_APP_BINARY), {});
        QVERIFY(third.waitForStarted());
        QVERIFY2(!waitForMainWindow(third).isEmpty(), third.readAllStandardError().constData());
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        third.waitForFinished(5000);
    }

    // Started from a shell with no usable X display: one line that says what is missing, status 1,
    // and no abort or core dump from the platform plugin.
    void withoutADisplayExitsWithOneLine_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("DISPLAY not set") << QString();
        QTest::newRow("no server on the display") << QStringLiteral(":97");
    }
    void withoutADisplayExitsWithOneLine()
    {
        QFETCH(QString, display);
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("DISPLAY"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TELLWICK_APP_BINARY), {});
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 1);
        const QStringList lines = QString::fromUtf8(app.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("needs an X11 session")), qPrintable(lines.first()));
    }
};

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_SingleInstance.moc"
