#include "SelectionReader.h"

#include <QSet>
#include <QThreadPool>
#include <chrono>
#include <cstdlib>
#include <poll.h>

#include <xcb/xcb.h>

#include "Models/Background.h"

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One owner answering slowly must not hold a paste up for long.
constexpr auto kRequestTimeout = 1500ms;
constexpr auto kWholeReadTimeout = 4000ms;
constexpr qsizetype kMaxBytes = qsizetype(64) << 20;

// Targets that describe the selection instead of holding content, or name server resources of
// the owner that mean nothing once it lets go.
const QSet<QByteArray> kNoContent = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR",
                                     "PIXMAP", "BITMAP", "DRAWABLE", "COLORMAP", "WINDOW", "ATOM",
                                     "application/x-qt-image"};
// Names of plain text, read once as text.
const QSet<QByteArray> kTextTargets = {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain"};

bool isVectorImage(const QByteArray &name)
{
    return name.startsWith("image/svg") || name == "image/x-emf" || name == "image/x-wmf" || name == "image/eps"
        || name == "application/pdf";
}

QThreadPool &pool()
{
    static QThreadPool threads;
    threads.setMaxThreadCount(2);
    return threads;
}

// A connection, a hidden window to receive the data on, and the selection protocol.
class Session
{
public:
    explicit Session(const char *selectionName)
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        m_selection = atom(selectionName);
        m_property = atom("TELLWICK_SELECTION");
        m_incr = atom("INCR");
        m_ok = m_selection && m_property;
    }
    ~Session()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool ok() const { return m_ok; }
    // The whole read is over its time, or the owner left a request unanswered: it is stuck, and
    // asking again would only wait again.
    bool expired() const { return m_stuck || Clock::now() >= m_deadline; }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    QList<QByteArray> atomNames(const QList<xcb_atom_t> &atoms)
    {
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (xcb_atom_t a : atoms)
            cookies << xcb_get_atom_name(m_c, a);
        QList<QByteArray> names;
        for (const auto &cookie : cookies) {
            auto *reply = xcb_get_atom_name_reply(m_c, cookie, nullptr);
            names << (reply ? QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
                            : QByteArray());
            free(reply);
        }
        return names;
    }

    bool hasOwner()
    {
        auto *reply = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        free(reply);
        return owned;
    }

    // The owner's data in that target, or none (refused, too large, too slow).
    std::optional<QByteArray> convert(xcb_atom_t target)
    {
        xcb_delete_property(m_c, m_window, m_property);
        xcb_convert_selection(m_c, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        auto *notify = waitFor<xcb_selection_notify_event_t>(XCB_SELECTION_NOTIFY, [&](auto *n) {
            return n->requestor == m_window && n->selection == m_selection && n->target == target;
        });
        if (!notify)
            return std::nullopt;
        const bool refused = notify->property == XCB_NONE;
        free(notify);
        if (refused)
            return std::nullopt;
        xcb_atom_t type = XCB_ATOM_NONE;
        auto first = takeProperty(&type);
        if (!first || type != m_incr)
            return first;
        // INCR: the owner sends the data in pieces, each after we delete the previous one
        QByteArray whole;
        while (true) {
            auto *e = waitFor<xcb_property_notify_event_t>(XCB_PROPERTY_NOTIFY, [&](auto *p) {
                return p->window == m_window && p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!e)
                return std::nullopt;
            free(e);
            auto piece = takeProperty(&type);
            if (!piece)
                return std::nullopt;
            if (piece->isEmpty())
                return whole;
            whole += *piece;
            if (whole.size() > kMaxBytes)
                return std::nullopt;
        }
    }

private:
    std::optional<QByteArray> takeProperty(xcb_atom_t *type)
    {
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(kMaxBytes / 4)),
            nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<QByteArray> out;
        if (reply->bytes_after == 0) {
            *type = reply->type;
            out = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply) * (reply->format / 8));
        }
        free(reply);
        xcb_flush(m_c);
        return out;
    }

    // The first event of that type that match accepts, or null; the caller frees it.
    template <typename Event, typename Match>
    Event *waitFor(uint8_t type, Match match)
    {
        const auto limit = std::min(Clock::now() + kRequestTimeout, m_deadline);
        while (true) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
                if ((e->response_type & ~0x80) == type && match(reinterpret_cast<Event *>(e)))
                    return reinterpret_cast<Event *>(e);
                free(e);
            }
            if (xcb_connection_has_error(m_c))
                return nullptr;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
            if (left <= 0) {
                m_stuck = true;
                return nullptr;
            }
            pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            poll(&fd, 1, int(left));
        }
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_selection = 0, m_property = 0, m_incr = 0;
    bool m_ok = false;
    bool m_stuck = false;
    Clock::time_point m_deadline = Clock::now() + kWholeReadTimeout;
};

