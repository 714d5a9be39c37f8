/*
 * Adapts the concrete services to the controller's narrow DictationServices interfaces. Each
 * adapter owns its service as a member and forwards calls to it. Service callbacks are forwarded
 * through lambdas that read the interface's std::function each time they fire, so the controller
 * can set its handlers after construction. One ProcessingPipeline is shared by the Pipeline and
 * LanguageModel adapters. dictation() assembles the full set, while batchTranscriber() builds a
 * separate WhisperService for the batch window.
 */
#include "ApplicationServices.h"

#include <QFileInfo>

#include "Models/Constants.h"
#include "Models/KeychainError.h"
#include "Services/Speech/AudioService.h"
#include "Services/Speech/ModelDownloadService.h"
#include "Services/Speech/ModelHub.h"
#include "Services/Speech/WhisperService.h"
#include "Services/System/Accessibility.h"
#include "Services/System/AppDetectionService.h"
#include "Services/System/FnKeyMonitor.h"
#include "Services/System/GlobalHotkeyService.h"
#include "Services/System/RightOptionMonitor.h"
#include "Services/System/TextInputService.h"
#include "Services/System/VoiceLauncherService.h"
#include "Services/System/VoiceSearchService.h"
#include "Services/LLM/LlmService.h"
#include "Services/Text/ProcessingPipeline.h"
#include "platform/SoundPlayer.h"

