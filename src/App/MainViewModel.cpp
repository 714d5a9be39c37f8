/*
 * Runs dictation, AI commands and custom instructions from trigger to delivered text, one shared
 * CaptureSession at a time held in m_session. A trigger from a shortcut, hold key, button, cancel
 * or quit is looked up in kRules by the running session's kind group and phase, and respond
 * carries out the answer. Sessions move through their phases with setPhase. After every await the
 * code checks the QPointer and isCurrent, so work for a session that was ended or replaced stops
 * there. publish derives the exposed recording, processing and hotkey flags from the session and
 * from the count of running model loads. Model loads carry a generation number, so only the latest
 * one settles the loaded state and the status.
 */
#include "MainViewModel.h"
#include "PasteStatus.h"

#include "Models/KeychainWrites.h"
#include "Models/Log.h"
#include "Models/SettingsFile.h"
#include "Models/WordDictionaryStore.h"
#include "Models/TextTools.h"
#include "Models/WordDictionaryEntry.h"
#include "Services/Speech/WhisperModel.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include "platform/AtomicFile.h"
#include <QSet>
#include <qcoro/qcorotimer.h>

#include <array>
#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// The idle status; it is also shown again once a shortcut notice has no refused shortcuts left.
const QString kReady = QStringLiteral("Ready");
const QString kModelNotLoaded = QStringLiteral("Model not loaded");
// The icon shown when no per-app mode applies; resetModeStatus puts it back.
const QString kStandardIcon = QStringLiteral("\U0001F4DD");

// Log arguments: the UTF-8 bytes live to the end of the logging statement.
#define U8(s) qUtf8Printable(s)

// Turns an exception's message into a QString, reading it as UTF-8; every failure reported in a
// status or in the log goes through this.
QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Gives printable text for the %s slots of the log lines.
const char *boolText(bool on)
{
    return on ? "true" : "false";
}

} // namespace

// The order in which start-up looks for another downloaded model, from large-v3_turbo down to
// tiny; the first downloaded id in this list is the one tried.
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

// Maps a short stored id to its full id; any other id, known or not, comes back unchanged.
// Example: "medium" gives "openai_whisper-medium", while "openai_whisper-medium" stays as it is.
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

// The model and language set here are only defaults: loadSettings, called last in the body,
// replaces them with the stored values.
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
    // At 50 ms the level is read 20 times a second; pollLevel logs every 40th reading, so about
    // once every 2 seconds.
    m_levelTimer.setInterval(50);
    m_levelTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_levelTimer, &QTimer::timeout, this, &MainViewModel::pollLevel);
    // The audio service reports an interruption through this callback; captureInterrupted ignores
    // it unless a session is recording.
    m_services.audio->onInterrupted = [this](const QString &why) { captureInterrupted(why); };
    loadSettings();
}

void MainViewModel::captureInterrupted(const QString &why)
{
    // This is a copy of the shared pointer, so the session stays alive through stopSession even if
    // m_session is reset meanwhile.
    const Session s = m_session;
    // An interruption while the capture is still opening, is stopping, or after recording has
    // ended is ignored.
    if (!s || s->phase != CaptureSession::Phase::recording)
        return;
    qCCritical(lcMainViewModel, "録音中断: %s", U8(why));
    // Nothing more will come: end the recording as its stop would, so that what was captured is
    // still recognized and delivered, and say why it ended.
    if (s->isDictation())
        s->notes << why;
    stopSession(s);
}

MainViewModel::~MainViewModel() = default;

// Writes the field and emits its signal only when the value differs, so publishing the same state
// twice notifies nothing. Every plain property setter goes through this.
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
void MainViewModel::setModelLoaded(bool on) { assign(m_isModelLoaded, on, &MainViewModel::isModelLoadedChanged); }
void MainViewModel::setModelDownloading(bool on) { assign(m_isModelDownloading, on, &MainViewModel::isModelDownloadingChanged); }
void MainViewModel::setDownloadProgress(double percent) { assign(m_downloadProgress, percent, &MainViewModel::downloadProgressChanged); }
void MainViewModel::setDownloadProgressText(const QString &text) { assign(m_downloadProgressText, text, &MainViewModel::downloadProgressTextChanged); }
void MainViewModel::setCurrentModelDisplay(const QString &text) { assign(m_currentModelDisplay, text, &MainViewModel::currentModelDisplayChanged); }
void MainViewModel::setSelectedModel(const QString &id) { assign(m_selectedModel, id, &MainViewModel::selectedModelChanged); }

// Recomputes each derived flag from the current session and m_loadsRunning and notifies only those
// that changed. It is called after every change to the session, its phase, its cancel mark or the
// load count.
void MainViewModel::publish()
{
    using Kind = CaptureSession::Kind;
    using Phase = CaptureSession::Phase;
    const CaptureSession *s = m_session.get();
    // Processing is also true while any model load runs or waits, and that is what makes
    // openDictation and openFeature refuse new sessions during a load.
    const bool processing = (s && (s->phase == Phase::recognizing || s->phase == Phase::delivering)) || m_loadsRunning > 0;
    // A cancel once capture has ended leaves the work running but clears what it remembered.
    const bool live = s && !s->cancelled;
    // An AI command counts as started once the selection is captured; a custom instruction once
    // the provider answered that it is configured.
    const bool aiCommand = live && s->kind == Kind::aiCommand && s->selection;
    const bool customInstruction = live && s->kind == Kind::customInstruction && s->instruction;
    const bool hotkey = live && (s->kind == Kind::shortcutDictation || aiCommand || customInstruction);
    // Recording lasts until the sound server has handed over the samples (or dropped them).
    const bool recording = s && (s->phase == Phase::recording || s->phase == Phase::stopping);
    assign(m_isRecording, recording, &MainViewModel::isRecordingChanged);
    assign(m_isProcessing, processing, &MainViewModel::isProcessingChanged);
    assign(m_isHotkeyRecording, hotkey, &MainViewModel::isHotkeyRecordingChanged);
    assign(m_isAiCommandRecording, aiCommand, &MainViewModel::isAiCommandRecordingChanged);
    // The selected text is exposed only while the AI command counts as started; in every other
    // case the exposed value becomes empty.
    assign(m_aiCommandSelectedText, aiCommand ? s->selection : std::nullopt, &MainViewModel::aiCommandSelectedTextChanged);
    assign(m_isCustomInstructionRecording, customInstruction, &MainViewModel::isCustomInstructionRecordingChanged);

    // Applications and instructions have no equality: a new session or a value appearing or
    // going away notifies.
    const bool newSession = m_publishedSerial != m_sessionSerial;
    m_publishedSerial = m_sessionSerial;
    const auto target = live ? s->target : std::nullopt;
    // Within one session only a value appearing or disappearing notifies. Example: installSession
    // publishes with no target, and the target set afterwards by startShortcutDictation notifies
    // on its next publish because it is now present.
    if (newSession || target.has_value() != m_savedFrontmostApp.has_value()) {
        m_savedFrontmostApp = target;
        emit savedFrontmostAppChanged();
    }
    const auto instruction = customInstruction ? s->instruction : std::nullopt;
    if (newSession || instruction.has_value() != m_activeCustomInstruction.has_value()) {
        m_activeCustomInstruction = instruction;
        emit activeCustomInstructionChanged();
    }

    // The cancel shortcut (a key alone, Escape by default) is taken from the other applications
    // only while there is something to cancel.
    if (m_cancelArmed != (s != nullptr)) {
        m_cancelArmed = s != nullptr;
        m_services.hotkeys->setCancelShortcutArmed(m_cancelArmed);
    }
}

// A stale session or an unchanged phase is ignored, so publish runs only on a real transition of
// the current session.
void MainViewModel::setPhase(const Session &s, CaptureSession::Phase phase)
{
    if (!isCurrent(s) || s->phase == phase)
        return;
    s->phase = phase;
    publish();
}

// A session that is no longer current is ignored, so a late coroutine cannot end a newer session.
void MainViewModel::endSession(const Session &s, const std::optional<QString> &status)
{
    if (!isCurrent(s))
        return;
    // With no status given, the notes are appended to whatever status is already showing. Example:
    // status "Recording cancelled" with notes {"a", "b"} ends as "Recording cancelled — a / b".
    if (status)
        setStatusMessage(*status);
    // What the user has to know beyond the status (the recording was cut, the text is
    // unformatted) is added to the status the dictation ends with.
    if (!s->notes.isEmpty())
        setStatusMessage(m_statusMessage + QStringLiteral(" — ") + s->notes.join(QStringLiteral(" / ")));
    // Stopping the level timer here covers every way a session can end.
    m_levelTimer.stop();
    m_session.reset();
    // Raising the serial makes the next publish announce a change of session even though no
    // session follows.
    ++m_sessionSerial;
    publish();
}

QString MainViewModel::modelDisplayName(const QString &id) const
{
    return WhisperModel::model(id).displayName;
}

