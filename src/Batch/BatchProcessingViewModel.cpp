/*
 * Holds the batch list and runs over it. Files enter through the file dialog (addChosenFiles: no
 * extension filter, and the folder is remembered) or through drops (addFiles: extension filter).
 * startProcessing refuses while m_busy is set, loads the model on first use, then run transcribes
 * one entry at a time through the injected transcriber and writes each outcome back into the list
 * model, finding the row by id. A cancel sets a flag on the shared Run, which run checks between
 * files. After each await, each coroutine checks a QPointer to itself and returns if the view
 * model is gone. The setters emit only on an actual change.
 */
#include "Batch/BatchProcessingViewModel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <exception>

#include "Batch/BatchExport.h"
#include "Models/Log.h"
#include "Models/SettingsService.h"
#include "Models/TextTools.h"

namespace {
const QString kSelectedModelKey = QStringLiteral("SelectedModel");
const QString kLanguageKey = QStringLiteral("Language");
const QString kCustomTermsKey = QStringLiteral("CustomTerms");
const QString kLastFolderKey = QStringLiteral("LastFolder");
} // namespace

// One accepted run; cancelling marks it, and the run looks at the mark between files.
struct BatchProcessingViewModel::Run
{
    // Held through shared_ptr by both m_currentRun and the running coroutine: a cancel drops
    // m_currentRun, but the coroutine still sees the flag.
    bool cancelled = false;
};

BatchProcessingViewModel::BatchProcessingViewModel(std::unique_ptr<BatchTranscriber> transcriber,
                                                   QObject *parent)
    : QObject(parent)
    , m_transcriber(std::move(transcriber))
    , m_statusMessage(tr("Add files to begin"))
{
}

BatchProcessingViewModel::~BatchProcessingViewModel() = default;

const QStringList &BatchProcessingViewModel::audioExtensions()
{
    // Stored in lower case; addFiles lower-cases the suffix before comparing, so "Song.MP3"
    // matches "mp3".
    static const QStringList extensions{"wav", "mp3", "m4a", "flac", "ogg", "wma", "aac", "aiff"};
    return extensions;
}

void BatchProcessingViewModel::selectFiles(QWidget *dialogParent)
{
    // WA_DeleteOnClose with open() lets the dialog free itself when closed, while this function
    // returns at once.
    auto *dialog = new QFileDialog(dialogParent, tr("Select audio files"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QStringList patterns;
    for (const QString &extension : audioExtensions())
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    dialog->setNameFilters({tr("Audio files (%1)").arg(patterns.join(QLatin1Char(' '))),
                            tr("All files (*)")});
    if (const std::optional<QString> folder = m_settings.lastFolder())
        dialog->setDirectory(*folder);
    // filesSelected is emitted only when the user accepts; a cancelled dialog adds nothing.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &paths) {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        addChosenFiles(urls);
    });
    dialog->open();
}

void BatchProcessingViewModel::addChosenFiles(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    QList<BatchFile> added;
    for (const QUrl &url : urls)
        added.append(BatchFile::forUrl(url));
    m_files.append(added);
    // Only the folder of the first chosen file is remembered.
    m_settings.setValue(kLastFolderKey, QFileInfo(urls.first().toLocalFile()).absolutePath());
}

void BatchProcessingViewModel::addFiles(const QList<QUrl> &urls)
{
    QList<BatchFile> added;
    for (const QUrl &url : urls) {
        // The suffix comes from url.path() and is compared in lower case; a name without an
        // extension gives an empty suffix and is skipped.
        if (audioExtensions().contains(QFileInfo(url.path()).suffix().toLower()))
            added.append(BatchFile::forUrl(url));
    }
    m_files.append(added);
}

void BatchProcessingViewModel::removeFiles(const QSet<QUuid> &ids)
{
    // Ids that are not listed are ignored; a run in progress finds its entries again by id, so
    // removal during a run is handled in run.
    m_files.remove(ids);
}

void BatchProcessingViewModel::clearFiles()
{
    m_files.clear();
    setOverallProgress(0.0);
    setStatusMessage(tr("Add files to begin"));
}

