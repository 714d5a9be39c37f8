#pragma once
#include "Models/AppModeMapping.h"
#include "Models/CustomInstruction.h"
#include "Models/ProcessingMode.h"
#include "Models/VoiceLauncherEntry.h"
#include "Services/Speech/AudioDevice.h"
#include "Services/Speech/TranscriptionResult.h"
#include "Services/Text/ProcessedText.h"
#include "Services/System/PasteOutcome.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Everything the dictation controller drives, as narrow interfaces. The application wires the
// real services in (RealDictationServices); tests substitute scripted ones while keeping the
// controller's own timings. Operations that fail throw an exception whose what() is the
// user-facing description.
struct DictationServices
{
    // The application in front when a recording started: where the text is pasted later.
    struct RunningApp
    {
        QString bundleIdentifier;
        QString localizedName;
        qint64 processId = 0;
        QString windowTitle;
        quint64 window = 0;
    };

    struct Audio
    {
        virtual ~Audio() = default;
        virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
        virtual QCoro::Task<void> startRecording(std::optional<QString> deviceUid) = 0;
        virtual QCoro::Task<std::vector<float>> stopRecording() = 0;
        virtual QCoro::Task<void> cancelRecording() = 0;
        virtual float currentLevel() const = 0;
        virtual qint64 sampleCount() const = 0;
        virtual QList<AudioDevice> inputDevices() = 0;
        // Called on the main thread when the running recording is cut (microphone or sound
        // server gone), with the description to show; stopRecording still hands over what was
        // captured.
        std::function<void(QString)> onInterrupted;
    };

    struct Speech
    {
        virtual ~Speech() = default;
        // progress: fractions 0…1 as the load goes on (download, tokenizer, model).
        virtual QCoro::Task<void> loadModel(QString modelId, QString language,
                                            std::function<void(double)> progress) = 0;
        virtual QCoro::Task<TranscriptionResult> transcribe(std::vector<float> samples, QString language,
                                                            std::optional<QString> prompt) = 0;
        virtual bool isModelMissingLocally(const QString &modelId) const = 0;
        // Stops the transcriptions under way (they throw) instead of letting them run to the end.
        virtual void cancelRunning() {}
        // False when the loaded model has no tokenizer: recognition works, prompts do not.
        virtual bool hasTokenizer() const = 0;
    };

    struct ModelDownload
    {
        virtual ~ModelDownload() = default;
        virtual QCoro::Task<void> downloadModel(QString modelId,
                                                std::function<void(double, QString)> progress) = 0;
    };

    enum class HoldKeyAction { start, stop, cancel };

    struct Hotkeys
    {
        virtual ~Hotkeys() = default;
        std::function<void()> onToggleRecording;
        std::function<void()> onCancelRecording;
        std::function<void()> onAiCommandToggle;
        std::function<void(HoldKeyAction)> onHoldKeyAction;
        std::function<void(QString)> onCustomInstructionTriggered;
        // What hotkeyDisplayString() shows may have changed (a keymap change, a new combination).
        std::function<void()> onShortcutsChanged;

        virtual void enable() = 0;
        virtual void disable() = 0;
        // The cancel shortcut holds its key only while armed (a session runs).
        virtual void setCancelShortcutArmed(bool armed) = 0;
        virtual void enableRightOptionMonitor() = 0;
        virtual void disableRightOptionMonitor() = 0;
        virtual void setRightOptionHoldMode(bool hold) = 0;
        virtual void enableFnKeyMonitor() = 0;
        virtual void disableFnKeyMonitor() = 0;
        virtual void setFnKeyHoldMode(bool hold) = 0;
        virtual void enableAiCommand() = 0;
        virtual void disableAiCommand() = 0;
        virtual void registerCustomInstructions(const QList<CustomInstruction> &instructions) = 0;
        virtual void unregisterCustomInstructions() = 0;
        virtual QString hotkeyDisplayString() const = 0;
        // Shortcuts of enabled groups the system refused, each with its reason.
        virtual QStringList unavailableShortcuts() const { return {}; }
        // Back to idle: pending double-tap timers cancelled, key flags cleared.
        virtual void resetKeyMonitors() = 0;
    };