const char *selectionName(SelectionReader::Selection selection)
{
    return selection == SelectionReader::Selection::primary ? "PRIMARY" : "CLIPBOARD";
}

std::optional<QString> readTextIn(Session &session)
{
    if (auto utf8 = session.convert(session.atom("UTF8_STRING")))
        return QString::fromUtf8(*utf8);
    if (session.expired())
        return std::nullopt;
    if (auto latin1 = session.convert(XCB_ATOM_STRING))
        return QString::fromLatin1(*latin1);
    return std::nullopt;
}

SelectionReader::Content readAllNow(SelectionReader::Selection selection)
{
    SelectionReader::Content content;
    Session session(selectionName(selection));
    if (!session.ok() || !session.hasOwner())
        return content;
    content.owned = true;
    const auto targetBytes = session.convert(session.atom("TARGETS"));
    QList<xcb_atom_t> targets;
    if (targetBytes) {
        for (qsizetype i = 0; i + 4 <= targetBytes->size(); i += 4)
            targets << *reinterpret_cast<const xcb_atom_t *>(targetBytes->constData() + i);
    }
    const QList<QByteArray> names = session.atomNames(targets);
    // an owner without TARGETS may still give text
    bool text = !targetBytes && !session.expired(), raster = false;
    QList<QPair<xcb_atom_t, QByteArray>> raw;
    QByteArray rasterName;
    xcb_atom_t rasterAtom = XCB_ATOM_NONE;
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QByteArray &name = names.at(i);
        if (name.isEmpty() || kNoContent.contains(name) || seen.contains(name))
            continue;
        seen.insert(name);
        if (kTextTargets.contains(name)) {
            text = true;
        } else if (name.startsWith("image/") && !isVectorImage(name)) {
            // one raster picture suffices: the restored clipboard offers it again in every format
            if (!raster || name == "image/png") {
                rasterName = name;
                rasterAtom = targets.at(i);
            }
            raster = true;
        } else {
            raw << qMakePair(targets.at(i), name);
        }
    }
    if (text && !session.expired())
        content.text = readTextIn(session);
    if (raster && !session.expired()) {
        if (auto bytes = session.convert(rasterAtom)) {
            content.image = QImage::fromData(*bytes);
            if (content.image.isNull()) // a picture we cannot decode still goes back as it came
                content.formats << qMakePair(QString::fromLatin1(rasterName), *bytes);
        }
    }
    qsizetype total = 0;
    for (const auto &[target, name] : raw) {
        if (session.expired() || total > kMaxBytes)
            break;
        if (auto bytes = session.convert(target)) {
            total += bytes->size();
            content.formats << qMakePair(QString::fromLatin1(name), *bytes);
        }
    }
    return content;
}

std::optional<QString> readTextNow(SelectionReader::Selection selection)
{
    Session session(selectionName(selection));
    if (!session.ok() || !session.hasOwner())
        return std::nullopt;
    return readTextIn(session);
}
} // namespace

QCoro::Task<SelectionReader::Content> SelectionReader::readAll(Selection selection)
{
    auto reading = Background::run(&pool(), [selection] { return readAllNow(selection); });
    co_return co_await reading;
}

QCoro::Task<std::optional<QString>> SelectionReader::readText(Selection selection)
{
    auto reading = Background::run(&pool(), [selection] { return readTextNow(selection); });
    co_return co_await reading;
}
