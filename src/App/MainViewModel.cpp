#include "MainViewModel.h"
#include "PasteStatus.h"

#include "Models/Log.h"
#include "Models/SettingsFile.h"
#include "Models/TextTools.h"
#include "Models/WordDictionaryEntry.h"
#include "Services/Speech/WhisperModel.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {
const QString kReady = QStringLiteral("Ready");
const QString kModelNotLoaded = QStringLiteral("Model not loaded");
const QString kStandardIcon = QStringLiteral("\U0001F4DD");

// Log arguments: the UTF-8 bytes live to the end of the logging statement.
#define U8(s) qUtf8Printable(s)

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

const QList<QString> &MainViewModel::modelFallbackOrder()
{
    static const QList<QString> order = {
        QStringLiteral("openai_whisper-large-v3_turbo"), QStringLiteral("openai_whisper-large-v3"),
        QStringLiteral("openai_whisper-large-v2"),       QStringLiteral("openai_whisper-medium"),
        QStringLiteral("openai_whisper-small"),          QStringLiteral("openai_whisper-base"),
        QStringLiteral("openai_whisper-tiny"),
    };
    return order;
}

QString MainViewModel::currentModelId(const QString &storedId)
{
    static const QHash<QString, QString> legacy = {
        {QStringLiteral("large-v3-turbo"), QStringLiteral("openai_whisper-large-v3_turbo")},
        {QStringLiteral("large-v3"), QStringLiteral("openai_whisper-large-v3")},
        {QStringLiteral("large-v2"), QStringLiteral("openai_whisper-large-v2")},
        {QStringLiteral("medium"), QStringLiteral("openai_whisper-medium")},
        {QStringLiteral("small"), QStringLiteral("openai_whisper-small")},
        {QStringLiteral("base"), QStringLiteral("openai_whisper-base")},
        {QStringLiteral("tiny"), QStringLiteral("openai_whisper-tiny")},
    };
    return legacy.value(storedId, storedId);
}

MainViewModel::MainViewModel(DictationServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_statusMessage(kReady)
    , m_selectedModel(QStringLiteral("openai_whisper-large-v3_turbo"))
    , m_selectedLanguage(QStringLiteral("ja"))
    , m_currentModelDisplay(kModelNotLoaded)
    , m_currentModeIcon(kStandardIcon)
    , m_currentModeName(QStringLiteral("Standard"))
{
    m_levelTimer.setInterval(50);
    m_levelTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_levelTimer, &QTimer::timeout, this, &MainViewModel::pollLevel);
    m_services.audio->onInterrupted = [this](const QString &why) { captureInterrupted(why); };
    loadSettings();
}

void MainViewModel::captureInterrupted(const QString &why)
{
    if (!m_isRecording)
        return;
    qCCritical(lcMainViewModel, "録音中断: %s", U8(why));
    // Nothing more will come: end the recording as its stop would, so that what was captured is
    // still recognized and delivered, and say why it ended.
    if (m_isAiCommandRecording) {
        stopAiCommand();
    } else if (m_isCustomInstructionRecording) {
        stopCustomInstruction();
    } else {
        m_deliveryNotes << why;
        stopRecording();
    }
}

void MainViewModel::addDeliveryNotes()
{
    if (m_deliveryNotes.isEmpty())
        return;
    setStatusMessage(m_statusMessage + QStringLiteral(" — ") + m_deliveryNotes.join(QStringLiteral(" / ")));
    m_deliveryNotes.clear();
}

MainViewModel::~MainViewModel() = default;

template <typename T>
void MainViewModel::assign(T &field, const T &value, void (MainViewModel::*signal)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*signal)();
}

void MainViewModel::setStatusMessage(const QString &text) { assign(m_statusMessage, text, &MainViewModel::statusMessageChanged); }
void MainViewModel::setTranscribedText(const QString &text) { assign(m_transcribedText, text, &MainViewModel::transcribedTextChanged); }
void MainViewModel::setSelectedLanguage(const QString &language) { assign(m_selectedLanguage, language, &MainViewModel::selectedLanguageChanged); }
void MainViewModel::setRecording(bool on) { assign(m_isRecording, on, &MainViewModel::isRecordingChanged); }
void MainViewModel::setProcessing(bool on) { assign(m_isProcessing, on, &MainViewModel::isProcessingChanged); }
void MainViewModel::setModelLoaded(bool on) { assign(m_isModelLoaded, on, &MainViewModel::isModelLoadedChanged); }
void MainViewModel::setModelDownloading(bool on) { assign(m_isModelDownloading, on, &MainViewModel::isModelDownloadingChanged); }
void MainViewModel::setDownloadProgress(double percent) { assign(m_downloadProgress, percent, &MainViewModel::downloadProgressChanged); }
void MainViewModel::setDownloadProgressText(const QString &text) { assign(m_downloadProgressText, text, &MainViewModel::downloadProgressTextChanged); }
void MainViewModel::setCurrentModelDisplay(const QString &text) { assign(m_currentModelDisplay, text, &MainViewModel::currentModelDisplayChanged); }
void MainViewModel::setSelectedModel(const QString &id) { assign(m_selectedModel, id, &MainViewModel::selectedModelChanged); }
void MainViewModel::setHotkeyRecording(bool on) { assign(m_isHotkeyRecording, on, &MainViewModel::isHotkeyRecordingChanged); }
void MainViewModel::setAiCommandRecording(bool on) { assign(m_isAiCommandRecording, on, &MainViewModel::isAiCommandRecordingChanged); }
void MainViewModel::setAiCommandSelectedText(std::optional<QString> text) { assign(m_aiCommandSelectedText, text, &MainViewModel::aiCommandSelectedTextChanged); }
void MainViewModel::setCustomInstructionRecording(bool on) { assign(m_isCustomInstructionRecording, on, &MainViewModel::isCustomInstructionRecordingChanged); }

void MainViewModel::setSavedFrontmostApp(std::optional<RunningApp> app)
{
    m_savedFrontmostApp = std::move(app);
    emit savedFrontmostAppChanged();
}

void MainViewModel::setActiveCustomInstruction(std::optional<CustomInstruction> instruction)
{
    // Instructions have no equality: every write notifies.
    m_activeCustomInstruction = std::move(instruction);
    emit activeCustomInstructionChanged();
}

QString MainViewModel::modelDisplayName(const QString &id) const
{
    return WhisperModel::model(id).displayName;
}

// ---------------------------------------------------------------- settings

