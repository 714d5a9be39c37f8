// ctest-lock: audio x11keys
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "ForeignWindow.h"
#include "KeyInjector.h"
#include "SettingsSandbox.h"
#include "SyntheticWhisperModel.h"
#include "Models/SettingsService.h"
#include "Services/Speech/ModelHub.h"
#include "Services/Speech/WhisperService.h"

#include <X11/keysym.h>

// The real program, quit (SIGTERM: what a logout and "Quit Tellwick" do, one ordinary quit of
// the event loop) while it loads its model and while it recognizes a dictation made with the
// shortcut on the X server and a tone played into the virtual microphone. The process is gone
// within a second, not after the rest of the load or of the 30 s window under way. The model has
// the largest model's size and zero weights (real weights cannot exist here): loading and
// recognizing it cost what the real one costs.
class QuitWhileBusyTest : public QObject
{
    Q_OBJECT

    const QString m_model = QStringLiteral("openai_whisper-large-v3");
    QTemporaryDir m_session;
    std::unique_ptr<SettingsSandbox> m_settings;
    QString m_tone;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString runtime = m_session.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // the sandbox's folder, which holds Tellwick/Tellwick.conf
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(QFileInfo(m_settings->fileName()).path()).path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_session.filePath(QStringLiteral("data")));
        return env;
    }

    // Reads the program's log until a line holds `text`; false when the program ended first or
    // nothing came within the time.
    static bool waitForLog(QProcess &app, QByteArray &log, const QString &text, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!log.contains(text.toUtf8())) {
            if (app.state() != QProcess::Running || clock.hasExpired(timeoutMs))
                return false;
            QTest::qWait(20); // the key injector's X connection is served by the event loop
            log += app.readAllStandardError();
        }
        return true;
    }

    static void play(const QString &file)
    {
        QProcess p;
        p.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                                           QStringLiteral("test_sink"), file});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the X server and PulseAudio of scripts/test-services.sh");
        const QString tokenizer = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/whisper-large-v3.tokenizer.json");
        if (!QFile::exists(tokenizer))
            QSKIP("whisper-large-v3.tokenizer.json is not under TELLWICK_FIXTURES_DIR");
        qputenv("XDG_DATA_HOME", m_session.filePath(QStringLiteral("data")).toUtf8());
        m_settings = std::make_unique<SettingsSandbox>();
        SettingsService settings;
        settings.setValue(QStringLiteral("SelectedModel"), m_model);
        settings.addDownloadedModelId(m_model);

        const QString folder = ModelHub::modelFolder(m_model);
        QVERIFY(QDir().mkpath(folder));
        SyntheticWhisperModel::writeZeroWeights(SyntheticWhisperModel::realShape("large-v3"),
                                                (folder + u'/' + *ModelHub::modelFileName(m_model)).toStdString());
        QVERIFY(QDir().mkpath(WhisperService::tokenizerFolder(m_model)));
        QVERIFY(QFile::copy(tokenizer, WhisperService::tokenizerFolder(m_model) + QStringLiteral("/tokenizer.json")));

        m_tone = m_session.filePath(QStringLiteral("tone.wav"));
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                                           QStringLiteral("16000"), m_tone, QStringLiteral("synth"),
                                                           QStringLiteral("1.5"), QStringLiteral("sine"),
                                                           QStringLiteral("440"), QStringLiteral("vol"),
                                                           QStringLiteral("0.3")}),
                 0);
    }

    void cleanupTestCase() { m_settings.reset(); }

    void quitEndsTheProcessWithinASecond_data()
    {
        QTest::addColumn<bool>("recognizing");
        QTest::newRow("while the model loads") << false;
        QTest::newRow("while a dictation is recognized") << true;
    }
    void quitEndsTheProcessWithinASecond()
    {
        QFETCH(bool, recognizing);
        QProcess app;
        app.setProcessEnvironment(environment());
        app.start(QStringLiteral(TELLWICK_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        auto stop = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });
        QByteArray log;
        // the tokenizer is on disk: the next step of the load is reading the model
        QVERIFY2(waitForLog(app, log, QStringLiteral("Tokenizer キャッシュ済み"), 20000), log.right(1500).constData());
        if (recognizing) {
            QVERIFY2(waitForLog(app, log, QStringLiteral("モデル読み込み完了:"), 60000), log.right(1500).constData());
            // dictated into another program, as usual
            ForeignWindow target({QStringLiteral("Notes"), QStringLiteral("notes,Notes"),
                                  QStringLiteral("org.example.Notes"), QString(), false});
            QVERIFY(target.start());
            KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
            QVERIFY2(waitForLog(app, log, QStringLiteral("録音開始"), 10000), log.right(1500).constData());
            play(m_tone);
            KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
            QVERIFY2(waitForLog(app, log, QStringLiteral("Whisper エンジンで認識開始"), 10000), log.right(1500).constData());
        }

        QElapsedTimer clock;
        clock.start();
        app.terminate();
        const bool ended = app.waitForFinished(30000);
        const qint64 ms = clock.elapsed();
        log += app.readAllStandardError();
        QVERIFY2(ended, "still running 30 s after the quit");
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("the process ended %1 ms after the quit").arg(ms)));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(log.contains("アプリケーション終了クリーンアップ完了"), log.right(1500).constData());
    }
};

QTEST_GUILESS_MAIN(QuitWhileBusyTest)
#include "tst_QuitWhileBusy.moc"
