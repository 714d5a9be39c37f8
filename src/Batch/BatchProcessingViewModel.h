#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "Batch/BatchFile.h"
#include "Batch/BatchFileListModel.h"
#include "Batch/BatchTranscriber.h"
#include "Batch/ExportFormats.h"
#include "Models/SettingsService.h"
#include "Services/Speech/ModelDownloadService.h"

class QWidget;

// State and operations of the batch window: the file list, a sequential run over it with its own
// speech service, progress, cancellation and export. Main thread only.
class BatchProcessingViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(double overallProgress READ overallProgress NOTIFY overallProgressChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(int currentFileIndex READ currentFileIndex NOTIFY currentFileIndexChanged)
    Q_PROPERTY(bool isModelLoaded READ isModelLoaded NOTIFY isModelLoadedChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    // With a speech service of the caller's choice in place of the batch window's own.
    explicit BatchProcessingViewModel(std::unique_ptr<BatchTranscriber> transcriber,
                                      QObject *parent = nullptr);
    ~BatchProcessingViewModel() override;

    // Audio file extensions accepted from a drop (lower case).
    static const QStringList &audioExtensions();

    const QList<BatchFile> &files() const { return m_files.files(); }
    // The list for a view; it announces every edit of files().
    BatchFileListModel *fileModel() { return &m_files; }
    bool isProcessing() const { return m_isProcessing; }
    double overallProgress() const { return m_overallProgress; }
    QString statusMessage() const { return m_statusMessage; }
    int currentFileIndex() const { return m_currentFileIndex; }
    bool isModelLoaded() const { return m_isModelLoaded; }
    // True from an accepted start until its run has really ended: while the model loads, while
    // files are transcribed, and after a cancel until the file in hand is done. No start is
    // accepted meanwhile.
    bool isBusy() const { return m_busy; }
    bool hasCompletedFiles() const { return m_files.completedCount() > 0; }

    // Opens the file dialog without blocking; chosen files are appended.
    void selectFiles(QWidget *dialogParent = nullptr);
    // What the file dialog does with the user's choice: appends every file and remembers the
    // folder of the first one.
    void addChosenFiles(const QList<QUrl> &urls);
    // Appends the files whose extension is an audio one; others are dropped silently.
    void addFiles(const QList<QUrl> &urls);
    // Removes the entries with these ids in one change; a run going on skips them.
    void removeFiles(const QSet<QUuid> &ids);
    void clearFiles();

    // Runs over the list as it stands; ends when the run has ended. Refused while a model load or
    // an earlier run (also one just cancelled that still finishes its current file) goes on.
    QCoro::Task<void> startProcessing();
    void cancelProcessing();

    // Opens the folder dialog without blocking and writes the entries completed at this moment.
    void exportResults(ExportFormat format, QWidget *dialogParent = nullptr);
    // What the folder dialog does with the chosen folder.
    void writeExports(const QString &folder, const QList<BatchFile> &entries, ExportFormat format);
    QList<BatchFile> completedFiles() const;

signals:
    void isProcessingChanged();
    void overallProgressChanged();
    void statusMessageChanged();
    void currentFileIndexChanged();
    void isModelLoadedChanged();
    void isBusyChanged();

private:
    struct Run;

    QCoro::Task<void> loadModelIfNeeded();
    QCoro::Task<void> run(std::shared_ptr<Run> run, QString language, std::optional<QString> prompt);

    void setIsProcessing(bool value);
    void setOverallProgress(double value);
    void setStatusMessage(const QString &value);
    void setCurrentFileIndex(int value);
    void setIsModelLoaded(bool value);
    void setIsBusy(bool value);

    std::unique_ptr<BatchTranscriber> m_transcriber;
    SettingsService m_settings;
    // Only asked for the models folder before a load; the speech service fetches the model.
    ModelDownloadService m_modelDownloadService;
    BatchFileListModel m_files;
    bool m_isProcessing = false;
    double m_overallProgress = 0.0;
    QString m_statusMessage;
    int m_currentFileIndex = 0;
    bool m_isModelLoaded = false;
    bool m_busy = false;
    std::shared_ptr<Run> m_currentRun;
};
