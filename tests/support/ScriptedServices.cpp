/*
 * Implements every DictationServices interface as a fake. Each fake reads the rig's public fields
 * when it is called and appends a tag to calls for the steps a test checks. create() builds a
 * fresh set each time, most of them holding a raw pointer back to the rig, so the rig must outlive
 * them. Changing a field between calls changes what later calls answer. The constructor supplies
 * one second of tone as the default recording.
 */
#include "ScriptedServices.h"

#include "Models/Pause.h"


#include <chrono>
#include <cmath>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
struct Audio : DictationServices::Audio
{
    ScriptedServices *s;
    explicit Audio(ScriptedServices *o) : s(o) {}
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return true; }
    QCoro::Task<void> startRecording(std::optional<QString>) override
    {
        s->calls << QStringLiteral("start");
        co_return;
    }
    QCoro::Task<std::vector<float>> stopRecording() override
    {
        s->calls << QStringLiteral("stop");
        // A copy, so later edits to samples do not reach a recording that was already returned.
        std::vector<float> copy = s->samples;
        co_return copy;
    }
    QCoro::Task<void> cancelRecording() override
    {
        s->calls << QStringLiteral("cancel");
        co_return;
    }
    float currentLevel() const override { return s->level; }
    qint64 sampleCount() const override { return 0; }
    QList<AudioDevice> inputDevices() override { return {}; }
};

struct Speech : DictationServices::Speech
{
    ScriptedServices *s;
    explicit Speech(ScriptedServices *o) : s(o) {}
    QCoro::Task<void> loadModel(QString id, QString, std::function<void(double)> progress) override
    {
        // The rig, not this service, times the load: a load under way when the rig goes ends
        // then, after the controller and this service are gone, and touches neither.
        ScriptedServices *rig = s;
        rig->calls << QStringLiteral("load:%1").arg(id);
        // Copies loadProgress and the delay up front, so edits made during a load do not affect
        // it. For example, progress {0.5, 1.0} with 100 ms reports 0.5, waits, reports 1.0, waits,
        // then waits once more: 300 ms in all. With no steps, only the final wait runs.
        const QList<double> steps = rig->loadProgress;
        const std::chrono::milliseconds delay(rig->loadDelayMs);
        for (double f : steps) {
            progress(f);
            Pause step(rig->lifetime.get(), delay);
            // A false result means the wait ended early with the rig's lifetime object. The load
            // then ends with no further progress and no error.
            if (!co_await step)
                co_return;
        }
        Pause last(rig->lifetime.get(), delay);
        if (!co_await last)
            co_return;
        // The failure comes only after every progress report and the last wait.
        if (rig->loadFails)
            throw std::runtime_error("モデルを読み込めません");
    }
    QCoro::Task<TranscriptionResult> transcribe(std::vector<float>, QString language, std::optional<QString>) override
    {
        s->calls << QStringLiteral("transcribe");
        TranscriptionResult r;
        r.text = s->transcript;
        // The audio is ignored: the answer is always the transcript as one segment from 0 to 1 s,
        // in the requested language.
        r.segments = {SegmentData{0.0, 1.0, s->transcript}};
        r.duration = 1.0;
        r.language = language;
        co_return r;
    }
    bool isModelMissingLocally(const QString &) const override { return s->modelMissing; }
    bool hasTokenizer() const override { return true; }
};

struct Download : DictationServices::ModelDownload
{
    QCoro::Task<void> downloadModel(QString, std::function<void(double, QString)>) override { co_return; }
};

