/*
 * Holds the fixed catalogue of downloadable speech models. allModels() builds an id-keyed hash
 * once, on first use, with localized descriptions; availableModels() reads it in the order of
 * kDisplayOrder, and model() looks one up with the small model as fallback.
 */
#include "WhisperModel.h"

#include <QCoreApplication>

namespace {
const char *const kDisplayOrder[] = {"openai_whisper-small", "openai_whisper-medium",
                                     "openai_whisper-large-v3_turbo", "openai_whisper-large-v3"};
} // namespace

QString WhisperModel::sizeText() const
{
    // The threshold is 10^9 bytes: 1'600'000'000 gives "1.6GB", while 500'000'000 falls through to
    // integer division and gives "500MB".
    if (approximateSize > 999'999'999)
        return QString::asprintf("%.1fGB", double(approximateSize) / 1'000'000'000.0);
    return QStringLiteral("%1MB").arg(approximateSize / 1'000'000);
}

const QHash<QString, WhisperModel> &WhisperModel::allModels()
{
    // A function-local static is built once, on the first call, and the language makes that
    // initialization thread-safe; descriptions are translated at that moment and then cached, so a
    // translator installed later does not change them.
    static const QHash<QString, WhisperModel> models = [] {
        auto tr = [](const char *text) { return QCoreApplication::translate("WhisperModel", text); };
        const QList<WhisperModel> list = {
            {QStringLiteral("openai_whisper-small"), QStringLiteral("Small"), tr("Balanced"),
             500'000'000},
            {QStringLiteral("openai_whisper-medium"), QStringLiteral("Medium"), tr("High accuracy"),
             1'500'000'000},
            {QStringLiteral("openai_whisper-large-v3_turbo"), QStringLiteral("Large V3 Turbo"),
             tr("High accuracy & fast (Recommended)"), 1'600'000'000},
            {QStringLiteral("openai_whisper-large-v3"), QStringLiteral("Large V3"),
             tr("Highest accuracy"), 3'000'000'000},
        };
        QHash<QString, WhisperModel> byId;
        for (const auto &m : list)
            byId.insert(m.id, m);
        return byId;
    }();
    return models;
}

QList<WhisperModel> WhisperModel::availableModels()
{
    QList<WhisperModel> out;
    for (const char *id : kDisplayOrder) {
        const auto it = allModels().constFind(QString::fromLatin1(id));
        if (it != allModels().constEnd())
            out.append(*it);
    }
    return out;
}

WhisperModel WhisperModel::model(const QString &id)
{
    return allModels().value(id, allModels().value(QStringLiteral("openai_whisper-small")));
}