QCoro::Task<void> BatchProcessingViewModel::startProcessing()
{
    // Checked first, so a second click during a model load or a run is only logged.
    if (m_busy) {
        qCInfo(lcBatch) << "バッチ処理は実行中のため、開始要求を無視しました";
        co_return;
    }
    // An empty list only changes the status; busy is never set.
    if (files().isEmpty()) {
        setStatusMessage(tr("No files"));
        co_return;
    }
    setIsBusy(true);
    // Guard for the awaits below: the view model may be deleted while suspended.
    QPointer<BatchProcessingViewModel> self(this);
    // The model is loaded once; later starts skip the load.
    if (!m_isModelLoaded) {
        co_await loadModelIfNeeded();
        if (!self)
            co_return;
        // After a failed load the error status is already set; clearing busy lets the user try
        // again.
        if (!m_isModelLoaded) {
            setIsBusy(false);
            co_return;
        }
    }

    setIsProcessing(true);
    setOverallProgress(0.0);
    setCurrentFileIndex(0);
    // The language is read at each start, so a changed setting applies to the next run.
    const QString language = m_settings.string(kLanguageKey, SettingsService::defaultLanguage);
    // The stored terms as they are, only the separator changed: unlike dictation, the batch does
    // not trim, deduplicate or cap them.
    std::optional<QString> prompt;
    if (m_settings.contains(kCustomTermsKey))
        prompt = m_settings.string(kCustomTermsKey).replace(QStringLiteral("||"), QStringLiteral("、"));

    auto current = std::make_shared<Run>();
    m_currentRun = current;
    co_await run(current, language, prompt);
    if (!self)
        co_return;
    // A cancel has already dropped m_currentRun, so it is reset only while it still points at this
    // run.
    if (m_currentRun == current)
        m_currentRun.reset();
    // Busy ends only here, after run has really returned, even when it was cancelled earlier.
    setIsBusy(false);
}

