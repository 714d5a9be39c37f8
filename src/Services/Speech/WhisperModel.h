#pragma once
#include <QHash>
#include <QList>
#include <QString>

// One speech model the user can download and select. The id is the key everywhere: the stored
// selection, the model's folder and the argument of loading.
struct WhisperModel
{
    QString id;
    QString displayName;
    QString description; // localized when the catalogue is built
    qint64 approximateSize = 0; // bytes

    // "500MB", "1.5GB": whole megabytes below 10^9 bytes, gigabytes with one decimal from there.
    QString sizeText() const;

    static const QHash<QString, WhisperModel> &allModels();
    // The catalogue in display order.
    static QList<WhisperModel> availableModels();
    // The entry of `id`, or the small model's when the catalogue has none.
    static WhisperModel model(const QString &id);

    friend bool operator==(const WhisperModel &a, const WhisperModel &b) { return a.id == b.id; }
};
