#include "AtomicFile.h"

#include <QSaveFile>

QString AtomicFile::write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // commit() syncs the data before it renames the file over the old one
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() && file.commit())
        return {};
    const QString error = file.errorString();
    return error.isEmpty() ? QStringLiteral("Unknown error") : error;
}
