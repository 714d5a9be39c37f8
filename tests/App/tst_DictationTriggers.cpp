// ctest-lock: audio x11keys
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "App/ApplicationServices.h"
#include "App/MainViewModel.h"
#include "DesktopProgram.h"
#include "ForeignWindow.h"
#include "KeyInjector.h"
#include "LoopbackHttpServer.h"
#include "ScriptedSpeechEngine.h"
#include "SettingsSandbox.h"
#include "SinkMonitor.h"
#include "TestAwait.h"
#include "VirtualMicrophone.h"
#include "Models/AppModeMapping.h"
#include "Models/ProcessingMode.h"
#include "Models/SettingsService.h"
#include "Services/Speech/ModelHub.h"
#include "Services/Speech/WhisperService.h"
#include "Services/System/ShortcutName.h"
#include "Services/System/KeyboardShortcuts.h"
#include "platform/ShortcutKeys.h"
#include "platform/SoundPlayer.h"
#include "platform/X11Keyboard.h"

#include <X11/keysym.h>

#include <cmath>
#include <utility>

// Triggers as a user produces them: keys pressed on the X server (XTest, on the keycodes of the
// current keymap), the real shortcut service and key monitors, the microphone and the sounds on
// the sound server, real programs in front, a provider on 127.0.0.1. Only the speech engine is
// scripted (no model weights can exist here): it says one sentence and takes as long as a row
// needs.
namespace {

const QString kSentence = QStringLiteral("今日はいい天気です");
const QString kAnswer = QStringLiteral("AIの答えです。");

// The application's microphone, keeping a copy of each recording it hands over.
class TappedAudio final : public DictationServices::Audio
{
public:
    explicit TappedAudio(std::unique_ptr<DictationServices::Audio> inner) : m_inner(std::move(inner))
    {
        m_inner->onInterrupted = [this](QString why) {
            if (onInterrupted)
                onInterrupted(why);
        };
    }
    std::vector<float> last;
    QCoro::Task<bool> requestMicrophoneAccess() override { return m_inner->requestMicrophoneAccess(); }
    QCoro::Task<void> startRecording(std::optional<QString> uid) override { return m_inner->startRecording(uid); }
    QCoro::Task<std::vector<float>> stopRecording() override
    {
        std::vector<float> samples = co_await m_inner->stopRecording();
        last = samples; // a member handed to co_return would be moved from
        co_return samples;
    }
    QCoro::Task<void> cancelRecording() override { return m_inner->cancelRecording(); }
    float currentLevel() const override { return m_inner->currentLevel(); }
    qint64 sampleCount() const override { return m_inner->sampleCount(); }
    QList<AudioDevice> inputDevices() override { return m_inner->inputDevices(); }

private:
    std::unique_ptr<DictationServices::Audio> m_inner;
};

// The application's sounds, with the names it played.
class CountedSounds final : public DictationServices::Sounds
{
public:
    QStringList played;
    void play(const QString &name) override
    {
        played << name;
        m_player.play(name);
    }

private:
    SoundPlayer m_player;
};

// The hold actions the shortcut service logs for the right Alt key.
QStringList *s_holdActions = nullptr;
QtMessageHandler s_previousHandler = nullptr;
void captureHoldActions(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QString prefix = QStringLiteral("ホットキー: 右Alt押し続けアクション: ");
    if (s_holdActions && message.startsWith(prefix))
        s_holdActions->append(message.mid(prefix.size()));
    s_previousHandler(type, context, message);
}

// Loudest 20 ms of a recording, as root mean square.
float loudest(const std::vector<float> &samples)
{
    float top = 0;
    for (size_t at = 0; at + 320 <= samples.size(); at += 160) {
        double sum = 0;
        for (size_t i = at; i < at + 320; ++i)
            sum += double(samples[i]) * samples[i];
        top = std::max(top, float(std::sqrt(sum / 320)));
    }
    return top;
}
} // namespace

class DictationTriggersTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    std::unique_ptr<SettingsSandbox> m_settings;
    std::shared_ptr<ScriptedSpeechEngine::State> m_engine = std::make_shared<ScriptedSpeechEngine::State>();
    LoopbackHttpServer m_provider;
    std::unique_ptr<VirtualMicrophone> m_microphone;
    QString m_tone, m_chime;
    TappedAudio *m_audio = nullptr;
    CountedSounds *m_sounds = nullptr;
    std::unique_ptr<MainViewModel> m_vm;
    quint32 m_rightAlt = 0;
    const CustomInstruction m_instruction = [] {
        CustomInstruction c;
        c.id = QStringLiteral("polite");
        c.name = QStringLiteral("丁寧に");
        c.prompt = QStringLiteral("Make it polite");
        return c;
    }();

    // What one row saw.
    QStringList m_statuses;
    int m_captures = 0;
    QStringList m_holdActions;
    bool m_layoutChanged = false;

    // The server holds injected keys back by their delays: a step lasts until they are through.
    unsigned long m_injectedMs = 0;
    void fake(quint32 keycode, bool press, unsigned long afterMs = 20)
    {
        QVERIFY(keycode);
        QVERIFY(X11Keyboard::instance()->fakeKey(keycode, press, afterMs));
        m_injectedMs += afterMs;
    }
    void press(const QList<quint32> &keysyms)
    {
        KeyInjector::press(keysyms);
        m_injectedMs += 40 * keysyms.size();
    }
    quint32 key(quint32 keysym) const { return X11Keyboard::instance()->keycode(keysym); }

    // One step of a row's script; "wait"s and "until"s give the program time as a user would.
    void step(const QString &raw, ForeignWindow *field)
    {
        const QString verb = raw.section(u' ', 0, 0);
        const QString arg = raw.section(u' ', 1);
        m_injectedMs = 0;
        if (verb == "type") {
            for (QChar c : arg)
                press({c.unicode()});
        } else if (verb == "esc") {
            press({XK_Escape});
        } else if (verb == "return") {
            press({XK_Return});
        } else if (verb == "shortcut") {
            // as fingers do it: Alt comes up before Space, Ctrl last
            fake(key(XK_Control_L), true);
            fake(key(XK_Alt_L), true);
            fake(key(XK_space), true);
            fake(key(XK_Alt_L), false, 40);
            fake(key(XK_space), false);
            fake(key(XK_Control_L), false);
        } else if (verb == "ai") {
            press({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_space});
        } else if (verb == "instruction") {
            press({XK_Control_L, XK_Alt_L, XK_a});
        } else if (verb == "hold") { // right Alt alone, for the given ms
            fake(m_rightAlt, true);
            fake(m_rightAlt, false, arg.toULong());
        } else if (verb == "holdKey") { // the key XKB names so alone, for the given ms: "holdKey CAPS 900"
            const quint32 named = KeyInjector::keycodeNamed(qPrintable(arg.section(u' ', 0, 0)));
            fake(named, true);
            fake(named, false, arg.section(u' ', 1).toULong());
        } else if (verb == "altgr") { // right Alt with one key, typing a character
            fake(m_rightAlt, true);
            fake(key(arg.at(0).unicode()), true, 60);
            fake(key(arg.at(0).unicode()), false, 30);
            fake(m_rightAlt, false, 30);
        } else if (verb == "shift") {
            fake(key(XK_Shift_L), arg == "down");
        } else if (verb == "shiftAt") { // Shift goes down the moment the status reads arg
            auto *once = new QObject(this);
            connect(m_vm.get(), &MainViewModel::statusMessageChanged, once, [this, arg, once] {
                if (m_vm->statusMessage() != arg)
                    return;
                X11Keyboard::instance()->fakeKey(key(XK_Shift_L), true);
                once->deleteLater();
            });
        } else if (verb == "cancelKey") { // the cancel shortcut for this row, e.g. "shift"
            KeyboardShortcuts::instance()->setShortcut(ShortcutName::cancelRecording().rawValue,
                                                       KeyboardShortcuts::Shortcut{53, ShortcutKeys::Shift});
        } else if (verb == "button") {
            m_vm->toggleRecording();
        } else if (verb == "tone") {
            QVERIFY(VirtualMicrophone::play(m_tone));
        } else if (verb == "slow") { // each recognition takes about two seconds
            m_engine->windows = 4;
            m_engine->windowMs = 500;
        } else if (verb == "select") {
            QVERIFY(field && field->selectAll());
        } else if (verb == "llmMode") { // the field's application formats with the language model
            AppModeMapping mapping;
            mapping.matchType = AppMatchType::processName;
            mapping.processName = QStringLiteral("org.example.Notes");
            mapping.processingModeId = ProcessingMode::grammarFix().id;
            mapping.priority = 100;
            SettingsService().setAppModeMappings({mapping});
        } else if (verb == "recording") {
            QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000);
        } else if (verb == "idle") {
            QTRY_VERIFY_WITH_TIMEOUT(!m_vm->session(), 20000);
        } else if (verb == "until") {
            QTRY_COMPARE_WITH_TIMEOUT(m_vm->statusMessage(), arg, 20000);
        } else if (verb == "untilRequest") {
            QTRY_COMPARE_WITH_TIMEOUT(m_provider.requests().size(), 1, 20000);
        } else if (verb == "steady") { // the status stays as it is for arg ms
            const QString now = m_vm->statusMessage();
            QTest::qWait(arg.toInt());
            QCOMPARE(m_vm->statusMessage(), now);
        } else if (verb == "wait") {
            QTest::qWait(arg.toInt());
        } else {
            QFAIL(qPrintable("unknown step " + raw));
        }
        if (m_injectedMs)
            QTest::qWait(int(m_injectedMs) + 80);
    }

    void run(const QString &script, ForeignWindow *field = nullptr)
    {
        for (const QString &s : script.split(u';')) {
            step(s.trimmed(), field);
            if (QTest::currentTestFailed())
                return;
        }
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the X server and PulseAudio of scripts/test-services.sh");
        auto *kb = X11Keyboard::instance();
        QVERIFY(kb && kb->hasRawEvents() && kb->hasXTest());
        m_rightAlt = KeyInjector::keycodeNamed("RALT");
        QVERIFY(m_rightAlt);
        s_holdActions = &m_holdActions;
        s_previousHandler = qInstallMessageHandler(captureHoldActions);
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        m_settings = std::make_unique<SettingsSandbox>();

        // a model on disk as a download leaves it; its weights are the scripted engine
        const QString model = QStringLiteral("openai_whisper-small");
        QVERIFY(QDir().mkpath(ModelHub::modelFolder(model)));
        QFile weights(ModelHub::modelFolder(model) + u'/' + *ModelHub::modelFileName(model));
        QVERIFY(weights.open(QIODevice::WriteOnly) && weights.write("weights") > 0);
        weights.close();
        QVERIFY(QDir().mkpath(WhisperService::tokenizerFolder(model)));
        QFile tokenizer(WhisperService::tokenizerFolder(model) + QStringLiteral("/tokenizer.json"));
        QVERIFY(tokenizer.open(QIODevice::WriteOnly) && tokenizer.write("{}") > 0);
        tokenizer.close();
        m_engine->segments = {ScriptedSpeechEngine::segment(0, 2, kSentence)};

        SettingsService settings;
        settings.setValue(QStringLiteral("SelectedModel"), model);
        settings.addDownloadedModelId(model);
        settings.setValue(QStringLiteral("AutoCopy"), true);
        settings.setCustomInstructions({m_instruction});
        KeyboardShortcuts::instance()->setShortcut(ShortcutName::customInstruction(m_instruction.id).rawValue,
                                                   KeyboardShortcuts::Shortcut{0, ShortcutKeys::Control | ShortcutKeys::Option});
        // the provider: an OpenAI-compatible server on 127.0.0.1 that takes its time
        LoopbackHttpServer::Reply reply = LoopbackHttpServer::chatReply(kAnswer);
        reply.delayMs = 1500;
        m_provider.setReply(reply);
        settings.setValue(QStringLiteral("LlmProvider"), QStringLiteral("OpenAICompatible"));
        settings.setValue(QStringLiteral("LlmCustomBaseUrl"), m_provider.url().toString());
        settings.setValue(QStringLiteral("LlmCustomModelId"), QStringLiteral("local-model"));

        m_tone = m_data.filePath(QStringLiteral("tone.wav"));
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                           QStringLiteral("-c"), QStringLiteral("1"), m_tone,
                                                           QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"),
                                                           QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.3")}),
                 0);
        m_microphone = std::make_unique<VirtualMicrophone>();
        QVERIFY(m_microphone->isRunning());

        DictationServices services = ApplicationServices::dictation(ScriptedSpeechEngine::factory(m_engine));
        auto audio = std::make_unique<TappedAudio>(std::move(services.audio));
        m_audio = audio.get();
        services.audio = std::move(audio);
        auto sounds = std::make_unique<CountedSounds>();
        m_sounds = sounds.get();
        services.sounds = std::move(sounds);
        m_vm = std::make_unique<MainViewModel>(std::move(services));
        m_vm->onRecordingStarted = [this] { ++m_captures; };
        connect(m_vm.get(), &MainViewModel::statusMessageChanged, this, [this] { m_statuses << m_vm->statusMessage(); });
        TestAwait::result(m_vm->startup());
        QVERIFY2(m_vm->isModelLoaded(), qPrintable(m_vm->statusMessage()));
        // the program's start sound, from its resources (registered by the sound player)
        m_chime = m_data.filePath(QStringLiteral("start.wav"));
        QVERIFY(QFile::copy(QStringLiteral(":/sounds/start.wav"), m_chime));
    }

    void init()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->session(), 20000);
        m_statuses.clear();
        m_captures = 0;
        m_holdActions.clear();
        m_sounds->played.clear();
        m_engine->windows = 0;
        m_provider.clearRequests();
        m_vm->setTranscribedText(QStringLiteral("前の結果"));
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    }

    void cleanup()
    {
        if (std::exchange(m_layoutChanged, false))
            QVERIFY(KeyInjector::useLayout(QStringLiteral("us")));
        fake(key(XK_Shift_L), false, 0);
        KeyboardShortcuts::instance()->setShortcut(ShortcutName::cancelRecording().rawValue,
                                                   ShortcutName::cancelRecording().defaultShortcut);
        SettingsService().setAppModeMappings({});
    }

    void cleanupTestCase()
    {
        if (m_vm)
            m_vm->cleanup();
        m_vm.reset();
        m_microphone.reset();
        qInstallMessageHandler(s_previousHandler);
        s_holdActions = nullptr;
    }

    // Keys pressed in other programs: AltGr types its characters; Escape belongs to them unless
    // there is something to cancel; the right-Alt trigger keeps working after shortcuts. (The
    // AltGr rows come first: they must not depend on what the shortcut rows leave behind.)
    void keySequences_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("target"); // "xterm", "field" (a text field) or ""
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("arrived"); // what the target received
        QTest::addColumn<int>("captures");    // recordings started
        QTest::addColumn<QStringList>("statuses");

        QTest::newRow("AltGr+Q types @ and starts nothing")
            << "de" << "field" << "altgr q; wait 500" << "@" << 0 << QStringList{};
        QTest::newRow("AltGr layout: right Alt held alone dictates")
            << "de" << "" << "hold 900; idle" << "" << 1 << QStringList{"Recording... (click stop button to finish)"};
        QTest::newRow("Escape reaches the terminal when idle")
            << "us" << "xterm" << "type a; esc; type b; return" << "a\x1b" "b" << 0 << QStringList{};
        QTest::newRow("Escape cancels a recording, then belongs to the terminal again")
            << "us" << "xterm" << "type a; shortcut; recording; esc; idle; esc; type b; return" << "a\x1b" "b" << 1
            << QStringList{"Recording... (click stop button to finish)", "Recording cancelled"};
        QTest::newRow("right-Alt hold after two uses of the shortcut")
            << "us" << "" << "shortcut; recording; shortcut; idle; hold 900; idle" << "" << 2
            << QStringList{"Recording... (click stop button to finish)", "Recording... (click stop button to finish)"};
    }
    void keySequences()
    {
        QFETCH(QString, layout);
        QFETCH(QString, target);
        QFETCH(QString, script);
        QFETCH(QString, arrived);
        QFETCH(int, captures);
        QFETCH(QStringList, statuses);
        m_layoutChanged = true;
        QVERIFY(KeyInjector::useLayout(layout));
        std::unique_ptr<DesktopProgram> terminal;
        std::unique_ptr<ForeignWindow> field;
        if (target == "xterm") {
            terminal = std::make_unique<DesktopProgram>(DesktopProgram::Kind::xterm);
            QVERIFY(terminal->start());
        } else if (target == "field") {
            field.reset(new ForeignWindow({QStringLiteral("Notes"), QStringLiteral("notes,Notes"),
                                           QStringLiteral("org.example.Notes"), QString(), false}));
            QVERIFY(field->start());
        }
        m_statuses.clear();

        run(script, field.get());

        if (terminal)
            QTRY_COMPARE_WITH_TIMEOUT(terminal->arrived(), arrived, 10000);
        if (field)
            QTRY_COMPARE_WITH_TIMEOUT(field->text(), arrived, 10000);
        QCOMPARE(m_captures, captures);
        qsizetype at = 0;
        for (const QString &status : statuses) {
            at = m_statuses.indexOf(status, at);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("no \"%1\" in order among: %2").arg(status, m_statuses.join(" | "))));
        }
        if (captures == 0) {
            // nothing started: no status, no sound, no floating panel
            QCOMPARE(m_statuses, QStringList());
            QCOMPARE(m_sounds->played, QStringList());
        }
    }

    // Right Alt in each layout group a user may have, into a terminal. Where the group in effect
    // at the press makes right Alt AltGr, the characters typed with it start nothing: no hold
    // action, no sound, no status; held alone or tapped it still dictates. Where it is plain Alt,
    // the Alt combination cancels the hold it started. Two layouts are switched with Caps Lock.
    // A layout option can make another key AltGr as well: that key is no right Alt and starts
    // nothing, held or tapped, while right Alt keeps working.
    void rightAltInLayoutGroups_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<int>("switches"); // Caps Lock presses, from the first layout on
        QTest::addColumn<QString>("option"); // a layout option, or none
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("typed"); // what the terminal received, before an "x" typed last
        QTest::addColumn<QStringList>("actions");

        const QString altQ = QStringLiteral("ñ"); // xterm's Alt+q: q with the eighth bit set
        struct Layout
        {
            const char *name;
            QString layouts;
            int switches;
            QString rightAltQ; // what right Alt + Q types there
            bool alone = true; // rows for right Alt alone too
        };
        const Layout layouts[] = {
            {"us,de in de", "us,de", 1, "@"},
            {"us,de in de, back in us", "us,de", 2, altQ, false},
            {"de,us in de", "de,us", 0, "@"},
            // this keymap gives right Alt one group only: AltGr in us too, where Q has no third level
            {"de,us in us", "de,us", 1, "q"},
            {"de", "de", 0, "@"},
            {"us", "us", 0, altQ},
        };
        for (const Layout &l : layouts) {
            const QStringList altQActions = l.rightAltQ == altQ ? QStringList{"start", "cancel"} : QStringList{};
            QTest::addRow("%s: right Alt + Q", l.name)
                << l.layouts << l.switches << QString() << "altgr q" << l.rightAltQ << altQActions;
            if (!l.alone)
                continue;
            QTest::addRow("%s: right Alt held alone", l.name)
                << l.layouts << l.switches << QString() << "hold 900" << "" << QStringList{"start", "stop"};
            QTest::addRow("%s: right Alt tapped", l.name)
                << l.layouts << l.switches << QString() << "hold 100" << "" << QStringList{"start", "stop"};
        }
        struct Option
        {
            const char *name;
            QString layout;
            QString option;
            QString key; // the key the option makes AltGr, by its XKB name
        };
        const Option options[] = {
            {"us, Caps Lock as AltGr", "us", "lv3:caps_switch", "CAPS"},
            {"de, Menu as AltGr", "de", "lv3:menu_switch", "COMP"}, // XKB's name of the Menu key
        };
        for (const Option &o : options) {
            QTest::addRow("%s: that key held alone", o.name)
                << o.layout << 0 << o.option << "holdKey " + o.key + " 900" << "" << QStringList{};
            QTest::addRow("%s: that key tapped", o.name)
                << o.layout << 0 << o.option << "holdKey " + o.key + " 100" << "" << QStringList{};
            QTest::addRow("%s: right Alt held alone", o.name)
                << o.layout << 0 << o.option << "hold 900" << "" << QStringList{"start", "stop"};
        }
    }
    void rightAltInLayoutGroups()
    {
        QFETCH(QString, layouts);
        QFETCH(int, switches);
        QFETCH(QString, option);
        QFETCH(QString, script);
        QFETCH(QString, typed);
        QFETCH(QStringList, actions);
        DesktopProgram terminal(DesktopProgram::Kind::xterm);
        QVERIFY(terminal.start());
        m_layoutChanged = true;
        QVERIFY(KeyInjector::useLayout(layouts, switches, option));
        SinkMonitor output; // the default output, where the program's sounds go
        QVERIFY(output.start());
        m_statuses.clear();

        // long enough for a start that a timer would send late
        run(script + QStringLiteral("; wait 500; idle; wait 300"));
        const double peak = output.stop();
        DesktopProgram::type(QStringLiteral("x\n"));

        QTRY_COMPARE_WITH_TIMEOUT(terminal.arrived(), typed + u'x', 10000);
        QCOMPARE(m_holdActions, actions);
        // a start plays the start sound, also when a cancel ends it before capture begins
        const bool started = !actions.isEmpty();
        QVERIFY2(started ? peak > 0.2 : peak >= 0 && peak < 0.01, qPrintable(QStringLiteral("peak %1").arg(peak)));
        if (!started) {
            QCOMPARE(m_captures, 0);
            QCOMPARE(m_statuses, QStringList());
        }
    }

    // A cancel once capture has ended stops neither the recognition nor the provider: the text
    // is shown and copied (auto-copy is on), never pasted, and nothing of that dictation shows
    // over a later one.
    void cancelTimings_data()
    {
        QTest::addColumn<QString>("selected"); // the field's text, selected
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("status"); // at the end

        const QString text = kSentence + QStringLiteral("。");
        QTest::newRow("dictation, while recognizing")
            << "" << "slow; shortcut; recording; tone; shortcut; until Recognizing speech...; esc; idle"
            << text << text << "Copied to clipboard";
        QTest::newRow("dictation, while the provider formats")
            << "" << "llmMode; shortcut; recording; tone; shortcut; untilRequest; esc; idle" << kAnswer << kAnswer
            << "Copied to clipboard";
        // Shift still held keeps the paste waiting; the cancel key is Shift+Escape for this row.
        // The record button, refused while the paste waits, starts once the first dictation has
        // ended, and its status is not overwritten.
        QTest::newRow("dictation, while pasting; a new recording afterwards")
            << "" << "cancelKey shift; shiftAt Copied to clipboard; shortcut; recording; tone; shortcut; "
                     "until Copied to clipboard; wait 300; esc; wait 200; button; wait 300; shift up; idle; "
                     "button; recording; steady 2500; shift down; esc; shift up; idle"
            << text << text << "Recording cancelled";
        QTest::newRow("custom instruction, while recognizing")
            << "" << "slow; instruction; recording; tone; instruction; until Recognizing speech...; esc; idle"
            << "前の結果" << "held before" << "No instruction";
        QTest::newRow("custom instruction, while the provider works")
            << "" << "instruction; recording; tone; instruction; untilRequest; esc; idle" << kAnswer << kAnswer
            << "Copied to clipboard";
        QTest::newRow("AI command, while the provider works")
            << "選択された文" << "select; ai; recording; tone; ai; untilRequest; esc; idle" << kAnswer << kAnswer
            << "Copied to clipboard";
        // the cancel leaves the request running: the recording shortcut says why it starts nothing
        QTest::newRow("AI command, while the provider works; then the recording shortcut")
            << "選択された文"
            << "select; ai; recording; tone; ai; untilRequest; esc; shortcut; until Processing previous recognition...; idle"
            << kAnswer << kAnswer << "Copied to clipboard";
    }
    void cancelTimings()
    {
        QFETCH(QString, selected);
        QFETCH(QString, script);
        QFETCH(QString, shown);
        QFETCH(QString, clipboard);
        QFETCH(QString, status);
        ForeignWindow field({QStringLiteral("Notes"), QStringLiteral("notes,Notes"), QStringLiteral("org.example.Notes"),
                             selected, false});
        QVERIFY(field.start());

        run(script, &field);

        QCOMPARE(m_vm->transcribedText(), shown);
        QCOMPARE(m_vm->statusMessage(), status);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), clipboard, 5000);
        QTest::qWait(500); // a paste would have arrived by now
        QCOMPARE(field.text(), selected);
        QVERIFY(!m_vm->isHotkeyRecording());
        QVERIFY(!m_vm->savedFrontmostApp());
    }

    // The badge says which recording shortcut works now: a keymap without the combination's key
    // makes it unavailable, and a keymap that has it again makes it work and shows it so.
    void badgeFollowsTheKeymap()
    {
        const QString toggle = ShortcutName::toggleRecording().rawValue;
        const KeyboardShortcuts::Shortcut ctrlAltZ{6, ShortcutKeys::Control | ShortcutKeys::Option};
        const QString keys = KeyboardShortcuts::displayText(ctrlAltZ);
        auto restore = qScopeGuard([toggle] {
            KeyboardShortcuts::instance()->setShortcut(toggle, ShortcutName::toggleRecording().defaultShortcut);
        });
        m_layoutChanged = true;
        QVERIFY(KeyInjector::useLayout(QStringLiteral("ru")));
        KeyboardShortcuts::instance()->setShortcut(toggle, ctrlAltZ);
        m_vm->reloadHotkeySettings(); // as the settings window does
        QTRY_VERIFY2(m_vm->hotkeyDisplayString().startsWith(keys + QStringLiteral(" (unavailable)")),
                     qPrintable(m_vm->hotkeyDisplayString()));

        QVERIFY(KeyInjector::useLayout(QStringLiteral("us")));
        QTRY_VERIFY2(m_vm->hotkeyDisplayString().startsWith(keys + QStringLiteral(" / ")), qPrintable(m_vm->hotkeyDisplayString()));
        press({XK_Control_L, XK_Alt_L, XK_z});
        QTest::qWait(int(std::exchange(m_injectedMs, 0)) + 80);
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000); // and it works
        run(QStringLiteral("esc; idle"));

        QVERIFY(KeyInjector::useLayout(QStringLiteral("ru")));
        QTRY_VERIFY2(m_vm->hotkeyDisplayString().startsWith(keys + QStringLiteral(" (unavailable)")),
                     qPrintable(m_vm->hotkeyDisplayString()));
    }

    // The start sound plays before capture begins, so a recording never holds it. The sounds go
    // into the microphone's sink here; the second row plays the same sound into a running
    // recording to show that the measure hears it.
    void startSoundIsNotRecorded_data()
    {
        QTest::addColumn<bool>("chimeWhileRecording");
        QTest::addColumn<bool>("heard");
        QTest::newRow("start sound of the program") << false << false;
        QTest::newRow("the sound once capture runs") << true << true;
    }
    void startSoundIsNotRecorded()
    {
        QFETCH(bool, chimeWhileRecording);
        QFETCH(bool, heard);
        QProcess query;
        query.start(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")});
        QVERIFY(query.waitForFinished());
        const QString previous = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
        QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("test_sink")}), 0);
        QTest::qWait(300);

        m_vm->toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(m_vm->isRecording(), 10000);
        QCOMPARE(m_sounds->played, QStringList{"Tink"});
        if (chimeWhileRecording)
            QVERIFY(VirtualMicrophone::play(m_chime));
        QTest::qWait(1500);
        m_vm->toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->session(), 10000);
        QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), previous}), 0);

        QVERIFY2(m_audio->last.size() > 8000, qPrintable(QString::number(m_audio->last.size())));
        const float peak = loudest(m_audio->last);
        QVERIFY2((peak > 0.02f) == heard, qPrintable(QStringLiteral("loudest 20 ms: %1").arg(peak)));
        if (!heard)
            QCOMPARE(m_vm->statusMessage(), QStringLiteral("No voice detected"));
    }
};

QTEST_MAIN(DictationTriggersTest)
#include "tst_DictationTriggers.moc"