    struct TextInput
    {
        virtual ~TextInput() = default;
        // Pastes once the window is the active one (0: whatever is active). When stillWanted
        // answers false just before the keys would be pressed, nothing is pasted and the
        // clipboard is given back.
        virtual QCoro::Task<PasteOutcome> pasteText(QString text, quint64 window,
                                                    std::function<bool()> stillWanted = {}) = 0;
        // The selection of the window's own program (0: the window in front), or none.
        virtual QCoro::Task<std::optional<QString>> grabSelectedText(quint64 window) = 0;
        // Puts back at once what a paste or a selection capture under way took from the
        // clipboard (the application is about to quit and would not get back to it).
        virtual void restorePendingClipboard() {}
        // Before a quit: a paste waiting for the target's fetch gets the rest of its time, the
        // clipboard is put back and handed to a clipboard manager where one runs.
        virtual QCoro::Task<void> finishBeforeQuit() { co_return; }
    };

    // The desktop: the application in front, activation, mode choice, accessibility.
    struct Desktop
    {
        virtual ~Desktop() = default;
        virtual std::optional<RunningApp> frontmostApplication() = 0;
        // False when the application's window is gone and nothing was activated.
        virtual bool activate(const RunningApp &app) = 0;
        virtual std::optional<ProcessingMode> findProcessingMode(const RunningApp &app,
                                                                 const QList<AppModeMapping> &mappings,
                                                                 const QList<ProcessingMode> &modes) = 0;
        virtual bool isAccessibilityTrusted() = 0;
        virtual QString ownApplicationId() const = 0;
    };

    struct Pipeline
    {
        virtual ~Pipeline() = default;
        // The final text, and why the language-model step left it unformatted, if it did.
        virtual QCoro::Task<ProcessedText> process(QString text, QList<SegmentData> segments,
                                                                 std::optional<ProcessingMode> mode) = 0;
        // A recording has started: what the text step will need can be made ready meanwhile.
        virtual void prepare() {}
    };

    struct LanguageModel
    {
        virtual ~LanguageModel() = default;
        // Reads the stored provider and its key (the keychain answers asynchronously).
        virtual QCoro::Task<bool> isConfigured() = 0;
        virtual QCoro::Task<QString> processAiCommand(QString selectedText, QString instruction) = 0;
        virtual QCoro::Task<QString> processCustomInstruction(QString text, QString prompt) = 0;
    };

    struct LaunchResult
    {
        bool matched = false;
        bool launched = false;
        std::optional<VoiceLauncherEntry> entry;
        std::optional<QString> errorMessage;
    };

    struct SearchResult
    {
        // the query when the text was a search phrase
        std::optional<QString> query;
        // set when its page could not be opened
        std::optional<QString> errorMessage;
    };

    // Both answer once the target or page has opened, or has failed to (which may take the
    // desktop's opener a few seconds to tell).
    struct Launcher
    {
        virtual ~Launcher() = default;
        virtual QCoro::Task<LaunchResult> matchAndLaunch(QString text) = 0;
        virtual QCoro::Task<SearchResult> detectAndSearch(QString text) = 0;
    };

    struct Sounds
    {
        virtual ~Sounds() = default;
        // "Tink" at a recording's start, "Pop" at its end; never waits for the sound.
        virtual void play(const QString &name) = 0;
    };

    std::unique_ptr<Audio> audio;
    std::unique_ptr<Speech> speech;
    std::unique_ptr<ModelDownload> modelDownload;
    std::unique_ptr<Hotkeys> hotkeys;
    std::unique_ptr<TextInput> textInput;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<Pipeline> pipeline;
    std::unique_ptr<LanguageModel> languageModel;
    std::unique_ptr<Launcher> launcher;
    std::unique_ptr<Sounds> sounds;
};