void MainViewModel::loadSettings()
{
    QString id = m_settings.string(QStringLiteral("SelectedModel"), SettingsService::defaultSelectedModel);
    const QString current = currentModelId(id);
    if (current != id) {
        id = current;
        m_settings.setValue(QStringLiteral("SelectedModel"), id);
    }
    if (!WhisperModel::allModels().contains(id)) {
        id = SettingsService::defaultSelectedModel;
        m_settings.setValue(QStringLiteral("SelectedModel"), id);
    }
    setSelectedModel(id);
    setSelectedLanguage(m_settings.string(QStringLiteral("Language"), SettingsService::defaultLanguage));
}

void MainViewModel::saveSettings()
{
    SettingsService::WriteGroup group;
    m_settings.setValue(QStringLiteral("SelectedModel"), m_selectedModel);
    m_settings.setValue(QStringLiteral("Language"), m_selectedLanguage);
    if (!group.commit())
        setStatusMessage(group.error());
}

// ---------------------------------------------------------------- start-up and model

QCoro::Task<void> MainViewModel::startup()
{
    QPointer<MainViewModel> self(this);
    checkAccessibilityPermission();
    setupHotkeys();
    loadAudioDevices();

    const auto order = modelFallbackOrder();
    const auto stored = m_settings.stringList(QStringLiteral("DownloadedModelIds"));
    auto downloaded = QSet<QString>(stored.begin(), stored.end());
    if (!downloaded.isEmpty() && !downloaded.contains(m_selectedModel)) {
        for (const auto &id : order) {
            if (downloaded.contains(id)) {
                qCCritical(lcMainViewModel, "起動時フォールバック: '%s' は未ロード → '%s' を使用", U8(m_selectedModel), U8(id));
                setSelectedModel(id);
                saveSettings();
                break;
            }
        }
    }

    co_await loadModel();
    if (!self)
        co_return;

    // A failed load has just removed its own id: read the set again.
    const auto again = m_settings.stringList(QStringLiteral("DownloadedModelIds"));
    downloaded = QSet<QString>(again.begin(), again.end());
    for (const auto &id : order) {
        if (m_isModelLoaded)
            break;
        if (downloaded.contains(id) && id != m_selectedModel) {
            qCInfo(lcMainViewModel, "モデル読み込み失敗 → フォールバック: %s", U8(id));
            setSelectedModel(id);
            saveSettings();
            co_await loadModel();
            if (!self)
                co_return;
            break;
        }
    }
    // told once, after the load's own texts
    if (const auto kept = SettingsFile::takeMovedAside())
        setStatusMessage(QStringLiteral("Settings file was damaged; kept as %1. Default settings are in use.")
                             .arg(*kept));
}

void MainViewModel::checkAccessibilityPermission()
{
    const bool trusted = m_services.desktop->isAccessibilityTrusted();
    assign(m_isAccessibilityGranted, trusted, &MainViewModel::isAccessibilityGrantedChanged);
    qCInfo(lcAccessibility, "Accessibility 権限: %s", trusted ? "許可済み" : "未許可");
}

void MainViewModel::loadAudioDevices()
{
    m_audioDevices = m_services.audio->inputDevices();
    emit audioDevicesChanged();
    const QString saved = m_settings.string(QStringLiteral("SelectedDeviceId"));
    std::optional<AudioDevice> chosen;
    for (const auto &d : m_audioDevices) {
        if (!saved.isEmpty() && d.uid == saved) {
            chosen = d;
            break;
        }
    }
    if (!chosen) {
        for (const auto &d : m_audioDevices) {
            if (d.isDefault) {
                chosen = d;
                break;
            }
        }
    }
    if (!chosen && !m_audioDevices.isEmpty())
        chosen = m_audioDevices.first();
    m_selectedDevice = chosen;
    emit selectedDeviceChanged();
}

bool MainViewModel::isModelMissingLocally() const
{
    return m_services.speech->isModelMissingLocally(m_selectedModel);
}

void MainViewModel::applyLoadProgress(double f, bool ownsProgress, bool wasMissing)
{
    if (ownsProgress && !std::isnan(f))
        setDownloadProgress(f * 100.0);
    if (std::isnan(f) || f <= 0.05)
        return;
    QString status, caption;
    if (f < 0.8) {
        status = QStringLiteral("Downloading model... (%1%)").arg(QString::asprintf("%.0f", f / 0.8 * 100.0));
        caption = QStringLiteral("Downloading AI model...");
    } else if (f < 0.9) {
        status = QStringLiteral("Preparing model data...");
        caption = QStringLiteral("Downloading tokenizer...");
    } else if (!wasMissing) {
        status = QStringLiteral("Loading model...");
        caption = QStringLiteral("Loading model...");
    } else {
        status = QStringLiteral("First-time optimization (faster next time)...");
        caption = QStringLiteral("Preparing model (first time only)...");
    }
    setStatusMessage(status);
    if (ownsProgress)
        setDownloadProgressText(caption);
}

QCoro::Task<void> MainViewModel::loadModel()
{
    QPointer<MainViewModel> self(this);
    const bool wasDownloading = m_isModelDownloading;
    const bool missing = isModelMissingLocally();
    // The id this load is for, whatever the selection becomes meanwhile.
    const QString modelId = m_selectedModel;
    setProcessing(true);
    if (missing && !wasDownloading) {
        setModelDownloading(true);
        setDownloadProgress(0);
        setDownloadProgressText(QString());
    }
    setStatusMessage(QStringLiteral("Loading model '%1'...").arg(modelDisplayName(modelId)));

    const bool owns = !wasDownloading;
    auto progress = [self, owns, missing](double f) {
        // Reports come from the service's thread: apply each on the main thread, in order.
        QMetaObject::invokeMethod(
            qApp, [self, f, owns, missing] {
                if (self)
                    self->applyLoadProgress(f, owns, missing);
            },
            Qt::QueuedConnection);
    };

    std::optional<QString> failure;
    try {
        co_await m_services.speech->loadModel(modelId, m_selectedLanguage, progress);
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!self)
        co_return;

    if (!failure) {
        setModelLoaded(true);
        m_settings.addDownloadedModelId(modelId);
        setCurrentModelDisplay(QStringLiteral("Model: ") + modelDisplayName(modelId));
        const QString ready = m_services.speech->hasTokenizer()
                                  ? kReady
                                  : QStringLiteral("Ready (recognition prompts are off: no tokenizer)");
        setStatusMessage(m_shortcutNotice.isEmpty() ? ready : std::exchange(m_shortcutNotice, QString()));
        qCInfo(lcMainViewModel, "モデル読み込み完了: %s", U8(modelId));
    } else {
        setStatusMessage(QStringLiteral("Model loading error: ") + *failure);
        setModelLoaded(false);
        setCurrentModelDisplay(kModelNotLoaded);
        m_settings.removeDownloadedModelId(modelId);
        qCCritical(lcMainViewModel, "モデル読み込みエラー: %s", U8(*failure));
    }
    setProcessing(false);
    if (!wasDownloading) {
        setModelDownloading(false);
        setDownloadProgress(0);
        setDownloadProgressText(QString());
    }
}