QCoro::Task<void> BatchProcessingViewModel::run(std::shared_ptr<Run> run, QString language,
                                                std::optional<QString> prompt)
{
    QPointer<BatchProcessingViewModel> self(this);
    // The run works on the entries listed when it started, found again by id after every wait:
    // entries removed meanwhile are skipped or lose their result, entries added stay pending.
    QList<QUuid> ids;
    // A snapshot of the ids taken at start; later additions are not in it.
    for (const BatchFile &file : files())
        ids.append(file.id);
    QSet<QUuid> handled;

    qsizetype index = -1; // where the last entry was: the next one is most likely right after it
    for (const QUuid &id : std::as_const(ids)) {
        // Checked only between files; the file being transcribed always finishes.
        if (run->cancelled)
            break;
        // The search starts right after the previous row, where the next entry usually sits:
        // previous row 3, next looked for at 4.
        const qsizetype found = m_files.indexOf(id, index + 1);
        if (found < 0)
            continue;
        index = found;
        // This is the entry's current row, not its position in ids.
        setCurrentFileIndex(int(index));
        m_files.update(index, [](BatchFile &file) { file.status = BatchFileStatus::processing; });
        // Name and url are copied before the await, since the list can change while it waits.
        const QString name = files()[index].fileName();
        const QUrl url = files()[index].url;
        // all values at once: a file name holding "%2" stays a name; one that holds line breaks
        // or direction controls cannot break the line or reorder the count after it
        setStatusMessage(tr("Processing: %1 (%2/%3)")
                             .arg(TextTools::isolatedLine(name), QString::number(index + 1),
                                  QString::number(files().size())));

        std::optional<TranscriptionResult> result;
        QString error;
        try {
            // Transcriber failures arrive as std::exception, whose what() becomes the entry's
            // error.
            result = co_await m_transcriber->transcribeFile(url, language, prompt);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
        // An entry counts as handled whatever its outcome.
        handled.insert(id);

        // Rows may have shifted during the await, so the entry is looked for again, starting at
        // its old row.
        index = m_files.indexOf(id, index);
        if (index < 0) {
            qCInfo(lcBatch).noquote() << "処理中にリストから外されたファイルの結果を破棄しました:" << name;
        } else if (result) {
            m_files.update(index, [&result](BatchFile &file) {
                file.transcription = result->text;
                file.duration = result->duration;
                file.segments = result->segments;
                file.status = BatchFileStatus::completed;
                // This clears an error left from an earlier run.
                file.errorMessage.reset();
            });
            qCInfo(lcBatch).noquote() << "Completed:" << name;
        } else {
            m_files.update(index, [&error](BatchFile &file) {
                file.status = BatchFileStatus::error;
                file.errorMessage = error;
            });
            qCCritical(lcBatch).noquote() << "Error:" << name << "-" << error;
        }

        // Progress is handled entries still listed over the list's current size: 4 listed and 2
        // handled, then 1 pending entry removed, gives 2/3 = 0.667; added entries lower the ratio.
        qsizetype done = 0;
        for (const BatchFile &file : files())
            done += handled.contains(file.id) ? 1 : 0;
        setOverallProgress(files().isEmpty() ? 0.0 : double(done) / double(files().size()));
    }

    setIsProcessing(false);
    if (run->cancelled) {
        setStatusMessage(tr("Processing cancelled"));
    } else {
        // completedCount counts every completed entry in the list, including those from earlier
        // runs.
        setStatusMessage(tr("Completed: %1/%2 files")
                             .arg(QString::number(m_files.completedCount()), QString::number(files().size())));
    }
}

void BatchProcessingViewModel::cancelProcessing()
{
    // A run stops between files: the file in hand still finishes and keeps its outcome, and no
    // new start is accepted until it has (isBusy stays true).
    if (m_currentRun) {
        m_currentRun->cancelled = true;
        m_currentRun.reset();
    }
    // Processing ends at once, so Start shows again, but it stays disabled while isBusy is true.
    setIsProcessing(false);
    setStatusMessage(tr("Processing cancelled"));
}

QCoro::Task<void> BatchProcessingViewModel::loadModelIfNeeded()
{
    QPointer<BatchProcessingViewModel> self(this);
    const QString model = m_settings.string(kSelectedModelKey, SettingsService::defaultSelectedModel);
    setStatusMessage(tr("Loading model '%1'...").arg(model));
    m_modelDownloadService.modelsDirectory();
    const QString language = m_settings.string(kLanguageKey, SettingsService::defaultLanguage);
    QString error;
    try {
        co_await m_transcriber->loadModel(model, language);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // error stays a null string unless loadModel threw.
    if (error.isNull()) {
        setIsModelLoaded(true);
    } else {
        // On success the loading text stays until run sets the processing status.
        setStatusMessage(tr("Model loading error: %1").arg(error));
        setIsModelLoaded(false);
    }
}

void BatchProcessingViewModel::exportResults(ExportFormat format, QWidget *dialogParent)
{
    // A snapshot taken now and copied into the lambda; entries completed while the dialog is open
    // are not exported.
    const QList<BatchFile> entries = completedFiles();
    if (entries.isEmpty()) {
        setStatusMessage(tr("No files to export"));
        return;
    }
    auto *dialog = new QFileDialog(dialogParent, tr("Select export destination folder"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QPointer<BatchProcessingViewModel> self(this);
    // The QPointer skips writing if the view model is gone by the time a folder is chosen.
    connect(dialog, &QFileDialog::fileSelected, this, [self, entries, format](const QString &folder) {
        if (self && !folder.isEmpty())
            self->writeExports(folder, entries, format);
    });
    dialog->open();
}

void BatchProcessingViewModel::writeExports(const QString &folder, const QList<BatchFile> &entries,
                                            ExportFormat format)
{
    const int written = BatchExport::writeExports(folder, entries, format);
    // The count comes from BatchExport; %n picks the plural form.
    setStatusMessage(tr("%n files exported", nullptr, written));
}

QList<BatchFile> BatchProcessingViewModel::completedFiles() const
{
    QList<BatchFile> completed;
    for (const BatchFile &file : files()) {
        if (file.status == BatchFileStatus::completed)
            completed.append(file);
    }
    return completed;
}

void BatchProcessingViewModel::setIsProcessing(bool value)
{
    if (m_isProcessing != value) {
        m_isProcessing = value;
        emit isProcessingChanged();
    }
}

void BatchProcessingViewModel::setOverallProgress(double value)
{
    // An exact comparison: any different value, however small the difference, emits.
    if (m_overallProgress != value) {
        m_overallProgress = value;
        emit overallProgressChanged();
    }
}

void BatchProcessingViewModel::setStatusMessage(const QString &value)
{
    if (m_statusMessage != value) {
        m_statusMessage = value;
        emit statusMessageChanged();
    }
}

void BatchProcessingViewModel::setCurrentFileIndex(int value)
{
    if (m_currentFileIndex != value) {
        m_currentFileIndex = value;
        emit currentFileIndexChanged();
    }
}

void BatchProcessingViewModel::setIsBusy(bool value)
{
    if (m_busy != value) {
        m_busy = value;
        emit isBusyChanged();
    }
}

void BatchProcessingViewModel::setIsModelLoaded(bool value)
{
    if (m_isModelLoaded != value) {
        m_isModelLoaded = value;
        emit isModelLoadedChanged();
    }
}
