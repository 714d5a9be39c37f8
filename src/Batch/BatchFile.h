#pragma once
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "Services/Speech/TranscriptionResult.h"

// The state of one entry of the batch list.
enum class BatchFileStatus { pending, processing, completed, error };

// One entry of the batch list. Entries are told apart by id, never by file or position: the same
// file may be listed twice, and the list may change while a run goes on.
struct BatchFile
{
    QUuid id = QUuid::createUuid();
    QUrl url;
    BatchFileStatus status = BatchFileStatus::pending;
    std::optional<QString> transcription;
    double duration = 0.0;
    QList<SegmentData> segments;
    std::optional<QString> errorMessage;

    static BatchFile forUrl(const QUrl &url);
    // The file's name with its extension, as the list and the status line show it.
    QString fileName() const;
    static QString displayName(BatchFileStatus status);
};
