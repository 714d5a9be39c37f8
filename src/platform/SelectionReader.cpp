#include "SelectionReader.h"

#include <QSet>
#include <QThreadPool>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>

#include <xcb/xcb.h>

#include "Models/Background.h"
#include "X11Clients.h"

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
const QSet<QByteArray> kTextTargets = {"UTF8_STRING", "STRING",    "TEXT", "COMPOUND_TEXT", "text/plain",
                                       "text/plain;charset=utf-8"};
// The text targets read, in order of preference; STRING is Latin-1, the others come as UTF-8.
const QByteArray kReadableText[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"};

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

    xcb_window_t owner()
    {
        auto *reply = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr);
        const xcb_window_t window = reply ? reply->owner : xcb_window_t(XCB_NONE);
        free(reply);
        return window;
    }

    xcb_connection_t *connection() const { return m_c; }

    // The owner's data in that target, or none (refused, too large, too slow); *type gets the
    // type the owner gave it.
    std::optional<QByteArray> convert(xcb_atom_t target, xcb_atom_t *type = nullptr)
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
        xcb_atom_t ownType = XCB_ATOM_NONE;
        if (!type)
            type = &ownType;
        auto first = takeProperty(type);
        if (!first || *type != m_incr)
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
            auto piece = takeProperty(type);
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
        if (reply->bytes_after == 0) { // more than kMaxBytes is refused, not cut
            *type = reply->type;
            // the length is in bytes already, whatever the format
            out = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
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

// Targets by atom and name.
using Targets = QList<QPair<xcb_atom_t, QByteArray>>;

// The targets the owner offers; none when it does not answer TARGETS.
std::optional<Targets> offeredTargets(Session &session)
{
    const auto bytes = session.convert(session.atom("TARGETS"));
    if (!bytes)
        return std::nullopt;
    QList<xcb_atom_t> atoms;
    for (qsizetype i = 0; i + qsizetype(sizeof(xcb_atom_t)) <= bytes->size(); i += sizeof(xcb_atom_t)) {
        xcb_atom_t a;
        memcpy(&a, bytes->constData() + i, sizeof a);
        atoms << a;
    }
    const QList<QByteArray> names = session.atomNames(atoms);
    Targets targets;
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i < atoms.size(); ++i) {
        if (names.at(i).isEmpty() || seen.contains(names.at(i)))
            continue;
        seen.insert(names.at(i));
        targets << qMakePair(atoms.at(i), names.at(i));
    }
    return targets;
}

// The text in the first readable text target the owner offers. An owner that does not answer
// TARGETS (older programs) is asked for UTF8_STRING and STRING.
std::optional<QString> readTextIn(Session &session, const std::optional<Targets> &offered)
{
    QList<xcb_atom_t> candidates;
    if (offered) {
        for (const QByteArray &name : kReadableText) {
            for (const auto &[atom, offeredName] : *offered) {
                if (offeredName == name)
                    candidates << atom;
            }
        }
    } else {
        candidates = {session.atom("UTF8_STRING"), XCB_ATOM_STRING};
    }
    for (xcb_atom_t target : std::as_const(candidates)) {
        if (session.expired())
            break;
        xcb_atom_t type = XCB_ATOM_NONE;
        if (auto bytes = session.convert(target, &type))
            return type == XCB_ATOM_STRING ? QString::fromLatin1(*bytes) : QString::fromUtf8(*bytes);
    }
    return std::nullopt;
}

SelectionReader::Content readAllNow(SelectionReader::Selection selection)
{
    SelectionReader::Content content;
    Session session(selectionName(selection));
    if (!session.ok() || session.owner() == XCB_NONE)
        return content;
    content.owned = true;
    const auto offered = offeredTargets(session);
    // an owner without TARGETS may still give text
    bool text = !offered && !session.expired(), raster = false;
    Targets raw;
    QByteArray rasterName;
    xcb_atom_t rasterAtom = XCB_ATOM_NONE;
    for (const auto &[atom, name] : offered.value_or(Targets())) {
        if (kNoContent.contains(name))
            continue;
        if (kTextTargets.contains(name)) {
            text = true;
        } else if (name.startsWith("image/") && !isVectorImage(name)) {
            // one raster picture suffices: the restored clipboard offers it again in every format
            if (!raster || name == "image/png") {
                rasterName = name;
                rasterAtom = atom;
            }
            raster = true;
        } else {
            raw << qMakePair(atom, name);
        }
    }
    if (text && !session.expired())
        content.text = readTextIn(session, offered);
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

// The text; with a window, only when the selection belongs to that window's program before and
// after the read (another program's selection is not that window's).
std::optional<QString> readTextNow(SelectionReader::Selection selection, quint64 window)
{
    Session session(selectionName(selection));
    if (!session.ok())
        return std::nullopt;
    const xcb_window_t owner = session.owner();
    if (owner == XCB_NONE)
        return std::nullopt;
    X11Clients clients(session.connection());
    if (window && !clients.sameProgram(owner, quint32(window)))
        return std::nullopt;
    auto text = readTextIn(session, offeredTargets(session));
    if (window && session.owner() != owner)
        return std::nullopt;
    return text;
}
} // namespace

QCoro::Task<SelectionReader::Content> SelectionReader::readAll(Selection selection)
{
    auto reading = Background::run(&pool(), [selection] { return readAllNow(selection); });
    co_return co_await reading;
}

QCoro::Task<std::optional<QString>> SelectionReader::readText(Selection selection)
{
    auto reading = Background::run(&pool(), [selection] { return readTextNow(selection, 0); });
    co_return co_await reading;
}

QCoro::Task<std::optional<QString>> SelectionReader::readTextOf(Selection selection, quint64 window)
{
    if (!window)
        co_return std::nullopt;
    auto reading = Background::run(&pool(), [selection, window] { return readTextNow(selection, window); });
    co_return co_await reading;
}
