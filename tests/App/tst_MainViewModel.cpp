// ctest-lock: x11keys
// Its copies go to the clipboard of the shared display, which the paste tests rely on.
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "App/ApplicationServices.h"
#include "App/MainViewModel.h"
#include "DesktopOpener.h"
#include "LogCapture.h"
#include "Models/KeychainService.h"
#include "Models/Pause.h"
#include "Models/TextTools.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"

#include <chrono>
#include <cmath>
#include <deque>

using namespace std::chrono_literals;

// The controller against scripted services: capture, recognition, the desktop and the language
// model are stand-ins that record what they were asked (no microphone, model weights or provider
// are needed to check the controller's decisions). Timings (150 ms start pause, 200 ms before a
// paste, 50 ms level poll) stay real.
namespace {

// Shared, ordered record of what the controller asked of the fakes. Each fake appends here, and
// the tests assert on order, on prefix filters such as "load:" or "paste", or on single entries
// such as "cancelRunning".
struct Log
{
    // Entries are a bare word or "word:argument", for example "start:mic-b", "stop", "activate:X"
    // or "paste:一。". A nullopt device becomes "start:" with nothing after the colon.
    QStringList calls;
};

// Builds mono samples at 16000 per second of a 440 Hz sine with the given peak. For example,
// tone(0.4, 0.1f) gives 6400 samples peaking at 0.1, and zero seconds gives an empty vector, which
// stopOutcomes uses for "No recording data".
std::vector<float> tone(double seconds, float amplitude)
{
    // The sample count is truncated, not rounded: 0.3 s gives 4800 samples and 1.0 s gives 16000.
    std::vector<float> out(size_t(seconds * 16000));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
    return out;
}

// Like the sound server's capture: one at a time, and a stop takes a while to close the stream;
// a stop that finds no capture running gets no samples.
struct FakeAudio : DictationServices::Audio
{
    // Not owned. It points at the Rig's Log, which is destroyed after the controller and the fakes
    // it holds.
    Log *log;
    // The default is one second at amplitude 0.1. The stop outcomes treat that as voice long
    // enough to recognize, so most tests need not set it.
    std::vector<float> nextSamples = tone(1.0, 0.1f);
    // A nullopt uid is compared as the empty string, so listing both "mic-b" and "" makes the
    // chosen device and the default fail alike.
    QStringList failingDevices; // device uids ("" = default) whose start throws
    bool granted = true;
    // Set only after a start gets past both checks. Stop and cancel clear it, and
    // overlappingTriggers requires it false once its script has settled.
    bool capturing = false;
    // Fixed level that the controller's 50 ms poll reads while recording, which fills audioLevels.
    float level = 0.25f;
    explicit FakeAudio(Log *l) : log(l) {}
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return granted; }
    // The start is logged before the 10 ms wait and before either check, so a start that then
    // throws still appears in the log in call order.
    QCoro::Task<void> startRecording(std::optional<QString> uid) override
    {
        log->calls << QStringLiteral("start:%1").arg(uid.value_or(QString()));
        co_await QCoro::sleepFor(10ms);
        // The device failure is checked before the already-capturing check, so a failing device
        // reports that message even while another capture runs.
        if (failingDevices.contains(uid.value_or(QString())))
            throw std::runtime_error("デバイスを開けません");
        // A second start while one capture runs throws, keeping capture to one at a time. The
        // controller must not start twice.
        if (capturing)
            throw std::runtime_error("既に録音中です");
        capturing = true;
    }
    // A stop that finds no capture returns an empty vector at once, without the close delay.
    QCoro::Task<std::vector<float>> stopRecording() override
    {
        log->calls << QStringLiteral("stop");
        if (!capturing)
            co_return std::vector<float>();
        std::vector<float> copy = nextSamples; // never hand out the member itself
        // The 80 ms close time. capturing stays true until it ends, so a second stop arriving
        // within it also gets samples, and only the controller keeps one capture from being
        // recognized twice.
        co_await QCoro::sleepFor(80ms);
        capturing = false;
        co_return copy;
    }
    // A cancel drops capture at once and hands out no samples.
    QCoro::Task<void> cancelRecording() override
    {
        log->calls << QStringLiteral("cancel");
        capturing = false;
        co_return;
    }
    float currentLevel() const override { return level; }
    // Always zero. Nothing in these tests depends on a running sample count.
    qint64 sampleCount() const override { return 0; }
    // Two devices whose last field is true only for mic-b. startupFallsBackToBestDownloadedModel
    // expects mic-b to be chosen when no device is remembered, and "start:mic-b" is the first
    // start in the logs.
    QList<AudioDevice> inputDevices() override
    {
        AudioDevice a{1, QStringLiteral("mic-a"), QStringLiteral("A"), 1, 48000, false};
        AudioDevice b{2, QStringLiteral("mic-b"), QStringLiteral("B"), 1, 48000, true};
        return {a, b};
    }
};

// Reports load progress in the real service's order: the last report comes right before the
// load returns.
struct FakeSpeech : DictationServices::Speech
{
    Log *log;
    // One result is taken per transcribe, in queue order. When the queue is empty a default
    // TranscriptionResult is returned, which the controller sees as no text.
    std::deque<TranscriptionResult> results;
    // Every prompt handed to transcribe, including nullopt, is kept in call order.
    // promptTermsAndRetryWithoutPrompt reads the first as the term prompt and the second as the
    // retry without one.
    QList<std::optional<QString>> prompts;
    // The id whose load throws after the wait. That load reports up to 0.93 but never 1.0 and
    // never logs "loaded:".
    QString failLoadOf;
    QHash<QString, int> loadMs; // how long the load of a model takes (default 10 ms)
    // How long each recognition waits before answering. overlappingTriggers sets 300 ms so that
    // triggers can land while recognition runs.
    int transcribeMs = 0;
    bool throwOnTranscribe = false;
    // Answer of hasTokenizer. When false, the status after loading says that prompts are off.
    bool tokenizer = true;
    explicit FakeSpeech(Log *l) : log(l) {}
    // Logs "load:id", then synchronously reports the five fractions before suspending. After the
    // wait it either throws or reports 1.0 and logs "loaded:id" just before returning, so the last
    // report reaches the controller right as the load completes.
    QCoro::Task<void> loadModel(QString id, QString, std::function<void(double)> progress) override
    {
        log->calls << QStringLiteral("load:%1").arg(id);
        // These reports run inside the call, before any suspension. A fraction of 0.4 is why
        // loadProgressTexts finds 40.0 among the progress values.
        for (double f : {0.01, 0.05, 0.4, 0.85, 0.93}) {
            if (progress)
                progress(f);
        }
        // Unlisted ids take 10 ms. overlappingTriggers' "slowLoad" sets 300 ms so that a second
        // model change can supersede the first while it waits.
        co_await QCoro::sleepFor(std::chrono::milliseconds(loadMs.value(id, 10)));
        if (id == failLoadOf)
            throw std::runtime_error("壊れたモデル");
        if (progress)
            progress(1.0);
        log->calls << QStringLiteral("loaded:%1").arg(id);
    }
    // The prompt and the log entry are recorded before the wait and before any throw, so a
    // recognition that fails still counts in prompts and in the "transcribe" filter.
    QCoro::Task<TranscriptionResult> transcribe(std::vector<float>, QString, std::optional<QString> prompt) override
    {
        prompts << prompt;
        log->calls << QStringLiteral("transcribe");
        co_await QCoro::sleepFor(std::chrono::milliseconds(transcribeMs));
        if (throwOnTranscribe)
            throw std::runtime_error("認識に失敗しました");
        TranscriptionResult r;
        if (!results.empty()) {
            r = results.front();
            results.pop_front();
        }
        co_return r;
    }
    // Always false, so the controller never takes a path that fetches a missing model through
    // these services.
    bool isModelMissingLocally(const QString &) const override { return false; }
    // Logged so that the quit script can check that quitting cancelled the running recognition.
    void cancelRunning() override { log->calls << QStringLiteral("cancelRunning"); }
    bool hasTokenizer() const override { return tokenizer; }
};

// Finishes at once, with no progress reports and no files.
struct FakeDownload : DictationServices::ModelDownload
{
    QCoro::Task<void> downloadModel(QString, std::function<void(double, QString)>) override { co_return; }
};

// Each call logs one word. hotkeyWiringFollowsSettings compares the full sequence that
// setupHotkeys produces, so the words and their order matter.
struct FakeHotkeys : DictationServices::Hotkeys
{
    Log *log;
    explicit FakeHotkeys(Log *l) : log(l) {}
    void enable() override { log->calls << "enable"; }
    void disable() override { log->calls << "disable"; }
    void setCancelShortcutArmed(bool armed) override { log->calls << (armed ? "cancelArmed" : "cancelDisarmed"); }
    void enableRightOptionMonitor() override { log->calls << "rightOn"; }
    void disableRightOptionMonitor() override { log->calls << "rightOff"; }
    void setRightOptionHoldMode(bool hold) override { log->calls << (hold ? "rightHold" : "rightTap"); }
    void enableFnKeyMonitor() override { log->calls << "fnOn"; }
    void disableFnKeyMonitor() override { log->calls << "fnOff"; }
    void setFnKeyHoldMode(bool hold) override { log->calls << (hold ? "fnHold" : "fnTap"); }
    void enableAiCommand() override { log->calls << "aiOn"; }
    void disableAiCommand() override { log->calls << "aiOff"; }
    // Only the number of instructions is logged. The wiring test expects "register:0" after
    // settings are cleared.
    void registerCustomInstructions(const QList<CustomInstruction> &l) override
    {
        log->calls << QStringLiteral("register:%1").arg(l.size());
    }
    void unregisterCustomInstructions() override { log->calls << "unregister"; }
    // Fixed text that hotkeyDisplayString is expected to pass through unchanged.
    QString hotkeyDisplayString() const override { return QStringLiteral("Alt+Space"); }
    // Returns the public member below, which refusedShortcutIsToldOnce changes between reloads to
    // make new refusals appear or old ones go away.
    QStringList unavailableShortcuts() const override { return unavailable; }
    // Logged so that cancelAllClearsEveryMark can check that a cancel resets the key monitors.
    void resetKeyMonitors() override { log->calls << "resetMonitors"; }
    QStringList unavailable;
};

