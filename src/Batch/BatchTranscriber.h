#pragma once
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

#include "Services/Speech/TranscriptionResult.h"

// What the batch run needs of a speech service. The batch window uses its own speech service
// through this; tests put a scripted one in its place.
//
// Failures are thrown as std::exception whose what() is the user-facing description (UTF-8).
class BatchTranscriber
{
public:
    virtual ~BatchTranscriber() = default;
    virtual QCoro::Task<void> loadModel(QString modelId, QString language) = 0;
    virtual QCoro::Task<TranscriptionResult> transcribeFile(QUrl url, QString language,
                                                            std::optional<QString> prompt) = 0;
};