namespace {

using RunningApp = DictationServices::RunningApp;

// Copies the fields one by one into the detection service's AppInfo; processId is cast from qint64
// to qint32 on the way.
AppDetectionService::AppInfo toAppInfo(const RunningApp &app)
{
    AppDetectionService::AppInfo info;
    info.bundleIdentifier = app.bundleIdentifier;
    info.localizedName = app.localizedName;
    info.processId = qint32(app.processId);
    info.windowTitle = app.windowTitle;
    info.windowId = app.window;
    return info;
}

class Audio final : public DictationServices::Audio
{
public:
    Audio()
    {
        // The connection's context is the member service, so it is dropped together with this
        // adapter. onInterrupted is looked up at emission time, and an interruption arriving while
        // it is still empty is ignored.
        QObject::connect(&m_service, &AudioService::recordingInterrupted, &m_service, [this](const QString &why) {
            if (onInterrupted)
                onInterrupted(why);
        });
    }
    QCoro::Task<bool> requestMicrophoneAccess() override { return m_service.requestMicrophoneAccess(); }
    QCoro::Task<void> startRecording(std::optional<QString> deviceUid) override { return m_service.startRecording(deviceUid); }
    QCoro::Task<std::vector<float>> stopRecording() override { return m_service.stopRecording(); }
    QCoro::Task<void> cancelRecording() override { return m_service.cancelRecording(); }
    float currentLevel() const override { return m_service.currentLevel(); }
    // Reports the size of the buffer the service currently holds, which is how far the running
    // recording has got.
    qint64 sampleCount() const override { return qint64(m_service.audioSamples().size()); }
    QList<AudioDevice> inputDevices() override { return AudioService::getInputDevices(); }

private:
    AudioService m_service;
};

class Speech final : public DictationServices::Speech
{
public:
    // Only a non-empty factory is passed on; the default empty one from dictation() leaves the
    // service as it was constructed.
    explicit Speech(WhisperService::EngineFactory engine)
    {
        if (engine)
            m_service.setEngineFactory(std::move(engine));
    }
    QCoro::Task<void> loadModel(QString modelId, QString language, std::function<void(double)> progress) override
    {
        return m_service.loadModel(modelId, language, std::move(progress));
    }
    QCoro::Task<TranscriptionResult> transcribe(std::vector<float> samples, QString language,
                                                std::optional<QString> prompt) override
    {
        return m_service.transcribe(std::move(samples), language, prompt);
    }
    // Checks only that the hub's folder path exists on disk, not what it contains, so an empty or
    // partial folder counts as present.
    bool isModelMissingLocally(const QString &modelId) const override
    {
        return !QFileInfo::exists(ModelHub::modelFolder(modelId));
    }
    void cancelRunning() override { m_service.cancelRunning(); }
    bool hasTokenizer() const override { return m_service.hasTokenizer(); }

private:
    WhisperService m_service;
};

class ModelDownload final : public DictationServices::ModelDownload
{
public:
    // Completes when the service's download does; an exception thrown by the download reaches
    // whoever awaits this task.
    QCoro::Task<void> downloadModel(QString modelId, std::function<void(double, QString)> progress) override
    {
        co_await m_service.downloadModel(modelId, std::move(progress));
    }

private:
    ModelDownloadService m_service;
};

class Hotkeys final : public DictationServices::Hotkeys
{
public:
    Hotkeys()
    {
        // The service's callbacks forward to ours, which the controller sets after construction.
        m_service.onToggleRecording = [this] { if (onToggleRecording) onToggleRecording(); };
        m_service.onCancelRecording = [this] { if (onCancelRecording) onCancelRecording(); };
        m_service.onAiCommandToggle = [this] { if (onAiCommandToggle) onAiCommandToggle(); };
        // Translates the service's own HoldKeyAction values case by case into the interface's enum
        // of the same three names.
        m_service.onHoldKeyAction = [this](HoldKeyAction a) {
            if (!onHoldKeyAction)
                return;
            switch (a) {
            case HoldKeyAction::start: onHoldKeyAction(DictationServices::HoldKeyAction::start); break;
            case HoldKeyAction::stop: onHoldKeyAction(DictationServices::HoldKeyAction::stop); break;
            case HoldKeyAction::cancel: onHoldKeyAction(DictationServices::HoldKeyAction::cancel); break;
            }
        };
        m_service.onCustomInstructionTriggered = [this](const QString &id) {
            if (onCustomInstructionTriggered)
                onCustomInstructionTriggered(id);
        };
        // Like the interruption hook, this is tied to the member service's lifetime and checks the
        // handler only when the signal fires.
        QObject::connect(&m_service, &GlobalHotkeyService::shortcutsChanged, &m_service, [this] {
            if (onShortcutsChanged)
                onShortcutsChanged();
        });
    }
    void enable() override { m_service.enable(); }
    void disable() override { m_service.disable(); }
    void setCancelShortcutArmed(bool armed) override { m_service.setCancelArmed(armed); }
    void enableRightOptionMonitor() override { m_service.enableRightOptionMonitor(); }
    void disableRightOptionMonitor() override { m_service.disableRightOptionMonitor(); }
    void setRightOptionHoldMode(bool hold) override
    {
        // The interface's bool maps true to hold mode and false to tap mode.
        m_service.setRightOptionMode(hold ? RightOptionMode::hold : RightOptionMode::tap);
    }
    void enableFnKeyMonitor() override { m_service.enableFnKeyMonitor(); }
    void disableFnKeyMonitor() override { m_service.disableFnKeyMonitor(); }
    void setFnKeyHoldMode(bool hold) override { m_service.setFnKeyMode(hold ? FnKeyMode::hold : FnKeyMode::tap); }
    void enableAiCommand() override { m_service.enableAiCommand(); }
    void disableAiCommand() override { m_service.disableAiCommand(); }
    void registerCustomInstructions(const QList<CustomInstruction> &list) override { m_service.registerCustomInstructions(list); }
    void unregisterCustomInstructions() override { m_service.unregisterCustomInstructions(); }
    QString hotkeyDisplayString() const override { return m_service.hotkeyDisplayString(); }
    QStringList unavailableShortcuts() const override { return m_service.unavailableShortcuts(); }
    // Resets both the right-Alt and the Fn monitor, whichever of them is enabled.
    void resetKeyMonitors() override
    {
        m_service.rightOptionMonitor()->reset();
        m_service.fnKeyMonitor()->reset();
    }

private:
    GlobalHotkeyService m_service;
};

class TextInput final : public DictationServices::TextInput
{
public:
    // The window id and the stillWanted predicate are passed through unchanged, so the service
    // makes the last-moment check itself.
    QCoro::Task<PasteOutcome> pasteText(QString text, quint64 window, std::function<bool()> stillWanted) override
    {
        return m_service.pasteText(text, window, std::move(stillWanted));
    }
    QCoro::Task<std::optional<QString>> grabSelectedText(quint64 window) override
    {
        return m_service.grabSelectedText(window);
    }
    void restorePendingClipboard() override { m_service.restorePendingClipboard(); }
    QCoro::Task<void> finishBeforeQuit() override { return m_service.finishBeforeQuit(); }

private:
    TextInputService m_service;
};

class Desktop final : public DictationServices::Desktop
{
public:
    // Returns empty when the detection service sees no front application. The aggregate
    // initialiser follows RunningApp's field order, and three of those fields are QStrings, so
    // reordering RunningApp would swap values silently.
    std::optional<RunningApp> frontmostApplication() override
    {
        const auto info = m_service.getCurrentAppInfo();
        if (!info)
            return std::nullopt;
        return RunningApp{info->bundleIdentifier, info->localizedName, info->processId, info->windowTitle, info->windowId};
    }
    bool activate(const RunningApp &app) override { return m_service.activate(toAppInfo(app)); }
    std::optional<ProcessingMode> findProcessingMode(const RunningApp &app, const QList<AppModeMapping> &mappings,
                                                     const QList<ProcessingMode> &modes) override
    {
        return m_service.findProcessingMode(toAppInfo(app), mappings, modes);
    }
    // Unlike the other calls, these two come from static helpers rather than from m_service.
    bool isAccessibilityTrusted() override { return Accessibility::isTrusted(); }
    QString ownApplicationId() const override { return Constants::applicationId(); }

private:
    AppDetectionService m_service;
};

class Pipeline final : public DictationServices::Pipeline
{
public:
    // Holds the same pipeline as the LanguageModel adapter; see dictation().
    explicit Pipeline(std::shared_ptr<ProcessingPipeline> pipeline) : m_pipeline(std::move(pipeline)) {}
    QCoro::Task<ProcessedText> process(QString text, QList<SegmentData> segments,
                                                     std::optional<ProcessingMode> mode) override
    {
        // processReporting returns the text together with the reason the language-model step left
        // it unformatted, as ProcessedText.
        return m_pipeline->processReporting(text, segments, mode);
    }
    void prepare() override { m_pipeline->prepare(); }

private:
    std::shared_ptr<ProcessingPipeline> m_pipeline;
};

// The AI command and the custom instructions use the language-model service the pipeline owns.
class LanguageModel final : public DictationServices::LanguageModel
{
public:
    explicit LanguageModel(std::shared_ptr<ProcessingPipeline> pipeline) : m_pipeline(std::move(pipeline)) {}
    // Settings are read afresh on each call, and exceptions other than KeychainError propagate to
    // the caller.
    QCoro::Task<bool> isConfigured() override
    {
        try {
            const LlmSettings settings = co_await m_pipeline->llmService().loadSettings();
            co_return settings.isConfigured();
        } catch (const KeychainError &) {
            // A provider is chosen but its key cannot be read now: the request itself reports
            // the keyring's failure (and sends nothing), which says more than "not configured".
            co_return true;
        }
    }
    QCoro::Task<QString> processAiCommand(QString selectedText, QString instruction) override
    {
        return m_pipeline->llmService().processAiCommand(selectedText, instruction);
    }
    QCoro::Task<QString> processCustomInstruction(QString text, QString prompt) override
    {
        return m_pipeline->llmService().processCustomInstruction(text, prompt);
    }

private:
    std::shared_ptr<ProcessingPipeline> m_pipeline;
};

class Launcher final : public DictationServices::Launcher
{
public:
    QCoro::Task<DictationServices::LaunchResult> matchAndLaunch(QString text) override
    {
        // Copies the launcher's four result fields into the interface's struct in the same order.
        const auto r = co_await m_launcher.matchAndLaunch(text);
        co_return DictationServices::LaunchResult{r.matched, r.launched, r.entry, r.errorMessage};
    }
    QCoro::Task<DictationServices::SearchResult> detectAndSearch(QString text) override
    {
        // A static call, so this adapter keeps no search state. Unmatched text yields a
        // SearchResult with both fields unset, which is how the caller tells that the text was not
        // a search phrase.
        const auto r = co_await VoiceSearchService::detectAndSearch(text);
        if (!r.matched)
            co_return DictationServices::SearchResult{};
        co_return DictationServices::SearchResult{r.query, r.errorMessage};
    }

private:
    VoiceLauncherService m_launcher;
};

class Sounds final : public DictationServices::Sounds
{
public:
    void play(const QString &name) override { m_player.play(name); }

private:
    SoundPlayer m_player;
};

} // namespace

