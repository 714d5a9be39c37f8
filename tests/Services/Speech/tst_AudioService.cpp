// ctest-lock: audio
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include "TestAwait.h"

#include "Services/Speech/AudioService.h"
#include "Services/Speech/AudioServiceError.h"
#include "platform/PulseAudioError.h"

#include <cmath>

using namespace std::chrono_literals;


// Records the virtual microphone test_mic of the test services' PulseAudio server, which hears
// whatever is played into test_sink.
class AudioServiceTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_silence;
    QString m_tone;

    static bool silenceIsPlaying()
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                          QStringLiteral("sink-inputs")});
        p.waitForFinished();
        return !p.readAllStandardOutput().trimmed().isEmpty();
    }

    // While nothing plays, the null sink behind the microphone renders up to two seconds ahead,
    // and once the silent stream plays, the microphone hears nothing new until that is used up.
    // Steady when the sink's latency is down to what the silent stream asked for; asked of the
    // sound server, since a busy machine slows the clients that would measure it, not the sink.
    static bool microphoneIsSteady()
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), {QStringLiteral("--format=json"), QStringLiteral("list"), QStringLiteral("sinks")});
        p.waitForFinished();
        for (const QJsonValue sink : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
            if (sink[QStringLiteral("name")] == QStringLiteral("test_sink"))
                return sink[QStringLiteral("state")] == QStringLiteral("RUNNING")
                    && sink[QStringLiteral("latency")][QStringLiteral("actual")].toDouble() < 50000; // µs
        }
        return false;
    }

    // The energy of 16 kHz samples as the length, in 10 ms windows, of the test tone (rms 0.1414)
    // that carries as much.
    static double toneWindows(const float *samples, size_t count)
    {
        double energy = 0;
        for (size_t i = 0; i < count; ++i)
            energy += double(samples[i]) * samples[i];
        return energy / (0.1414 * 0.1414 * 160);
    }

    // A recording's test tone: its length in 10 ms windows, by its energy (a gap splits the tone
    // and leaves partly filled windows on both of its sides, which a count of loud windows would
    // take for more tone); its frequency, from the swings through ±0.05 over that length (the
    // faint ringing a resampler leaves in a gap crosses zero at random, but never swings so
    // far); and the median level of the windows full of tone.
    struct Tone
    {
        double windows = 0;
        double frequency = 0;
        double level = 0;
    };
    static Tone measureTone(const float *samples, size_t count)
    {
        Tone tone;
        tone.windows = toneWindows(samples, count);
        int swings = 0, side = 0;
        for (size_t i = 0; i < count; ++i) {
            const int now = samples[i] > 0.05f ? 1 : samples[i] < -0.05f ? -1 : side;
            swings += side != 0 && now != side;
            side = now;
        }
        if (tone.windows > 0)
            tone.frequency = swings / 2.0 / (tone.windows * 0.01);
        const size_t window = 160;
        std::vector<double> levels;
        for (size_t at = 0; at + window <= count; at += window) {
            double sum = 0;
            for (size_t i = at; i < at + window; ++i)
                sum += double(samples[i]) * samples[i];
            if (const double rms = std::sqrt(sum / window); rms > 0.12)
                levels.push_back(rms);
        }
        if (!levels.empty()) {
            std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
            tone.level = levels[levels.size() / 2];
        }
        return tone;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the PulseAudio server of scripts/test-services.sh");
        // a null sink's monitor delivers in bursts while nothing plays: keep a silent stream on
        m_silence.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_silence.start(QStringLiteral("pacat"),
                        {QStringLiteral("--latency-msec=20"), QStringLiteral("--format=float32le"),
                         QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                         QStringLiteral("-d"), QStringLiteral("test_sink")});
        QVERIFY(m_silence.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(silenceIsPlaying(), 10000);
        // for about two seconds after that the microphone still hears what the sink rendered
        // while idle
        QTRY_VERIFY_WITH_TIMEOUT(microphoneIsSteady(), 20000);
        // half a second of a 1 kHz tone at amplitude 0.2 (rms 0.141, level 0.42), 48 kHz stereo
        m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
        QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                    QStringLiteral("16"), m_tone, QStringLiteral("synth"),
                                    QStringLiteral("0.5"), QStringLiteral("sine"),
                                    QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("0.2")}),
                 0);
    }

    void cleanupTestCase()
    {
        if (m_silence.state() != QProcess::NotRunning) {
            m_silence.kill();
            m_silence.waitForFinished();
        }
    }

    void listsTheVirtualMicrophoneAsDefaultAndNoMonitors()
    {
        const auto devices = AudioService::getInputDevices();
        QList<QString> names;
        for (const auto &d : devices)
            names << d.uid;
        QVERIFY2(names.contains(QStringLiteral("test_mic")), qPrintable(names.join(u',')));
        for (const auto &d : devices) {
            QVERIFY2(!d.uid.endsWith(QStringLiteral(".monitor")), qPrintable(d.uid));
            QCOMPARE(d.isDefault, d.uid == QStringLiteral("test_mic"));
            if (d.uid == QStringLiteral("test_mic")) {
                QCOMPARE(d.name, QStringLiteral("TestMic"));
                QCOMPARE(d.inputChannelCount, 2);
                QCOMPARE(d.sampleRate, 48000.0);
            }
        }
    }

    void capturesAToneWholeAt16kHz_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::newRow("default source") << false;
        QTest::newRow("test_mic by name") << true;
    }
    void capturesAToneWholeAt16kHz()
    {
        QFETCH(bool, byName);
        AudioService service;
        float loudest = 0;
        service.onAudioLevelChanged = [&](float level) { loudest = std::max(loudest, level); };
        const std::optional<QString> uid =
            byName ? std::optional(QStringLiteral("test_mic")) : std::nullopt;

        TestAwait::result(service.startRecording(uid));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(service.isCurrentlyRecording());
        QCOMPARE(service.currentDeviceUID(), uid);
        // what the sound server delivers to the microphone, recorded beside the service
        QProcess reference;
        reference.start(QStringLiteral("parec"),
                        {QStringLiteral("--latency-msec=20"), QStringLiteral("--format=float32le"),
                         QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                         QStringLiteral("-d"), QStringLiteral("test_mic")});
        QVERIFY(reference.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return reference.bytesAvailable() > 0; }, 10000));
        QByteArray heard;
        const auto heardWindows = [&] {
            heard += reference.readAllStandardOutput();
            return toneWindows(reinterpret_cast<const float *>(heard.constData()), size_t(heard.size()) / sizeof(float));
        };
        QTest::qWait(50);
        // Stop as soon as the tone has been played and the microphone has heard it (of its 50
        // windows, the last may be on its way): what the capture holds at that moment, a partly
        // filled block included, must reach the samples.
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                                                QStringLiteral("test_sink"), m_tone});
        QVERIFY(player.waitForStarted());
        double heardAtStop = 0;
        const auto playedAndHeard = [&] {
            if (player.state() != QProcess::NotRunning)
                return false;
            heardAtStop = heardWindows();
            return heardAtStop >= 49;
        };
        float loudestPolled = 0;
        for (QDeadlineTimer limit(10s); !playedAndHeard() && !limit.hasExpired();) {
            loudestPolled = std::max(loudestPolled, service.currentLevel());
            QTest::qWait(10);
        }
        QCOMPARE(player.exitCode(), 0);
        QVERIFY2(heardAtStop >= 49, qPrintable(QStringLiteral("the microphone heard %1 windows of tone").arg(heardAtStop)));
        const auto samples = TestAwait::result(service.stopRecording());
        const double seconds = clock.elapsed() / 1000.0;
        reference.kill();
        reference.waitForFinished();

        QVERIFY(!service.isCurrentlyRecording());
        QCOMPARE(service.currentDeviceUID(), std::nullopt);
        QVERIFY(service.audioSamples().empty());
        // about 16000 samples per second of recording (loosely: a loaded machine stops late)
        const double rate = double(samples.size()) / seconds;
        QVERIFY2(rate > 16000 * 0.6 && rate < 16000 * 1.2, qPrintable(QString::number(rate)));

        // Judged against what the microphone heard beside the capture, so that a gap a busy
        // machine leaves in the playback does not count against the capture, while what the
        // capture loses does: the whole tone, head and tail, as the microphone had heard it at
        // the stop (within 30 ms), at the frequency and the level it was heard (the stereo tone
        // averaged, not summed: rms 0.141).
        const Tone captured = measureTone(samples.data(), samples.size());
        const Tone heardTone =
            measureTone(reinterpret_cast<const float *>(heard.constData()), size_t(heard.size()) / sizeof(float));
        QVERIFY2(captured.windows >= heardAtStop - 3 && captured.windows <= 53,
                 qPrintable(QStringLiteral("%1 windows of tone, %2 heard").arg(captured.windows).arg(heardAtStop)));
        QVERIFY2(std::abs(captured.frequency - heardTone.frequency) < 10,
                 qPrintable(QStringLiteral("%1 Hz, %2 Hz heard").arg(captured.frequency).arg(heardTone.frequency)));
        QVERIFY2(std::abs(captured.level - heardTone.level) < 0.01,
                 qPrintable(QStringLiteral("level %1, %2 heard").arg(captured.level).arg(heardTone.level)));
        // a block wholly inside the tone measures rms × 3 (0.42)
        QVERIFY2(loudest > 0.3f && loudest < 0.45f, qPrintable(QString::number(loudest)));
        // and the level the window polls followed it
        QVERIFY2(loudestPolled > 0.3f && loudestPolled < 0.45f, qPrintable(QString::number(loudestPolled)));
    }

    // Samples arrive in blocks of about 85 ms; a stop between two blocks must keep what came
    // after the last whole one.
    void stopKeepsTheAudioAfterTheLastBlock()
    {
        AudioService service;
        TestAwait::result(service.startRecording(std::nullopt));
        QTRY_VERIFY(!service.audioSamples().empty());
        const size_t before = service.audioSamples().size();
        QVERIFY(QTest::qWaitFor([&] { return service.audioSamples().size() != before; }, 5000));
        const size_t atBlock = service.audioSamples().size();
        QTest::qWait(50);
        const auto samples = TestAwait::result(service.stopRecording());
        const qsizetype after = qsizetype(samples.size()) - qsizetype(atBlock);
        // 50 ms were recorded after the block, less up to 20 ms still inside the server
        QVERIFY2(after >= 16000 * 30 / 1000, qPrintable(QString::number(after)));
    }

    void refusesASecondStartAndKeepsRecording()
    {
        AudioService service;
        TestAwait::result(service.startRecording(std::nullopt));
        try {
            TestAwait::result(service.startRecording(QStringLiteral("test_mic")));
            QFAIL("second start accepted");
        } catch (const AudioServiceError &e) {
            QCOMPARE(e.errorCase(), AudioServiceError::Case::alreadyRecording);
            QCOMPARE(e.localizedDescription(), QStringLiteral("既に録音中です"));
        }
        QVERIFY(service.isCurrentlyRecording());
        QCOMPARE(service.currentDeviceUID(), std::nullopt);
        QTRY_VERIFY(service.audioSamples().size() > 4000);
        QVERIFY(TestAwait::result(service.stopRecording()).size() > 4000);
    }

    void unknownDeviceIsNotFound()
    {
        AudioService service;
        const QString uid = QStringLiteral("alsa_input.unplugged");
        try {
            TestAwait::result(service.startRecording(uid));
            QFAIL("start on a missing device accepted");
        } catch (const AudioServiceError &e) {
            QCOMPARE(e.errorCase(), AudioServiceError::Case::deviceNotFound);
            QVERIFY(e.localizedDescription().endsWith(uid));
            QCOMPARE(QString::fromUtf8(e.what()), e.localizedDescription());
        }
        QVERIFY(!service.isCurrentlyRecording());
        // the failed start leaves the service usable
        TestAwait::result(service.startRecording(std::nullopt));
        QVERIFY(service.isCurrentlyRecording());
        TestAwait::result(service.stopRecording());
    }

    void withoutASoundServer()
    {
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        AudioService service;
        QVERIFY(AudioService::getInputDevices().isEmpty());
        try {
            TestAwait::result(service.startRecording(std::nullopt));
            QFAIL("recording without a sound server");
        } catch (const PulseAudioError &e) {
            QCOMPARE(e.kind(), PulseAudioError::Kind::Connection);
            QVERIFY(e.localizedDescription().startsWith(QStringLiteral("PulseAudio に接続できません")));
        }
        qputenv("PULSE_SERVER", server);
        QVERIFY(!service.isCurrentlyRecording());
        TestAwait::result(service.startRecording(std::nullopt));
        QVERIFY(service.isCurrentlyRecording());
        TestAwait::result(service.cancelRecording());
    }

    void stopAndCancelWhenIdle()
    {
        AudioService service;
        QVERIFY(TestAwait::result(service.stopRecording()).empty());
        TestAwait::result(service.cancelRecording());
        QVERIFY(!service.isCurrentlyRecording());
        QVERIFY(TestAwait::result(service.requestMicrophoneAccess()));
    }

    void cancelDiscardsTheSamples()
    {
        AudioService service;
        TestAwait::result(service.startRecording(std::nullopt));
        QTRY_VERIFY(!service.audioSamples().empty());
        TestAwait::result(service.cancelRecording());
        QVERIFY(!service.isCurrentlyRecording());
        QVERIFY(service.audioSamples().empty());
        QTest::qWait(100); // blocks still on their way must not land
        QVERIFY(service.audioSamples().empty());
        // and a new start records afresh
        TestAwait::result(service.startRecording(std::nullopt));
        QVERIFY(service.isCurrentlyRecording());
        QTRY_VERIFY(!service.audioSamples().empty());
        QVERIFY(!TestAwait::result(service.stopRecording()).empty());
    }

    void levelOfABlock_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<float>("level");
        QTest::newRow("no samples") << std::vector<float>{} << 0.0f;
        QTest::newRow("silence") << std::vector<float>(100, 0.0f) << 0.0f;
        QTest::newRow("rms 0.2") << std::vector<float>{0.2f, -0.2f, 0.2f, -0.2f} << 0.6f;
        QTest::newRow("rms one third caps") << std::vector<float>{1 / 3.0f, -1 / 3.0f} << 1.0f;
        QTest::newRow("full scale caps") << std::vector<float>{1.0f, -1.0f} << 1.0f;
    }
    void levelOfABlock()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(float, level);
        QVERIFY(std::abs(AudioService::level(samples) - level) < 1e-5f);
    }
};

QTEST_GUILESS_MAIN(AudioServiceTest)
#include "tst_AudioService.moc"
