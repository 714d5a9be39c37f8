/*
 * Puts Qt's clipboard and this process's own selection reader and server behind one static
 * interface. Each call first asks board() whether a GUI application exists, and otherwise returns
 * empty, false or nothing. Content this process owns through QClipboard is read straight from it;
 * anything else goes through SelectionReader as an awaited task. Text set by setText is served by
 * SelectionServer, which also counts who fetches it. clear and handOverToClipboardManager look at
 * that server before falling back to QClipboard.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "PlatformLog.h"
#include "SelectionReader.h"
#include "SelectionServer.h"

namespace {
QClipboard *board()
{
    // A plain QCoreApplication has no clipboard, so a non-GUI instance yields null instead of
    // calling into QGuiApplication.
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

SelectionServer::Selection served(Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::primary ? SelectionServer::Selection::primary
                                            : SelectionServer::Selection::clipboard;
}

bool ownedByUs(QClipboard *cb, Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::primary ? cb->ownsSelection() : cb->ownsClipboard();
}

// Returns a new object that the caller owns, holding every format of the source; a null source
// gives an empty object. The image format is carried over through imageData and setImageData
// rather than as raw bytes.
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
    // A snapshot taken without a GUI, or of an owner that offered no formats, counts as empty.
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
    // True only when every offered format is a text/plain variant (e.g. text/plain;charset=utf-8),
    // so a selection that also carried rich text or an image never counts as this text alone.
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
    // Raw formats are set first and text and image afterwards, so those two setters replace any
    // raw entry of the same format the reader returned.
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
    // A fresh copy is handed over on each call, so the snapshot stays usable for further restores.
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

QCoro::Task<std::optional<QString>> Clipboard::textOf(quint64 window, Mode mode)
{
    QClipboard *cb = board();
    // what this process holds is not another window's selection
    if (!cb || ownedByUs(cb, mode) || holdsOurText(mode))
        co_return std::nullopt;
    co_return co_await SelectionReader::readTextOf(selection(mode), window);
}

QCoro::Task<bool> Clipboard::setText(QString text, Mode mode)
{
    SelectionServer *server = SelectionServer::instance();
    // Both a GUI clipboard and a running selection server are needed; if either is missing,
    // nothing is offered.
    if (!board() || !server)
        co_return false;
    co_return co_await server->offer(served(mode), text);
}

bool Clipboard::holdsOurText(Mode mode)
{
    SelectionServer *server = SelectionServer::instance();
    return server && server->owns(served(mode));
}

void Clipboard::countFetchesBy(quint64 window)
{
    if (SelectionServer *server = SelectionServer::instance())
        server->countFetchesBy(window);
}

quint64 Clipboard::fetchesByThatProgram()
{
    SelectionServer *server = SelectionServer::instance();
    return server ? server->fetchesByThatProgram() : 0;
}

quint64 Clipboard::fetchesByOthers()
{
    SelectionServer *server = SelectionServer::instance();
    return server ? server->fetchesByOthers() : 0;
}

void Clipboard::clear(Mode mode)
{
    SelectionServer *server = SelectionServer::instance();
    // Text that our server is serving is withdrawn there; QClipboard is cleared only when the
    // server does not hold this selection.
    if (server && server->owns(served(mode))) {
        server->withdraw(served(mode));
        return;
    }
    if (QClipboard *cb = board())
        cb->clear(qtMode(mode));
}

QCoro::Task<bool> Clipboard::handOverToClipboardManager()
{
    QClipboard *cb = board();
    SelectionServer *server = SelectionServer::instance();
    // A hand-over happens only when this process holds CLIPBOARD, either through QClipboard or
    // through its own server.
    if (!cb || !server || !(ownedByUs(cb, Mode::clipboard) || server->owns(SelectionServer::Selection::clipboard)))
        co_return false; // another program's clipboard outlives us anyway
    using HandOver = SelectionServer::HandOver;
    const HandOver outcome = co_await server->handOverToClipboardManager();
    // Every outcome is logged at info level; only kept counts as success for the caller.
    switch (outcome) {
    case HandOver::kept:
        qCInfo(lcX11) << "クリップボードの内容をクリップボードマネージャーに引き渡しました";
        break;
    case HandOver::noManager:
        qCInfo(lcX11) << "クリップボードマネージャーがないため、終了後はクリップボードが空になります";
        break;
    case HandOver::refused:
        qCInfo(lcX11) << "クリップボードマネージャーが引き継ぎを断りました。終了後のクリップボードはそのマネージャー次第です";
        break;
    case HandOver::unanswered:
        // Some managers copy the clipboard on their own and never answer the request.
        qCInfo(lcX11) << "クリップボードマネージャーは動いていますが、時間内に引き継ぎに応じませんでした。"
                         "終了後のクリップボードはそのマネージャー次第です";
        break;
    }
    co_return outcome == HandOver::kept;
}