// Serves the batch window with a WhisperService separate from the dictation Speech adapter's. The
// model is loaded without a progress callback, and transcription works from a file URL rather than
// from samples.
class BatchSpeech final : public BatchTranscriber
{
public:
    QCoro::Task<void> loadModel(QString modelId, QString language) override
    {
        return m_service.loadModel(modelId, language);
    }
    QCoro::Task<TranscriptionResult> transcribeFile(QUrl url, QString language, std::optional<QString> prompt) override
    {
        return m_service.transcribeFile(url, language, prompt);
    }

private:
    WhisperService m_service; // the batch window's own speech service
};

// The engine factory goes only to the dictation Speech adapter; the batch transcriber never
// receives it.
DictationServices ApplicationServices::dictation(WhisperService::EngineFactory engine)
{
    // In the order the controller's services are built.
    DictationServices s;
    s.speech = std::make_unique<Speech>(std::move(engine));
    s.modelDownload = std::make_unique<ModelDownload>();
    s.audio = std::make_unique<Audio>();
    s.textInput = std::make_unique<TextInput>();
    s.desktop = std::make_unique<Desktop>();
    s.hotkeys = std::make_unique<Hotkeys>();
    // One pipeline shared by the two adapters below, so the AI command and custom instructions use
    // the language-model service this pipeline owns.
    auto pipeline = std::make_shared<ProcessingPipeline>();
    pipeline->prepare(); // a large dictionary is read and compiled before the first dictation needs it
    s.pipeline = std::make_unique<Pipeline>(pipeline);
    s.languageModel = std::make_unique<LanguageModel>(pipeline);
    // Built through launcher() so the dictation path and any separate caller get the same adapter
    // type.
    s.launcher = launcher();
    s.sounds = std::make_unique<Sounds>();
    return s;
}

// Returns a new adapter with its own VoiceLauncherService on each call.
std::unique_ptr<DictationServices::Launcher> ApplicationServices::launcher()
{
    return std::make_unique<Launcher>();
}

// Each call creates a fresh WhisperService. The batch window manager calls this through its
// factory when it builds its window.
std::unique_ptr<BatchTranscriber> ApplicationServices::batchTranscriber()
{
    return std::make_unique<BatchSpeech>();
}
