#pragma once
#include "App/CaptureSession.h"
#include "App/DictationServices.h"
#include "Models/SettingsService.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <limits>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The dictation controller: one per process, on the main thread. It owns the services a dictation
// passes through and is the one observable source of the dictation state every window shows.
// Triggers (shortcuts, key monitors, buttons) are decided by the one capture session that runs (its
// kind and phase); the model load keeps its own state. The observable flags are derived from both,
// so no path can leave one set with nothing running.
class MainViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool isModelLoaded READ isModelLoaded NOTIFY isModelLoadedChanged)
    Q_PROPERTY(bool isModelDownloading READ isModelDownloading NOTIFY isModelDownloadingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString hotkeyDisplayString READ hotkeyDisplayString NOTIFY hotkeyDisplayStringChanged)
    Q_PROPERTY(QString transcribedText READ transcribedText WRITE setTranscribedText NOTIFY transcribedTextChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY selectedLanguageChanged)
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(QList<float> audioLevels READ audioLevels NOTIFY audioLevelsChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(QString downloadProgressText READ downloadProgressText NOTIFY downloadProgressTextChanged)
    Q_PROPERTY(QString currentModelDisplay READ currentModelDisplay NOTIFY currentModelDisplayChanged)
    Q_PROPERTY(bool isAccessibilityGranted READ isAccessibilityGranted NOTIFY isAccessibilityGrantedChanged)
    Q_PROPERTY(bool showAppModeStatus READ showAppModeStatus NOTIFY showAppModeStatusChanged)
    Q_PROPERTY(QString currentModeIcon READ currentModeIcon NOTIFY currentModeIconChanged)
    Q_PROPERTY(QString currentModeName READ currentModeName NOTIFY currentModeNameChanged)
    Q_PROPERTY(bool isHotkeyRecording READ isHotkeyRecording NOTIFY isHotkeyRecordingChanged)
    Q_PROPERTY(bool isAiCommandRecording READ isAiCommandRecording NOTIFY isAiCommandRecordingChanged)
    Q_PROPERTY(bool isCustomInstructionRecording READ isCustomInstructionRecording NOTIFY isCustomInstructionRecordingChanged)

public:
    using RunningApp = DictationServices::RunningApp;
    using HoldKeyAction = DictationServices::HoldKeyAction;
    using Session = std::shared_ptr<CaptureSession>;

    // Everything that can start, end or cancel a session.
    enum class Trigger {
        shortcut,       // the recording shortcut; a right-Alt or Fn tap in tap mode
        holdStart,      // right-Alt or Fn key in hold mode
        holdStop,
        holdCancel,
        recordButton,   // the menu-bar window's record button
        cancelButton,   // the menu-bar window's cancel button
        cancelShortcut, // Escape by default
        aiKey,          // the AI-command shortcut
        instructionKey, // a custom instruction's shortcut
        quit,
    };
    // What a trigger does to the session that runs (or to none).
    enum class Answer {
        none,          // nothing happens
        start,         // a session of the trigger's kind starts (its own checks may refuse)
        refuse,        // busy processing: the status says so
        stop,          // capture ends; the recording is recognized and delivered as its kind
        keepStop,      // capture is being started: it stops as soon as it runs
        keepCancel,    // capture is being started: it is cancelled as soon as it runs
        cancelCapture, // capture ends without recognition
        dropStart,     // the start is given up before capture was asked for
        forget,        // the work goes on, but nothing the session remembered is used: no paste
        abandon,       // the session ends at once, whatever it does
    };
    // The one table of every trigger's answer for each kind and phase of the running session.
    static Answer answer(Trigger trigger, const CaptureSession *running);

    // Ids of earlier versions and the ids of the catalogue, best first for the start-up fallback.
    static const QList<QString> &modelFallbackOrder();
    static QString currentModelId(const QString &storedId);

    static constexpr float silenceThreshold = 0.003f;
    static constexpr double minimumDuration = 0.5;
    static constexpr int maximumPromptTerms = 15;
    static constexpr int levelWindow = 64;

    explicit MainViewModel(DictationServices services, QObject *parent = nullptr);
    ~MainViewModel() override;

    // --- observable state ---
    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }
    bool isModelLoaded() const { return m_isModelLoaded; }
    bool isModelDownloading() const { return m_isModelDownloading; }
    QString statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString &text);
    QString hotkeyDisplayString() const { return m_hotkeyDisplayString; }
    QString transcribedText() const { return m_transcribedText; }
    void setTranscribedText(const QString &text);
    QString selectedModel() const { return m_selectedModel; }
    QString selectedLanguage() const { return m_selectedLanguage; }
    void setSelectedLanguage(const QString &language);
    float audioLevel() const { return m_audioLevel; }
    QList<float> audioLevels() const { return m_audioLevels; }
    double downloadProgress() const { return m_downloadProgress; }
    QString downloadProgressText() const { return m_downloadProgressText; }
    QString currentModelDisplay() const { return m_currentModelDisplay; }
    QList<AudioDevice> audioDevices() const { return m_audioDevices; }
    std::optional<AudioDevice> selectedDevice() const { return m_selectedDevice; }
    bool isAccessibilityGranted() const { return m_isAccessibilityGranted; }
    bool showAppModeStatus() const { return m_showAppModeStatus; }
    QString currentModeIcon() const { return m_currentModeIcon; }
    QString currentModeName() const { return m_currentModeName; }
    std::optional<ProcessingMode> currentMode() const { return m_currentMode; }
    bool isHotkeyRecording() const { return m_isHotkeyRecording; }
    bool isAiCommandRecording() const { return m_isAiCommandRecording; }
    std::optional<QString> aiCommandSelectedText() const { return m_aiCommandSelectedText; }
    bool isCustomInstructionRecording() const { return m_isCustomInstructionRecording; }
    std::optional<CustomInstruction> activeCustomInstruction() const { return m_activeCustomInstruction; }
    std::optional<RunningApp> savedFrontmostApp() const { return m_savedFrontmostApp; }
    bool isLevelPolling() const { return m_levelTimer.isActive(); }
    // The session that runs, if any (read-only: triggers change it).
    std::optional<CaptureSession> session() const { return m_session ? std::optional(*m_session) : std::nullopt; }

    // Set by the application state right after construction.
    std::function<void()> onAiCommandResultReady;
    std::function<void()> onRecordingStarted;
    std::function<void()> onRecordingStopped;

    SettingsService &settingsService() { return m_settings; }
    DictationServices &services() { return m_services; }

    // --- start-up and model ---
    QCoro::Task<void> startup();
    void checkAccessibilityPermission();
    void loadAudioDevices();
    QCoro::Task<void> loadModel();
    QCoro::Task<void> changeModel(QString modelId);
    QCoro::Task<void> downloadAndLoadModel(QString modelId);
    bool isModelMissingLocally() const;
    // Before the event loop ends: a paste the target has not fetched yet gets to finish, and the
    // clipboard is put back and handed to a clipboard manager.
    QCoro::Task<void> prepareToQuit();
    void cleanup();
    void loadSettings();
    void saveSettings();

    // --- shortcuts ---
    void setupHotkeys();
    void reloadHotkeySettings();

    // --- window commands and dictation ---
    QCoro::Task<void> toggleRecording();
    QCoro::Task<void> cancelRecording();
    // A dictation of the record button's kind; true when capture started.
    QCoro::Task<bool> startRecording();
    // Stops the running dictation and recognizes and delivers it.
    QCoro::Task<void> stopRecording();
    QCoro::Task<void> hotkeyToggleRecording();
    QCoro::Task<void> cancelAll();
    QCoro::Task<void> handleHoldKeyAction(HoldKeyAction action);
    // The final text, and why formatting failed when it did.
    QCoro::Task<ProcessedText> processText(QString text, QList<SegmentData> segments, std::optional<ProcessingMode> mode);
    // Pastes into the application the session remembered, unless it was cancelled meanwhile.
    QCoro::Task<void> performAutoPaste(Session s, QString text);
    void copyToClipboard();
    // Writes the transcript to a file the user chose; the save dialog's completion.
    void saveTranscript(const QString &path);
    // The folder a save dialog starts in, when one is remembered.
    std::optional<QString> lastFolder() const { return m_settings.lastFolder(); }

    // --- per-app mode ---
    void detectAppMode();
    void updateModeStatus(const ProcessingMode &mode, const QString &appName);
    void resetModeStatus();

    // --- AI command and custom instructions ---
    QCoro::Task<void> toggleAiCommand();
    QCoro::Task<void> startAiCommand();
    QCoro::Task<void> stopAiCommand();
    QCoro::Task<void> triggerCustomInstruction(QString instructionId);
    QCoro::Task<void> startCustomInstruction(CustomInstruction instruction);
    QCoro::Task<void> stopCustomInstruction();

    // --- helpers ---
    static QStringList uniquePromptTerms(const QStringList &terms,
                                         qsizetype limit = std::numeric_limits<qsizetype>::max());
    static QString formatDuration(double seconds);
    static float rootMeanSquare(const std::vector<float> &samples);