struct FakeTextInput : DictationServices::TextInput
{
    Log *log;
    // nullopt stands for "nothing selected", which the AI command reports as "No text selected"
    // without recording.
    std::optional<QString> selection;
    // The outcome every paste returns. The status test swaps in other results with the keys that
    // the status is expected to name.
    PasteOutcome outcome{PasteOutcome::Result::pasted};
    // The window handed to the last logged paste. FakeDesktop's front application carries 7, and
    // the status test checks that 7 arrives here.
    quint64 pastedWindow = 0;
    explicit FakeTextInput(Log *l) : log(l) {}
    // When the caller's stillWanted says no, the call returns a default outcome before logging. A
    // paste no longer wanted therefore never shows in pastes().
    QCoro::Task<PasteOutcome> pasteText(QString text, quint64 window, std::function<bool()> stillWanted) override
    {
        if (stillWanted && !stillWanted())
            co_return PasteOutcome{};
        log->calls << QStringLiteral("paste:%1").arg(text);
        pastedWindow = window;
        co_return outcome;
    }
    // Logs the window, then waits 30 ms. That window is when overlapping triggers meet "Getting
    // selected text...".
    QCoro::Task<std::optional<QString>> grabSelectedText(quint64 window) override
    {
        log->calls << QStringLiteral("grab:%1").arg(window);
        co_await QCoro::sleepFor(30ms);
        std::optional<QString> copy = selection; // never hand out the member itself
        co_return copy;
    }
    // Logged so that the quit script can check that quitting put the clipboard back.
    void restorePendingClipboard() override { log->calls << QStringLiteral("restoreClipboard"); }
};

struct FakeDesktop : DictationServices::Desktop
{
    Log *log;
    // The application reported as frontmost. Tests replace it or edit it in place to see whether
    // the controller keeps the application it saved at the start.
    std::optional<DictationServices::RunningApp> front;
    // What activate returns. False lets a paste report that the window did not come to the front.
    bool activatable = true;
    explicit FakeDesktop(Log *l) : log(l)
    {
        // Its last field, 7, is the window that later reaches pasteText.
        front = DictationServices::RunningApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 42,
                                              QStringLiteral("notes"), 7};
    }
    std::optional<DictationServices::RunningApp> frontmostApplication() override { return front; }
    // Logged with the bundle identifier before answering. pastes() pairs each paste with the last
    // of these entries.
    bool activate(const DictationServices::RunningApp &app) override
    {
        log->calls << QStringLiteral("activate:%1").arg(app.bundleIdentifier);
        return activatable;
    }
    // No processing mode is ever mapped, so the pipeline always gets nullopt.
    std::optional<ProcessingMode> findProcessingMode(const DictationServices::RunningApp &, const QList<AppModeMapping> &,
                                                     const QList<ProcessingMode> &) override
    {
        return std::nullopt;
    }
    // Always trusted, so no accessibility refusal path is taken.
    bool isAccessibilityTrusted() override { return true; }
    QString ownApplicationId() const override { return QStringLiteral("io.tellwick.Tellwick"); }
};

// Stands in for formatting by appending "。", so every delivered text ends with it. The text that
// the launcher or search takes is shown without it.
struct FakePipeline : DictationServices::Pipeline
{
    // Empty means formatting worked. Otherwise it is returned as the failure text, and the status
    // names it after "not formatted:", for example in deliveryTellsWhatWentWrong.
    QString formattingFailure; // the language-model step fails so
    QCoro::Task<ProcessedText> process(QString text, QList<SegmentData>, std::optional<ProcessingMode>) override
    {
        co_return ProcessedText{text + QStringLiteral("。"), formattingFailure};
    }
};

struct FakeLanguageModel : DictationServices::LanguageModel
{
    explicit FakeLanguageModel(QObject *rig) : lifetime(rig) {}
    QObject *lifetime; // the rig's: an answer still awaited when the rig goes ends then
    // When false, isConfigured answers no and the AI command reports that no provider is set up,
    // before grabbing any selection.
    bool configured = true;
    // Makes each answer throw after its wait, which the controller reports as "AI command error:"
    // followed by the message.
    bool fail = false;
    int answerMs = 0;    // a provider that takes its time
    int configureMs = 0; // the key read from the keyring takes its time
    // Each request is recorded as "text|instruction" at the moment it is made, whether or not its
    // answer ever arrives.
    QStringList requests;
    QCoro::Task<bool> isConfigured() override
    {
        // The flag is read before the wait, so the answer is fixed when the question is asked,
        // even if the test changes configured during a slow key read.
        const bool answer = configured;
        co_await QCoro::sleepFor(std::chrono::milliseconds(configureMs));
        co_return answer;
    }
    // The request is recorded, the answer coroutine is started, and then it is awaited, so the
    // request is visible while the answer is still pending.
    QCoro::Task<QString> processAiCommand(QString selected, QString instruction) override
    {
        requests << selected + "|" + instruction;
        auto reply = answer(QStringLiteral("answer"));
        co_return co_await reply;
    }
    QCoro::Task<QString> processCustomInstruction(QString text, QString prompt) override
    {
        requests << text + "|" + prompt;
        auto reply = answer(QStringLiteral("instructed"));
        co_return co_await reply;
    }
    // A hanging answer may outlive the controller and this fake: after the wait it touches
    // neither.
    QCoro::Task<QString> answer(QString text)
    {
        // The failure flag is read before the wait, so a test changing fail later does not alter
        // an answer already underway.
        const bool failing = fail;
        // The wait is tied to the rig's lifetime object. When it does not complete normally,
        // co_await gives false and the coroutine returns an empty string without reading any
        // member of this fake.
        Pause wait(lifetime, std::chrono::milliseconds(answerMs));
        if (!co_await wait)
            co_return QString();
        if (failing)
            throw std::runtime_error("APIキーが無効です");
        co_return text;
    }
};

// Matches only a whole text equal to launchKeyword, and searches only texts that start with
// searchPrefix. Empty strings disable each.
struct FakeLauncher : DictationServices::Launcher
{
    QString launchKeyword;
    QString searchPrefix;
    QCoro::Task<DictationServices::LaunchResult> matchAndLaunch(QString text) override
    {
        DictationServices::LaunchResult r;
        // Exact comparison: the keyword followed by any punctuation does not launch.
        if (!launchKeyword.isEmpty() && text == launchKeyword) {
            r.matched = r.launched = true;
            VoiceLauncherEntry e;
            // The status expected afterwards names this target's base name without the extension,
            // "Launched: org.gnome.Calculator".
            e.targetPath = QStringLiteral("/usr/share/applications/org.gnome.Calculator.desktop");
            e.targetType = LaunchTargetType::application;
            r.entry = e;
        }
        co_return r;
    }
    QCoro::Task<DictationServices::SearchResult> detectAndSearch(QString text) override
    {
        // The query is what follows the prefix. For example, prefix "find " and text "find cats"
        // give the query "cats", which the status shows in quotes.
        if (!searchPrefix.isEmpty() && text.startsWith(searchPrefix))
            co_return DictationServices::SearchResult{text.mid(searchPrefix.size()), std::nullopt};
        co_return DictationServices::SearchResult{};
    }
};

struct FakeSounds : DictationServices::Sounds
{
    Log *log;
    explicit FakeSounds(Log *l) : log(l) {}
    // Logged as "sound:name". The dictation test looks for the start and stop sounds by name, and
    // toggleGuards checks that the start sound comes before the first capture start.
    void play(const QString &name) override { log->calls << QStringLiteral("sound:%1").arg(name); }
};

// Builds a DictationServices bundle of fakes and keeps typed, non-owning pointers into it before
// moving the bundle into the controller. Tests then script the fakes through these pointers while
// the controller owns them.
struct Rig
{
    QObject lifetime; // times the fakes' waits; goes last, after the controller
    // Declared before vm, so it is destroyed after the controller and the fakes that append to it.
    Log log;
    // Non-owning. Valid only while vm lives, since the controller holds the unique_ptrs.
    FakeAudio *audio;
    FakeSpeech *speech;
    FakeTextInput *textInput;
    FakeDesktop *desktop;
    FakeLanguageModel *llm;
    FakePipeline *pipeline;
    FakeLauncher *launcher;
    FakeHotkeys *hotkeys;
    // Declared last, so it is destroyed first: the controller and its services go before log and
    // lifetime.
    std::unique_ptr<MainViewModel> vm;

