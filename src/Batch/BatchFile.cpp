/*
 * Makes a new entry for a URL with a fresh id and pending status, gives its file name, and gives
 * the translated label for each status.
 */
#include "Batch/BatchFile.h"

#include <QCoreApplication>

BatchFile BatchFile::forUrl(const QUrl &url)
{
    BatchFile file;
    file.url = url;
    return file;
}

QString BatchFile::fileName() const
{
    // QUrl gives the last path segment, which is empty when the URL ends in a slash.
    return url.fileName();
}

QString BatchFile::displayName(BatchFileStatus status)
{
    switch (status) {
    case BatchFileStatus::pending:
        // The labels are translated under the "BatchFileStatus" context.
        return QCoreApplication::translate("BatchFileStatus", "Waiting");
    case BatchFileStatus::processing:
        return QCoreApplication::translate("BatchFileStatus", "Processing...");
    case BatchFileStatus::completed:
        return QCoreApplication::translate("BatchFileStatus", "Completed");
    case BatchFileStatus::error:
        return QCoreApplication::translate("BatchFileStatus", "Error");
    }
    // Reached only for a value outside the enum.
    return {};
}