QCoro::Task<void> MainViewModel::changeModel(QString modelId)
{
    if (modelId == m_selectedModel && m_isModelLoaded)
        co_return;
    setSelectedModel(modelId);
    saveSettings();
    co_await downloadAndLoadModel(modelId);
}

QCoro::Task<void> MainViewModel::downloadAndLoadModel(QString modelId)
{
    QPointer<MainViewModel> self(this);
    const QString name = modelDisplayName(modelId);
    setModelDownloading(true);
    setDownloadProgress(0);
    setStatusMessage(QStringLiteral("Downloading model '%1'...").arg(name));

    auto progress = [self](double fraction, QString caption) {
        QMetaObject::invokeMethod(
            qApp, [self, fraction, caption] {
                if (!self)
                    return;
                self->setDownloadProgress(fraction * 100.0);
                self->setDownloadProgressText(caption);
            },
            Qt::QueuedConnection);
    };

    std::optional<QString> failure;
    try {
        co_await m_services.modelDownload->downloadModel(modelId, progress);
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!self)
        co_return;
    if (failure) {
        setStatusMessage(QStringLiteral("Download error: ") + *failure);
        qCCritical(lcMainViewModel, "ダウンロードエラー: %s", U8(*failure));
    } else {
        setStatusMessage(QStringLiteral("Model '%1' download complete").arg(name));
        if (modelId == m_selectedModel) {
            co_await loadModel();
            if (!self)
                co_return;
        }
    }
    setModelDownloading(false);
    setDownloadProgress(0);
    setDownloadProgressText(QString());
}

void MainViewModel::cleanup()
{
    m_levelTimer.stop();
    auto &hk = *m_services.hotkeys;
    hk.disable();
    hk.disableRightOptionMonitor();
    hk.disableFnKeyMonitor();
    hk.disableAiCommand();
    hk.unregisterCustomInstructions();
    qCInfo(lcMainViewModel, "アプリケーション終了クリーンアップ完了");
}

// ---------------------------------------------------------------- shortcuts

void MainViewModel::applyHotkeySettings()
{
    auto &hk = *m_services.hotkeys;
    m_settings.hotkeyEnabled() ? hk.enable() : hk.disable();
    m_settings.useRightOptionHotkey() ? hk.enableRightOptionMonitor() : hk.disableRightOptionMonitor();
    const QString rightMode = m_settings.string(QStringLiteral("RightOptionMode"), SettingsService::defaultKeyMode);
    if (rightMode == QLatin1String("tap") || rightMode == QLatin1String("hold"))
        hk.setRightOptionHoldMode(rightMode == QLatin1String("hold"));
    m_settings.boolValue(QStringLiteral("UseFnKeyHotkey")) ? hk.enableFnKeyMonitor() : hk.disableFnKeyMonitor();
    const QString fnMode = m_settings.string(QStringLiteral("FnKeyMode"), SettingsService::defaultKeyMode);
    if (fnMode == QLatin1String("tap") || fnMode == QLatin1String("hold"))
        hk.setFnKeyHoldMode(fnMode == QLatin1String("hold"));
    m_settings.aiCommandHotkeyEnabled() ? hk.enableAiCommand() : hk.disableAiCommand();
}

void MainViewModel::setupHotkeys()
{
    auto &hk = *m_services.hotkeys;
    QPointer<MainViewModel> self(this);
    // Each trigger becomes its own task on the main thread, after the key event was handled.
    auto later = [self](auto work) {
        QMetaObject::invokeMethod(
            qApp, [self, work] {
                if (self)
                    work(self.data());
            },
            Qt::QueuedConnection);
    };
    hk.onToggleRecording = [later] { later([](MainViewModel *vm) { vm->hotkeyToggleRecording(); }); };
    hk.onCancelRecording = [later] { later([](MainViewModel *vm) { vm->cancelAll(); }); };
    hk.onAiCommandToggle = [later] { later([](MainViewModel *vm) { vm->toggleAiCommand(); }); };
    hk.onHoldKeyAction = [later](HoldKeyAction a) { later([a](MainViewModel *vm) { vm->handleHoldKeyAction(a); }); };
    applyHotkeySettings();
    hk.onCustomInstructionTriggered = [later](QString id) {
        later([id](MainViewModel *vm) { vm->triggerCustomInstruction(id); });
    };
    const auto instructions = m_settings.customInstructions();
    hk.registerCustomInstructions(instructions);
    assign(m_hotkeyDisplayString, hk.hotkeyDisplayString(), &MainViewModel::hotkeyDisplayStringChanged);
    // the start-up model load overwrites the status: its "Ready" gives way to the notice
    m_shortcutNotice = reportUnavailableShortcuts();
    qCInfo(lcHotkey, "ホットキーセットアップ完了 (有効: %d, 右Option: %d, Fnキー: %d, AIコマンド: %d, カスタム指示: %ld件)",
           int(m_settings.hotkeyEnabled()), int(m_settings.useRightOptionHotkey()),
           int(m_settings.boolValue(QStringLiteral("UseFnKeyHotkey"))), int(m_settings.aiCommandHotkeyEnabled()),
           long(instructions.size()));
}

void MainViewModel::reloadHotkeySettings()
{
    auto &hk = *m_services.hotkeys;
    applyHotkeySettings();
    hk.unregisterCustomInstructions();
    hk.registerCustomInstructions(m_settings.customInstructions());
    assign(m_hotkeyDisplayString, hk.hotkeyDisplayString(), &MainViewModel::hotkeyDisplayStringChanged);
    reportUnavailableShortcuts();
}

QString MainViewModel::reportUnavailableShortcuts()
{
    QStringList fresh;
    for (const QString &refused : m_services.hotkeys->unavailableShortcuts()) {
        if (!m_reportedUnavailableShortcuts.contains(refused))
            fresh << refused;
    }
    if (fresh.isEmpty())
        return {};
    m_reportedUnavailableShortcuts << fresh;
    const QString notice = fresh.join(QStringLiteral("; ")) + QStringLiteral(" — choose another in Settings → Shortcuts");
    setStatusMessage(notice);
    return notice;
}