signals:
    void isRecordingChanged();
    void isProcessingChanged();
    void isModelLoadedChanged();
    void isModelDownloadingChanged();
    void statusMessageChanged();
    void hotkeyDisplayStringChanged();
    void transcribedTextChanged();
    void selectedModelChanged();
    void selectedLanguageChanged();
    void audioLevelChanged();
    void audioLevelsChanged();
    void downloadProgressChanged();
    void downloadProgressTextChanged();
    void currentModelDisplayChanged();
    void audioDevicesChanged();
    void selectedDeviceChanged();
    void isAccessibilityGrantedChanged();
    void showAppModeStatusChanged();
    void currentModeIconChanged();
    void currentModeNameChanged();
    void currentModeChanged();
    void isHotkeyRecordingChanged();
    void isAiCommandRecordingChanged();
    void aiCommandSelectedTextChanged();
    void isCustomInstructionRecordingChanged();
    void activeCustomInstructionChanged();
    void savedFrontmostAppChanged();

private:
    // The sound server cut the recording: it ends as its stop would.
    void captureInterrupted(const QString &why);
    template <typename T>
    void assign(T &field, const T &value, void (MainViewModel::*signal)());
    // Recomputes every flag that follows from the session and the load, notifying changes.
    void publish();
    void setModelLoaded(bool on);
    void setModelDownloading(bool on);
    void setDownloadProgress(double percent);
    void setDownloadProgressText(const QString &text);
    void setCurrentModelDisplay(const QString &text);
    void setSelectedModel(const QString &id);
    void resetLevels();
    void applyHotkeySettings();
    // Tells the user, once per combination, about shortcuts the system refused, unless a session
    // holds the status line; takes the notice back once they are grabbed. Answers the notice it
    // showed, or nothing.
    QString reportUnavailableShortcuts();
    void applyLoadProgress(double fraction, bool ownsProgress, bool wasMissing);
    void pollLevel();

    bool isCurrent(const Session &s) const { return s && m_session == s; }
    void setPhase(const Session &s, CaptureSession::Phase phase);
    // Ends the session when it is still the current one; the status, when given, is shown.
    void endSession(const Session &s, const std::optional<QString> &status = std::nullopt);
    // Carries out the trigger's answer (the instruction id for an instruction's key).
    QCoro::Task<void> respond(Trigger trigger, QString instructionId = {});
    // A start refused while processing: the status tells why.
    void refuseStart(Trigger trigger);
    // Starts a new session when a model is loaded and nothing processes; reports why not.
    Session openDictation(CaptureSession::Kind kind);
    // The same for the AI command and the custom instructions, with their own refusals.
    Session openFeature(CaptureSession::Kind kind, CaptureSession::Phase first);
    Session installSession(CaptureSession::Kind kind, CaptureSession::Phase first);
    // Starts capture for the session; true when it runs. A failed start ends the session.
    QCoro::Task<bool> beginCapture(Session s);
    // Ends capture and hands back the samples; nothing when the session was dropped meanwhile.
    QCoro::Task<std::optional<std::vector<float>>> endCapture(Session s);
    // Ends capture (running or closing) without keeping anything and ends the session.
    QCoro::Task<void> cancelCapture(Session s);
    // The recording ends as its own kind: recognized and delivered.
    QCoro::Task<void> stopSession(Session s);
    // Cancelled after capture: nothing remembered is used any more, so nothing is pasted.
    void forget(const Session &s);
    QCoro::Task<void> stopDictation(Session s);
    QCoro::Task<void> recognize(Session s, std::vector<float> samples);
    // A dictation by the recording shortcut or a hold key, into the front application.
    QCoro::Task<void> startShortcutDictation(Trigger trigger);
    QCoro::Task<void> startCustomInstructionWithId(QString instructionId);
    // The stored instruction of that id; none (and a log line) when there is none.
    std::optional<CustomInstruction> storedCustomInstruction(const QString &instructionId);
    QCoro::Task<void> finishAiCommand(Session s);
    QCoro::Task<void> finishCustomInstruction(Session s);
    // Stop, gates and recognition shared by the AI command and the custom instructions: the
    // trimmed text, or nothing when the run already ended (status set, session ended). Throws when
    // recognition fails.
    QCoro::Task<std::optional<QString>> recognizeFeatureRecording(Session s, QString logName);
    // Waits until no session runs.
    QCoro::Task<void> waitForEngineUse();
    std::optional<RunningApp> rememberFrontmostApp(QString *name);
    QString modelDisplayName(const QString &id) const;

    DictationServices m_services;
    SettingsService m_settings;

    // Published values: derived from m_session and the load state by publish().
    bool m_isRecording = false;
    bool m_isProcessing = false;
    bool m_isModelLoaded = false;
    bool m_isModelDownloading = false;
    QString m_statusMessage;
    QString m_hotkeyDisplayString;
    QStringList m_reportedUnavailableShortcuts;
    QStringList m_noticeShortcuts; // the refused shortcuts the last notice named
    QString m_shortcutNotice; // shown instead of "Ready" once the start-up load ends
    QString m_transcribedText;
    QString m_selectedModel;
    QString m_selectedLanguage;
    float m_audioLevel = 0;
    QList<float> m_audioLevels;
    double m_downloadProgress = 0;
    QString m_downloadProgressText;
    QString m_currentModelDisplay;
    QList<AudioDevice> m_audioDevices;
    std::optional<AudioDevice> m_selectedDevice;
    bool m_isAccessibilityGranted = false;
    bool m_showAppModeStatus = false;
    QString m_currentModeIcon;
    QString m_currentModeName;
    std::optional<ProcessingMode> m_currentMode;
    bool m_isHotkeyRecording = false;
    bool m_isAiCommandRecording = false;
    std::optional<QString> m_aiCommandSelectedText;
    bool m_isCustomInstructionRecording = false;
    std::optional<CustomInstruction> m_activeCustomInstruction;
    std::optional<RunningApp> m_savedFrontmostApp;
    bool m_cancelArmed = false; // the cancel shortcut holds its key while a session runs
    // Counts sessions installed and ended, so publish() can tell a new session from the old one.
    quint64 m_sessionSerial = 0;
    quint64 m_publishedSerial = 0;

    Session m_session;
    // Model loads: the newest one decides; a superseded one changes nothing when it ends.
    quint64 m_loadGeneration = 0;
    int m_loadsRunning = 0;
    quint64 m_reportingLoad = 0; // the load whose progress reports are still applied
    QTimer m_levelTimer;
    qint64 m_levelPolls = 0;
};
