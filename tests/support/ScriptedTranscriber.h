#pragma once
#include <QList>
#include <QStringList>
#include <functional>

#include "Batch/BatchTranscriber.h"

// Stands in for the batch window's speech service where real model weights cannot exist. Each
// file's outcome is scripted by file name; every call first suspends, as the real service does
// while the engine works, and runs the test's hook while the batch run waits for it.
class ScriptedTranscriber : public BatchTranscriber
{
public:
    struct Call
    {
        QString fileName;
        QString language;
        std::optional<QString> prompt;
    };

    QList<Call> calls;
    QStringList loads;            // "model/language" per load
    QStringList failingFiles;     // names whose transcription throws
    int failingLoads = 0;         // how many loads throw before one succeeds
    std::function<void(const QString &fileName)> duringCall;
    std::function<void()> duringLoad;

    QStringList callNames() const;
    // Local file URLs of the names in a folder that need not exist.
    static QList<QUrl> fileUrls(const QStringList &names);

    QCoro::Task<void> loadModel(QString modelId, QString language) override;
    // Succeeds with the text "text of <name>" in one segment of 1.5 s.
    QCoro::Task<TranscriptionResult> transcribeFile(QUrl url, QString language,
                                                    std::optional<QString> prompt) override;
};