// ---------------------------------------------------------------- recording

void MainViewModel::clearShortcutMarks()
{
    setHotkeyRecording(false);
    if (m_savedFrontmostApp)
        setSavedFrontmostApp(std::nullopt);
}

void MainViewModel::resetLevels()
{
    assign(m_audioLevel, 0.0f, &MainViewModel::audioLevelChanged);
    if (!m_audioLevels.isEmpty()) {
        m_audioLevels.clear();
        emit audioLevelsChanged();
    }
}

void MainViewModel::pollLevel()
{
    const float level = m_services.audio->currentLevel();
    if (std::isnan(level) || level != m_audioLevel) {
        m_audioLevel = level;
        emit audioLevelChanged();
    }
    m_audioLevels.append(level);
    if (m_audioLevels.size() > levelWindow)
        m_audioLevels.removeFirst();
    emit audioLevelsChanged();
    if (++m_levelPolls % 40 == 0)
        qCInfo(lcMainViewModel, "録音中: %ld サンプル蓄積, レベル=%f", long(m_services.audio->sampleCount()), double(level));
}

QCoro::Task<bool> MainViewModel::beginRecording()
{
    QPointer<MainViewModel> self(this);
    if (!m_isModelLoaded) {
        setStatusMessage(kModelNotLoaded);
        co_return false;
    }
    if (m_isRecording || m_isStarting) {
        qCCritical(lcMainViewModel, "startRecording ガード: 既に録音中");
        co_return false;
    }
    if (m_isProcessing) {
        setStatusMessage(QStringLiteral("Processing previous recognition..."));
        qCCritical(lcMainViewModel, "startRecording ガード: isProcessing=true のため録音開始を拒否");
        co_return false;
    }
    m_isStarting = true;
    m_pendingEnd.reset();
    auto finish = [self](bool started) {
        if (self && !started) {
            self->m_isStarting = false;
            self->m_pendingEnd.reset();
        }
        return started;
    };

    const bool granted = co_await m_services.audio->requestMicrophoneAccess();
    if (!self)
        co_return false;
    if (!granted) {
        setStatusMessage(QStringLiteral("Microphone access not granted"));
        co_return finish(false);
    }
    if (m_settings.soundEnabled())
        m_services.sounds->play(QStringLiteral("Tink"));
    co_await QCoro::sleepFor(150ms);
    if (!self)
        co_return false;

    std::optional<QString> failure;
    if (m_selectedDevice) {
        const QString uid = m_selectedDevice->uid;
        try {
            co_await m_services.audio->startRecording(uid);
        } catch (const std::exception &e) {
            failure = describe(e);
        }
        if (!self)
            co_return false;
        if (failure) {
            qCCritical(lcAudio, "選択デバイス '%s' で録音失敗、デフォルトデバイスにフォールバック: %s", U8(uid), U8(*failure));
            failure.reset();
            try {
                co_await m_services.audio->startRecording(std::nullopt);
            } catch (const std::exception &e) {
                failure = describe(e);
            }
        }
    } else {
        try {
            co_await m_services.audio->startRecording(std::nullopt);
        } catch (const std::exception &e) {
            failure = describe(e);
        }
    }
    if (!self)
        co_return false;
    if (failure) {
        setStatusMessage(QStringLiteral("Recording start error: ") + *failure);
        qCCritical(lcMainViewModel, "録音開始エラー: %s", U8(*failure));
        co_return finish(false);
    }

    m_isStarting = false;
    m_deliveryNotes.clear();
    setRecording(true);
    setStatusMessage(QStringLiteral("Recording... (click stop button to finish)"));
    if (onRecordingStarted)
        onRecordingStarted();
    m_levelPolls = 0;
    m_levelTimer.start();
    qCInfo(lcMainViewModel, "録音開始");
    co_return true;
}

QCoro::Task<bool> MainViewModel::startRecording()
{
    QPointer<MainViewModel> self(this);
    const bool started = co_await beginRecording();
    if (!self || !started)
        co_return started;
    // A release (or second press) that came while the capture was being started.
    if (const auto pending = std::exchange(m_pendingEnd, std::nullopt)) {
        if (*pending == HoldKeyAction::cancel) {
            co_await cancelRecording();
            if (self)
                clearShortcutMarks();
        } else {
            co_await stopRecording();
        }
    }
    co_return true;
}

float MainViewModel::rootMeanSquare(const std::vector<float> &samples)
{
    if (samples.empty())
        return 0.0f;
    double sum = 0;
    for (float s : samples)
        sum += double(s) * double(s);
    return float(std::sqrt(sum / double(samples.size())));
}

QCoro::Task<void> MainViewModel::endDictation()
{
    QPointer<MainViewModel> self(this);
    if (!m_isRecording) {
        qCCritical(lcMainViewModel, "stopRecording: isRecording=false のためスキップ");
        co_return;
    }
    m_levelTimer.stop();
    std::vector<float> samples = co_await m_services.audio->stopRecording();
    if (!self)
        co_return;
    setRecording(false);
    if (onRecordingStopped)
        onRecordingStopped();
    if (m_settings.soundEnabled())
        m_services.sounds->play(QStringLiteral("Pop"));
    resetLevels();

    const float rms = rootMeanSquare(samples);
    const double duration = double(samples.size()) / 16000.0;
    qCInfo(lcMainViewModel, "録音停止: %ld サンプル (%s秒), RMS=%s", long(samples.size()),
           U8(QString::asprintf("%.2f", duration)), U8(QString::asprintf("%.4f", rms)));
    if (samples.empty()) {
        setStatusMessage(QStringLiteral("No recording data"));
        // Nothing will be pasted for this recording: a later button dictation must not inherit it.
        clearShortcutMarks();
        co_return;
    }
    if (rms < silenceThreshold) {
        qCInfo(lcMainViewModel, "無音検出: RMS=%s < 閾値 %f — 認識スキップ", U8(QString::asprintf("%.4f", rms)),
               double(silenceThreshold));
        setStatusMessage(QStringLiteral("No voice detected"));
        setTranscribedText(QString());
        clearShortcutMarks();
        co_return;
    }
    if (duration < minimumDuration) {
        qCInfo(lcMainViewModel, "録音時間が短すぎます: %s秒 < %f秒 — 認識スキップ",
               U8(QString::asprintf("%.1f", duration)), minimumDuration);
        setStatusMessage(QStringLiteral("Recording too short"));
        setTranscribedText(QString());
        clearShortcutMarks();
        co_return;
    }
    co_await recognize(std::move(samples));
}