    // realLauncher: the program's own launcher and voice search in place of the stand-in
    explicit Rig(std::unique_ptr<DictationServices::Launcher> realLauncher = {})
    {
        DictationServices s;
        s.audio = std::make_unique<FakeAudio>(&log);
        s.speech = std::make_unique<FakeSpeech>(&log);
        s.modelDownload = std::make_unique<FakeDownload>();
        s.hotkeys = std::make_unique<FakeHotkeys>(&log);
        s.textInput = std::make_unique<FakeTextInput>(&log);
        s.desktop = std::make_unique<FakeDesktop>(&log);
        s.pipeline = std::make_unique<FakePipeline>();
        s.languageModel = std::make_unique<FakeLanguageModel>(&lifetime);
        s.launcher = realLauncher ? std::move(realLauncher) : std::make_unique<FakeLauncher>();
        s.sounds = std::make_unique<FakeSounds>(&log);
        // Each static_cast names the type created just above. The pointers must be taken before
        // the move below empties s.
        audio = static_cast<FakeAudio *>(s.audio.get());
        speech = static_cast<FakeSpeech *>(s.speech.get());
        textInput = static_cast<FakeTextInput *>(s.textInput.get());
        desktop = static_cast<FakeDesktop *>(s.desktop.get());
        llm = static_cast<FakeLanguageModel *>(s.languageModel.get());
        pipeline = static_cast<FakePipeline *>(s.pipeline.get());
        // dynamic_cast, because the launcher may be the program's own. It then yields null.
        launcher = dynamic_cast<FakeLauncher *>(s.launcher.get());
        hotkeys = static_cast<FakeHotkeys *>(s.hotkeys.get());
        // After this move, s is empty and the fakes live inside the controller.
        vm = std::make_unique<MainViewModel>(std::move(s));
    }

    // Loads the selected model synchronously, then lists audio devices, so later recordings have a
    // device. A failed QVERIFY here only leaves this helper; the calling test goes on.
    void loaded()
    {
        QCoro::waitFor(vm->loadModel());
        QVERIFY(vm->isModelLoaded());
        vm->loadAudioDevices();
    }

    // The application in front, by its bundle identifier.
    void front(const QString &id)
    {
        // Every name field is set to the id, with the same process and window numbers as the
        // default front application. The log entry "activate:X" is then followed by paste entries
        // that pastes() maps to X.
        desktop->front = DictationServices::RunningApp{id, id, 42, id, 7};
    }

    // "text→application" for each paste, the application being the one activated before it.
    QStringList pastes() const
    {
        QStringList out;
        QString active;
        for (const auto &c : log.calls) {
            // 9 is the length of "activate:", and 6 below is the length of "paste:".
            if (c.startsWith(QLatin1String("activate:")))
                active = c.mid(9);
            else if (c.startsWith(QLatin1String("paste:")))
                out << c.mid(6) + QStringLiteral("→") + active;
        }
        return out;
    }

    // Queues one recognition result whose single segment spans the whole duration. The duration
    // feeds the status, for example 7 seconds shows as "00:07".
    void say(const QString &text, double duration = 1.0)
    {
        TranscriptionResult r;
        r.text = text;
        r.segments = {SegmentData{0, duration, text}};
        r.duration = duration;
        speech->results.push_back(r);
    }
};

} // namespace

// Each slot gets settings under a temporary XDG_CONFIG_HOME and starts from cleared keys. Slots
// that set other keys reset them themselves at the end.
class MainViewModelTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_config;
    QTemporaryDir m_folder; // a launcher entry's folder

    // Sets each listed key to an empty QVariant, so that every test starts from defaults. Keys
    // outside this list, such as RightOptionMode and HotkeyEnabled, are reset by the tests that
    // set them.
    void clearSettings()
    {
        SettingsService s;
        for (const char *key : {"SelectedModel", "Language", "AutoCopy", "AutoPaste", "CustomTerms", "VoiceLauncherEnabled",
                                "VoiceSearchEnabled", "WordDictionaryEnabled", "DownloadedModelIds", "SoundEnabled",
                                "CustomInstructions", "LastFolder", "VoiceLauncherEntries"})
            s.setValue(QString::fromLatin1(key), QVariant());
    }