// ---------------------------------------------------------------- settings

void MainViewModel::loadSettings()
{
    // Normalises the stored model id and writes it back when it changes. A short legacy id is
    // rewritten to its full id, and an id still missing from allModels falls back to the default.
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
    // Both values are set inside the write group and then committed; if the commit fails, the
    // group's error text becomes the status.
    SettingsService::WriteGroup group;
    m_settings.setValue(QStringLiteral("SelectedModel"), m_selectedModel);
    m_settings.setValue(QStringLiteral("Language"), m_selectedLanguage);
    if (!group.commit())
        setStatusMessage(group.error());
}

// ---------------------------------------------------------------- start-up and model

QCoro::Task<void> MainViewModel::startup()
{
    // Runs once at start-up: it first checks permission, sets up hotkeys and reads the devices;
    // then it loads the model, with at most one fallback load; finally it reports damaged settings
    // or dictionary files.
    QPointer<MainViewModel> self(this);
    checkAccessibilityPermission();
    setupHotkeys();
    loadAudioDevices();

    const auto order = modelFallbackOrder();
    const auto stored = m_settings.stringList(QStringLiteral("DownloadedModelIds"));
    auto downloaded = QSet<QString>(stored.begin(), stored.end());
    // When some models are recorded as downloaded but the selected one is not, the selection moves
    // to the first downloaded id in the fallback order before the first load. With nothing
    // recorded, the selection is kept and the load may have to fetch the model.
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
    // The view model may have been destroyed while the load was awaited; if so, nothing of it may
    // be touched.
    if (!self)
        co_return;

    // A failed load has just removed its own id: read the set again.
    const auto again = m_settings.stringList(QStringLiteral("DownloadedModelIds"));
    downloaded = QSet<QString>(again.begin(), again.end());
    // Tries at most one fallback: the first downloaded id other than the current selection. The
    // loop ends after that load whatever its result.
    for (const auto &id : order) {
        // loaded, or a model change made meanwhile has taken over
        if (m_isModelLoaded || m_loadsRunning > 0)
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
    QStringList told;
    // The notices are joined with a space into one status, which replaces the text the load ended
    // with.
    if (const auto kept = SettingsFile::takeMovedAside())
        told << QStringLiteral("Settings file was damaged; kept as %1. Default settings are in use.").arg(*kept);
    m_settings.wordDictionary(); // read by now: the pipeline reads it while the model loads
    if (const auto unreadable = WordDictionaryStore::takeUnreadable())
        told << QStringLiteral("Word dictionary file %1 cannot be read; the dictionary is empty. The file is kept.")
                    .arg(*unreadable);
    if (!told.isEmpty())
        setStatusMessage(told.join(u' '));
}

void MainViewModel::checkAccessibilityPermission()
{
    // The result is stored and notified only if it changed since the last check.
    const bool trusted = m_services.desktop->isAccessibilityTrusted();
    assign(m_isAccessibilityGranted, trusted, &MainViewModel::isAccessibilityGrantedChanged);
    qCInfo(lcAccessibility, "Accessibility 権限: %s", trusted ? "許可済み" : "未許可");
}

void MainViewModel::loadAudioDevices()
{
    m_audioDevices = m_services.audio->inputDevices();
    emit audioDevicesChanged();
    // Device choice: first the device whose uid matches the saved id, then the one marked as
    // default, then the first in the list; with no devices the selection is empty. Both signals
    // fire on every call, even when nothing changed.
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
    // f is the fraction of the whole load, from 0 to 1, and NaN means the report carries no
    // fraction. Only the load that owns the bar, one not started during a download, moves it.
    if (ownsProgress && !std::isnan(f))
        setDownloadProgress(f * 100.0);
    // At 5% or below, or with no fraction, the status keeps the "Loading model" text that
    // loadModel set.
    if (std::isnan(f) || f <= 0.05)
        return;
    QString status, caption;
    // The fraction is split into stages. Below 0.8 it is the download, scaled to its own 0–100%;
    // from 0.8 to 0.9 the model data is prepared; from 0.9 on the model is loaded, or optimised
    // for the first time when it was missing. Example: f = 0.4 shows "Downloading model... (50%)",
    // since 0.4 / 0.8 = 0.5.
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

QCoro::Task<void> MainViewModel::waitForEngineUse()
{
    // A session under way finishes on the engine it started with, and its delivery keeps the
    // status line; the swap comes after it.
    QPointer<MainViewModel> self(this);
    // m_loadsRunning is already raised when this runs, so no new session can open meanwhile, and
    // the 50 ms polling ends once the current session has ended.
    while (self && m_session)
        co_await QCoro::sleepFor(50ms);
}

QCoro::Task<void> MainViewModel::loadModel()
{
    QPointer<MainViewModel> self(this);
    // Each call takes a new generation. Only the load whose generation is still the latest when it
    // resumes changes the model state and the status.
    const quint64 generation = ++m_loadGeneration;
    // From here on no new recording starts; the one under way is let finish first.
    ++m_loadsRunning;
    publish();
    co_await waitForEngineUse();
    if (!self)
        co_return;
    // Example: loads A (generation 1) and B (generation 2) both wait for a session. When A
    // resumes, m_loadGeneration is 2, so A drops out and B goes ahead.
    if (generation != m_loadGeneration) {
        // a later request has taken over before this one began
        --m_loadsRunning;
        publish();
        co_return;
    }

    // A download already shown by downloadAndLoadModel keeps its own bar, and this load then only
    // updates the status text.
    const bool wasDownloading = m_isModelDownloading;
    const bool missing = isModelMissingLocally();
    // The id this load is for, whatever the selection becomes meanwhile.
    const QString modelId = m_selectedModel;
    if (missing && !wasDownloading) {
        setModelDownloading(true);
        setDownloadProgress(0);
        setDownloadProgressText(QString());
    }
    setStatusMessage(QStringLiteral("Loading model '%1'...").arg(modelDisplayName(modelId)));

    const bool owns = !wasDownloading;
    // m_reportingLoad names the one load whose progress reports are applied. A later load takes it
    // over, and from then on the earlier load's queued reports are dropped.
    m_reportingLoad = generation;
    auto progress = [self, owns, missing, generation](double f) {
        // Reports come from the service (possibly another thread) and are applied on the main
        // thread in order; one that arrives after its load ended changes nothing.
        QMetaObject::invokeMethod(
            qApp, [self, f, owns, missing, generation] {
                if (self && self->m_reportingLoad == generation)
                    self->applyLoadProgress(f, owns, missing);
            },
            Qt::QueuedConnection);
    };

    std::optional<QString> failure;
    try {
        // modelId is copied, so a selection change made during the load does not affect what is
        // loaded or recorded.
        co_await m_services.speech->loadModel(modelId, m_selectedLanguage, progress);
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!self)
        co_return;
    // The count is lowered before the generation check, so a superseded load still gives up its
    // share.
    --m_loadsRunning;
    if (m_reportingLoad == generation)
        m_reportingLoad = 0;
    // A superseded load leaves m_isModelLoaded, the display name and the list of downloaded ids
    // untouched.
    if (generation != m_loadGeneration) {
        // superseded: the later load decides what is loaded and what the status says
        publish();
        co_return;
    }

    if (!failure) {
        setModelLoaded(true);
        // A successful load records the id as downloaded, and a failed one removes it; startup
        // relies on that list for its fallbacks.
        m_settings.addDownloadedModelId(modelId);
        setCurrentModelDisplay(QStringLiteral("Model: ") + modelDisplayName(modelId));
        const QString ready = m_services.speech->hasTokenizer()
                                  ? kReady
                                  : QStringLiteral("Ready (recognition prompts are off: no tokenizer)");
        // A notice kept by setupHotkeys is shown once in place of the ready text; std::exchange
        // empties it, so later loads show the ready text.
        setStatusMessage(m_shortcutNotice.isEmpty() ? ready : std::exchange(m_shortcutNotice, QString()));
        qCInfo(lcMainViewModel, "モデル読み込み完了: %s", U8(modelId));
    } else {
        setStatusMessage(QStringLiteral("Model loading error: ") + *failure);
        setModelLoaded(false);
        setCurrentModelDisplay(kModelNotLoaded);
        m_settings.removeDownloadedModelId(modelId);
        qCCritical(lcMainViewModel, "モデル読み込みエラー: %s", U8(*failure));
    }
    // This publish comes after the count was lowered, so the processing flag clears here.
    publish();
    // Only the bar this load raised itself is reset; a bar owned by a download is left to that
    // download.
    if (!wasDownloading) {
        setModelDownloading(false);
        setDownloadProgress(0);
        setDownloadProgressText(QString());
    }
}

QCoro::Task<void> MainViewModel::changeModel(QString modelId)
{
    // Nothing is done only when the id is both selected and loaded; choosing the selected model
    // again after it failed to load fetches it again.
    if (modelId == m_selectedModel && m_isModelLoaded)
        co_return;
    setSelectedModel(modelId);
    saveSettings();
    co_await downloadAndLoadModel(modelId);
}

// The bar is shown at the start and reset at the end on every path that still has the object, even
// after a failed download.
QCoro::Task<void> MainViewModel::downloadAndLoadModel(QString modelId)
{
    QPointer<MainViewModel> self(this);
    const QString name = modelDisplayName(modelId);
    setModelDownloading(true);
    setDownloadProgress(0);
    setStatusMessage(QStringLiteral("Downloading model '%1'...").arg(name));

    // Reports may come from another thread; each one is queued to the main thread and dropped if
    // the view model is gone by then.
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
        // If another model was selected during the download, the download is only reported and
        // nothing is loaded.
        if (modelId == m_selectedModel) {
            // m_isModelDownloading is still true here, so loadModel leaves the bar to this method
            // and only updates the status.
            co_await loadModel();
            if (!self)
                co_return;
        }
    }
    setModelDownloading(false);
    setDownloadProgress(0);
    setDownloadProgressText(QString());
}

QCoro::Task<void> MainViewModel::prepareToQuit()
{
    // The two waits run one after the other: pending text input first, then the keyring writes,
    // which are given a 3-second limit.
    co_await m_services.textInput->finishBeforeQuit();
    // a key typed in the settings window a moment ago, or while the keyring failed, is still on
    // its way to the keyring
    co_await KeychainWrites::instance()->finishBeforeQuit(3s);
}

void MainViewModel::cleanup()
{
    // The level timer and every hotkey and key monitor are switched off before the running session
    // is ended below.
    m_levelTimer.stop();
    auto &hk = *m_services.hotkeys;
    hk.disable();
    hk.disableRightOptionMonitor();
    hk.disableFnKeyMonitor();
    hk.disableAiCommand();
    hk.unregisterCustomInstructions();
    // a setting the file did not take (a key combination, a downloaded model, ...) gets one
    // more try; then it is lost, and the log names it
    if (!SettingsService::pendingKeys().isEmpty() && !SettingsService::writePending().isEmpty())
        qCCritical(lcSettings).noquote() << QStringLiteral("設定を保存できないまま終了します: %1")
                                                .arg(SettingsService::pendingKeys().join(QStringLiteral(", ")));
    // The process ends right after: what a paste or a selection capture borrowed goes back to
    // the user now, and a recognition under way is stopped rather than waited for.
    m_services.textInput->restorePendingClipboard();
    m_services.speech->cancelRunning();
    // Quit maps every phase of every kind to abandon, so endSession drops the session without a
    // status; the returned task is not awaited.
    respond(Trigger::quit); // ends whatever runs, at once
    qCInfo(lcMainViewModel, "アプリケーション終了クリーンアップ完了");
}

// ---------------------------------------------------------------- shortcuts

void MainViewModel::applyHotkeySettings()
{
    auto &hk = *m_services.hotkeys;
    // Each setting switches its hotkey or key monitor on or off on every call, whatever its
    // current state.
    m_settings.hotkeyEnabled() ? hk.enable() : hk.disable();
    m_settings.useRightOptionHotkey() ? hk.enableRightOptionMonitor() : hk.disableRightOptionMonitor();
    const QString rightMode = m_settings.string(QStringLiteral("RightOptionMode"), SettingsService::defaultKeyMode);
    // A mode string other than "tap" or "hold" leaves the monitor's current mode as it is; the
    // same holds for the Fn key below.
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
    // the badge shows what works now: a keymap change can take a combination's key away or back
    hk.onShortcutsChanged = [self] {
        if (self)
            self->assign(self->m_hotkeyDisplayString, self->m_services.hotkeys->hotkeyDisplayString(),
                         &MainViewModel::hotkeyDisplayStringChanged);
    };
    const auto instructions = m_settings.customInstructions();
    // The custom instructions are registered before the display string and the refused shortcuts
    // are read, so both include them.
    hk.registerCustomInstructions(instructions);
    assign(m_hotkeyDisplayString, hk.hotkeyDisplayString(), &MainViewModel::hotkeyDisplayStringChanged);
    // the start-up model load overwrites the status: its "Ready" gives way to the notice
    m_shortcutNotice = reportUnavailableShortcuts();
    qCInfo(lcHotkey, "ホットキーセットアップ完了 (有効: %s, 右Alt: %s, Fnキー: %s, AIコマンド: %s, カスタム指示: %ld件)",
           boolText(m_settings.hotkeyEnabled()), boolText(m_settings.useRightOptionHotkey()),
           boolText(m_settings.boolValue(QStringLiteral("UseFnKeyHotkey"))), boolText(m_settings.aiCommandHotkeyEnabled()),
           long(instructions.size()));
}

void MainViewModel::reloadHotkeySettings()
{
    auto &hk = *m_services.hotkeys;
    applyHotkeySettings();
    // The custom instructions are registered again from the stored list, so removed or changed
    // ones do not keep their old shortcuts.
    hk.unregisterCustomInstructions();
    hk.registerCustomInstructions(m_settings.customInstructions());
    assign(m_hotkeyDisplayString, hk.hotkeyDisplayString(), &MainViewModel::hotkeyDisplayStringChanged);
    // The returned text is not kept here: after start-up the notice only goes to the status.
    reportUnavailableShortcuts();
}

// Returns the notice for shortcuts refused for the first time and shows it as the status, or
// returns an empty string when there is nothing new. A shortcut already reported is not reported
// again until it has once been grabbed.
QString MainViewModel::reportUnavailableShortcuts()
{
    const QStringList refused = m_services.hotkeys->unavailableShortcuts();
    // A shortcut grabbed since is told about again should it be refused later.
    m_reportedUnavailableShortcuts.removeIf([&](const QString &told) { return !refused.contains(told); });
    // A session's status stays; the settings window shows the refusal beside the recorder.
    if (m_session)
        return {};
    auto notice = [](const QStringList &shortcuts) {
        return shortcuts.join(QStringLiteral("; ")) + QStringLiteral(" — choose another in Settings → Shortcuts");
    };
    // The notice on screen goes once its shortcuts are grabbed.
    if (!m_noticeShortcuts.isEmpty() && m_statusMessage == notice(m_noticeShortcuts)) {
        QStringList still;
        for (const QString &shortcut : std::as_const(m_noticeShortcuts)) {
            if (refused.contains(shortcut))
                still << shortcut;
        }
        if (still != m_noticeShortcuts)
            setStatusMessage(still.isEmpty() ? kReady : notice(still));
        m_noticeShortcuts = still;
    }
    QStringList fresh;
    for (const QString &shortcut : refused) {
        if (!m_reportedUnavailableShortcuts.contains(shortcut))
            fresh << shortcut;
    }
    if (fresh.isEmpty())
        return {};
    // The new shortcuts replace the ones the notice names, so older shortcuts that are still
    // refused are no longer listed in it.
    m_reportedUnavailableShortcuts << fresh;
    m_noticeShortcuts = fresh;
    setStatusMessage(notice(fresh));
    return notice(fresh);
}

// ---------------------------------------------------------------- recording

void MainViewModel::resetLevels()
{
    // The list signal is emitted only when there was a history to clear.
    assign(m_audioLevel, 0.0f, &MainViewModel::audioLevelChanged);
    if (!m_audioLevels.isEmpty()) {
        m_audioLevels.clear();
        emit audioLevelsChanged();
    }
}

void MainViewModel::pollLevel()
{
    const float level = m_services.audio->currentLevel();
    // A NaN reading notifies every time, because it never equals the stored level.
    if (std::isnan(level) || level != m_audioLevel) {
        m_audioLevel = level;
        emit audioLevelChanged();
    }
    // The history keeps the last levelWindow readings, dropping the oldest once it grows past
    // that; the list signal fires on every poll.
    m_audioLevels.append(level);
    if (m_audioLevels.size() > levelWindow)
        m_audioLevels.removeFirst();
    emit audioLevelsChanged();
    // The counter is reset in beginCapture, so the first log line of a recording comes after 40
    // polls, about 2 seconds at 50 ms.
    if (++m_levelPolls % 40 == 0)
        qCInfo(lcMainViewModel, "録音中: %ld サンプル蓄積, レベル=%f", long(m_services.audio->sampleCount()), double(level));
}

// ---------------------------------------------------------------- triggers

namespace {
using Trigger = MainViewModel::Trigger;
using Answer = MainViewModel::Answer;
// Both dictation kinds share one group, so the rules do not tell a shortcut dictation from a
// button dictation.
enum class Group { dictation, aiCommand, customInstruction };

// One row of the answer table: a trigger, the kind group of the running session, the answer when
// no session runs, and one answer for each phase.
struct Rule
{
    Trigger trigger;
    Group running;
    Answer idle; // no session runs
    // Indexed by size_t(phase), so the columns must follow the order of CaptureSession::Phase and
    // phaseCount must match it.
    std::array<Answer, CaptureSession::phaseCount> byPhase;
};

// Short aliases that keep the table in aligned columns.
constexpr Answer No = Answer::none, Start = Answer::start, Busy = Answer::refuse, Stop = Answer::stop,
                 KeepS = Answer::keepStop, KeepC = Answer::keepCancel, Cut = Answer::cancelCapture,
                 Drop = Answer::dropStart, Forget = Answer::forget, End = Answer::abandon;

// Rows: a trigger and the kind of session that runs. Columns: the answer when no session runs,
// then by the running session's phase (a dictation has no key or selection phase).
constexpr Rule kRules[] = {
    // trigger               running session            idle    key    select open   record closing recog   deliver
    {Trigger::shortcut,       Group::dictation,         Start, {No,    No,    KeepS, Stop,  No,    Busy,   Busy}},
    {Trigger::shortcut,       Group::aiCommand,         Start, {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::shortcut,       Group::customInstruction, Start, {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::holdStart,      Group::dictation,         Start, {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::holdStart,      Group::aiCommand,         Start, {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::holdStart,      Group::customInstruction, Start, {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::holdStop,       Group::dictation,         No,    {No,    No,    KeepS, Stop,  No,    No,     No}},
    {Trigger::holdStop,       Group::aiCommand,         No,    {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::holdStop,       Group::customInstruction, No,    {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::holdCancel,     Group::dictation,         No,    {No,    No,    KeepC, Cut,   No,    No,     No}},
    {Trigger::holdCancel,     Group::aiCommand,         No,    {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::holdCancel,     Group::customInstruction, No,    {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::recordButton,   Group::dictation,         Start, {No,    No,    KeepS, Stop,  No,    Busy,   Busy}},
    {Trigger::recordButton,   Group::aiCommand,         Start, {No,    No,    KeepS, Stop,  No,    Busy,   Busy}},
    {Trigger::recordButton,   Group::customInstruction, Start, {No,    No,    KeepS, Stop,  No,    Busy,   Busy}},
    {Trigger::cancelButton,   Group::dictation,         No,    {No,    No,    KeepC, Cut,   Cut,   No,     No}},
    {Trigger::cancelButton,   Group::aiCommand,         No,    {No,    No,    KeepC, Cut,   Cut,   No,     No}},
    {Trigger::cancelButton,   Group::customInstruction, No,    {No,    No,    KeepC, Cut,   Cut,   No,     No}},
    {Trigger::cancelShortcut, Group::dictation,         No,    {Drop,  Drop,  KeepC, Cut,   Cut,   Forget, Forget}},
    {Trigger::cancelShortcut, Group::aiCommand,         No,    {Drop,  Drop,  KeepC, Cut,   Cut,   Forget, Forget}},
    {Trigger::cancelShortcut, Group::customInstruction, No,    {Drop,  Drop,  KeepC, Cut,   Cut,   Forget, Forget}},
    {Trigger::aiKey,          Group::dictation,         Start, {No,    No,    No,    No,    No,    Busy,   Busy}},
    {Trigger::aiKey,          Group::aiCommand,         Start, {KeepS, KeepS, KeepS, Stop,  No,    No,     No}},
    {Trigger::aiKey,          Group::customInstruction, Start, {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::instructionKey, Group::dictation,         Start, {No,    No,    No,    No,    No,    Busy,   Busy}},
    {Trigger::instructionKey, Group::aiCommand,         Start, {No,    No,    No,    No,    No,    No,     No}},
    {Trigger::instructionKey, Group::customInstruction, Start, {KeepS, No,    KeepS, Stop,  No,    No,     No}},
    {Trigger::quit,           Group::dictation,         No,    {End,   End,   End,   End,   End,   End,    End}},
    {Trigger::quit,           Group::aiCommand,         No,    {End,   End,   End,   End,   End,   End,    End}},
    {Trigger::quit,           Group::customInstruction, No,    {End,   End,   End,   End,   End,   End,    End}},
};

// Maps each session kind to its row group; both dictation kinds fall through to the dictation
// group.
Group groupOf(CaptureSession::Kind kind)
{
    switch (kind) {
    case CaptureSession::Kind::aiCommand: return Group::aiCommand;
    case CaptureSession::Kind::customInstruction: return Group::customInstruction;
    case CaptureSession::Kind::shortcutDictation:
    case CaptureSession::Kind::buttonDictation: break;
    }
    return Group::dictation;
}
} // namespace

// Finds the row for the trigger and the group. With a session it returns the column for that
// session's phase, otherwise the idle answer; with no matching row it returns none. Example: the
// shortcut while a dictation is recognizing gives refuse, and the cancel shortcut in that phase
// gives forget.
MainViewModel::Answer MainViewModel::answer(Trigger trigger, const CaptureSession *running)
{
    // A session cancelled while it processes has cleared its kind's marks and left only the
    // processing: the triggers meet the guards a dictation being processed sets.
    const Group group = running && !running->cancelled ? groupOf(running->kind) : Group::dictation;
    for (const Rule &rule : kRules) {
        if (rule.trigger == trigger && rule.running == group)
            return running ? rule.byPhase[size_t(running->phase)] : rule.idle;
    }
    return Answer::none;
}

QCoro::Task<void> MainViewModel::respond(Trigger trigger, QString instructionId)
{
    // The session is read once; every answer that acts on it uses this copy, which stays alive
    // across the awaits.
    const Session s = m_session;
    switch (answer(trigger, s.get())) {
    case Answer::none:
        break;
    // Each start trigger has its own opening coroutine; the other triggers never get start from
    // the table.
    case Answer::start:
        switch (trigger) {
        case Trigger::shortcut:
        case Trigger::holdStart:
            co_await startShortcutDictation(trigger);
            break;
        case Trigger::recordButton:
            co_await startRecording();
            break;
        case Trigger::aiKey:
            co_await startAiCommand();
            break;
        case Trigger::instructionKey:
            co_await startCustomInstructionWithId(instructionId);
            break;
        default:
            break;
        }
        break;
    case Answer::refuse:
        // an instruction that is no longer stored only says so in the log
        if (trigger == Trigger::instructionKey && !storedCustomInstruction(instructionId))
            break;
        refuseStart(trigger);
        break;
    case Answer::stop:
        co_await stopSession(s);
        break;
    // The session is still opening its capture, or reading a key or a selection. beginCapture
    // takes pendingEnd once recording has begun and stops the session then.
    case Answer::keepStop:
        // a cancel already asked for stays a cancel
        if (!s->pendingEnd)
            s->pendingEnd = CaptureSession::End::stop;
        break;
    // A cancel replaces any pending stop. beginCapture then ends the session before the device
    // opens, or cancels it right after the device has started.
    case Answer::keepCancel:
        s->pendingEnd = CaptureSession::End::cancel;
        break;
    case Answer::cancelCapture:
        co_await cancelCapture(s);
        break;
    // No capture exists yet in the key or selection phase, so ending the session is enough; the
    // opening coroutine finds it no longer current and stops.
    case Answer::dropStart:
        endSession(s, QStringLiteral("Recording cancelled"));
        break;
    // The session keeps running; forget only marks it cancelled.
    case Answer::forget:
        forget(s);
        break;
    // Ends the session without a status of its own; any notes are still appended to the current
    // status.
    case Answer::abandon:
        endSession(s);
        break;
    }
}

void MainViewModel::refuseStart(Trigger trigger)
{
    // the model test comes first
    if (!m_isModelLoaded) {
        setStatusMessage(kModelNotLoaded);
        return;
    }
    // Only the triggers the table can refuse get a text; the rest leave the status as it is.
    switch (trigger) {
    case Trigger::shortcut:
        setStatusMessage(QStringLiteral("Processing previous recognition..."));
        qCCritical(lcMainViewModel, "hotkeyToggleRecording ガード: isProcessing=true のため録音開始を拒否");
        break;
    case Trigger::recordButton:
        setStatusMessage(QStringLiteral("Processing previous recognition..."));
        qCCritical(lcMainViewModel, "startRecording ガード: isProcessing=true のため録音開始を拒否");
        break;
    case Trigger::aiKey:
    case Trigger::instructionKey:
        setStatusMessage(QStringLiteral("Processing previous task..."));
        break;
    default:
        break;
    }
}

MainViewModel::Session MainViewModel::openDictation(CaptureSession::Kind kind)
{
    // Checks run in this order: the model is loaded, no session runs other than one being
    // processed, and the processing flag is clear. A session in an earlier phase is refused only
    // in the log, while one that is processing is refused with a status through the flag.
    if (!m_isModelLoaded) {
        setStatusMessage(kModelNotLoaded);
        return {};
    }
    const bool sessionProcesses = m_session
                                  && (m_session->phase == CaptureSession::Phase::recognizing
                                      || m_session->phase == CaptureSession::Phase::delivering);
    if (m_session && !sessionProcesses) {
        qCCritical(lcMainViewModel, "startRecording ガード: 既に録音中");
        return {};
    }
    if (m_isProcessing) {
        setStatusMessage(QStringLiteral("Processing previous recognition..."));
        qCCritical(lcMainViewModel, "startRecording ガード: isProcessing=true のため録音開始を拒否");
        return {};
    }
    return installSession(kind, CaptureSession::Phase::openingCapture);
}

MainViewModel::Session MainViewModel::openFeature(CaptureSession::Kind kind, CaptureSession::Phase first)
{
    // The processing flag is tested before the session, so any other running session, even one
    // only reading a key, is refused without a status text.
    if (!m_isModelLoaded) {
        setStatusMessage(kModelNotLoaded);
        return {};
    }
    if (m_isProcessing) {
        setStatusMessage(QStringLiteral("Processing previous task..."));
        return {};
    }
    if (m_session)
        return {}; // a running recording is refused without a status text
    return installSession(kind, first);
}

MainViewModel::Session MainViewModel::installSession(CaptureSession::Kind kind, CaptureSession::Phase first)
{
    // The new session becomes current, and the serial is raised so that publish announces it as a
    // new session.
    auto s = std::make_shared<CaptureSession>();
    s->kind = kind;
    s->phase = first;
    m_session = s;
    ++m_sessionSerial;
    publish();
    return s;
}

QCoro::Task<bool> MainViewModel::beginCapture(Session s)
{
    // Opens the microphone for s: access first, then the start sound and a 150 ms pause, then the
    // device, falling back to the default one, and then the recording phase. It returns true only
    // if recording began; every false return has either ended the session or found it no longer
    // current.
    QPointer<MainViewModel> self(this);
    // Sessions opened in readingKey or capturingSelection move to openingCapture here, and from
    // then on a stop or cancel is only kept for later.
    setPhase(s, CaptureSession::Phase::openingCapture);
    const bool granted = co_await m_services.audio->requestMicrophoneAccess();
    if (!self || !isCurrent(s))
        co_return false;
    if (!granted) {
        endSession(s, QStringLiteral("Microphone access not granted"));
        co_return false;
    }
    // The start sound comes first and capture begins after a pause, so the sound is not in
    // the recording.
    if (m_settings.soundEnabled())
        m_services.sounds->play(QStringLiteral("Tink"));
    co_await QCoro::sleepFor(150ms);
    if (!self || !isCurrent(s))
        co_return false;
    if (s->pendingEnd == CaptureSession::End::cancel) {
        // cancelled before the device was opened: it stays closed
        endSession(s, QStringLiteral("Recording cancelled"));
        co_return false;
    }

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
        // The chosen device's failure is only logged and cleared; the result of the default device
        // decides the outcome.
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
    if (!isCurrent(s)) {
        // dropped while the device started (the application quits): leave the microphone closed
        if (!failure)
            co_await m_services.audio->cancelRecording();
        co_return false;
    }
    if (failure) {
        qCCritical(lcMainViewModel, "録音開始エラー: %s", U8(*failure));
        endSession(s, QStringLiteral("Recording start error: ") + *failure);
        co_return false;
    }

    setStatusMessage(QStringLiteral("Recording... (click stop button to finish)"));
    setPhase(s, CaptureSession::Phase::recording);
    // The pipeline is prepared only once recording has actually begun.
    m_services.pipeline->prepare();
    if (onRecordingStarted)
        onRecordingStarted();
    // Restarts the poll count so the periodic log line is timed from this recording's start.
    m_levelPolls = 0;
    m_levelTimer.start();
    qCInfo(lcMainViewModel, "録音開始");

    // A release, second press or cancel that came while the capture was being started.
    if (const auto pending = std::exchange(s->pendingEnd, std::nullopt)) {
        if (*pending == CaptureSession::End::cancel)
            co_await cancelCapture(s);
        else
            co_await stopSession(s);
    }
    co_return true;
}

// Returns the samples, or nullopt when the view model or the session went away while the device
// stopped.
QCoro::Task<std::optional<std::vector<float>>> MainViewModel::endCapture(Session s)
{
    QPointer<MainViewModel> self(this);
    // During stopping, a cancel meets the closing column: cancelCapture ends the session without
    // touching the device, and this coroutine then returns nullopt.
    setPhase(s, CaptureSession::Phase::stopping);
    m_levelTimer.stop();
    std::vector<float> samples = co_await m_services.audio->stopRecording();
    // A session dropped meanwhile had its stop announced by whoever dropped it.
    if (!self || !isCurrent(s))
        co_return std::nullopt;
    // capture is closed: from here on the session works on what it captured
    setPhase(s, CaptureSession::Phase::recognizing);
    if (onRecordingStopped)
        onRecordingStopped();
    if (m_settings.soundEnabled())
        m_services.sounds->play(QStringLiteral("Pop"));
    resetLevels();
    co_return samples;
}

QCoro::Task<void> MainViewModel::cancelCapture(Session s)
{
    QPointer<MainViewModel> self(this);
    // Acts only on the current session in recording or stopping. While recording, it closes the
    // device with cancelRecording. While stopping, a stop already under way owns the device, so
    // the session is only ended and that stop's endCapture then returns nothing.
    if (!isCurrent(s))
        co_return;
    if (s->phase == CaptureSession::Phase::recording) {
        setPhase(s, CaptureSession::Phase::stopping);
        m_levelTimer.stop();
        co_await m_services.audio->cancelRecording();
        if (!self || !isCurrent(s))
            co_return;
    } else if (s->phase != CaptureSession::Phase::stopping) {
        co_return;
    }
    // samples still on their way are dropped with the session
    if (onRecordingStopped)
        onRecordingStopped();
    resetLevels();
    qCInfo(lcMainViewModel, "録音キャンセル");
    endSession(s, QStringLiteral("Recording cancelled"));
}

void MainViewModel::forget(const Session &s)
{
    // The session is marked but not ended: recognition goes on, publish drops its marks, and each
    // later step checks cancelled where it matters, for example to skip the paste.
    if (!isCurrent(s) || s->cancelled)
        return;
    s->cancelled = true;
    qCInfo(lcMainViewModel, "処理中のキャンセル: 結果は表示とコピーのみ");
    publish();
}

QCoro::Task<void> MainViewModel::stopSession(Session s)
{
    // Only a recording session is stopped, and it goes to the finishing coroutine of its kind.
    if (!isCurrent(s) || s->phase != CaptureSession::Phase::recording)
        co_return;
    switch (s->kind) {
    case CaptureSession::Kind::shortcutDictation:
    case CaptureSession::Kind::buttonDictation:
        co_await stopDictation(s);
        break;
    case CaptureSession::Kind::aiCommand:
        co_await finishAiCommand(s);
        break;
    case CaptureSession::Kind::customInstruction:
        co_await finishCustomInstruction(s);
        break;
    }
}

QCoro::Task<bool> MainViewModel::startRecording()
{
    const Session s = openDictation(CaptureSession::Kind::buttonDictation);
    if (!s)
        co_return false;
    // the mode the last shortcut dictation chose stays in force
    s->mode = m_currentMode;
    co_return co_await beginCapture(s);
}

float MainViewModel::rootMeanSquare(const std::vector<float> &samples)
{
    // The square root of the mean of the squared samples, summed in double; an empty vector gives
    // 0. Example: {0.5, -0.5} gives 0.5.
    if (samples.empty())
        return 0.0f;
    double sum = 0;
    for (float s : samples)
        sum += double(s) * double(s);
    return float(std::sqrt(sum / double(samples.size())));
}

QCoro::Task<void> MainViewModel::stopRecording()
{
    // Stops any dictation that is recording, without going through the rules table.
    if (!m_session || !m_session->isDictation() || m_session->phase != CaptureSession::Phase::recording) {
        qCCritical(lcMainViewModel, "stopRecording: isRecording=false のためスキップ");
        co_return;
    }
    co_await stopDictation(m_session);
}

QCoro::Task<void> MainViewModel::stopDictation(Session s)
{
    QPointer<MainViewModel> self(this);
    if (!isCurrent(s) || s->phase != CaptureSession::Phase::recording)
        co_return;
    const auto taken = co_await endCapture(s);
    if (!self || !taken)
        co_return;
    std::vector<float> samples = std::move(*taken);

    const float rms = rootMeanSquare(samples);
    // The duration assumes 16000 samples a second. Example: 24000 samples give 1.5 s.
    const double duration = double(samples.size()) / 16000.0;
    qCInfo(lcMainViewModel, "録音停止: %ld サンプル (%s秒), RMS=%s", long(samples.size()),
           U8(QString::asprintf("%.2f", duration)), U8(QString::asprintf("%.4f", rms)));
    // Checks run in this order: no samples, then silence, then too short. The last two also clear
    // the transcript; the first leaves it as it was.
    if (samples.empty()) {
        // Nothing will be pasted for this recording: the session ends with it.
        endSession(s, QStringLiteral("No recording data"));
        co_return;
    }
    if (rms < silenceThreshold) {
        qCInfo(lcMainViewModel, "無音検出: RMS=%s < 閾値 %f — 認識スキップ", U8(QString::asprintf("%.4f", rms)),
               double(silenceThreshold));
        setTranscribedText(QString());
        endSession(s, QStringLiteral("No voice detected"));
        co_return;
    }
    if (duration < minimumDuration) {
        qCInfo(lcMainViewModel, "録音時間が短すぎます: %s秒 < %f秒 — 認識スキップ",
               U8(QString::asprintf("%.1f", duration)), minimumDuration);
        setTranscribedText(QString());
        endSession(s, QStringLiteral("Recording too short"));
        co_return;
    }
    co_await recognize(s, std::move(samples));
}

std::optional<MainViewModel::RunningApp> MainViewModel::rememberFrontmostApp(QString *name)
{
    auto app = m_services.desktop->frontmostApplication();
    *name = app && !app->localizedName.isEmpty() ? app->localizedName : QStringLiteral("不明");
    return app;
}

QCoro::Task<void> MainViewModel::startShortcutDictation(Trigger trigger)
{
    // A hold-key start that cannot run does nothing visible; the shortcut says why.
    if (!m_isModelLoaded || m_isProcessing) {
        if (trigger == Trigger::shortcut)
            refuseStart(trigger);
        co_return;
    }
    const Session s = openDictation(CaptureSession::Kind::shortcutDictation);
    if (!s)
        co_return;
    QString name;
    // The target is recorded after the session is installed, so it belongs to this session;
    // detectAppMode then sets the mode this dictation keeps.
    s->target = rememberFrontmostApp(&name);
    qCInfo(lcMainViewModel, "フロントアプリ記録: %s", U8(name));
    detectAppMode();
    s->mode = m_currentMode;
    // This publish exposes the target, which was still absent when installSession published.
    publish();
    co_await beginCapture(s);
}

QCoro::Task<void> MainViewModel::hotkeyToggleRecording()
{
    co_await respond(Trigger::shortcut);
}

QCoro::Task<void> MainViewModel::toggleRecording()
{
    qCInfo(lcMainViewModel, "toggleRecording: isRecording=%s, isProcessing=%s, isModelLoaded=%s", boolText(m_isRecording),
           boolText(m_isProcessing), boolText(m_isModelLoaded));
    co_await respond(Trigger::recordButton);
}

QCoro::Task<void> MainViewModel::cancelRecording()
{
    co_await respond(Trigger::cancelButton);
}

QCoro::Task<void> MainViewModel::cancelAll()
{
    QPointer<MainViewModel> self(this);
    co_await respond(Trigger::cancelShortcut);
    // The key monitors are reset after the cancel, even when there was nothing to cancel.
    if (self)
        m_services.hotkeys->resetKeyMonitors();
}

QCoro::Task<void> MainViewModel::handleHoldKeyAction(HoldKeyAction action)
{
    switch (action) {
    case HoldKeyAction::start: co_await respond(Trigger::holdStart); break;
    case HoldKeyAction::stop: co_await respond(Trigger::holdStop); break;
    case HoldKeyAction::cancel: co_await respond(Trigger::holdCancel); break;
    }
}

// ---------------------------------------------------------------- recognition and delivery

QStringList MainViewModel::uniquePromptTerms(const QStringList &terms, qsizetype limit)
{
    // Keeps at most limit terms, skipping blank ones and any whose trimmed text has already been
    // seen; the term kept is the untrimmed original. Example: {" a", "a", "", "b"} with a limit of
    // 5 gives {" a", "b"}.
    QStringList kept;
    QSet<QString> seen;
    for (const auto &term : terms) {
        if (kept.size() >= limit)
            break;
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
    // Negative, NaN or infinite seconds count as 0, and fractions are cut off; minutes are not
    // limited. Example: 125.9 gives "02:05".
    const long long n = (std::isfinite(seconds) && seconds > 0) ? static_cast<long long>(seconds) : 0;
    return QString::asprintf("%02lld:%02lld", n / 60, n % 60);
}

// Turns the samples into text and delivers it. The prompt is built from the custom terms and the
// dictionary, and transcription is retried once without it when the text comes back empty. The
// text then goes to the launcher, to voice search, or through the processing pipeline to copying
// and pasting.
QCoro::Task<void> MainViewModel::recognize(Session s, std::vector<float> samples)
{
    QPointer<MainViewModel> self(this);
    setPhase(s, CaptureSession::Phase::recognizing);
    setStatusMessage(QStringLiteral("Recognizing speech..."));

    // The stored language wins over the selected one, so a change made in settings takes effect
    // from the next recognition on.
    const QString language = m_settings.string(QStringLiteral("Language"), SettingsService::defaultLanguage);
    if (language != m_selectedLanguage) {
        setSelectedLanguage(language);
        qCInfo(lcMainViewModel, "言語設定を更新: %s", U8(language));
    }

    QStringList candidates;
    const QString stored = m_settings.string(QStringLiteral("CustomTerms"));
    // Custom terms are stored as one string separated by "||". They come before the dictionary
    // words, so they are kept first when the term limit is reached.
    if (!stored.isEmpty())
        candidates = stored.split(QStringLiteral("||"));
    if (m_settings.wordDictionaryEnabled()) {
        // the shared list itself: no copy of a large dictionary per dictation
        const WordDictionaryStore::Entries words = m_settings.wordDictionary();
        for (const auto &entry : *words) {
            if (entry.isEnabled() && entry.useAsPrompt() && !entry.display().isEmpty())
                candidates.append(entry.display());
        }
    }
    const QStringList terms = uniquePromptTerms(candidates, maximumPromptTerms);
    std::optional<QString> prompt;
    // The terms are joined with the Japanese comma into a single prompt; with no terms there is no
    // prompt.
    if (!terms.isEmpty())
        prompt = terms.join(QStringLiteral("、"));
    qCInfo(lcMainViewModel, "認識開始: 言語=%s, サンプル数=%ld, prompt=%s", U8(m_selectedLanguage), long(samples.size()),
           prompt ? U8(Log::userText(lcMainViewModel(), *prompt)) : "nil");

    // Every await below may come back to a session that was cancelled (or the application gone):
    // then nothing of it is shown, copied or pasted.
    TranscriptionResult result;
    try {
        result = co_await m_services.speech->transcribe(samples, m_selectedLanguage, prompt);
        if (!self || !isCurrent(s))
            co_return;
        qCInfo(lcMainViewModel, "認識結果: %ld文字, セグメント=%ld, 時間=%f秒", long(TextTools::characterCount(result.text)),
               long(result.segments.size()), result.duration);
        // The retry happens only when a prompt was used, since only then does a second call differ
        // from the first.
        if (result.text.isEmpty() && prompt) {
            qCCritical(lcMainViewModel, "認識結果が空 — prompt なしでリトライします");
            setStatusMessage(QStringLiteral("Re-recognizing..."));
            result = co_await m_services.speech->transcribe(samples, m_selectedLanguage, std::nullopt);
            if (!self || !isCurrent(s))
                co_return;
            qCInfo(lcMainViewModel, "リトライ結果: %ld文字, セグメント=%ld", long(TextTools::characterCount(result.text)),
                   long(result.segments.size()));
        }
    } catch (const std::exception &e) {
        if (!self || !isCurrent(s))
            co_return;
        const QString description = describe(e);
        qCCritical(lcMainViewModel, "認識エラー: %s", U8(description));
        endSession(s, QStringLiteral("Recognition error: ") + description);
        co_return;
    }

    // An empty text ends the session here, so the launcher, voice search and pipeline never
    // receive one.
    if (result.text.isEmpty()) {
        qCCritical(lcMainViewModel, "音声認識の結果が空のテキストでした");
        setTranscribedText(QString());
        endSession(s, QStringLiteral("Recognition complete — no text detected"));
        co_return;
    }

    // Delivering keeps the processing flag up and makes the cancel shortcut give forget rather
    // than cut.
    setPhase(s, CaptureSession::Phase::delivering);
    // A target the launcher or voice search could not open: the dictated text stays, for the
    // user to use otherwise.
    const auto notOpened = [&](const std::optional<QString> &message) {
        setTranscribedText(result.text);
        endSession(s, message.value_or(QStringLiteral("Failed to launch")));
    };
    // The launcher comes first; once it finds a match, the session ends whether the launch
    // succeeded or not.
    if (m_settings.boolValue(QStringLiteral("VoiceLauncherEnabled"))) {
        const auto launch = co_await m_services.launcher->matchAndLaunch(result.text);
        if (!self || !isCurrent(s))
            co_return;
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
                setTranscribedText(QString());
                endSession(s, QStringLiteral("Launched: ") + name);
            } else {
                notOpened(launch.errorMessage);
            }
            co_return;
        }
    }
    // Voice search only takes over when it detects a query; otherwise the text falls through to
    // the pipeline.
    if (m_settings.voiceSearchEnabled()) {
        const auto search = co_await m_services.launcher->detectAndSearch(result.text);
        if (!self || !isCurrent(s))
            co_return;
        if (search.query) {
            if (search.errorMessage) {
                notOpened(search.errorMessage);
            } else {
                const QString shown = QStringLiteral("Searched for \"%1\"").arg(*search.query);
                setTranscribedText(shown);
                endSession(s, shown);
            }
            co_return;
        }
    }

    const ProcessedText processed = co_await processText(result.text, result.segments, s->mode);
    if (!self || !isCurrent(s))
        co_return;
    const QString &finalText = processed.text;
    // A formatting failure becomes a note, which endSession appends to the final status below.
    if (!processed.formattingFailure.isEmpty())
        s->notes << QStringLiteral("not formatted: ") + processed.formattingFailure;
    setTranscribedText(finalText);
    const QString durationText = formatDuration(result.duration);
    const qsizetype count = TextTools::characterCount(finalText);
    setStatusMessage(QStringLiteral("Recognition complete (%1 / %2 chars)").arg(durationText).arg(count));
    // copyToClipboard copies m_transcribedText, which was just set to the final text.
    if (m_settings.boolValue(QStringLiteral("AutoCopy")) && !finalText.isEmpty())
        copyToClipboard();
    const bool autoPaste = m_settings.autoPaste();
    // Only a dictation started by a shortcut or a hold key, and not cancelled since, is pasted,
    // into the application that was in front when it started.
    const bool byShortcut = s->kind == CaptureSession::Kind::shortcutDictation && !s->cancelled;
    qCInfo(lcMainViewModel, "自動貼り付け判定: isHotkeyRecording=%s, autoPaste=%s, textEmpty=%s", boolText(byShortcut),
           boolText(autoPaste), boolText(finalText.isEmpty()));
    if (autoPaste && byShortcut && !finalText.isEmpty()) {
        co_await performAutoPaste(s, finalText);
        if (!self)
            co_return;
    }
    qCInfo(lcMainViewModel, "認識完了: %ld文字, %s", long(count), U8(durationText));
    // Ends with no status of its own, so the completion text or the paste's message stays, with
    // any notes appended.
    endSession(s);
}

QCoro::Task<ProcessedText> MainViewModel::processText(QString text, QList<SegmentData> segments,
                                                      std::optional<ProcessingMode> mode)
{
    // Empty text skips the pipeline and comes back with no formatting failure.
    if (text.isEmpty())
        co_return ProcessedText{text, {}};
    co_return co_await m_services.pipeline->process(text, segments, mode);
}

QCoro::Task<void> MainViewModel::performAutoPaste(Session s, QString text)
{
    QPointer<MainViewModel> self(this);
    // A cancelled session pastes nothing, even if it recorded a target.
    const std::optional<RunningApp> target = s->cancelled ? std::nullopt : s->target;
    if (!target) {
        qCCritical(lcMainViewModel, "自動貼り付けスキップ: 保存されたアプリがありません");
        co_return;
    }
    const RunningApp app = *target;
    // The text is never pasted into this application itself.
    if (app.bundleIdentifier == m_services.desktop->ownApplicationId()) {
        qCInfo(lcMainViewModel, "自動貼り付けスキップ: 保存ウィンドウが自アプリです");
        co_return;
    }
    const QString name = app.localizedName.isEmpty() ? QStringLiteral("不明") : app.localizedName;
    qCInfo(lcMainViewModel, "自動貼り付け実行: %s (%ld文字)", U8(name), long(TextTools::characterCount(text)));
    // A window that is gone or refused the focus gets no keys: the paste leaves the text on the
    // clipboard and says so.
    if (!m_services.desktop->activate(app))
        qCCritical(lcMainViewModel, "自動貼り付け: アプリを前面にできません: %s", U8(name));
    // The pause gives the activated window time to take the focus before the keys are sent.
    co_await QCoro::sleepFor(200ms);
    // A cancel up to the moment the keys would be pressed means no paste.
    auto stillWanted = [self, s] { return self && self->isCurrent(s) && !s->cancelled; };
    if (!stillWanted())
        co_return;
    // stillWanted is passed on so the input service can check again just before it presses the
    // keys.
    const PasteOutcome outcome = co_await m_services.textInput->pasteText(text, app.window, stillWanted);
    if (!self)
        co_return;
    // Only outcomes for which PasteStatus has a message change the status.
    if (const auto status = PasteStatus::message(outcome))
        setStatusMessage(*status);
}

void MainViewModel::copyToClipboard()
{
    // With an empty transcript nothing happens, not even a status; the status is set even when no
    // clipboard object exists.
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
    // AtomicFile::write returns an error text, which is empty on success; the folder is remembered
    // only after a successful write.
    if (const QString error = AtomicFile::write(path, m_transcribedText.toUtf8()); !error.isEmpty()) {
        setStatusMessage(QStringLiteral("Save error: ") + error);
        return;
    }
    m_settings.setValue(QStringLiteral("LastFolder"), QFileInfo(path).absolutePath());
    setStatusMessage(QStringLiteral("Saved to file"));
}

// ---------------------------------------------------------------- per-app mode

void MainViewModel::detectAppMode()
{
    // Every path without a match resets to the standard mode, and this application's own window
    // never gets a mode.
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
    // The user's modes follow the presets in the list given to the matcher.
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
    // The mode signal fires on every update without a comparison; the icon and name only notify
    // when they change.
    emit currentModeChanged();
    assign(m_showAppModeStatus, true, &MainViewModel::showAppModeStatusChanged);
    assign(m_currentModeIcon, mode.icon, &MainViewModel::currentModeIconChanged);
    assign(m_currentModeName, mode.name, &MainViewModel::currentModeNameChanged);
    qCInfo(lcMainViewModel, "モードステータス更新: %s → %s", U8(mode.name), U8(appName));
}

void MainViewModel::resetModeStatus()
{
    // As in updateModeStatus, the mode signal fires even when no mode was set.
    m_currentMode.reset();
    emit currentModeChanged();
    assign(m_showAppModeStatus, false, &MainViewModel::showAppModeStatusChanged);
    assign(m_currentModeIcon, kStandardIcon, &MainViewModel::currentModeIconChanged);
    assign(m_currentModeName, QStringLiteral("Standard"), &MainViewModel::currentModeNameChanged);
}

// ---------------------------------------------------------------- AI command

QCoro::Task<void> MainViewModel::toggleAiCommand()
{
    co_await respond(Trigger::aiKey);
}

QCoro::Task<void> MainViewModel::startAiCommand()
{
    // Goes from readingKey through capturingSelection to capture. It checks the provider, records
    // the front application, grabs its selected text, and starts capture only with a non-empty
    // selection. The cancel shortcut can drop the session in these first phases, so every await is
    // followed by a check that it is still current.
    QPointer<MainViewModel> self(this);
    const Session s = openFeature(CaptureSession::Kind::aiCommand, CaptureSession::Phase::readingKey);
    if (!s)
        co_return;
    const bool aiConfigured = co_await m_services.languageModel->isConfigured();
    if (!self || !isCurrent(s))
        co_return;
    if (!aiConfigured) {
        qCCritical(lcMainViewModel, "AIコマンド: LLMが設定されていません");
        endSession(s, QStringLiteral("AI processing not configured. Please set up a provider in the AI Processing tab."));
        co_return;
    }
    QString name;
    s->target = rememberFrontmostApp(&name);
    setPhase(s, CaptureSession::Phase::capturingSelection);
    publish();
    qCInfo(lcMainViewModel, "AIコマンド: フロントアプリ記録: %s", U8(name));
    setStatusMessage(QStringLiteral("Getting selected text..."));
    // With no target, 0 is passed as the window.
    const quint64 window = s->target ? s->target->window : 0;
    const std::optional<QString> selection = co_await m_services.textInput->grabSelectedText(window);
    if (!self || !isCurrent(s))
        co_return;
    if (!selection || selection->isEmpty()) {
        qCInfo(lcMainViewModel, "AIコマンド: テキスト未選択");
        endSession(s, QStringLiteral("No text selected"));
        co_return;
    }
    // Setting the selection is what makes publish count the AI command as started.
    s->selection = selection;
    publish();
    setStatusMessage(QStringLiteral("Waiting for voice instruction..."));
    qCInfo(lcMainViewModel, "AIコマンド開始: 選択テキスト %ld文字", long(TextTools::characterCount(*selection)));
    co_await beginCapture(s);
}

QCoro::Task<std::optional<QString>> MainViewModel::recognizeFeatureRecording(Session s, QString logName)
{
    QPointer<MainViewModel> self(this);
    const auto samples = co_await endCapture(s);
    if (!self || !samples)
        co_return std::nullopt;
    if (samples->empty()) {
        endSession(s, QStringLiteral("No recording data"));
        co_return std::nullopt;
    }
    const float rms = rootMeanSquare(*samples);
    const double duration = double(samples->size()) / 16000.0;
    qCInfo(lcMainViewModel, "%s録音停止: %ld サンプル (%s秒), RMS=%s", U8(logName), long(samples->size()),
           U8(QString::asprintf("%.1f", duration)), U8(QString::asprintf("%.6f", rms)));
    // Either condition alone skips recognition, and both end with the same "No voice detected".
    if (rms < silenceThreshold || duration < minimumDuration) {
        qCInfo(lcMainViewModel, "%s: 無音/短時間検出 — 認識スキップ", U8(logName));
        endSession(s, QStringLiteral("No voice detected"));
        co_return std::nullopt;
    }
    setPhase(s, CaptureSession::Phase::recognizing);
    setStatusMessage(QStringLiteral("Recognizing speech..."));
    // No prompt and no second attempt for a spoken instruction.
    const TranscriptionResult result = co_await m_services.speech->transcribe(*samples, m_selectedLanguage, std::nullopt);
    if (!self || !isCurrent(s))
        co_return std::nullopt;
    // The result is trimmed, so an instruction of only spaces or newlines comes back empty.
    co_return TextTools::trimmingWhitespaceAndNewlines(result.text);
}

QCoro::Task<void> MainViewModel::stopAiCommand()
{
    // Does not check the phase here; finishAiCommand returns unless the session is recording.
    if (m_session && m_session->kind == CaptureSession::Kind::aiCommand)
        co_await finishAiCommand(m_session);
}

QCoro::Task<void> MainViewModel::finishAiCommand(Session s)
{
    QPointer<MainViewModel> self(this);
    if (!isCurrent(s) || s->phase != CaptureSession::Phase::recording)
        co_return;
    // Errors from recognition or from the provider are caught here. The status then shows the
    // error, and the session still ends below and the result callback fires.
    try {
        const auto instruction = co_await recognizeFeatureRecording(s, QStringLiteral("AIコマンド"));
        if (!self || !instruction)
            co_return;
        if (instruction->isEmpty()) {
            endSession(s, QStringLiteral("No voice instruction detected"));
            co_return;
        }
        if (s->cancelled) {
            // cancelled while the instruction was recognized: the selection is forgotten
            endSession(s, QStringLiteral("No selected text"));
            co_return;
        }
        const QString selection = s->selection.value_or(QString());
        qCInfo(lcMainViewModel, "AIコマンド: 音声指示「%s」, 選択テキスト %ld文字",
               U8(Log::userText(lcMainViewModel(), *instruction)), long(TextTools::characterCount(selection)));
        setPhase(s, CaptureSession::Phase::delivering);
        setStatusMessage(QStringLiteral("Processing AI command..."));
        // The selected text and the spoken instruction go to the provider together; its answer is
        // the result.
        const QString answer = co_await m_services.languageModel->processAiCommand(selection, *instruction);
        // a cancel while the provider worked keeps its answer
        if (!self || !isCurrent(s))
            co_return;
        // The answer replaces the transcript and is never pasted: the selection stays as it was.
        setTranscribedText(answer);
        setStatusMessage(QStringLiteral("AI command complete"));
        if (m_settings.boolValue(QStringLiteral("AutoCopy")) && !answer.isEmpty())
            copyToClipboard();
        qCInfo(lcMainViewModel, "AIコマンド完了: %ld文字", long(TextTools::characterCount(answer)));
    } catch (const std::exception &e) {
        if (!self || !isCurrent(s))
            co_return;
        const QString description = describe(e);
        setStatusMessage(QStringLiteral("AI command error: ") + description);
        qCCritical(lcMainViewModel, "AIコマンドエラー: %s", U8(description));
    }
    endSession(s);
    // Reached after success or a caught error, but not after the early returns above.
    if (onAiCommandResultReady)
        onAiCommandResultReady();
}

// ---------------------------------------------------------------- custom instructions

QCoro::Task<void> MainViewModel::triggerCustomInstruction(QString instructionId)
{
    co_await respond(Trigger::instructionKey, instructionId);
}

std::optional<CustomInstruction> MainViewModel::storedCustomInstruction(const QString &instructionId)
{
    // A linear search of the stored instructions by id; an id not found is logged and gives
    // nullopt.
    for (const auto &instruction : m_settings.customInstructions()) {
        if (instruction.id == instructionId)
            return instruction;
    }
    qCCritical(lcMainViewModel, "カスタム指示: ID %s が見つかりません", U8(instructionId));
    return std::nullopt;
}

QCoro::Task<void> MainViewModel::startCustomInstructionWithId(QString instructionId)
{
    // An unknown id starts nothing; storedCustomInstruction has already logged it.
    if (const auto instruction = storedCustomInstruction(instructionId))
        co_await startCustomInstruction(*instruction);
}

QCoro::Task<void> MainViewModel::startCustomInstruction(CustomInstruction instruction)
{
    QPointer<MainViewModel> self(this);
    // Unlike the AI command, no selection is read: the phase stays readingKey until beginCapture,
    // and storing the instruction is what marks the session as started.
    const Session s = openFeature(CaptureSession::Kind::customInstruction, CaptureSession::Phase::readingKey);
    if (!s)
        co_return;
    const bool instructionConfigured = co_await m_services.languageModel->isConfigured();
    if (!self || !isCurrent(s))
        co_return;
    if (!instructionConfigured) {
        qCCritical(lcMainViewModel, "カスタム指示: LLMが設定されていません");
        endSession(s, QStringLiteral(
                          "To use custom instructions, please configure an AI provider in the AI Processing tab first."));
        co_return;
    }
    QString name;
    s->target = rememberFrontmostApp(&name);
    qCInfo(lcMainViewModel, "カスタム指示: フロントアプリ記録: %s", U8(name));
    s->instruction = instruction;
    publish();
    // The instruction's name passes through isolatedLine before it is put in the status.
    setStatusMessage(QStringLiteral("Recording for custom instruction: ") + TextTools::isolatedLine(instruction.name));
    qCInfo(lcMainViewModel, "カスタム指示開始: %s", U8(instruction.name));
    co_await beginCapture(s);
}

QCoro::Task<void> MainViewModel::stopCustomInstruction()
{
    if (m_session && m_session->kind == CaptureSession::Kind::customInstruction)
        co_await finishCustomInstruction(m_session);
}

QCoro::Task<void> MainViewModel::finishCustomInstruction(Session s)
{
    QPointer<MainViewModel> self(this);
    if (!isCurrent(s) || s->phase != CaptureSession::Phase::recording)
        co_return;
    try {
        const auto spoken = co_await recognizeFeatureRecording(s, QStringLiteral("カスタム指示"));
        if (!self || !spoken)
            co_return;
        if (spoken->isEmpty()) {
            endSession(s, QStringLiteral("Recognition complete — no text detected"));
            co_return;
        }
        if (s->cancelled) {
            // cancelled while the speech was recognized: the instruction is forgotten
            endSession(s, QStringLiteral("No instruction"));
            co_return;
        }
        // Set in startCustomInstruction before capture began, so it holds a value for every
        // session that reaches this point.
        const CustomInstruction instruction = *s->instruction;
        qCInfo(lcMainViewModel, "カスタム指示: 認識テキスト「%s」, 指示: %s",
               U8(Log::userText(lcMainViewModel(), spoken->left(50))), U8(instruction.name));
        setPhase(s, CaptureSession::Phase::delivering);
        setStatusMessage(QStringLiteral("Processing with custom instruction..."));
        const QString answer = co_await m_services.languageModel->processCustomInstruction(*spoken, instruction.prompt);
        // a cancel while the provider worked keeps its answer; the paste below skips it
        if (!self || !isCurrent(s))
            co_return;
        setTranscribedText(answer);
        setStatusMessage(QStringLiteral("Custom instruction complete"));
        if (m_settings.boolValue(QStringLiteral("AutoCopy")) && !answer.isEmpty())
            copyToClipboard();
        // Here auto-paste does not depend on how the session was started; performAutoPaste still
        // skips a cancelled session or one with no target.
        if (m_settings.autoPaste() && !answer.isEmpty()) {
            co_await performAutoPaste(s, answer);
            if (!self)
                co_return;
        }
        qCInfo(lcMainViewModel, "カスタム指示完了: %ld文字", long(TextTools::characterCount(answer)));
    } catch (const std::exception &e) {
        if (!self || !isCurrent(s))
            co_return;
        const QString description = describe(e);
        setStatusMessage(QStringLiteral("Custom instruction error: ") + description);
        qCCritical(lcMainViewModel, "カスタム指示エラー: %s", U8(description));
    }
    // Reached after success or a caught error; the early returns above have already ended the
    // session with their own status.
    endSession(s);
}
