#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {
quint64 s_textReads = 0;

// Text whose every read is counted, so a paste can tell when the target has fetched it.
class CountedText : public QMimeData
{
protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        ++s_textReads;
        return QMimeData::retrieveData(format, type);
    }
};

QClipboard *board()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                         : nullptr;
}

QMimeData *copyOf(const QMimeData *source)
{
    auto *copy = new QMimeData;
    if (!source)
        return copy;
    const bool image = source->hasImage();
    if (image)
        copy->setImageData(source->imageData());
    for (const QString &format : source->formats()) {
        // the image travels once, decoded; Qt offers it again in every image format, and asking
        // the owner for each of them would convert a large picture many times over
        if (format == QLatin1String("application/x-qt-image") || (image && format.startsWith(QLatin1String("image/"))))
            continue;
        const QByteArray bytes = source->data(format);
        if (!bytes.isEmpty())
            copy->setData(format, bytes);
    }
    return copy;
}
} // namespace

bool Clipboard::Snapshot::isEmpty() const
{
    return !m_data || (m_data->formats().isEmpty() && !m_data->hasImage());
}

std::optional<QString> Clipboard::Snapshot::text() const
{
    if (!m_data || !m_data->hasText())
        return std::nullopt;
    return m_data->text();
}

bool Clipboard::Snapshot::hasOnlyText(const QString &text) const
{
    if (!m_data || m_data->hasImage() || m_data->hasUrls() || m_data->hasHtml())
        return false;
    return m_data->hasText() && m_data->text() == text;
}

Clipboard::Snapshot Clipboard::save()
{
    Snapshot s;
    if (QClipboard *cb = board())
        s.m_data.reset(copyOf(cb->mimeData()));
    return s;
}

void Clipboard::restore(const Snapshot &snapshot)
{
    QClipboard *cb = board();
    if (!cb)
        return;
    if (snapshot.isEmpty()) {
        cb->clear();
        return;
    }
    cb->setMimeData(copyOf(snapshot.m_data.get())); // the clipboard owns what it is given
}

std::optional<QString> Clipboard::text()
{
    QClipboard *cb = board();
    if (!cb)
        return std::nullopt;
    const QMimeData *data = cb->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

bool Clipboard::setText(const QString &text)
{
    QClipboard *cb = board();
    if (!cb)
        return false;
    auto *data = new CountedText;
    data->setText(text);
    cb->setMimeData(data);
    const quint64 reads = s_textReads;
    const bool taken = cb->text() == text;
    s_textReads = reads; // our own check is no read by a target
    return taken;
}

quint64 Clipboard::textReads()
{
    return s_textReads;
}

void Clipboard::clear()
{
    if (QClipboard *cb = board())
        cb->clear();
}