QCoro::Task<void> MainViewModel::stopRecording()
{
    QPointer<MainViewModel> self(this);
    auto ending = endDictation();
    co_await ending;
    if (self)
        addDeliveryNotes();
}

QCoro::Task<void> MainViewModel::cancelRecording()
{
    QPointer<MainViewModel> self(this);
    if (!m_isRecording) {
        if (m_isStarting)
            m_pendingEnd = HoldKeyAction::cancel;
        co_return;
    }
    m_levelTimer.stop();
    co_await m_services.audio->cancelRecording();
    if (!self)
        co_return;
    setRecording(false);
    if (onRecordingStopped)
        onRecordingStopped();
    resetLevels();
    setStatusMessage(QStringLiteral("Recording cancelled"));
    qCInfo(lcMainViewModel, "録音キャンセル");
    // A cancelled recording of any kind leaves nothing behind that a later dictation could paste
    // into, and no feature recording whose shortcut would stay dead.
    clearShortcutMarks();
    setAiCommandRecording(false);
    setAiCommandSelectedText(std::nullopt);
    setCustomInstructionRecording(false);
    if (m_activeCustomInstruction)
        setActiveCustomInstruction(std::nullopt);
}

QCoro::Task<void> MainViewModel::toggleRecording()
{
    qCInfo(lcMainViewModel, "toggleRecording: isRecording=%d, isProcessing=%d, isModelLoaded=%d", int(m_isRecording),
           int(m_isProcessing), int(m_isModelLoaded));
    if (m_isRecording) {
        // The button ends any capture as a plain dictation: the feature that started it is over.
        setAiCommandRecording(false);
        setAiCommandSelectedText(std::nullopt);
        setCustomInstructionRecording(false);
        if (m_activeCustomInstruction)
            setActiveCustomInstruction(std::nullopt);
        co_await stopRecording();
    } else if (m_isStarting) {
        m_pendingEnd = HoldKeyAction::stop;
    } else {
        co_await startRecording();
    }
}

QString MainViewModel::rememberFrontmostApp()
{
    setSavedFrontmostApp(m_services.desktop->frontmostApplication());
    if (m_savedFrontmostApp && !m_savedFrontmostApp->localizedName.isEmpty())
        return m_savedFrontmostApp->localizedName;
    return QStringLiteral("不明");
}

QCoro::Task<void> MainViewModel::hotkeyToggleRecording()
{
    QPointer<MainViewModel> self(this);
    if (m_isAiCommandRecording || m_isCustomInstructionRecording)
        co_return;
    if (m_isRecording) {
        co_await stopRecording();
        co_return;
    }
    if (m_isStarting) {
        // The second press of a quick double press: stop once the capture runs.
        m_pendingEnd = HoldKeyAction::stop;
        co_return;
    }
    if (m_isModelLoaded && !m_isProcessing) {
        setHotkeyRecording(true);
        const QString name = rememberFrontmostApp();
        qCInfo(lcMainViewModel, "フロントアプリ記録: %s", U8(name));
        detectAppMode();
        const bool started = co_await startRecording();
        if (self && !started && !m_isRecording)
            clearShortcutMarks();
        co_return;
    }
    if (!m_isModelLoaded) {
        setStatusMessage(kModelNotLoaded);
        co_return;
    }
    setStatusMessage(QStringLiteral("Processing previous recognition..."));
    qCCritical(lcMainViewModel, "hotkeyToggleRecording ガード: isProcessing=true のため録音開始を拒否");
}

QCoro::Task<void> MainViewModel::cancelAll()
{
    QPointer<MainViewModel> self(this);
    co_await cancelRecording();
    if (!self)
        co_return;
    setHotkeyRecording(false);
    setAiCommandRecording(false);
    setAiCommandSelectedText(std::nullopt);
    setCustomInstructionRecording(false);
    setActiveCustomInstruction(std::nullopt);
    setSavedFrontmostApp(std::nullopt);
    m_services.hotkeys->resetKeyMonitors();
}

QCoro::Task<void> MainViewModel::handleHoldKeyAction(HoldKeyAction action)
{
    QPointer<MainViewModel> self(this);
    if (m_isAiCommandRecording || m_isCustomInstructionRecording)
        co_return;
    switch (action) {
    case HoldKeyAction::start:
        if (m_isModelLoaded && !m_isRecording && !m_isStarting && !m_isProcessing) {
            setHotkeyRecording(true);
            rememberFrontmostApp();
            detectAppMode();
            const bool started = co_await startRecording();
            if (self && !started && !m_isRecording)
                clearShortcutMarks();
        }
        break;
    case HoldKeyAction::stop:
        if (m_isRecording)
            co_await stopRecording();
        else if (m_isStarting)
            m_pendingEnd = HoldKeyAction::stop;
        break;
    case HoldKeyAction::cancel:
        if (m_isRecording) {
            co_await cancelRecording();
            if (self)
                clearShortcutMarks();
        } else if (m_isStarting) {
            m_pendingEnd = HoldKeyAction::cancel;
        }
        break;
    }
}

// ---------------------------------------------------------------- recognition and delivery

QStringList MainViewModel::uniquePromptTerms(const QStringList &terms)
{
    QStringList kept;
    QSet<QString> seen;
    for (const auto &term : terms) {
        const QString trimmed = TextTools::trimmingWhitespace(term);
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        kept.append(term);
    }
    return kept;
}

QString MainViewModel::formatDuration(double seconds)
{
    const long long n = (std::isfinite(seconds) && seconds > 0) ? static_cast<long long>(seconds) : 0;
    return QString::asprintf("%02lld:%02lld", n / 60, n % 60);
}

