#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "LoopbackHttpServer.h"
#include "PrivateKeyring.h"
#include "PrivateSoundServer.h"
#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "Models/Constants.h"
#include "Models/KeychainService.h"
#include "Models/SettingsService.h"
#include "Services/Speech/AudioService.h"
#include "Services/Speech/AudioServiceError.h"
#include "Services/Text/ProcessingPipeline.h"

// Faults of the machine around the program, each made real: a keyring that is locked (its unlock
// prompt cannot be shown, as when it is dismissed), stopped, gone or restarted, on a session bus
// of this test's own; a sound server of this test's own with no source, only monitors, or a
// microphone or server that goes away mid-recording. Only the language-model provider is a
// stand-in (a loopback server: the internet cannot be reached here).

namespace {
const QString kKey = QStringLiteral("sk-faults");
const QString kText = QStringLiteral("えーと明日の会議");

ProcessingMode formattingMode()
{
    ProcessingMode mode;
    mode.name = QStringLiteral("Formatting");
    mode.useLlmFormatting = true;
    mode.llmType = LlmProcessingType::grammarFix;
    return mode;
}

enum class KeyringFault { none, locked, paused, gone, restarted };
enum class SoundFault { noSource, onlyMonitors, monitorIsDefault, microphoneUnloaded, serverKilled };

const QString kSink = QStringLiteral("load-module module-null-sink sink_name=fault_sink rate=48000 channels=2");
const QString kMicrophone = QStringLiteral("load-module module-remap-source master=fault_sink.monitor source_name=fault_mic");
} // namespace

Q_DECLARE_METATYPE(KeyringFault)
Q_DECLARE_METATYPE(SoundFault)

class MachineFaultsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateKeyring> m_keyring;
    std::unique_ptr<SettingsSandbox> m_settings;
    std::unique_ptr<LoopbackHttpServer> m_provider;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the programs of scripts/test-services.sh (dbus-daemon, gnome-keyring, PulseAudio)");
        // before anything in this process talks to a session bus
        m_keyring = std::make_unique<PrivateKeyring>();
        QVERIFY(m_keyring->isRunning());
        m_keyring->useInThisProcess();
        m_settings = std::make_unique<SettingsSandbox>();
        m_provider = std::make_unique<LoopbackHttpServer>();
        m_provider->setReply(LoopbackHttpServer::chatReply(QStringLiteral("明日の会議")));
        LlmSettings llm;
        llm.provider = LlmProviderType::openAICompatible;
        llm.customBaseUrl = m_provider->url(QStringLiteral("/v1")).toString();
        llm.customModelId = QStringLiteral("local-model");
        SettingsService().setLlmSettings(llm);
    }

    void cleanupTestCase() { m_keyring.reset(); }

    void keyringFaults_data()
    {
        QTest::addColumn<KeyringFault>("fault");
        QTest::addColumn<QString>("failure"); // what the window is told; empty: formatted
        const QString head = QStringLiteral("キーチェーンからAPIキーを読み取れませんでした: ");
        QTest::newRow("keyring as it should be") << KeyringFault::none << QString();
        QTest::newRow("locked, unlock prompt dismissed") << KeyringFault::locked << head + QStringLiteral("キーリングがロックされています");
        QTest::newRow("keyring daemon hangs") << KeyringFault::paused << head + QStringLiteral("キーリングが応答しません");
        QTest::newRow("no keyring on the bus") << KeyringFault::gone << head + QStringLiteral("キーリング (Secret Service) が見つかりません");
        QTest::newRow("keyring daemon restarted") << KeyringFault::restarted << QString();
    }
    // A dictation's formatting step with the key in the keyring: a keyring fault leaves the text
    // unformatted at once, says why, and sends no request without the key.
    void keyringFaults()
    {
        QFETCH(KeyringFault, fault);
        QFETCH(QString, failure);
        QVERIFY(m_keyring->startDaemon());
        const KeychainService keychain(Constants::applicationId());
        TestAwait::result(keychain.save(QStringLiteral("CustomApiKey"), kKey.toUtf8()));
        m_provider->clearRequests();
        ProcessingPipeline pipeline;
        // the running program has read its key once already
        QCOMPARE(TestAwait::result(pipeline.processReporting(kText, {}, formattingMode())).text, QStringLiteral("明日の会議"));
        m_provider->clearRequests();

        switch (fault) {
        case KeyringFault::none:
            break;
        case KeyringFault::locked:
            QVERIFY(m_keyring->lockLoginCollection());
            break;
        case KeyringFault::paused:
            m_keyring->pauseDaemon();
            break;
        case KeyringFault::gone:
            m_keyring->killDaemon();
            break;
        case KeyringFault::restarted:
            QVERIFY(m_keyring->startDaemon());
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const auto outcome = TestAwait::result(pipeline.processReporting(kText, {}, formattingMode()));
        const qint64 waited = clock.elapsed();
        m_keyring->resumeDaemon();

        QCOMPARE(outcome.formattingFailure, failure);
        // a bounded wait, not the minute an unanswered prompt could take
        QVERIFY2(waited < 8000, qPrintable(QString::number(waited)));
        const auto requests = m_provider->requests();
        if (failure.isEmpty()) {
            QCOMPARE(outcome.text, QStringLiteral("明日の会議"));
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().header("Authorization"), "Bearer " + kKey.toUtf8());
        } else {
            QCOMPARE(outcome.text, kText);
            QVERIFY(requests.isEmpty());
        }
        m_keyring->killDaemon();
    }

    void soundFaults_data()
    {
        QTest::addColumn<SoundFault>("fault");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("outcome"); // the start error or the interruption; empty: records
        const QString noMicrophone = QStringLiteral("マイクが見つかりません");
        QTest::newRow("no source at all") << SoundFault::noSource << QStringList{} << noMicrophone;
        QTest::newRow("only the monitor of an output")
            << SoundFault::onlyMonitors << QStringList{kSink, QStringLiteral("set-default-source fault_sink.monitor")}
            << noMicrophone;
        QTest::newRow("default is a monitor, a microphone exists")
            << SoundFault::monitorIsDefault
            << QStringList{kSink, kMicrophone, QStringLiteral("set-default-source fault_sink.monitor")} << QString();
        QTest::newRow("microphone module unloaded mid-recording")
            << SoundFault::microphoneUnloaded << QStringList{kSink, kMicrophone, QStringLiteral("set-default-source fault_mic")}
            << QStringLiteral("録音が途中で途切れました: マイクが切断されました");
        QTest::newRow("sound server killed mid-recording")
            << SoundFault::serverKilled << QStringList{kSink, kMicrophone, QStringLiteral("set-default-source fault_mic")}
            << QStringLiteral("録音が途中で途切れました: サウンドサーバーとの接続が切れました");
    }
    void soundFaults()
    {
        QFETCH(SoundFault, fault);
        QFETCH(QStringList, script);
        QFETCH(QString, outcome);
        const QByteArray shared = qgetenv("PULSE_SERVER");
        auto restore = qScopeGuard([&] { qputenv("PULSE_SERVER", shared); });
        PrivateSoundServer server(script);
        QVERIFY(server.isRunning());
        server.useInThisProcess();

        // the device list never offers a monitor
        QStringList listed;
        for (const AudioDevice &d : AudioService::getInputDevices())
            listed << d.uid;
        QCOMPARE(listed, script.contains(kMicrophone) ? QStringList{QStringLiteral("fault_mic")} : QStringList{});

        AudioService service;
        QSignalSpy interrupted(&service, &AudioService::recordingInterrupted);
        if (fault == SoundFault::noSource || fault == SoundFault::onlyMonitors) {
            try {
                TestAwait::result(service.startRecording(std::nullopt));
                QFAIL("recording started without a microphone");
            } catch (const AudioServiceError &e) {
                QCOMPARE(e.errorCase(), AudioServiceError::Case::noMicrophone);
                QCOMPARE(e.localizedDescription(), outcome);
            }
            QVERIFY(!service.isCurrentlyRecording());
            return;
        }

        TestAwait::result(service.startRecording(std::nullopt));
        // the stream records the microphone, never the monitor that is the server's default
        const QByteArray sources = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).value_or("");
        const QByteArray outputs = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}).value_or("");
        QByteArray micIndex;
        for (const QByteArray &line : sources.split('\n')) {
            if (line.split('\t').value(1) == "fault_mic")
                micIndex = line.split('\t').value(0);
        }
        QByteArrayList recordedFrom; // by clients; the microphone's own module records its master
        for (const QByteArray &line : outputs.split('\n')) {
            if (line.contains("protocol-native"))
                recordedFrom << line.split('\t').value(1);
        }
        QCOMPARE(recordedFrom, QByteArrayList{micIndex});
        QTRY_VERIFY_WITH_TIMEOUT(!service.audioSamples().empty(), 5000);

        if (fault == SoundFault::microphoneUnloaded)
            QVERIFY(server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}));
        else if (fault == SoundFault::serverKilled)
            server.kill();
        if (outcome.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(interrupted.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(interrupted.count(), 1, 5000);
            QCOMPARE(interrupted.first().first().toString(), outcome);
        }
        // what was captured up to the cut is handed over
        QVERIFY(service.isCurrentlyRecording());
        QVERIFY(!TestAwait::result(service.stopRecording()).empty());
        QCOMPARE(interrupted.count(), outcome.isEmpty() ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(MachineFaultsTest)
#include "tst_MachineFaults.moc"