private slots:
    // Settings of the whole run go to this temporary folder, and not to the user's configuration.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8()); }
    void init() { clearSettings(); }

    // A key saved just before quit must be in the keyring once prepareToQuit finishes, as another
    // process reads it.
    void quitWaitsForAKeyOnItsWayToTheKeyring()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the Secret Service of scripts/test-services.sh");
        Rig rig;
        // A fresh service name per run, so runs never read each other's stored keys.
        const QString service = QStringLiteral("io.tellwick.Tellwick.test-") + TextTools::newUuidText();
        const KeychainService keychain(service);
        // as the settings window stores a key typed a moment before quit: the keyring has not
        // answered yet
        keychain.save(QStringLiteral("OpenAIApiKey"), "sk-typed-last");
        // No event loop of this process runs after this returns, so the key must already have been
        // written by the time prepareToQuit finishes.
        TestAwait::result(rig.vm->prepareToQuit());
        // what quit leaves behind, as another client of the keyring sees it (no event loop of
        // this process runs meanwhile)
        QProcess tool;
        // Asked through a separate process, so the answer reflects what the keyring holds and not
        // any state inside this process.
        tool.start(QStringLiteral("secret-tool"), {"lookup", "server", service, "user", "OpenAIApiKey"});
        QVERIFY(tool.waitForFinished());
        const QByteArray stored = tool.readAllStandardOutput();
        // The key is removed before the verdict, so a failing comparison still leaves nothing
        // behind in the keyring.
        QCoro::waitFor(keychain.remove(QStringLiteral("OpenAIApiKey")));
        // Either form counts: the value as saved, or its base64 encoding.
        QVERIFY(stored == "sk-typed-last" || stored == QByteArray("sk-typed-last").toBase64());
    }

    // The record of a loaded model that the settings file does not take stays in force; quitting
    // tries it once more and names it in the log when it still does not land; the next save that
    // lands stores it.
    void aModelRecordTheFileDidNotTakeIsKeptAndToldAtQuit()
    {
        SettingsSandbox sandbox;
        // A 256 KiB file system mounted over the settings folder, so it can be made read-only
        // under the settings file.
        SmallFileSystem fs(QFileInfo(sandbox.fileName()).path(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        // Written while the file system is still writable, so the later runs start from stored
        // settings.
        SettingsService().setValue(QStringLiteral("Language"), QStringLiteral("ja"));
        QVERIFY(fs.setReadOnly(true));
        const QString id = QStringLiteral("openai_whisper-small");
        {
            Rig rig;
            rig.loaded();
            // The record is in force in memory even though the file did not take it.
            QVERIFY(SettingsService().stringList(QStringLiteral("DownloadedModelIds")).contains(id));
            // The file still lacks it, because the write was refused on the read-only file system.
            QVERIFY(!sandbox.readFile().contains(id.toUtf8()));
            // Both critical messages are expected: the refused write naming the key, then the
            // quit-time notice naming what is still owed.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^設定ファイルに書き込めません: .*DownloadedModelIds")));
            QTest::ignoreMessage(QtCriticalMsg, "設定を保存できないまま終了します: DownloadedModelIds");
            // Quitting retries the owed save once and logs the key when it still fails.
            rig.vm->cleanup();
        }
        // the next run of the program in this process: its first save that lands takes the record
        QVERIFY(fs.setReadOnly(false));
        {
            Rig rig;
            // A real change is needed, so that the next save actually writes and carries the owed
            // record along with it.
            rig.vm->setSelectedLanguage(QStringLiteral("en"));
            rig.vm->saveSettings();
            QVERIFY(sandbox.readFile().contains("DownloadedModelIds=" + id.toUtf8()));
            rig.vm->cleanup(); // nothing owed: nothing logged
        }
    }

    // Rows give the stored SelectedModel, the selection expected after construction, and what the
    // store holds afterwards. A null stored value stays null, while a legacy or unknown value is
    // rewritten.
    void storedModelIds_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QVariant>("afterwards");
        QTest::newRow("nothing stored, nothing written") << QVariant() << "openai_whisper-small" << QVariant();
        QTest::newRow("legacy medium") << QVariant("medium") << "openai_whisper-medium" << QVariant("openai_whisper-medium");
        QTest::newRow("legacy turbo") << QVariant("large-v3-turbo") << "openai_whisper-large-v3_turbo"
                                      << QVariant("openai_whisper-large-v3_turbo");
        QTest::newRow("legacy tiny, not in catalogue") << QVariant("tiny") << "openai_whisper-small"
                                                       << QVariant("openai_whisper-small");
        QTest::newRow("unknown id") << QVariant("openai_whisper-large-v2") << "openai_whisper-small"
                                    << QVariant("openai_whisper-small");
    }
    void storedModelIds()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, selected);
        QFETCH(QVariant, afterwards);
        SettingsService s;
        s.setValue(QStringLiteral("SelectedModel"), stored);
        Rig rig;
        QCOMPARE(rig.vm->selectedModel(), selected);
        // Construction alone rewrites a legacy or unknown stored id; an absent one is left absent.
        QCOMPARE(s.value(QStringLiteral("SelectedModel")), afterwards);
        QCOMPARE(rig.vm->selectedLanguage(), QStringLiteral("ja"));
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Ready"));
        QCOMPARE(rig.vm->currentModelDisplay(), QStringLiteral("Model not loaded"));
    }

    // With only downloaded ids stored, startup is expected to pick medium over base, store that
    // choice, and load it.
    void startupFallsBackToBestDownloadedModel()
    {
        SettingsService s;
        s.setValue(QStringLiteral("DownloadedModelIds"), QStringList{"openai_whisper-medium", "openai_whisper-base"});
        Rig rig;
        QCoro::waitFor(rig.vm->startup());
        QCOMPARE(rig.vm->selectedModel(), QStringLiteral("openai_whisper-medium"));
        QCOMPARE(s.value(QStringLiteral("SelectedModel")).toString(), QStringLiteral("openai_whisper-medium"));
        QVERIFY(rig.vm->isModelLoaded());
        QCOMPARE(rig.vm->currentModelDisplay(), QStringLiteral("Model: Medium"));
        // the default device is chosen when none is remembered
        QCOMPARE(rig.vm->selectedDevice()->uid, QStringLiteral("mic-b"));
    }

    // The status names the missing tokenizer, even though the load itself succeeded.
    void aModelWithoutTokenizerSaysPromptsAreOff()
    {
        Rig rig;
        rig.speech->tokenizer = false;
        QCoro::waitFor(rig.vm->startup());
        QVERIFY(rig.vm->isModelLoaded());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Ready (recognition prompts are off: no tokenizer)"));
    }

    // The selected model fails to load. Startup then loads another downloaded model once and drops
    // the failed id from the downloaded list.
    void failedLoadRetriesOnceWithAnotherDownloadedModel()
    {
        SettingsService s;
        s.setValue(QStringLiteral("SelectedModel"), QStringLiteral("openai_whisper-large-v3"));
        s.setValue(QStringLiteral("DownloadedModelIds"), QStringList{"openai_whisper-large-v3", "openai_whisper-small"});
        Rig rig;
        rig.speech->failLoadOf = QStringLiteral("openai_whisper-large-v3");
        QCoro::waitFor(rig.vm->startup());
        // Exactly two loads in this order: there is no third attempt and no retry of the failed
        // model.
        QCOMPARE(rig.log.calls.filter("load:"),
                 QStringList({"load:openai_whisper-large-v3", "load:openai_whisper-small"}));
        QVERIFY(rig.vm->isModelLoaded());
        QVERIFY(!s.stringList(QStringLiteral("DownloadedModelIds")).contains("openai_whisper-large-v3"));
    }

    // Collects every status, caption and progress value emitted during one load, to check the
    // texts in their order.
    void loadProgressTexts()
    {
        Rig rig;
        QStringList statuses, captions;
        QList<double> progress;
        connect(rig.vm.get(), &MainViewModel::statusMessageChanged, [&] { statuses << rig.vm->statusMessage(); });
        connect(rig.vm.get(), &MainViewModel::downloadProgressTextChanged,
                [&] { captions << rig.vm->downloadProgressText(); });
        connect(rig.vm.get(), &MainViewModel::downloadProgressChanged, [&] { progress << rig.vm->downloadProgress(); });
        QCoro::waitFor(rig.vm->loadModel());
        QTest::qWait(20); // reports made just before the load returned arrive after it
        QCOMPARE(statuses, QStringList({"Loading model 'Small'...", "Downloading model... (50%)",
                                        "Preparing model data...", "Loading model...", "Ready"}));
        QCOMPARE(captions, QStringList({"Downloading AI model...", "Downloading tokenizer...", "Loading model...", ""}));
        // The 0.4 report from FakeSpeech arrives as 40.0, so progress is kept in percent.
        QVERIFY(progress.contains(40.0));
        // After the load, progress is back at zero and nothing is processing.
        QCOMPARE(rig.vm->downloadProgress(), 0.0);
        QVERIFY(!rig.vm->isProcessing());
    }

    // Triggers that overlap in time, as a user produces them: each step is one trigger (started,
    // not awaited, as the shortcut wiring does) or a pause. Timings of the stand-ins: capture runs
    // about 170 ms after a start, a stop takes 80 ms to close the stream, recognition 300 ms, a
    // paste 200 ms after activating its target.
    void overlappingTriggers_data()
    {
        // Steps are separated by semicolons: a number pauses that many milliseconds, and a word
        // starts a trigger or sets a fake.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("pastes");
        QTest::addColumn<QStringList>("statuses"); // in this order, among all the statuses shown
        QTest::addColumn<QString>("model");        // loaded at the end ("" = none)

        // Walkthrough: the shortcut starts recording and 300 ms later stops it, and recognition
        // takes 300 ms. The model change at about 420 ms waits for the dictation. The shortcut for
        // Y at about 520 ms is refused with "Processing previous recognition...", so only 一。
        // reaches X.
        QTest::newRow("model change while recognizing: refused start, text to the first app")
            << "front X; shortcut; 300; shortcut; 120; model medium; 100; front Y; shortcut; settle"
            << QStringList{"一。→X"}
            << QStringList{"Recognizing speech...", "Processing previous recognition...", "Text pasted",
                           "Loading model 'Medium'...", "Ready"}
            << "Medium";
        // A model change during recording must not break the capture: the dictation is pasted
        // first, and only then does Medium load.
        QTest::newRow("model change while recording: dictation finishes first, then the load")
            << "front X; shortcut; 250; model medium; 200; shortcut; settle" << QStringList{"一。→X"}
            << QStringList{"Text pasted", "Loading model 'Medium'...", "Ready"} << "Medium";
        // Large takes 300 ms and Medium fails. Changing to Large and, 20 ms later, to Medium ends
        // with no model marked loaded, not even Large.
        QTest::newRow("superseded load marks nothing loaded")
            << "slowLoad large; failLoad medium; model large; 20; model medium; settle" << QStringList{}
            << QStringList{"Model loading error: 壊れたモデル"} << "";
        QTest::newRow("record button during an AI-command instruction runs the AI command")
            << "front X; ai; 400; button; settle" << QStringList{}
            << QStringList{"Waiting for voice instruction...", "Processing AI command...", "AI command complete"}
            << "Small";
        // The second stop arrives within the 80 ms close time and must not start a second
        // recognition of the same capture.
        QTest::newRow("two stops within the close time: one recognition, pasted")
            << "front X; shortcut; 300; shortcut; 20; shortcut; settle" << QStringList{"一。→X"}
            << QStringList{"Recognizing speech...", "Text pasted"} << "Small";
        QTest::newRow("two AI-command stops within the close time")
            << "front X; ai; 400; ai; 20; ai; settle" << QStringList{}
            << QStringList{"Processing AI command...", "AI command complete"} << "Small";
        QTest::newRow("record button while an AI command starts: the command goes on")
            << "front X; ai; 10; button; 400; ai; settle" << QStringList{}
            << QStringList{"AI command complete"} << "Small";
        QTest::newRow("record button while a custom instruction starts capture: stopped as the instruction")
            << "front X; instruction; 60; button; settle" << QStringList{"instructed→X"}
            << QStringList{"Recording... (click stop button to finish)", "Custom instruction complete", "Text pasted"}
            << "Small";
        QTest::newRow("dictation shortcut during the AI command's selection copy is ignored")
            << "front X; ai; 10; shortcut; 400; ai; settle" << QStringList{}
            << QStringList{"Getting selected text...", "AI command complete"} << "Small";
        QTest::newRow("hold key during an AI command changes nothing")
            << "front X; ai; 400; holdStart; 100; holdStop; 50; ai; settle" << QStringList{}
            << QStringList{"AI command complete"} << "Small";
        QTest::newRow("record button stops a shortcut dictation, which is pasted")
            << "front X; shortcut; 300; button; settle" << QStringList{"一。→X"} << QStringList{"Text pasted"}
            << "Small";
        QTest::newRow("hold released while capture starts: stopped once it runs")
            << "front X; holdStart; 50; holdStop; settle" << QStringList{"一。→X"}
            << QStringList{"Recording... (click stop button to finish)", "Text pasted"} << "Small";
        QTest::newRow("cancel while recognizing: shown, not pasted")
            << "front X; shortcut; 300; shortcut; 200; cancel; settle" << QStringList{}
            << QStringList{"Recognizing speech...", "Recognition complete (00:01 / 2 chars)"} << "Small";
        // Cancelling during the 600 ms provider answer shows the answer but does not paste it.
        // Afterwards a new dictation for Y uses the next queued result, 二.
        QTest::newRow("cancel while the provider works: answer shown, not pasted; the next dictation is")
            << "front X; providerSlow; instruction; 300; instruction; 450; cancel; 20; shortcut; settle; front Y; "
               "shortcut; 300; shortcut; settle"
            << QStringList{"二。→Y"}
            << QStringList{"Processing with custom instruction...", "Custom instruction complete", "Text pasted"}
            << "Small";
        // the cancel leaves only the processing: each trigger meets the guard of a running task
        QTest::newRow("cancel while the AI command's provider works: the shortcut is refused, said so")
            << "front X; providerSlow; ai; 400; ai; 450; cancel; 20; shortcut; 20; holdStart; 20; holdStop; settle"
            << QStringList{}
            << QStringList{"Processing AI command...", "Processing previous recognition...", "AI command complete"}
            << "Small";
        QTest::newRow("cancel while the AI command's provider works: AI key and instruction refused, said so")
            << "front X; providerSlow; ai; 400; ai; 450; cancel; 20; ai; 20; instruction; 20; unknownInstruction; settle"
            << QStringList{}
            << QStringList{"Processing AI command...", "Processing previous task...", "Processing previous task...",
                           "AI command complete"}
            << "Small";
        QTest::newRow("cancel while an instruction's provider works: shortcut, AI key and instruction refused")
            << "front X; providerSlow; instruction; 300; instruction; 450; cancel; 20; shortcut; 20; ai; 20; instruction; settle"
            << QStringList{}
            << QStringList{"Processing with custom instruction...", "Processing previous recognition...",
                           "Processing previous task...", "Processing previous task...", "Custom instruction complete"}
            << "Small";
        // The provider's key read takes 400 ms, so the stop at 100 ms arrives before capture runs.
        // It must take effect once capture starts.
        QTest::newRow("instruction stopped while its key is read: stops once capture runs")
            << "front X; keySlow; instruction; 100; instruction; settle" << QStringList{"instructed→X"}
            << QStringList{"Recording... (click stop button to finish)", "Custom instruction complete", "Text pasted"}
            << "Small";
        // Quit during recognition: nothing is pasted, and the final status is not compared because
        // cleanup has run.
        QTest::newRow("quit while recognizing: recognition cancelled, nothing pasted")
            << "front X; shortcut; 300; shortcut; 200; quit; 600" << QStringList{} << QStringList{"Recognizing speech..."}
            << "Small";
    }
    // Runs one scripted overlap against the fakes, then checks the pastes, the order of the shown
    // statuses, and that every mark is cleared once nothing runs.
    void overlappingTriggers()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, pastes);
        QFETCH(QStringList, statuses);
        QFETCH(QString, model);
        CustomInstruction instruction;
        instruction.name = QStringLiteral("丁寧に");
        instruction.prompt = QStringLiteral("Make it polite");
        SettingsService settings;
        settings.setCustomInstructions({instruction});
        // Settings are written before the rig is built, so the controller sees the stored
        // instruction.
        Rig rig;
        rig.loaded();
        rig.speech->transcribeMs = 300;
        rig.textInput->selection = QStringLiteral("選択");
        // Three results queued in order. Each recognition consumes the next one, so the second
        // delivered dictation shows 二.
        for (const QString &text : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")})
            rig.say(text);
        QStringList shown;
        connect(rig.vm.get(), &MainViewModel::statusMessageChanged, [&] { shown << rig.vm->statusMessage(); });
        const QHash<QString, QString> ids = {{"small", "openai_whisper-small"},
                                             {"medium", "openai_whisper-medium"},
                                             {"large", "openai_whisper-large-v3"}};

        // Triggers are started and kept here, never awaited, as the shortcut wiring starts them.
        // The script moves on only through its pauses and its settle steps.
        std::vector<QCoro::Task<>> running;
        for (const QString &raw : script.split(QLatin1Char(';'))) {
            // For example, "model medium" splits into the action "model" and its argument
            // "medium".
            const QStringList step = raw.trimmed().split(QLatin1Char(' '));
            const QString &what = step[0];
            bool isPause = false;
            // A step that parses as a number is a pause in milliseconds. Every other word is an
            // action.
            const int pause = what.toInt(&isPause);
            if (isPause)
                QTest::qWait(pause);
            else if (what == "settle") { // until nothing runs, then a little longer for stragglers
                // Waits up to five seconds for no session and no processing, then 100 ms more for
                // late reports.
                QTRY_VERIFY_WITH_TIMEOUT(!rig.vm->session() && !rig.vm->isProcessing(), 5000);
                QTest::qWait(100);
            }
            else if (what == "front")
                rig.front(step[1]);
            else if (what == "shortcut")
                running.push_back(rig.vm->hotkeyToggleRecording());
            else if (what == "button")
                running.push_back(rig.vm->toggleRecording());
            else if (what == "holdStart")
                running.push_back(rig.vm->handleHoldKeyAction(MainViewModel::HoldKeyAction::start));
            else if (what == "holdStop")
                running.push_back(rig.vm->handleHoldKeyAction(MainViewModel::HoldKeyAction::stop));
            else if (what == "ai")
                running.push_back(rig.vm->toggleAiCommand());
            else if (what == "instruction")
                running.push_back(rig.vm->triggerCustomInstruction(instruction.id));
            else if (what == "unknownInstruction") { // a shortcut left for an instruction since deleted
                // The critical message must be declared before the trigger, which logs it when the
                // id is not found.
                QTest::ignoreMessage(QtCriticalMsg, "カスタム指示: ID gone が見つかりません");
                running.push_back(rig.vm->triggerCustomInstruction(QStringLiteral("gone")));
            }
            else if (what == "cancel")
                running.push_back(rig.vm->cancelAll());
            else if (what == "model")
                running.push_back(rig.vm->changeModel(ids.value(step[1])));
            else if (what == "slowLoad")
                rig.speech->loadMs[ids.value(step[1])] = 300;
            else if (what == "failLoad")
                rig.speech->failLoadOf = ids.value(step[1]);
            else if (what == "providerSlow")
                rig.llm->answerMs = 600;
            else if (what == "keySlow") // the keyring takes its time to give the provider's key
                rig.llm->configureMs = 400;
            else if (what == "quit")
                rig.vm->cleanup();
            else
                QFAIL(qPrintable("unknown step " + what));
        }

        QCOMPARE(rig.pastes(), pastes);
        // Each expected status is searched from the position of the previous match, so the
        // expected ones must appear in this order, though other statuses may come between them.
        qsizetype at = 0;
        for (const QString &status : statuses) {
            at = shown.indexOf(status, at);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("no \"%1\" in order among: %2").arg(status, shown.join(" | "))));
        }
        // A quit leaves whatever status cleanup set, so only scripts without a quit compare the
        // final status.
        if (!script.contains("quit"))
            QCOMPARE(rig.vm->statusMessage(), statuses.last());
        // nothing is left set with nothing running
        QVERIFY(!rig.vm->session());
        QVERIFY(!rig.vm->isRecording());
        QVERIFY(!rig.vm->isProcessing());
        QVERIFY(!rig.vm->isHotkeyRecording());
        QVERIFY(!rig.vm->isAiCommandRecording());
        QVERIFY(!rig.vm->aiCommandSelectedText());
        QVERIFY(!rig.vm->isCustomInstructionRecording());
        QVERIFY(!rig.vm->activeCustomInstruction());
        QVERIFY(!rig.vm->savedFrontmostApp());
        QVERIFY(!rig.audio->capturing);
        QCOMPARE(rig.vm->isModelLoaded(), !model.isEmpty());
        if (!model.isEmpty())
            QCOMPARE(rig.vm->currentModelDisplay(), "Model: " + model);
        // never a second recognition of one capture, never a paste of an AI command
        QVERIFY(rig.log.calls.filter("transcribe").size() <= 2);
        if (script.contains("quit")) {
            QVERIFY(rig.log.calls.contains("cancelRunning"));
            QVERIFY(rig.log.calls.contains("restoreClipboard"));
        }
        // The log positions prove the order: the first transcribe entry comes before the load of
        // Medium.
        if (script.contains("model medium") && !script.contains("failLoad")) {
            // the load began only after the dictation's recognition
            QVERIFY(rig.log.calls.indexOf("load:openai_whisper-medium") > rig.log.calls.indexOf("transcribe"));
        }
    }

    // A full shortcut dictation: start and stop by the shortcut, recognition, then a paste into
    // the application that was in front at the start.
    void dictationByShortcutIsPastedIntoTheFrontApplication()
    {
        Rig rig;
        rig.loaded();
        rig.say(QStringLiteral("こんにちは"));
        bool started = false, stopped = false;
        rig.vm->onRecordingStarted = [&] { started = true; };
        rig.vm->onRecordingStopped = [&] { stopped = true; };
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QVERIFY(rig.vm->isRecording());
        QVERIFY(started);
        QVERIFY(rig.vm->isHotkeyRecording());
        QCOMPARE(rig.vm->savedFrontmostApp()->localizedName, QStringLiteral("Text Editor"));
        // Waits until the 50 ms level poll has added at least two levels while recording.
        QTRY_VERIFY(rig.vm->audioLevels().size() >= 2); // the 50 ms level poll runs
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QVERIFY(stopped);
        QVERIFY(rig.vm->audioLevels().isEmpty());
        QCOMPARE(rig.vm->transcribedText(), QStringLiteral("こんにちは。"));
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Text pasted"));
        QVERIFY(!rig.vm->isHotkeyRecording());
        QVERIFY(!rig.vm->savedFrontmostApp());
        QVERIFY(!rig.vm->isProcessing());
        // Only start, stop, activate and paste entries are compared, in this order. Sounds and
        // other entries between them are filtered out.
        const QStringList expected = {"start:mic-b", "stop", "activate:org.gnome.TextEditor", "paste:こんにちは。"};
        QStringList seen;
        for (const auto &c : rig.log.calls)
            if (c.startsWith("start") || c == "stop" || c.startsWith("activate") || c.startsWith("paste"))
                seen << c;
        QCOMPARE(seen, expected);
        QVERIFY(rig.log.calls.contains("sound:Tink"));
        QVERIFY(rig.log.calls.contains("sound:Pop"));
    }

    // Rows give the formatting failure, the capture cut message, and the status expected. When
    // both happen, the cut is named first and the formatting failure after a slash.
    void deliveryTellsWhatWentWrong_data()
    {
        QTest::addColumn<QString>("formattingFailure");
        QTest::addColumn<QString>("cut"); // the capture ends on its own with this
        QTest::addColumn<QString>("status");
        const QString keyring = QStringLiteral("キーチェーンからAPIキーを読み取れませんでした: キーリングがロックされています");
        const QString unplugged = QStringLiteral("録音が途中で途切れました: マイクが切断されました");
        QTest::newRow("unformatted") << keyring << QString()
                                     << QStringLiteral("Text pasted — not formatted: ") + keyring;
        QTest::newRow("recording cut") << QString() << unplugged << QStringLiteral("Text pasted — ") + unplugged;
        QTest::newRow("both") << keyring << unplugged
                              << QStringLiteral("Text pasted — ") + unplugged + QStringLiteral(" / not formatted: ") + keyring;
    }
    // Delivers one dictation with the given faults, then checks that the next clean dictation says
    // only "Text pasted".
    void deliveryTellsWhatWentWrong()
    {
        QFETCH(QString, formattingFailure);
        QFETCH(QString, cut);
        QFETCH(QString, status);
        Rig rig;
        rig.loaded();
        rig.say(QStringLiteral("こんにちは"));
        rig.pipeline->formattingFailure = formattingFailure;
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QVERIFY(rig.vm->isRecording());
        if (cut.isEmpty()) {
            QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        } else {
            // nobody presses stop: what was captured is delivered all the same
            rig.audio->onInterrupted(cut);
            QTRY_VERIFY(!rig.vm->isProcessing() && !rig.vm->isRecording());
        }
        QCOMPARE(rig.vm->transcribedText(), QStringLiteral("こんにちは。"));
        QCOMPARE(rig.vm->statusMessage(), status);
        QCOMPARE(rig.log.calls.filter("paste:").size(), 1);
        // the next dictation starts with a clean slate
        rig.pipeline->formattingFailure.clear();
        rig.say(QStringLiteral("次"));
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Text pasted"));
    }

    // A dictation started by the record button ends with a status and never pastes.
    void recordButtonNeverPastes()
    {
        Rig rig;
        rig.loaded();
        // The seven-second duration becomes "00:07" in the status.
        rig.say(QStringLiteral("テスト👍🏽"), 7);
        QCoro::waitFor(rig.vm->toggleRecording());
        QVERIFY(!rig.vm->isHotkeyRecording());
        QCoro::waitFor(rig.vm->toggleRecording());
        // characters as the user sees them: the thumb with its skin tone is one
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Recognition complete (00:07 / 5 chars)"));
        QVERIFY(rig.log.calls.filter("paste").isEmpty());
    }

    // Worked numbers: 0.4 s at amplitude 0.1 is 6400 samples and reports too short, while 0.3 s at
    // 0.001 reports silence. The silence verdict therefore wins over shortness.
    void stopOutcomes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<QString>("status");
        QTest::newRow("no samples") << 0.0 << 0.1f << "No recording data";
        QTest::newRow("silence") << 1.0 << 0.001f << "No voice detected";
        QTest::newRow("short silence reports silence") << 0.3 << 0.001f << "No voice detected";
        QTest::newRow("too short") << 0.4 << 0.1f << "Recording too short";
    }
    void stopOutcomes()
    {
        QFETCH(double, seconds);
        QFETCH(float, amplitude);
        QFETCH(QString, status);
        Rig rig;
        rig.loaded();
        rig.audio->nextSamples = tone(seconds, amplitude);
        // A previous text is set, so the case can show these outcomes do not depend on it.
        rig.vm->setTranscribedText(QStringLiteral("previous"));
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCOMPARE(rig.vm->statusMessage(), status);
        // None of these outcomes reaches recognition, so no prompt was ever passed.
        QVERIFY(rig.speech->prompts.isEmpty());
        // no recording of these can be pasted later
        QVERIFY(!rig.vm->isHotkeyRecording());
        QVERIFY(!rig.vm->savedFrontmostApp());
    }

    // Terms are split on "||", blanks dropped, and " A" is dropped as a repeat of "A", giving the
    // prompt "A、B". An empty first result is retried once without a prompt.
    void promptTermsAndRetryWithoutPrompt()
    {
        SettingsService s;
        s.setValue(QStringLiteral("CustomTerms"), QStringLiteral("A|| ||B|| A"));
        s.setValue(QStringLiteral("WordDictionaryEnabled"), false);
        Rig rig;
        rig.loaded();
        // The first queued result is empty, so the retry without a prompt consumes the second.
        rig.say(QString());
        rig.say(QStringLiteral("retried"), 3);
        QCoro::waitFor(rig.vm->toggleRecording());
        QCoro::waitFor(rig.vm->toggleRecording());
        QCOMPARE(rig.speech->prompts.size(), 2);
        QCOMPARE(rig.speech->prompts[0], std::optional<QString>(QStringLiteral("A、B")));
        QCOMPARE(rig.speech->prompts[1], std::optional<QString>());
        QCOMPARE(rig.vm->transcribedText(), QStringLiteral("retried。"));
    }

    // With no terms and an empty result there is no retry. The status says no text was detected,
    // and the earlier text is cleared.
    void emptyResultWithoutPromptIsNotRetried()
    {
        Rig rig;
        rig.loaded();
        rig.say(QString());
        rig.vm->setTranscribedText(QStringLiteral("old"));
        QCoro::waitFor(rig.vm->toggleRecording());
        QCoro::waitFor(rig.vm->toggleRecording());
        QCOMPARE(rig.speech->prompts.size(), 1);
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Recognition complete — no text detected"));
        QCOMPARE(rig.vm->transcribedText(), QString());
    }

    // With the voice launcher on, a keyword launches and a search phrase searches. Both take the
    // text, so nothing is pasted and the launch leaves the shown text empty.
    void launcherAndSearchTakeTheTextInstead()
    {
        SettingsService s;
        s.setValue(QStringLiteral("VoiceLauncherEnabled"), true);
        Rig rig;
        rig.loaded();
        rig.launcher->launchKeyword = QStringLiteral("電卓");
        rig.launcher->searchPrefix = QStringLiteral("検索 ");
        rig.say(QStringLiteral("電卓"));
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Launched: org.gnome.Calculator"));
        QCOMPARE(rig.vm->transcribedText(), QString());
        rig.say(QStringLiteral("検索 天気"));
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Searched for \"天気\""));
        QVERIFY(rig.log.calls.filter("paste").isEmpty());
    }

    // A search phrase or a launcher keyword whose page or folder the desktop does not open (the
    // real voice search and launcher; no xdg-open, or xdg-open exits 4): told as the launcher tells
    // a target it could not open, and the dictated text stays, unprocessed (the stand-in pipeline
    // would add "。"), neither copied (the status would say so) nor pasted. An xdg-open still
    // running after its first seconds has opened it, and runs on when the controller and its
    // services are gone.
    void openingThroughTheDesktop_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<DesktopOpener::Setup>("setup");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        // Spoken text whose search query is "cats". The expected page below is what the program's
        // voice search builds from it.
        const QString search = QStringLiteral("Search for cats.");
        const QString page = QStringLiteral("https://www.google.com/search?q=cats");
        const QString folder = m_folder.path();
        const QString nothing = QStringLiteral("（開くアプリケーションがありません）");
        const QString failed = QStringLiteral("（開いたアプリケーションが失敗しました）");
        const QString notOpened = QStringLiteral("起動失敗: 開けませんでした: ");
        using Setup = DesktopOpener::Setup;
        // No opener at all: the status names the page and the reason, and the spoken text stays as
        // it was, without the full stop added by formatting.
        QTest::newRow("search, no xdg-open") << search << Setup::none << notOpened + page + nothing << search;
        QTest::newRow("search, xdg-open exits 4") << search << Setup::defaultApplicationFails << notOpened + page + failed
                                                  << search;
        QTest::newRow("search, xdg-open stays") << search << Setup::browserStaysOpen << "Searched for \"cats\""
                                                << "Searched for \"cats\"";
        QTest::newRow("folder, no xdg-open") << "フォルダ" << Setup::none << notOpened + folder + nothing << "フォルダ";
        QTest::newRow("folder, xdg-open exits 4") << "フォルダ" << Setup::defaultApplicationFails
                                                  << notOpened + folder + failed << "フォルダ";
        // A folder that opens leaves the shown text empty, and the status names the folder by its
        // last path part.
        QTest::newRow("folder, xdg-open stays") << "フォルダ" << Setup::browserStaysOpen
                                                << "Launched: " + QFileInfo(folder).fileName() << QString();
    }
    void openingThroughTheDesktop()
    {
        QFETCH(QString, spoken);
        QFETCH(DesktopOpener::Setup, setup);
        QFETCH(QString, status);
        QFETCH(QString, shown);
        SettingsService settings;
        settings.setValue(QStringLiteral("AutoCopy"), true);
        settings.setValue(QStringLiteral("VoiceLauncherEnabled"), true);
        VoiceLauncherEntry folder;
        folder.keyword = QStringLiteral("フォルダ");
        folder.targetPath = m_folder.path();
        folder.targetType = LaunchTargetType::folder;
        settings.setVoiceLauncherEntries({folder});
        // Prepares an opener of the requested behaviour. When the machine lacks something it
        // needs, the case is skipped with that reason.
        const DesktopOpener opener(setup);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        {
            // The program's own launcher and voice search, so rig.launcher is null here.
            Rig rig(ApplicationServices::launcher());
            rig.loaded();
            rig.say(spoken);
            QCoro::waitFor(rig.vm->hotkeyToggleRecording());
            QCoro::waitFor(rig.vm->hotkeyToggleRecording());
            QCOMPARE(rig.vm->statusMessage(), status);
            QCOMPARE(rig.vm->transcribedText(), shown);
            QVERIFY(rig.log.calls.filter("paste").isEmpty());
        }
        if (setup == DesktopOpener::Setup::browserStaysOpen) {
            // on a busy machine xdg-open may start the browser only after its verdict time
            QTRY_COMPARE_WITH_TIMEOUT(opener.addresses().size(), 1, 20000);
            // The opener must report no reason for having been left on its own.
            QCOMPARE(opener.notOnItsOwn(), QString());
        }
    }

    // Whether the search page opens or not, and why not, the query is in no log line at the
    // default levels, the toolkit's included, nor in what reaches standard error (xdg-open's own
    // messages name the address).
    void searchQueryStaysOutOfTheLog_data()
    {
        QTest::addColumn<DesktopOpener::Setup>("setup");
        QTest::newRow("opened") << DesktopOpener::Setup::browserOpens;
        QTest::newRow("no xdg-open") << DesktopOpener::Setup::none;
        QTest::newRow("xdg-open exits 3") << DesktopOpener::Setup::browserFails;
        QTest::newRow("xdg-open exits 4") << DesktopOpener::Setup::defaultApplicationFails;
    }
    // Runs a spoken search for a sensitive phrase, then scans every captured log line and standard
    // error for the word.
    void searchQueryStaysOutOfTheLog()
    {
        QFETCH(DesktopOpener::Setup, setup);
        const DesktopOpener opener(setup);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        Rig rig(ApplicationServices::launcher());
        rig.loaded();
        rig.say(QStringLiteral("Search for my bank password hint"));
        // Capture starts after loading, so only what the dictation and the search log is examined.
        LogCapture log;
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        // The status may carry the query percent-encoded or as spoken, depending on whether the
        // page opened.
        QVERIFY(rig.vm->statusMessage().contains(QLatin1String("my%20bank%20password%20hint"))
                || rig.vm->statusMessage().contains(QLatin1String("my bank password hint")));
        // The capture must have caught something, or the checks below would pass on nothing.
        QVERIFY(!log.lines().isEmpty());
        // "password" in any of its forms: as spoken, percent-encoded or with "+" for spaces
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QLatin1String("password"), Qt::CaseInsensitive), qPrintable(line));
        const QByteArray standardError = log.standardError();
        QVERIFY2(!standardError.contains("password"), standardError.constData());
    }

    // A recognition error reports its message and leaves the previously shown text untouched.
    void recognitionErrorKeepsTheShownText()
    {
        Rig rig;
        rig.loaded();
        rig.speech->throwOnTranscribe = true;
        rig.vm->setTranscribedText(QStringLiteral("kept"));
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Recognition error: 認識に失敗しました"));
        QCOMPARE(rig.vm->transcribedText(), QStringLiteral("kept"));
        QVERIFY(!rig.vm->isProcessing());
        QVERIFY(!rig.vm->isHotkeyRecording());
    }

    // A toggle before any model load is refused. Later, both the chosen device and the default
    // fail, so the start reports the device error.
    void toggleGuards()
    {
        Rig rig;
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Model not loaded"));
        QVERIFY(!rig.vm->isHotkeyRecording());
        rig.loaded();
        // Both the chosen device and the default fail, so the controller tries mic-b first and
        // then the default, as the "start:" filter below shows.
        rig.audio->failingDevices = {QStringLiteral("mic-b"), QString()};
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Recording start error: デバイスを開けません"));
        QCOMPARE(rig.log.calls.filter("start:"), QStringList({"start:mic-b", "start:"}));
        // the start sound comes before capture is started (and the start then reports its failure)
        QVERIFY(rig.log.calls.indexOf("sound:Tink") >= 0);
        QVERIFY(rig.log.calls.indexOf("sound:Tink") < rig.log.calls.indexOf("start:mic-b"));
        // a failed start leaves nothing that a later button dictation could paste into
        QVERIFY(!rig.vm->isHotkeyRecording());
        QVERIFY(!rig.vm->savedFrontmostApp());
    }

    // The hold key is released during the 150 ms start pause. The release is kept and honoured
    // once capture runs, giving exactly one stop and one delivered text.
    void holdReleaseDuringStartIsHonoured()
    {
        Rig rig;
        rig.loaded();
        rig.say(QStringLiteral("hold"));
        // Kept as a task and not awaited yet, so the release below arrives while the start is
        // still pending.
        auto start = rig.vm->handleHoldKeyAction(MainViewModel::HoldKeyAction::start);
        // released while the 150 ms start pause still runs
        QCoro::waitFor(rig.vm->handleHoldKeyAction(MainViewModel::HoldKeyAction::stop));
        QVERIFY(!rig.vm->isRecording());
        QCoro::waitFor(std::move(start));
        QVERIFY(!rig.vm->isRecording());
        QCOMPARE(rig.log.calls.filter("stop").size(), 1);
        QCOMPARE(rig.vm->transcribedText(), QStringLiteral("hold。"));
    }

    // Cancelling with the hold key reports the cancel and clears the shortcut mark and the saved
    // application.
    void holdCancelClearsMarks()
    {
        Rig rig;
        rig.loaded();
        QCoro::waitFor(rig.vm->handleHoldKeyAction(MainViewModel::HoldKeyAction::start));
        QVERIFY(rig.vm->isRecording());
        QCoro::waitFor(rig.vm->handleHoldKeyAction(MainViewModel::HoldKeyAction::cancel));
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Recording cancelled"));
        QVERIFY(!rig.vm->isHotkeyRecording());
        QVERIFY(!rig.vm->savedFrontmostApp());
    }

    // Only a paste a program fetched says "Text pasted"; the others say where the text is.
    void statusFollowsWhatBecameOfThePaste_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("activatable");
        QTest::addColumn<QString>("status");
        using R = PasteOutcome::Result;
        QTest::newRow("fetched") << int(R::pasted) << "Ctrl+V" << true << "Text pasted";
        QTest::newRow("nobody asked") << int(R::notRequested) << "Ctrl+Shift+V" << true
                                      << "Copied — paste with Ctrl+Shift+V";
        QTest::newRow("window refused the focus")
            << int(R::targetNotInFront) << "Ctrl+V" << false
            << "Copied — the window did not come to the front; paste with Ctrl+V";
        QTest::newRow("no keys") << int(R::keysNotSent) << "Shift+Insert" << true
                                 << "Copied — keys could not be sent; paste with Shift+Insert";
        // When nothing changed hands, the status falls back to reporting the recognition only.
        QTest::newRow("nothing changed hands") << int(R::nothing) << "Ctrl+V" << true << "Recognition complete";
    }
    void statusFollowsWhatBecameOfThePaste()
    {
        QFETCH(int, result);
        QFETCH(QString, keys);
        QFETCH(bool, activatable);
        QFETCH(QString, status);
        Rig rig;
        rig.loaded();
        rig.desktop->activatable = activatable;
        // The outcome carries the result and the keys that a "Copied" status is expected to name.
        rig.textInput->outcome = {PasteOutcome::Result(result), keys};
        rig.say(QStringLiteral("どこにも"));
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        // the remembered window goes along, so the paste can refuse to press keys elsewhere
        QCOMPARE(rig.textInput->pastedWindow, quint64(7));
        QVERIFY2(rig.vm->statusMessage().startsWith(status), qPrintable(rig.vm->statusMessage()));
        QVERIFY(!rig.vm->isProcessing());
    }

    // Walks the AI command through its refusals, a second press during the selection grab, a
    // normal run, and a provider failure. AutoPaste is on, and the command still never pastes.
    void aiCommand()
    {
        SettingsService s;
        s.setValue(QStringLiteral("AutoPaste"), true);
        Rig rig;
        rig.loaded();
        int opened = 0;
        rig.vm->onAiCommandResultReady = [&] { ++opened; };

        rig.llm->configured = false;
        QCoro::waitFor(rig.vm->toggleAiCommand());
        QCOMPARE(rig.vm->statusMessage(),
                 QStringLiteral("AI processing not configured. Please set up a provider in the AI Processing tab."));
        QVERIFY(rig.log.calls.filter("grab").isEmpty());

        rig.llm->configured = true;
        QCoro::waitFor(rig.vm->toggleAiCommand());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("No text selected"));
        QVERIFY(!rig.vm->savedFrontmostApp());

        rig.textInput->selection = QStringLiteral("selected words");
        rig.say(QStringLiteral("短く"));
        // Started and not awaited, so the second toggle below arrives during the 30 ms selection
        // grab.
        auto first = rig.vm->toggleAiCommand();
        // a second press while the selection is being captured is kept: the command stops as
        // soon as its capture runs
        QCoro::waitFor(rig.vm->toggleAiCommand());
        QCoro::waitFor(std::move(first));
        // Two grabs in all: the earlier one that found no selection, and this command's. The
        // second press did not grab again.
        QCOMPARE(rig.log.calls.filter("grab").size(), 2);
        QVERIFY(rig.log.calls.contains(QStringLiteral("grab:7"))); // the selection of the window in front
        QCOMPARE(rig.llm->requests.last(), QStringLiteral("selected words|短く"));
        QCOMPARE(opened, 1);

        QCoro::waitFor(rig.vm->toggleAiCommand());
        QVERIFY(rig.vm->isAiCommandRecording());
        QVERIFY(rig.vm->isRecording());
        // the dictation shortcut is ignored meanwhile
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QVERIFY(rig.vm->isRecording());
        // Spaces and the newline around the spoken instruction are trimmed before it is sent to
        // the provider.
        rig.say(QStringLiteral(" 要約して \n"));
        QCoro::waitFor(rig.vm->toggleAiCommand());
        QCOMPARE(rig.llm->requests.last(), QStringLiteral("selected words|要約して"));
        QCOMPARE(rig.vm->transcribedText(), QStringLiteral("answer"));
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("AI command complete"));
        // The result callback fires once per finished command, including the failing one below.
        QCOMPARE(opened, 2);
        QVERIFY(rig.log.calls.filter("paste").isEmpty()); // never pasted
        QVERIFY(!rig.vm->isAiCommandRecording());
        QVERIFY(!rig.vm->isHotkeyRecording());

        rig.llm->fail = true;
        QCoro::waitFor(rig.vm->toggleAiCommand());
        rig.say(QStringLiteral("翻訳"));
        QCoro::waitFor(rig.vm->toggleAiCommand());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("AI command error: APIキーが無効です"));
        QCOMPARE(opened, 3);
    }

    // The paste goes to the application that was in front when the instruction started, even after
    // another comes to the front.
    void customInstructionPastesIntoTheStartingApplication()
    {
        CustomInstruction instruction;
        instruction.name = QStringLiteral("丁寧に");
        instruction.prompt = QStringLiteral("Make it polite");
        SettingsService s;
        s.setCustomInstructions({instruction});
        Rig rig;
        rig.loaded();
        // An id not in the stored instructions starts nothing.
        QCoro::waitFor(rig.vm->triggerCustomInstruction(QStringLiteral("not-stored")));
        QVERIFY(!rig.vm->isRecording());
        QCoro::waitFor(rig.vm->triggerCustomInstruction(instruction.id));
        QVERIFY(rig.vm->isCustomInstructionRecording());
        QVERIFY(rig.vm->isRecording());
        // the app in front changes before the answer arrives: the paste still goes to the first one
        rig.desktop->front->bundleIdentifier = QStringLiteral("org.other.App");
        rig.say(QStringLiteral("ありがとう"));
        QCoro::waitFor(rig.vm->triggerCustomInstruction(instruction.id));
        QCOMPARE(rig.llm->requests.last(), QStringLiteral("ありがとう|Make it polite"));
        QCOMPARE(rig.vm->transcribedText(), QStringLiteral("instructed"));
        QVERIFY(rig.log.calls.contains("activate:org.gnome.TextEditor"));
        QVERIFY(rig.log.calls.contains("paste:instructed"));
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Text pasted"));
        QVERIFY(!rig.vm->isCustomInstructionRecording());
        QVERIFY(!rig.vm->activeCustomInstruction());
    }

    // A cancel during an AI-command recording clears its marks and the selected text, and resets
    // the key monitors.
    void cancelAllClearsEveryMark()
    {
        Rig rig;
        rig.loaded();
        rig.textInput->selection = QStringLiteral("x");
        QCoro::waitFor(rig.vm->toggleAiCommand());
        QVERIFY(rig.vm->isAiCommandRecording());
        QCoro::waitFor(rig.vm->cancelAll());
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Recording cancelled"));
        QVERIFY(!rig.vm->isAiCommandRecording());
        QVERIFY(!rig.vm->aiCommandSelectedText());
        QVERIFY(!rig.vm->isHotkeyRecording());
        QVERIFY(rig.log.calls.contains("resetMonitors"));
    }

    void hotkeyWiringFollowsSettings()
    {
        SettingsService s;
        s.setValue(QStringLiteral("RightOptionMode"), QStringLiteral("Tap"));
        s.setValue(QStringLiteral("HotkeyEnabled"), false);
        Rig rig;
        rig.vm->setupHotkeys();
        // Full expected sequence for the tap mode with the main hotkey disabled: the right-option
        // monitor is on, the function key is off in hold mode, the AI key is on, and no
        // instructions are registered.
        QCOMPARE(rig.log.calls, QStringList({"disable", "rightOn", "fnOff", "fnHold", "aiOn", "register:0"}));
        QCOMPARE(rig.vm->hotkeyDisplayString(), QStringLiteral("Alt+Space"));
        // These keys are outside clearSettings' list, so they are reset here.
        s.setValue(QStringLiteral("RightOptionMode"), QVariant());
        s.setValue(QStringLiteral("HotkeyEnabled"), QVariant());
    }

    // A refused shortcut is told after startup's load, a repeat of the same refusal stays quiet, a
    // new one is told, and a grabbed combination clears the notice.
    void refusedShortcutIsToldOnce()
    {
        // the start-up load's "Ready" gives way to the notice; a reload with the same refusal
        // stays quiet, a newly refused combination is told
        SettingsService s;
        s.setValue(QStringLiteral("DownloadedModelIds"), QStringList{"openai_whisper-base"});
        Rig rig;
        const QString refused = QStringLiteral("Ctrl+Alt+Space (unavailable: in use by another application)");
        rig.hotkeys->unavailable = {refused};
        QCoro::waitFor(rig.vm->startup());
        QVERIFY(rig.vm->isModelLoaded());
        QCOMPARE(rig.vm->statusMessage(), refused + QStringLiteral(" — choose another in Settings → Shortcuts"));

        // A path that cannot be written puts some other status in place, to see whether the reload
        // overwrites it.
        rig.vm->saveTranscript(QStringLiteral("/nonexistent/folder/x.txt")); // any other status
        const QString other = rig.vm->statusMessage();
        rig.vm->reloadHotkeySettings();
        QCOMPARE(rig.vm->statusMessage(), other);

        const QString second = QStringLiteral("Ctrl+F5 (unavailable: in use by another application)");
        rig.hotkeys->unavailable = {refused, second};
        rig.vm->reloadHotkeySettings();
        QCOMPARE(rig.vm->statusMessage(), second + QStringLiteral(" — choose another in Settings → Shortcuts"));

        // a change during a recording leaves the recording's status; the next change outside
        // one tells it
        QCoro::waitFor(rig.vm->hotkeyToggleRecording());
        QVERIFY(rig.vm->isRecording());
        const QString third = QStringLiteral("Ctrl+F6 (unavailable: in use by another application)");
        rig.hotkeys->unavailable = {refused, second, third};
        // The notice for the third refusal waits during the recording, and is told at the next
        // reload after the cancel.
        rig.vm->reloadHotkeySettings();
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Recording... (click stop button to finish)"));
        QCoro::waitFor(rig.vm->cancelAll());
        rig.vm->reloadHotkeySettings();
        QCOMPARE(rig.vm->statusMessage(), third + QStringLiteral(" — choose another in Settings → Shortcuts"));
        // once the combination is grabbed, its notice goes
        rig.hotkeys->unavailable = {refused, second};
        rig.vm->reloadHotkeySettings();
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Ready"));
        // Reset here, as clearSettings does clear this key but this test set it outside a fresh
        // run.
        s.setValue(QStringLiteral("DownloadedModelIds"), QVariant());
    }

    // Saves the text, remembers its folder, reports failure on a missing folder without changing
    // the remembered folder, and on a full disk leaves the earlier file whole.
    void saveTranscript()
    {
        QTemporaryDir dir;
        Rig rig;
        rig.vm->setTranscribedText(QStringLiteral("保存する文"));
        const QString path = dir.filePath(QStringLiteral("transcription.txt"));
        rig.vm->saveTranscript(path);
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Saved to file"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("保存する文"));
        // The remembered folder is the folder of the file that was saved.
        QCOMPARE(rig.vm->lastFolder(), std::optional<QString>(dir.path()));
        rig.vm->saveTranscript(dir.filePath(QStringLiteral("missing/folder/x.txt")));
        QVERIFY(rig.vm->statusMessage().startsWith(QStringLiteral("Save error: ")));
        QCOMPARE(rig.vm->lastFolder(), std::optional<QString>(dir.path()));

        // a full disk: the text is smaller than one write buffer, and must still fail, with the
        // file that was there left whole
        SmallFileSystem disk(dir.filePath(QStringLiteral("disk")), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        const QString onDisk = dir.filePath(QStringLiteral("disk/transcription.txt"));
        rig.vm->saveTranscript(onDisk);
        QCOMPARE(rig.vm->statusMessage(), QStringLiteral("Saved to file"));
        // Fills the small disk, so the next write cannot land.
        disk.fill();
        rig.vm->setTranscribedText(QStringLiteral("新しい文"));
        rig.vm->saveTranscript(onDisk);
        QVERIFY2(rig.vm->statusMessage().startsWith(QStringLiteral("Save error: ")), qPrintable(rig.vm->statusMessage()));
        QFile kept(onDisk);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The failed save left the earlier content in place and not a truncated file.
        QCOMPARE(QString::fromUtf8(kept.readAll()), QStringLiteral("保存する文"));
    }

    void helpers()
    {
        // Repeats are judged on trimmed text and the first form is kept, so " ABC " is dropped
        // after "ABC". The comparison is case-sensitive, so "abc" stays, and "" is dropped.
        QCOMPARE(MainViewModel::uniquePromptTerms({"ABC", " ABC ", "abc", ""}), QStringList({"ABC", "abc"}));
        // " word " is kept as written, untrimmed, and "word" is dropped as its repeat. The
        // newline-only term is kept.
        QCOMPARE(MainViewModel::uniquePromptTerms({" word ", "word", "\n"}), QStringList({" word ", "\n"}));
        QCOMPARE(MainViewModel::formatDuration(0), QStringLiteral("00:00"));
        // Seconds are truncated, not rounded: 75.4 is 1 minute 15, and 125.7 gives 02:05, not
        // 02:06.
        QCOMPARE(MainViewModel::formatDuration(75.4), QStringLiteral("01:15"));
        QCOMPARE(MainViewModel::formatDuration(125.7), QStringLiteral("02:05"));
        // Minutes are not wrapped into hours: 6000 seconds is 100 minutes.
        QCOMPARE(MainViewModel::formatDuration(6000), QStringLiteral("100:00"));
    }
};

// Generates main() for this test class, which runs its private slots as test functions.
QTEST_MAIN(MainViewModelTest)
#include "tst_MainViewModel.moc"
