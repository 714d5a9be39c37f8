#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include "SelectionReader.h"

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

// What setText put on each selection; the clipboard owns it, so the pointer goes null with it.
QPointer<QMimeData> s_ours[2];

QClipboard *board()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                         : nullptr;
}

QClipboard::Mode qtMode(Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::primary ? QClipboard::Selection : QClipboard::Clipboard;
}

SelectionReader::Selection selection(Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::primary ? SelectionReader::Selection::primary
                                            : SelectionReader::Selection::clipboard;
}

bool ownedByUs(QClipboard *cb, Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::primary ? cb->ownsSelection() : cb->ownsClipboard();
}

QMimeData *copyOf(const QMimeData *source)
{
    auto *copy = new QMimeData;
    if (!source)
        return copy;
    for (const QString &format : source->formats()) {
        if (format == QLatin1String("application/x-qt-image")) {
            copy->setImageData(source->imageData());
            continue;
        }
        copy->setData(format, source->data(format));
    }
    return copy;
}
} // namespace

bool Clipboard::Snapshot::isEmpty() const
{
    return !m_data || m_data->formats().isEmpty();
}

std::optional<QString> Clipboard::Snapshot::text() const
{
    if (!m_data || !m_data->hasText())
        return std::nullopt;
    return m_data->text();
}

bool Clipboard::Snapshot::hasOnlyText(const QString &text) const
{
    if (!m_data || !m_data->hasText() || m_data->text() != text)
        return false;
    for (const QString &format : m_data->formats()) {
        if (!format.startsWith(QLatin1String("text/plain")))
            return false;
    }
    return true;
}

QCoro::Task<Clipboard::Snapshot> Clipboard::save(Mode mode)
{
    Snapshot s;
    QClipboard *cb = board();
    if (!cb)
        co_return s;
    if (ownedByUs(cb, mode)) { // our own content: no trip through the X server
        s.m_data.reset(copyOf(cb->mimeData(qtMode(mode))));
        co_return s;
    }
    const SelectionReader::Content content = co_await SelectionReader::readAll(selection(mode));
    auto data = std::make_shared<QMimeData>();
    for (const auto &[format, bytes] : content.formats)
        data->setData(format, bytes);
    if (content.text)
        data->setText(*content.text);
    if (!content.image.isNull())
        data->setImageData(content.image);
    s.m_data = data;
    co_return s;
}

void Clipboard::restore(const Snapshot &snapshot, Mode mode)
{
    QClipboard *cb = board();
    if (!cb)
        return;
    if (snapshot.isEmpty()) {
        cb->clear(qtMode(mode));
        return;
    }
    cb->setMimeData(copyOf(snapshot.m_data.get()), qtMode(mode)); // the clipboard owns what it is given
}

QCoro::Task<std::optional<QString>> Clipboard::text(Mode mode)
{
    QClipboard *cb = board();
    if (!cb)
        co_return std::nullopt;
    if (ownedByUs(cb, mode)) {
        const QMimeData *data = cb->mimeData(qtMode(mode));
        if (!data || !data->hasText())
            co_return std::nullopt;
        co_return data->text();
    }
    co_return co_await SelectionReader::readText(selection(mode));
}

bool Clipboard::setText(const QString &text, Mode mode)
{
    QClipboard *cb = board();
    if (!cb)
        return false;
    auto *data = new CountedText;
    data->setText(text);
    cb->setMimeData(data, qtMode(mode));
    s_ours[int(mode)] = data;
    return holdsOurText(mode);
}

bool Clipboard::holdsOurText(Mode mode)
{
    QClipboard *cb = board();
    const QMimeData *ours = s_ours[int(mode)].data();
    return cb && ours && ownedByUs(cb, mode) && cb->mimeData(qtMode(mode)) == ours;
}

quint64 Clipboard::textReads()
{
    return s_textReads;
}

void Clipboard::clear(Mode mode)
{
    if (QClipboard *cb = board())
        cb->clear(qtMode(mode));
}