QCoro::Task<void> MainViewModel::recognize(std::vector<float> samples)
{
    QPointer<MainViewModel> self(this);
    setProcessing(true);
    setStatusMessage(QStringLiteral("Recognizing speech..."));

    const QString language = m_settings.string(QStringLiteral("Language"), SettingsService::defaultLanguage);
    if (language != m_selectedLanguage) {
        setSelectedLanguage(language);
        qCInfo(lcMainViewModel, "言語設定を更新: %s", U8(language));
    }

    QStringList candidates;
    const QString stored = m_settings.string(QStringLiteral("CustomTerms"));
    if (!stored.isEmpty())
        candidates = stored.split(QStringLiteral("||"));
    if (m_settings.wordDictionaryEnabled()) {
        for (const auto &entry : m_settings.wordDictionaryEntries()) {
            if (entry.isEnabled && entry.useAsPrompt && !entry.display.isEmpty())
                candidates.append(entry.display);
        }
    }
    QStringList terms = uniquePromptTerms(candidates);
    if (terms.size() > maximumPromptTerms)
        terms = terms.mid(0, maximumPromptTerms);
    std::optional<QString> prompt;
    if (!terms.isEmpty())
        prompt = terms.join(QStringLiteral("、"));
    qCInfo(lcMainViewModel, "認識開始: 言語=%s, サンプル数=%ld, prompt=%s", U8(m_selectedLanguage), long(samples.size()),
           prompt ? U8(Log::userText(lcMainViewModel(), *prompt)) : "nil");

    auto endHere = [self] {
        if (!self)
            return;
        self->clearShortcutMarks();
        self->setProcessing(false);
    };

    TranscriptionResult result;
    try {
        result = co_await m_services.speech->transcribe(samples, m_selectedLanguage, prompt);
        if (!self)
            co_return;
        qCInfo(lcMainViewModel, "認識結果: %ld文字, セグメント=%ld, 時間=%f秒", long(result.text.size()),
               long(result.segments.size()), result.duration);
        if (result.text.isEmpty() && prompt) {
            qCCritical(lcMainViewModel, "認識結果が空 — prompt なしでリトライします");
            setStatusMessage(QStringLiteral("Re-recognizing..."));
            result = co_await m_services.speech->transcribe(samples, m_selectedLanguage, std::nullopt);
            if (!self)
                co_return;
            qCInfo(lcMainViewModel, "リトライ結果: %ld文字, セグメント=%ld", long(result.text.size()),
                   long(result.segments.size()));
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const QString description = describe(e);
        setStatusMessage(QStringLiteral("Recognition error: ") + description);
        qCCritical(lcMainViewModel, "認識エラー: %s", U8(description));
        endHere();
        co_return;
    }

    if (result.text.isEmpty()) {
        qCCritical(lcMainViewModel, "音声認識の結果が空のテキストでした");
        setStatusMessage(QStringLiteral("Recognition complete — no text detected"));
        setTranscribedText(QString());
        endHere();
        co_return;
    }

    if (m_settings.boolValue(QStringLiteral("VoiceLauncherEnabled"))) {
        const auto launch = m_services.launcher->matchAndLaunch(result.text);
        if (launch.matched) {
            if (launch.launched) {
                QString name;
                if (launch.entry) {
                    const QString &path = launch.entry->targetPath;
                    const auto type = launch.entry->targetType.value();
                    if (type == LaunchTargetType::url)
                        name = path;
                    else if (type == LaunchTargetType::application)
                        name = QFileInfo(path).completeBaseName();
                    else
                        name = QFileInfo(path).fileName();
                }
                setStatusMessage(QStringLiteral("Launched: ") + name);
                setTranscribedText(QString());
            } else {
                setStatusMessage(launch.errorMessage.value_or(QStringLiteral("Failed to launch")));
                setTranscribedText(result.text);
            }
            endHere();
            co_return;
        }
    }
    if (m_settings.voiceSearchEnabled()) {
        if (const auto query = m_services.launcher->detectAndSearch(result.text)) {
            const QString shown = QStringLiteral("Searched for \"%1\"").arg(*query);
            setStatusMessage(shown);
            setTranscribedText(shown);
            endHere();
            co_return;
        }
    }

    const ProcessedText processed = co_await processText(result.text, result.segments);
    if (!self)
        co_return;
    const QString &finalText = processed.text;
    if (!processed.formattingFailure.isEmpty())
        m_deliveryNotes << QStringLiteral("not formatted: ") + processed.formattingFailure;
    setTranscribedText(finalText);
    const QString durationText = formatDuration(result.duration);
    setStatusMessage(QStringLiteral("Recognition complete (%1 / %2 chars)").arg(durationText).arg(finalText.size()));
    if (m_settings.boolValue(QStringLiteral("AutoCopy")) && !finalText.isEmpty())
        copyToClipboard();
    const bool autoPaste = m_settings.autoPaste();
    qCInfo(lcMainViewModel, "自動貼り付け判定: isHotkeyRecording=%d, autoPaste=%d, textEmpty=%d", int(m_isHotkeyRecording),
           int(autoPaste), int(finalText.isEmpty()));
    if (autoPaste && m_isHotkeyRecording && !finalText.isEmpty()) {
        co_await performAutoPaste(finalText);
        if (!self)
            co_return;
    }
    clearShortcutMarks();
    qCInfo(lcMainViewModel, "認識完了: %ld文字, %s", long(finalText.size()), U8(durationText));
    setProcessing(false);
}

QCoro::Task<ProcessedText> MainViewModel::processText(QString text, QList<SegmentData> segments)
{
    if (text.isEmpty())
        co_return ProcessedText{text, {}};
    co_return co_await m_services.pipeline->process(text, segments, m_currentMode);
}

QCoro::Task<void> MainViewModel::performAutoPaste(QString text)
{
    QPointer<MainViewModel> self(this);
    if (!m_savedFrontmostApp) {
        qCCritical(lcMainViewModel, "自動貼り付けスキップ: 保存されたアプリがありません");
        co_return;
    }
    const RunningApp app = *m_savedFrontmostApp;
    if (app.bundleIdentifier == m_services.desktop->ownApplicationId()) {
        qCInfo(lcMainViewModel, "自動貼り付けスキップ: 保存ウィンドウが自アプリです");
        co_return;
    }
    const QString name = app.localizedName.isEmpty() ? QStringLiteral("不明") : app.localizedName;
    qCInfo(lcMainViewModel, "自動貼り付け実行: %s (%ld文字)", U8(name), long(text.size()));
    // A window that is gone or refused the focus gets no keys: the paste leaves the text on the
    // clipboard and says so.
    if (!m_services.desktop->activate(app))
        qCCritical(lcMainViewModel, "自動貼り付け: アプリを前面にできません: %s", U8(name));
    co_await QCoro::sleepFor(200ms);
    if (!self)
        co_return;
    const PasteOutcome outcome = co_await m_services.textInput->pasteText(text, app.window);
    if (!self)
        co_return;
    if (const auto status = PasteStatus::message(outcome))
        setStatusMessage(*status);
}

void MainViewModel::copyToClipboard()
{
    if (m_transcribedText.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(m_transcribedText);
    }
    setStatusMessage(QStringLiteral("Copied to clipboard"));
}

void MainViewModel::saveTranscript(const QString &path)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    ok = ok && file.write(m_transcribedText.toUtf8()) >= 0;
    ok = ok && file.commit();
    if (!ok) {
        setStatusMessage(QStringLiteral("Save error: ") + file.errorString());
        return;
    }
    m_settings.setValue(QStringLiteral("LastFolder"), QFileInfo(path).absolutePath());
    setStatusMessage(QStringLiteral("Saved to file"));
}

