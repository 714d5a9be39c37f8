// ctest-lock: audio x11keys
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "App/ApplicationServices.h"
#include "App/MainViewModel.h"
#include "DesktopProgram.h"
#include "ForeignWindow.h"
#include "KeyInjector.h"
#include "LoopbackHttpServer.h"
#include "RiggedWhisperModel.h"
#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "VirtualMicrophone.h"
#include "Models/AppModeMapping.h"
#include "Models/ProcessingMode.h"
#include "Models/SettingsService.h"
#include "Services/Speech/ModelHub.h"
#include "Services/Speech/WhisperService.h"
#include "engine/Tokenizer.h"
#include "platform/X11Keyboard.h"

#include <X11/keysym.h>

// A whole dictation through the real program: the shortcut pressed on the X server, speech played
// into the virtual microphone, the real engine, the pipeline, and the paste into a window of
// another process. Only the model's weights are not real (none can exist here): a rigged model
// in the model folder always says one known sentence, whatever it hears.
Q_DECLARE_METATYPE(DesktopProgram::Kind)

class DictationEndToEndTest : public QObject
{
    Q_OBJECT

    const QString m_sentence = QStringLiteral("今日はいい天気です");
    const QString m_model = QStringLiteral("openai_whisper-small");
    QTemporaryDir m_data;
    std::unique_ptr<SettingsSandbox> m_settings;
    std::unique_ptr<VirtualMicrophone> m_microphone;
    QString m_speech;
    std::unique_ptr<ForeignWindow> m_target;
    std::unique_ptr<MainViewModel> m_vm;

    void installRiggedModel()
    {
        using namespace tellwick::engine;
        const QString tokenizerFixture = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/whisper-tiny.tokenizer.json");
        const Tokenizer tokenizer = Tokenizer::fromFile(tokenizerFixture.toStdString());
        RiggedWhisperModel rig;
        rig.say(tokenizer, m_sentence.toStdString());

        const QString folder = ModelHub::modelFolder(m_model);
        QVERIFY(QDir().mkpath(folder));
        rig.writeTo((folder + u'/' + *ModelHub::modelFileName(m_model)).toStdString());
        const QString tokenizerFolder = WhisperService::tokenizerFolder(m_model);
        QVERIFY(QDir().mkpath(tokenizerFolder));
        QVERIFY(QFile::copy(tokenizerFixture, tokenizerFolder + QStringLiteral("/tokenizer.json")));
    }

    void play(const QString &file) { QVERIFY(VirtualMicrophone::play(file)); }

