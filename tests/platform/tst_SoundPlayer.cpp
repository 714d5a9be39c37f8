// ctest-lock: audio
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include "PrivateSoundServer.h"
#include "SinkMonitor.h"
#include "platform/SoundPlayer.h"

#include <functional>

// The start and stop sounds played through a real PulseAudio server of this test's own, whose
// default output is a null sink: what reaches the output is recorded at that sink's monitor.
// The server is killed and started again to see the player without it and after its return.
class SoundPlayerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateSoundServer> m_server;
    QByteArray m_sharedServer;

    // Peak (0..1) of what the output played while `during` ran and shortly after.
    double peakWhile(const std::function<void()> &during)
    {
        SinkMonitor output(QStringLiteral("out"), m_server->address());
        if (!output.start())
            return -1;
        during();
        QTest::qWait(700); // the longer sound lasts about 0.2 s
        return output.stop();
    }

private slots:
    void initTestCase()
    {
        m_sharedServer = qgetenv("PULSE_SERVER");
        m_server = std::make_unique<PrivateSoundServer>(
            QStringList{QStringLiteral("load-module module-null-sink sink_name=out rate=48000 channels=2"),
                        QStringLiteral("set-default-sink out")});
        if (!m_server->isRunning())
            QSKIP("pulseaudio cannot be started here");
        m_server->useInThisProcess();
    }
    void cleanupTestCase()
    {
        m_server.reset();
        qputenv("PULSE_SERVER", m_sharedServer);
    }

    // Short sounds too: the start sound lasts 90 ms, which is what got lost before.
    void eachSoundReachesTheOutput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("heard");
        QTest::newRow("start sound") << "Tink" << true;
        QTest::newRow("stop sound") << "Pop" << true;
        QTest::newRow("unknown name") << "Basso" << false;
    }
    void eachSoundReachesTheOutput()
    {
        QFETCH(QString, name);
        QFETCH(bool, heard);
        SoundPlayer player;
        // as over several dictations; the first one after start-up is the one most often lost
        for (int i = 0; i < 3; ++i) {
            const double peak = peakWhile([&] { player.play(name); });
            const QString what = QStringLiteral("play %1: peak %2").arg(i + 1).arg(peak);
            // the sounds peak at half of full scale, played at 0.6 of their level: 0.3
            if (heard)
                QVERIFY2(peak > 0.2, qPrintable(what));
            else
                QVERIFY2(peak >= 0 && peak < 0.01, qPrintable(what));
        }
    }

    // play() is called on the main thread at each recording: without a server it stays silent
    // and returns at once, and the sounds come back with the server.
    void withoutTheServerSilentThenBackWithIt()
    {
        SoundPlayer player;
        QVERIFY(peakWhile([&] { player.play(QStringLiteral("Pop")); }) > 0.2);

        m_server->kill();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20; ++i) {
            player.play(QStringLiteral("Tink"));
            QTest::qWait(10);
        }
        QVERIFY2(clock.elapsed() < 20 * 10 + 300, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        {
            SoundPlayer started; // also when there is none from the start
            clock.restart();
            started.play(QStringLiteral("Tink"));
            QVERIFY(clock.elapsed() < 100);
        }

        m_server->restart();
        QVERIFY(m_server->isRunning());
        QVERIFY(peakWhile([&] { player.play(QStringLiteral("Tink")); }) > 0.2);
    }
};

QTEST_GUILESS_MAIN(SoundPlayerTest)
#include "tst_SoundPlayer.moc"