// ---------------------------------------------------------------- per-app mode

void MainViewModel::detectAppMode()
{
    if (!m_settings.appModeEnabled()) {
        resetModeStatus();
        return;
    }
    const auto app = m_services.desktop->frontmostApplication();
    if (!app) {
        resetModeStatus();
        return;
    }
    const QString own = m_services.desktop->ownApplicationId();
    if (!own.isEmpty() && own == app->bundleIdentifier) {
        resetModeStatus();
        return;
    }
    QList<ProcessingMode> modes = ProcessingMode::presets();
    modes.append(m_settings.processingModes());
    const auto mode = m_services.desktop->findProcessingMode(*app, m_settings.appModeMappings(), modes);
    if (!mode) {
        resetModeStatus();
        qCDebug(lcMainViewModel, "アプリ別処理モード: マッチなし → %s", U8(app->localizedName));
        return;
    }
    updateModeStatus(*mode, app->localizedName);
    qCInfo(lcMainViewModel, "アプリ別処理モード: %s → %s", U8(mode->name), U8(app->localizedName));
}

void MainViewModel::updateModeStatus(const ProcessingMode &mode, const QString &appName)
{
    m_currentMode = mode;
    emit currentModeChanged();
    assign(m_showAppModeStatus, true, &MainViewModel::showAppModeStatusChanged);
    assign(m_currentModeIcon, mode.icon, &MainViewModel::currentModeIconChanged);
    assign(m_currentModeName, mode.name, &MainViewModel::currentModeNameChanged);
    qCInfo(lcMainViewModel, "モードステータス更新: %s → %s", U8(mode.name), U8(appName));
}

void MainViewModel::resetModeStatus()
{
    m_currentMode.reset();
    emit currentModeChanged();
    assign(m_showAppModeStatus, false, &MainViewModel::showAppModeStatusChanged);
    assign(m_currentModeIcon, kStandardIcon, &MainViewModel::currentModeIconChanged);
    assign(m_currentModeName, QStringLiteral("Standard"), &MainViewModel::currentModeNameChanged);
}

// ---------------------------------------------------------------- AI command

QCoro::Task<std::optional<std::vector<float>>> MainViewModel::endFeatureRecording()
{
    QPointer<MainViewModel> self(this);
    m_levelTimer.stop();
    std::vector<float> samples = co_await m_services.audio->stopRecording();
    if (!self)
        co_return std::nullopt;
    setRecording(false);
    if (onRecordingStopped)
        onRecordingStopped();
    if (m_settings.soundEnabled())
        m_services.sounds->play(QStringLiteral("Pop"));
    resetLevels();
    co_return samples;
}

QCoro::Task<void> MainViewModel::toggleAiCommand()
{
    if (m_isRecording && !m_isAiCommandRecording)
        co_return;
    if (m_isCustomInstructionRecording || m_isCapturingSelection)
        co_return;
    if (m_isAiCommandRecording)
        co_await stopAiCommand();
    else
        co_await startAiCommand();
}

bool MainViewModel::featureStartAllowed()
{
    if (m_isModelLoaded && !m_isProcessing && !m_isRecording && !m_isStarting)
        return true;
    if (!m_isModelLoaded)
        setStatusMessage(kModelNotLoaded);
    else if (m_isProcessing)
        setStatusMessage(QStringLiteral("Processing previous task..."));
    return false; // a running recording is refused without a status text
}

QCoro::Task<void> MainViewModel::startAiCommand()
{
    QPointer<MainViewModel> self(this);
    if (!featureStartAllowed())
        co_return;
    const bool aiConfigured = co_await m_services.languageModel->isConfigured();
    if (!self)
        co_return;
    if (!aiConfigured) {
        setStatusMessage(QStringLiteral("AI processing not configured. Please set up a provider in the AI Processing tab."));
        qCCritical(lcMainViewModel, "AIコマンド: LLMが設定されていません");
        co_return;
    }
    const QString name = rememberFrontmostApp();
    qCInfo(lcMainViewModel, "AIコマンド: フロントアプリ記録: %s", U8(name));
    setStatusMessage(QStringLiteral("Getting selected text..."));
    m_isCapturingSelection = true;
    const std::optional<QString> selection = co_await m_services.textInput->grabSelectedText();
    if (!self)
        co_return;
    m_isCapturingSelection = false;
    if (!selection || selection->isEmpty()) {
        setStatusMessage(QStringLiteral("No text selected"));
        setSavedFrontmostApp(std::nullopt);
        qCInfo(lcMainViewModel, "AIコマンド: テキスト未選択");
        co_return;
    }
    setAiCommandSelectedText(selection);
    setAiCommandRecording(true);
    setHotkeyRecording(true);
    setStatusMessage(QStringLiteral("Waiting for voice instruction..."));
    qCInfo(lcMainViewModel, "AIコマンド開始: 選択テキスト %ld文字", long(selection->size()));
    const bool started = co_await startRecording();
    if (self && !started && !m_isRecording)
        resetAiCommandState();
}

QCoro::Task<std::optional<QString>> MainViewModel::recognizeFeatureRecording(QString logName,
                                                                          void (MainViewModel::*reset)())
{
    QPointer<MainViewModel> self(this);
    const auto samples = co_await endFeatureRecording();
    if (!self || !samples)
        co_return std::nullopt;
    if (samples->empty()) {
        setStatusMessage(QStringLiteral("No recording data"));
        (this->*reset)();
        co_return std::nullopt;
    }
    const float rms = rootMeanSquare(*samples);
    const double duration = double(samples->size()) / 16000.0;
    qCInfo(lcMainViewModel, "%s録音停止: %ld サンプル (%s秒), RMS=%s", U8(logName), long(samples->size()),
           U8(QString::asprintf("%.1f", duration)), U8(QString::asprintf("%.6f", rms)));
    if (rms < silenceThreshold || duration < minimumDuration) {
        qCInfo(lcMainViewModel, "%s: 無音/短時間検出 — 認識スキップ", U8(logName));
        setStatusMessage(QStringLiteral("No voice detected"));
        (this->*reset)();
        co_return std::nullopt;
    }
    setProcessing(true);
    setStatusMessage(QStringLiteral("Recognizing speech..."));
    // No prompt and no second attempt for a spoken instruction.
    const TranscriptionResult result = co_await m_services.speech->transcribe(*samples, m_selectedLanguage, std::nullopt);
    co_return TextTools::trimmingWhitespaceAndNewlines(result.text);
}