    // Runs one dictation from a clean start and checks what arrived in the other window.
    void expectPasted(const QString &expected)
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_vm->statusMessage(), QStringLiteral("Text pasted"), 60000);
        QCOMPARE(m_vm->transcribedText(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(m_target->text(), expected, 10000);
        // what the clipboard held before is back
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("held before"), 5000);
        QVERIFY(!m_vm->isHotkeyRecording());
    }

    void clearTarget(const QString &text = {})
    {
        m_target.reset(new ForeignWindow({QStringLiteral("Notes"), QStringLiteral("notes,Notes"),
                                          QStringLiteral("org.example.Notes"), text, false}));
        QVERIFY(m_target->start());
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the X server and PulseAudio of scripts/test-services.sh");
        if (!QFile::exists(QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/whisper-tiny.tokenizer.json")))
            QSKIP("tokenizer fixture not found under TELLWICK_FIXTURES_DIR");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        m_settings = std::make_unique<SettingsSandbox>();
        installRiggedModel();
        SettingsService settings;
        settings.setValue(QStringLiteral("SelectedModel"), m_model);
        settings.addDownloadedModelId(m_model);

        m_speech = m_data.filePath(QStringLiteral("speech.wav"));
        QCOMPARE(QProcess::execute(QStringLiteral("espeak-ng"),
                                   {QStringLiteral("-v"), QStringLiteral("ja"), QStringLiteral("-w"), m_speech,
                                    QStringLiteral("こんにちは、今日はいい天気です")}),
                 0);
        m_microphone = std::make_unique<VirtualMicrophone>();
        QVERIFY(m_microphone->isRunning());

        m_vm = std::make_unique<MainViewModel>(ApplicationServices::dictation());
        TestAwait::result(m_vm->startup());
        QVERIFY2(m_vm->isModelLoaded(), qPrintable(m_vm->statusMessage()));
        // the load's last progress reports arrive after it returned: they change nothing
        QTest::qWait(200);
        QCOMPARE(m_vm->statusMessage(), QStringLiteral("Ready"));
    }

    void cleanupTestCase()
    {
        if (m_vm)
            m_vm->cleanup();
        m_vm.reset();
        m_target.reset();
        m_microphone.reset();
    }

    void shortcutDictationIsPastedIntoTheFrontWindow()
    {
        clearTarget();
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000);
        play(m_speech);
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        // the punctuation stage ends the sentence
        expectPasted(m_sentence + QStringLiteral("。"));
    }

    // A model (re)load asked for while a dictation records waits for it: the dictation is
    // recognized on the model it started with and pasted, then the load runs and ends on "Ready".
    void dictationDuringAModelLoadIsNotLost()
    {
        clearTarget();
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000);
        auto reload = m_vm->loadModel();
        play(m_speech);
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        const QString expected = m_sentence + QStringLiteral("。");
        QTRY_COMPARE_WITH_TIMEOUT(m_target->text(), expected, 60000);
        QCOMPARE(m_vm->transcribedText(), expected);
        TestAwait::result(std::move(reload));
        QVERIFY(m_vm->isModelLoaded());
        QTest::qWait(200);
        QCOMPARE(m_vm->statusMessage(), QStringLiteral("Ready"));
        QVERIFY(!m_vm->isProcessing());
    }

    // Terminals paste with their own keys; a bare Ctrl+V would arrive there as a control byte.
    void shortcutDictationArrivesInTerminals_data()
    {
        QTest::addColumn<DesktopProgram::Kind>("program");
        QTest::newRow("xterm") << DesktopProgram::Kind::xterm;
        QTest::newRow("lxterminal") << DesktopProgram::Kind::lxterminal;
    }
    void shortcutDictationArrivesInTerminals()
    {
        QFETCH(DesktopProgram::Kind, program);
        DesktopProgram terminal(program);
        QVERIFY(terminal.start());
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000);
        play(m_speech);
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        QTRY_COMPARE_WITH_TIMEOUT(m_vm->statusMessage(), QStringLiteral("Text pasted"), 60000);
        DesktopProgram::type(QStringLiteral("\n"));
        QTRY_COMPARE_WITH_TIMEOUT(terminal.arrived(), m_sentence + QStringLiteral("。"), 10000);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
    }

    void rightAltHoldDictates()
    {
        clearTarget();
        auto *keyboard = X11Keyboard::instance();
        QVERIFY(keyboard);
        const quint32 rightAlt = keyboard->keycode(XK_Alt_R);
        QVERIFY(keyboard->fakeKey(rightAlt, true));
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000);
        play(m_speech); // held down while the speech plays
        QVERIFY(keyboard->fakeKey(rightAlt, false));
        expectPasted(m_sentence + QStringLiteral("。"));
    }

    // An OpenAI-compatible server on 127.0.0.1 stands in for the provider (the internet cannot
    // exist here).
    static void useLoopbackProvider(LoopbackHttpServer &server, const QString &answer)
    {
        const QJsonObject reply{{"choices", QJsonArray{QJsonObject{
                                                {"message", QJsonObject{{"role", "assistant"}, {"content", answer}}}}}}};
        server.setReply(LoopbackHttpServer::json(200, QJsonDocument(reply).toJson()));
        SettingsService settings;
        settings.setValue(QStringLiteral("LlmProvider"), QStringLiteral("OpenAICompatible"));
        settings.setValue(QStringLiteral("LlmCustomBaseUrl"), server.url().toString());
        settings.setValue(QStringLiteral("LlmCustomModelId"), QStringLiteral("local-model"));
    }

    void languageModelStepShowsInThePastedText()
    {
        // a per-app mapping gives the target window a mode with a language-model step
        LoopbackHttpServer server;
        useLoopbackProvider(server, QStringLiteral("整形された文です。"));
        SettingsService settings;
        AppModeMapping mapping;
        mapping.matchType = AppMatchType::processName;
        mapping.processName = QStringLiteral("org.example.Notes");
        mapping.processingModeId = ProcessingMode::grammarFix().id;
        mapping.priority = 100;
        settings.setAppModeMappings({mapping});

        clearTarget();
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000);
        QCOMPARE(m_vm->currentModeName(), ProcessingMode::grammarFix().name);
        play(m_speech);
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
        expectPasted(QStringLiteral("整形された文です。"));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().first().body.contains(m_sentence.toUtf8()));

        // the record button runs under the mode the last shortcut dictation chose; it is not pasted
        m_vm->toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000);
        play(m_speech);
        m_vm->toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->session(), 60000);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(m_vm->transcribedText(), QStringLiteral("整形された文です。"));
        QCOMPARE(m_target->text(), QStringLiteral("整形された文です。"));
    }

    void aiCommandAppliesTheSpokenInstructionToTheSelection()
    {
        LoopbackHttpServer server;
        useLoopbackProvider(server, QStringLiteral("AIの答え"));
        int opened = 0;
        m_vm->onAiCommandResultReady = [&] { ++opened; };
        clearTarget(QStringLiteral("選択された文"));
        QVERIFY(m_target->selectAll());
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space});
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isAiCommandRecording() && m_vm->isRecording(), 15000);
        QCOMPARE(m_vm->aiCommandSelectedText(), std::optional<QString>(QStringLiteral("選択された文")));
        play(m_speech);
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space});
        QTRY_COMPARE_WITH_TIMEOUT(m_vm->statusMessage(), QStringLiteral("AI command complete"), 60000);
        QCOMPARE(m_vm->transcribedText(), QStringLiteral("AIの答え"));
        QCOMPARE(opened, 1);
        QCOMPARE(server.requests().size(), 1);
        const QByteArray body = server.requests().first().body;
        QVERIFY(body.contains("選択された文"));
        QVERIFY(body.contains(m_sentence.toUtf8()));
        // the answer is never pasted, and the clipboard the capture borrowed is back
        QCOMPARE(m_target->text(), QStringLiteral("選択された文"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("held before"), 5000);
    }

    // The AI command in a terminal where nothing is selected, while another program owns
    // PRIMARY: that program's text is not the terminal's selection, and nothing is sent.
    void aiCommandInATerminalSendsNoOtherProgramsSelection()
    {
        LoopbackHttpServer server;
        useLoopbackProvider(server, QStringLiteral("AIの答え"));
        DesktopProgram terminal(DesktopProgram::Kind::xterm);
        QVERIFY(terminal.start());
        QProcess owner;
        owner.start(QStringLiteral("xclip"),
                    {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
        QVERIFY2(owner.waitForStarted(5000), "xclip is missing (scripts/install-deps.sh --with-test-services)");
        owner.write("someone else's words");
        owner.closeWriteChannel();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("someone else's words"));
        KeyInjector::press({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space});
        QTRY_COMPARE_WITH_TIMEOUT(m_vm->statusMessage(), QStringLiteral("No text selected"), 15000);
        QVERIFY(!m_vm->isRecording());
        QVERIFY(!m_vm->isAiCommandRecording());
        QVERIFY(server.requests().isEmpty());
        owner.kill();
        owner.waitForFinished();
    }
};

QTEST_MAIN(DictationEndToEndTest)
#include "tst_DictationEndToEnd.moc"