struct Hotkeys : DictationServices::Hotkeys
{
    ScriptedServices *s;
    explicit Hotkeys(ScriptedServices *o) : s(o) {}
    // Of the hotkey calls, only enable(), disable() and the disable or unregister calls log a tag;
    // the others do nothing.
    void enable() override { s->calls << QStringLiteral("hotkeys:on"); }
    void disable() override { s->calls << QStringLiteral("hotkeys:off"); }
    void setCancelShortcutArmed(bool) override {}
    void enableRightOptionMonitor() override {}
    void disableRightOptionMonitor() override { s->calls << QStringLiteral("rightAlt:off"); }
    void setRightOptionHoldMode(bool) override {}
    void enableFnKeyMonitor() override {}
    void disableFnKeyMonitor() override { s->calls << QStringLiteral("fn:off"); }
    void setFnKeyHoldMode(bool) override {}
    void enableAiCommand() override {}
    void disableAiCommand() override { s->calls << QStringLiteral("aiCommand:off"); }
    void registerCustomInstructions(const QList<CustomInstruction> &) override {}
    void unregisterCustomInstructions() override { s->calls << QStringLiteral("instructions:off"); }
    QString hotkeyDisplayString() const override { return s->hotkeyDisplay; }
    void resetKeyMonitors() override {}
};

struct TextInput : DictationServices::TextInput
{
    QCoro::Task<PasteOutcome> pasteText(QString, quint64, std::function<bool()>) override
    {
        // Every paste reports success without touching any text.
        co_return {PasteOutcome::Result::pasted};
    }
    QCoro::Task<std::optional<QString>> grabSelectedText(quint64) override { co_return std::nullopt; }
};

struct Desktop : DictationServices::Desktop
{
    ScriptedServices *s;
    explicit Desktop(ScriptedServices *o) : s(o) {}
    std::optional<DictationServices::RunningApp> frontmostApplication() override { return std::nullopt; }
    bool activate(const DictationServices::RunningApp &) override { return true; }
    std::optional<ProcessingMode> findProcessingMode(const DictationServices::RunningApp &, const QList<AppModeMapping> &,
                                                     const QList<ProcessingMode> &) override
    {
        return std::nullopt;
    }
    bool isAccessibilityTrusted() override { return s->accessibilityTrusted; }
    QString ownApplicationId() const override { return QStringLiteral("io.tellwick.Tellwick"); }
};

struct Pipeline : DictationServices::Pipeline
{
    ScriptedServices *s;
    explicit Pipeline(ScriptedServices *o) : s(o) {}
    QCoro::Task<ProcessedText> process(QString text, QList<SegmentData>, std::optional<ProcessingMode>) override
    {
        // formattingFailure is reported only for non-empty text; empty text comes back with no
        // failure.
        co_return ProcessedText{text, text.isEmpty() ? QString() : s->formattingFailure};
    }
};

struct LanguageModel : DictationServices::LanguageModel
{
    // Always unconfigured, and both of its commands answer with empty strings.
    QCoro::Task<bool> isConfigured() override { co_return false; }
    QCoro::Task<QString> processAiCommand(QString, QString) override { co_return QString(); }
    QCoro::Task<QString> processCustomInstruction(QString, QString) override { co_return QString(); }
};

struct Launcher : DictationServices::Launcher
{
    QCoro::Task<DictationServices::LaunchResult> matchAndLaunch(QString) override { co_return {}; }
    QCoro::Task<DictationServices::SearchResult> detectAndSearch(QString) override { co_return {}; }
};

struct Sounds : DictationServices::Sounds
{
    void play(const QString &) override {}
};
} // namespace

ScriptedServices::ScriptedServices()
{
    // 16000 samples of a 440 Hz sine at amplitude 0.1, starting at 0. At 16000 samples per second
    // this is one second, with about 36.4 samples per cycle.
    samples.resize(16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.1f * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
}

DictationServices ScriptedServices::create()
{
    DictationServices d;
    // Each service that needs the rig gets a raw this. The returned object owns the services, and
    // the rig keeps no pointer to them.
    d.audio = std::make_unique<Audio>(this);
    d.speech = std::make_unique<Speech>(this);
    d.modelDownload = std::make_unique<Download>();
    d.hotkeys = std::make_unique<Hotkeys>(this);
    d.textInput = std::make_unique<TextInput>();
    d.desktop = std::make_unique<Desktop>(this);
    d.pipeline = std::make_unique<Pipeline>(this);
    d.languageModel = std::make_unique<LanguageModel>();
    d.launcher = std::make_unique<Launcher>();
    d.sounds = std::make_unique<Sounds>();
    return d;
}