void MainViewModel::endFeatureRun(const QString &status, void (MainViewModel::*reset)())
{
    setStatusMessage(status);
    setProcessing(false);
    (this->*reset)();
}

QCoro::Task<void> MainViewModel::stopAiCommand()
{
    QPointer<MainViewModel> self(this);
    if (!m_isAiCommandRecording || !m_isRecording)
        co_return;
    try {
        const auto instruction =
            co_await recognizeFeatureRecording(QStringLiteral("AIコマンド"), &MainViewModel::resetAiCommandState);
        if (!self || !instruction)
            co_return;
        if (instruction->isEmpty()) {
            endFeatureRun(QStringLiteral("No voice instruction detected"), &MainViewModel::resetAiCommandState);
            co_return;
        }
        if (!m_aiCommandSelectedText) {
            endFeatureRun(QStringLiteral("No selected text"), &MainViewModel::resetAiCommandState);
            co_return;
        }
        const QString selection = *m_aiCommandSelectedText;
        qCInfo(lcMainViewModel, "AIコマンド: 音声指示「%s」, 選択テキスト %ld文字",
               U8(Log::userText(lcMainViewModel(), *instruction)), long(selection.size()));
        setStatusMessage(QStringLiteral("Processing AI command..."));
        const QString answer = co_await m_services.languageModel->processAiCommand(selection, *instruction);
        if (!self)
            co_return;
        setTranscribedText(answer);
        setStatusMessage(QStringLiteral("AI command complete"));
        if (m_settings.boolValue(QStringLiteral("AutoCopy")) && !answer.isEmpty())
            copyToClipboard();
        qCInfo(lcMainViewModel, "AIコマンド完了: %ld文字", long(answer.size()));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const QString description = describe(e);
        setStatusMessage(QStringLiteral("AI command error: ") + description);
        qCCritical(lcMainViewModel, "AIコマンドエラー: %s", U8(description));
    }
    setProcessing(false);
    resetAiCommandState();
    if (onAiCommandResultReady)
        onAiCommandResultReady();
}

void MainViewModel::resetAiCommandState()
{
    setAiCommandRecording(false);
    setAiCommandSelectedText(std::nullopt);
    setHotkeyRecording(false);
    setSavedFrontmostApp(std::nullopt);
}

// ---------------------------------------------------------------- custom instructions

QCoro::Task<void> MainViewModel::triggerCustomInstruction(QString instructionId)
{
    if (m_isRecording && !m_isCustomInstructionRecording)
        co_return;
    if (m_isAiCommandRecording)
        co_return;
    if (m_isCustomInstructionRecording) {
        co_await stopCustomInstruction();
        co_return;
    }
    for (const auto &instruction : m_settings.customInstructions()) {
        if (instruction.id == instructionId) {
            co_await startCustomInstruction(instruction);
            co_return;
        }
    }
    qCCritical(lcMainViewModel, "カスタム指示: ID %s が見つかりません", U8(instructionId));
}

QCoro::Task<void> MainViewModel::startCustomInstruction(CustomInstruction instruction)
{
    QPointer<MainViewModel> self(this);
    if (!featureStartAllowed())
        co_return;
    const bool instructionConfigured = co_await m_services.languageModel->isConfigured();
    if (!self)
        co_return;
    if (!instructionConfigured) {
        setStatusMessage(QStringLiteral(
            "To use custom instructions, please configure an AI provider in the AI Processing tab first."));
        qCCritical(lcMainViewModel, "カスタム指示: LLMが設定されていません");
        co_return;
    }
    const QString name = rememberFrontmostApp();
    qCInfo(lcMainViewModel, "カスタム指示: フロントアプリ記録: %s", U8(name));
    setActiveCustomInstruction(instruction);
    setCustomInstructionRecording(true);
    setHotkeyRecording(true);
    setStatusMessage(QStringLiteral("Recording for custom instruction: ") + instruction.name);
    qCInfo(lcMainViewModel, "カスタム指示開始: %s", U8(instruction.name));
    const bool started = co_await startRecording();
    if (self && !started && !m_isRecording)
        resetCustomInstructionState();
}

QCoro::Task<void> MainViewModel::stopCustomInstruction()
{
    QPointer<MainViewModel> self(this);
    if (!m_isCustomInstructionRecording || !m_isRecording)
        co_return;
    try {
        const auto spoken = co_await recognizeFeatureRecording(QStringLiteral("カスタム指示"),
                                                               &MainViewModel::resetCustomInstructionState);
        if (!self || !spoken)
            co_return;
        if (spoken->isEmpty()) {
            endFeatureRun(QStringLiteral("Recognition complete — no text detected"),
                          &MainViewModel::resetCustomInstructionState);
            co_return;
        }
        if (!m_activeCustomInstruction) {
            endFeatureRun(QStringLiteral("No instruction"), &MainViewModel::resetCustomInstructionState);
            co_return;
        }
        const CustomInstruction instruction = *m_activeCustomInstruction;
        qCInfo(lcMainViewModel, "カスタム指示: 認識テキスト「%s」, 指示: %s",
               U8(Log::userText(lcMainViewModel(), spoken->left(50))), U8(instruction.name));
        setStatusMessage(QStringLiteral("Processing with custom instruction..."));
        const QString answer = co_await m_services.languageModel->processCustomInstruction(*spoken, instruction.prompt);
        if (!self)
            co_return;
        setTranscribedText(answer);
        setStatusMessage(QStringLiteral("Custom instruction complete"));
        if (m_settings.boolValue(QStringLiteral("AutoCopy")) && !answer.isEmpty())
            copyToClipboard();
        if (m_settings.autoPaste() && !answer.isEmpty()) {
            co_await performAutoPaste(answer);
            if (!self)
                co_return;
        }
        qCInfo(lcMainViewModel, "カスタム指示完了: %ld文字", long(answer.size()));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const QString description = describe(e);
        setStatusMessage(QStringLiteral("Custom instruction error: ") + description);
        qCCritical(lcMainViewModel, "カスタム指示エラー: %s", U8(description));
    }
    setProcessing(false);
    resetCustomInstructionState();
}

void MainViewModel::resetCustomInstructionState()
{
    setCustomInstructionRecording(false);
    setActiveCustomInstruction(std::nullopt);
    setHotkeyRecording(false);
    setSavedFrontmostApp(std::nullopt);
}
