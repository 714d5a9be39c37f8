/*
 * Holds plain text as the owner of the CLIPBOARD or PRIMARY selection and serves it from a worker
 * thread that has its own X connection and hidden window. The main thread posts commands through a
 * mutex-guarded queue and an eventfd that wakes the worker's poll, then awaits QPromise futures
 * that the worker settles. An offer first gets a server timestamp from a property append, then
 * takes ownership with it; requests for TARGETS, TIMESTAMP, MULTIPLE and the text targets are
 * answered from the stored content. The worker can also ask a clipboard manager to keep the
 * selection, and it counts text fetches into counters the main thread reads under the same mutex.
 */
#include "SelectionServer.h"

#include <QFuture>
#include <QPromise>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <qcoro/qcorofuture.h>
#include <xcb/xcb.h>

#include "PlatformLog.h"
#include "X11Clients.h"

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The X server answers an ownership change at once; a clipboard manager copies what it keeps.
constexpr auto kOfferTimeout = 1s;
// expire() applies these deadlines: an offer still without its timestamp after one second resolves
// false, and a hand-over with no SelectionNotify from the manager after three seconds resolves
// unanswered.
constexpr auto kManagerTimeout = 3s;
// A MULTIPLE request names a pair per target; we offer eight.
constexpr uint32_t kMaxPairs = 64;

// Slot in m_content: clipboard 0, primary 1, the same numbering that selectionAtom and the
// decoding of requests and clears use.
int index(SelectionServer::Selection selection)
{
    return selection == SelectionServer::Selection::primary ? 1 : 0;
}

// The text is kept in both encodings, so STRING requests get Latin-1 and the other targets get
// UTF-8 without converting each time; time is the server timestamp of the ownership, used to
// refuse older requests, ignore older clears and let go.
struct Content
{
    QByteArray utf8;
    QByteArray latin1;
    xcb_timestamp_t time = 0;
};

// An offer waiting for its server timestamp; selection is the slot index.
struct Pending
{
    std::shared_ptr<QPromise<bool>> promise;
    Clock::time_point deadline;
    int selection = 0;
    QString text;
};

// A hand-over under way; a second request while it waits gets the same answer.
struct PendingHandOver
{
    // Every request that arrived while the first one waits; an empty list means no hand-over is
    // under way.
    std::vector<std::shared_ptr<QPromise<SelectionServer::HandOver>>> promises;
    Clock::time_point deadline;
};

template <typename T>
std::shared_ptr<QPromise<T>> newPromise()
{
    // Started at once and shared, because the posted command and the worker's waiting lists both
    // hold it while the main thread awaits its future.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T>
void settle(const std::shared_ptr<QPromise<T>> &promise, T value)
{
    // The awaiting future resolves with this value once finish() runs.
    promise->addResult(value);
    promise->finish();
}

void settle(PendingHandOver &save, SelectionServer::HandOver outcome)
{
    // std::exchange empties the list before settling, so a later handOver sees no hand-over under
    // way and starts a new conversion.
    for (const auto &promise : std::exchange(save.promises, {}))
        settle(promise, outcome);
}
} // namespace

// Everything below runs on the worker thread, except the members that say otherwise.
class SelectionServer::Worker
{
public:
    // Stopping goes through the queue so that m_running changes on the worker thread itself, and
    // the post wakes its poll; if the worker has already stopped, post refuses but run() has
    // already left its loop, so join still returns.
    ~Worker()
    {
        if (m_thread.joinable()) {
            post([this] { m_running = false; });
            m_thread.join();
        }
        // The connection is closed only after the thread has ended, so the worker never uses it
        // while it closes.
        if (m_c)
            xcb_disconnect(m_c);
        if (m_wake >= 0)
            close(m_wake);
    }

    // Main thread, once.
    bool start()
    {
        // On any failure below, start returns false and the destructor releases whatever was
        // already made.
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return false;
        // Nonblocking, so a post never waits; run() drains the whole counter with one read.
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wake < 0)
            return false;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        // The order of these names must match atoms[] below, entry for entry.
        const char *names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT", "text/plain;charset=utf-8",
                               "text/plain", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "TELLWICK_TIME", "TELLWICK_SAVE",
                               "MULTIPLE"};
        // Every intern request is sent before any reply is read, so the worker waits on the
        // replies together rather than one by one.
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        for (size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(m_c, 0, uint16_t(strlen(names[i])), names[i]);
        xcb_atom_t *atoms[] = {&m_clipboard, &m_targets, &m_timestamp, &m_utf8, &m_text, &m_plainUtf8,
                               &m_plain, &m_manager, &m_saveTargets, &m_timeProperty, &m_saveProperty,
                               &m_multiple};
        for (size_t i = 0; i < std::size(names); ++i) {
            auto *reply = xcb_intern_atom_reply(m_c, cookies[i], nullptr);
            *atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            // An atom that could not be interned stops start, so no later comparison runs against
            // None.
            if (!*atoms[i])
                return false;
        }
        // what fits into one request; dictations are far smaller
        m_maxBytes = qsizetype(xcb_get_maximum_request_length(m_c)) * 4 - 64;
        // Used only on the worker thread, by countFetch.
        m_clients = std::make_unique<X11Clients>(m_c);
        // The thread starts last, after every member it reads has been set.
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Any thread. False when the worker has stopped (its X connection broke): nothing runs it.
    bool post(std::function<void()> command)
    {
        {
            // m_stopped is set under this lock in run(), so a command is either queued before the
            // final drain and run there, or refused here.
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return false;
            m_commands.push_back(std::move(command));
        }
        const uint64_t one = 1;
        // The write only needs to make the eventfd readable so that run() leaves poll.
        [[maybe_unused]] const auto n = write(m_wake, &one, sizeof one);
        return true;
    }

    // The promise is settled by takeOwnership when the PropertyNotify arrives, or with false by
    // expire after kOfferTimeout.
    void offer(int selection, const QString &text, const std::shared_ptr<QPromise<bool>> &promise)
    {
        // The ownership needs a timestamp of the server: a zero-length append to our own window
        // brings one back in the PropertyNotify.
        m_offers.push_back(Pending{promise, Clock::now() + kOfferTimeout, selection, text});
        // Each offer appends, but the first PropertyNotify takes every offer then waiting, so
        // later notifies find the list empty.
        xcb_change_property(m_c, XCB_PROP_MODE_APPEND, m_window, m_timeProperty, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(m_c);
    }

    void withdraw(int selection)
    {
        std::optional<Content> content;
        {
            std::lock_guard lock(m_mutex);
            // The content is moved out under the lock, so owns() reports false as soon as this
            // command has run.
            content.swap(m_content[selection]);
        }
        if (content) { // let go with the time we took it, as the owner should
            // Under the X protocol an owner change with a time older than the last change is
            // ignored, so this cannot clear an owner that took the selection after us.
            xcb_set_selection_owner(m_c, XCB_NONE, selectionAtom(selection), content->time);
            xcb_flush(m_c);
        }
    }

    // A second caller joins the waiting list; otherwise a missing CLIPBOARD_MANAGER owner settles
    // noManager at once, and the answer comes later in dispatch as kept or refused, or from expire
    // as unanswered.
    void handOver(const std::shared_ptr<QPromise<HandOver>> &promise)
    {
        if (!m_save.promises.empty()) {
            m_save.promises.push_back(promise);
            return;
        }
        auto *reply = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_manager), nullptr);
        const bool managed = reply && reply->owner != XCB_NONE;
        free(reply);
        if (!managed) {
            settle(promise, HandOver::noManager);
            return;
        }
        // An empty property asks the manager to keep every target the owner offers.
        xcb_delete_property(m_c, m_window, m_saveProperty);
        // The manager answers with a SelectionNotify on m_window, which dispatch matches by the
        // manager's selection atom.
        xcb_convert_selection(m_c, m_window, m_manager, m_saveTargets, m_saveProperty, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        m_save = PendingHandOver{{promise}, Clock::now() + kManagerTimeout};
    }

    // Shared with the main thread, under m_mutex.
    mutable std::mutex m_mutex;
    // Present only while the worker knows itself the owner: reset by withdraw, by an applicable
    // SelectionClear, and when the worker stops.
    std::optional<Content> m_content[2];
    // The window set by countFetchesBy, with its two counters reset at the same time.
    quint32 m_watched = 0;
    quint64 m_watchedFetches = 0;
    quint64 m_otherFetches = 0;

private:
    // Any nonzero slot means PRIMARY.
    xcb_atom_t selectionAtom(int selection) const { return selection ? xcb_atom_t(XCB_ATOM_PRIMARY) : m_clipboard; }

    // Each round handles pending X events, then queued commands, then deadlines; it sleeps only
    // after a round in which nothing happened.
    void run()
    {
        while (m_running) {
            bool busy = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                busy = true;
                dispatch(event);
                free(event);
            }
            if (xcb_connection_has_error(m_c)) {
                qCWarning(lcX11) << "クリップボード提供用のX接続が切れました";
                break;
            }
            std::deque<std::function<void()>> commands;
            {
                std::lock_guard lock(m_mutex);
                // Commands run after the lock is released, since some of them (withdraw) take
                // m_mutex themselves.
                commands.swap(m_commands);
            }
            for (auto &command : commands)
                command();
            busy = busy || !commands.empty();
            const int wait = expire();
            // Replies read by the commands may have left events queued inside xcb, which poll on
            // the socket would not report.
            if (busy)
                continue; // look at the events the commands brought before sleeping
            pollfd fds[2] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_wake, POLLIN, 0}};
            // wait is -1 when nothing has a deadline, so the worker sleeps until an X event or a
            // post.
            poll(fds, 2, wait);
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                // Resetting the eventfd counter lets the next poll block again.
                [[maybe_unused]] const auto n = read(m_wake, &count, sizeof count);
            }
        }
        // nothing will answer any more: what still waits is refused
        std::deque<std::function<void()>> rest;
        {
            std::lock_guard lock(m_mutex);
            rest.swap(m_commands);
            // From here on post refuses, and owns() reports false for both selections.
            m_stopped = true;
            m_content[0].reset();
            m_content[1].reset();
        }
        // Commands still queued run once more so each promise they carry is settled, directly or
        // through m_offers and m_save just below.
        for (auto &command : rest)
            command();
        for (const Pending &pending : std::exchange(m_offers, {}))
            settle(pending.promise, false);
        // Settling an empty hand-over does nothing.
        settle(m_save, HandOver::unanswered);
    }

    // Settles what waited too long; returns the milliseconds until the next deadline, or -1.
    int expire()
    {
        const auto now = Clock::now();
        std::optional<Clock::time_point> next;
        for (auto it = m_offers.begin(); it != m_offers.end();) {
            if (it->deadline <= now) {
                settle(it->promise, false);
                it = m_offers.erase(it);
                continue;
            }
            next = next ? std::min(*next, it->deadline) : it->deadline;
            ++it;
        }
        if (!m_save.promises.empty()) {
            if (m_save.deadline <= now) {
                settle(m_save, HandOver::unanswered);
            } else {
                next = next ? std::min(*next, m_save.deadline) : m_save.deadline;
            }
        }
        if (!next)
            return -1;
        // Rounded up so a deadline 0.4 ms away gives 1 rather than 0, and poll does not return
        // early and spin.
        return int(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
    }

    void dispatch(xcb_generic_event_t *event)
    {
        // Masking 0x80 drops the sent-event flag, so events sent by other clients dispatch the
        // same way.
        switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            auto *e = reinterpret_cast<xcb_property_notify_event_t *>(event);
            // Only our own time-property append carries the timestamp that takeOwnership needs.
            if (e->window == m_window && e->atom == m_timeProperty)
                takeOwnership(e->time);
            break;
        }
        case XCB_SELECTION_REQUEST:
            answer(reinterpret_cast<xcb_selection_request_event_t *>(event));
            break;
        case XCB_SELECTION_CLEAR: {
            auto *e = reinterpret_cast<xcb_selection_clear_event_t *>(event);
            const int selection = e->selection == m_clipboard ? 0 : e->selection == XCB_ATOM_PRIMARY ? 1 : -1;
            if (selection < 0)
                break;
            std::lock_guard lock(m_mutex);
            // A clear older than our ownership belongs to an earlier ownership: with content time
            // 1000, a clear at 900 leaves the content in place.
            if (m_content[selection] && e->time >= m_content[selection]->time)
                m_content[selection].reset();
            break;
        }
        case XCB_SELECTION_NOTIFY: {
            auto *e = reinterpret_cast<xcb_selection_notify_event_t *>(event);
            // Without waiting promises this settles nothing.
            if (e->requestor == m_window && e->selection == m_manager)
                settle(m_save, e->property != XCB_NONE ? HandOver::kept : HandOver::refused);
            break;
        }
        default:
            break; // errors of requests to windows that went away meanwhile, and the like
        }
    }

    void takeOwnership(xcb_timestamp_t time)
    {
        for (const Pending &pending : std::exchange(m_offers, {})) {
            const xcb_atom_t atom = selectionAtom(pending.selection);
            // The X server ignores an owner change whose time precedes the last change, so
            // ownership is checked afterwards instead of assumed.
            xcb_set_selection_owner(m_c, m_window, atom, time);
            auto *reply = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, atom), nullptr);
            const bool ours = reply && reply->owner == m_window;
            free(reply);
            if (ours) {
                std::lock_guard lock(m_mutex);
                // Content is stored only once ownership is confirmed, so answer never serves a
                // selection we do not hold.
                m_content[pending.selection] = Content{pending.text.toUtf8(), pending.text.toLatin1(), time};
            }
            settle(pending.promise, ours);
        }
    }

    void answer(const xcb_selection_request_event_t *request)
    {
        // Requests for any other selection find no content and are refused.
        const int selection = request->selection == m_clipboard ? 0 : request->selection == XCB_ATOM_PRIMARY ? 1 : -1;
        std::optional<Content> content;
        quint32 watched = 0;
        if (selection >= 0) {
            std::lock_guard lock(m_mutex);
            content = m_content[selection];
            watched = m_watched;
        }
        // obsolete requestors name no property: the target is the property then
        const xcb_atom_t property = request->property ? request->property : request->target;
        bool served = false, text = false;
        // A request timed before our ownership is refused; CurrentTime is always accepted.
        if (content && (request->time == XCB_CURRENT_TIME || request->time >= content->time)) {
            if (request->target == m_multiple)
                served = request->property && serveMultiple(*content, request->requestor, property, text);
            else
                served = serve(*content, request->requestor, request->target, property, text);
        }
        // Sent events are 32 bytes on the wire, longer than the struct, hence the zeroed buffer.
        char event[32] = {}; // every event on the wire is 32 bytes; the struct is shorter
        auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        notify->response_type = XCB_SELECTION_NOTIFY;
        notify->time = request->time;
        notify->requestor = request->requestor;
        notify->selection = request->selection;
        notify->target = request->target;
        // A None property tells the requestor that the conversion was refused.
        notify->property = served ? property : xcb_atom_t(XCB_NONE);
        xcb_send_event(m_c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, event);
        xcb_flush(m_c);
        // Counted only after the notify went out, and only when the text itself was sent.
        if (text)
            countFetch(request->requestor, watched);
    }

    // Writes the content as the target into the requestor's property; false when it is refused.
    // Sets text when the text itself went out.
    bool serve(const Content &content, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, bool &text)
    {
        if (target == m_targets) {
            // These eight targets are the ones serve answers besides MULTIPLE itself, which answer
            // handles.
            const xcb_atom_t targets[] = {m_targets, m_timestamp, m_multiple, m_utf8, m_plainUtf8, m_plain, m_text,
                                          XCB_ATOM_STRING};
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(std::size(targets)), targets);
            return true;
        }
        if (target == m_timestamp) {
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &content.time);
            return true;
        }
        if (target == m_utf8 || target == m_text || target == m_plainUtf8 || target == m_plain
            || target == XCB_ATOM_STRING) {
            const bool latin1 = target == XCB_ATOM_STRING;
            const QByteArray &bytes = latin1 ? content.latin1 : content.utf8;
            // STRING gets Latin-1; TEXT is typed as UTF8_STRING; every other text target carries
            // its own name as its type.
            const xcb_atom_t type = latin1 ? xcb_atom_t(XCB_ATOM_STRING) : target == m_text ? m_utf8 : target;
            // A property larger than one request can carry would be rejected by the server, so the
            // target is refused instead.
            if (bytes.size() > m_maxBytes) {
                qCWarning(lcX11, "クリップボードのテキストが大きすぎて渡せません (%lldバイト)", qlonglong(bytes.size()));
                return false;
            }
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, uint32_t(bytes.size()),
                                bytes.constData());
            text = true;
            return true;
        }
        return false;
    }

    // The property holds (target, property) pairs (clipboard managers copy every target at once
    // this way): each is served as a request of its own, and a refused pair gets None as its
    // target. False when the pairs cannot be read.
    bool serveMultiple(const Content &content, xcb_window_t requestor, xcb_atom_t property, bool &text)
    {
        // At most kMaxPairs * 2 = 128 atoms are read; a longer list leaves bytes_after nonzero and
        // is refused as unreadable, and the property is kept because it may be rewritten.
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPairs * 2), nullptr);
        // Each pair is two 4-byte atoms, so the length must be a multiple of 8.
        const bool readable = reply && reply->format == 32 && reply->bytes_after == 0
                           && xcb_get_property_value_length(reply) % 8 == 0;
        if (!readable) {
            free(reply);
            return false;
        }
        const xcb_atom_t type = reply->type;
        const auto *value = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        std::vector<xcb_atom_t> pairs(value, value + xcb_get_property_value_length(reply) / 4);
        free(reply);
        bool refused = false;
        for (size_t i = 0; i < pairs.size(); i += 2) {
            // a pair without a property, or one asking for MULTIPLE again, is no request
            const bool ok = pairs[i] != m_multiple && pairs[i + 1]
                         && serve(content, requestor, pairs[i], pairs[i + 1], text);
            if (!ok) {
                // A refused pair gets None as its target, so the requestor can tell which targets
                // failed.
                pairs[i] = XCB_NONE;
                refused = true;
            }
        }
        // The property is rewritten only when some pair was refused.
        if (refused)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, type, 32, uint32_t(pairs.size()),
                                pairs.data());
        // True even when every pair failed: the requestor then reads the Nones.
        return true;
    }

    void countFetch(xcb_window_t requestor, quint32 watched)
    {
        // The sameProgram check runs outside the lock because it may wait on the server.
        const bool byWatched = watched && m_clients->sameProgram(requestor, watched);
        std::lock_guard lock(m_mutex);
        // If countFetchesBy changed the watched window after answer read it, the counters have
        // been reset and this fetch is dropped.
        if (m_watched != watched)
            return; // counted for an earlier paste
        ++(byWatched ? m_watchedFetches : m_otherFetches);
    }

    xcb_connection_t *m_c = nullptr;
    // -1 until start creates the eventfd, so the destructor closes only a real descriptor.
    int m_wake = -1;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_utf8 = 0, m_text = 0, m_plainUtf8 = 0, m_plain = 0,
               m_manager = 0, m_saveTargets = 0, m_timeProperty = 0, m_saveProperty = 0, m_multiple = 0;
    qsizetype m_maxBytes = 0;
    std::unique_ptr<X11Clients> m_clients;
    std::thread m_thread;
    // Read and written only on the worker thread, through the command posted by the destructor.
    bool m_running = true;
    std::deque<std::function<void()>> m_commands; // under m_mutex
    bool m_stopped = false;                        // under m_mutex
    // Worker-only, like m_save: the main thread reaches them only through posted commands.
    std::deque<Pending> m_offers;
    PendingHandOver m_save;
};

SelectionServer *SelectionServer::instance()
{
    static std::unique_ptr<SelectionServer> server;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto worker = std::make_unique<Worker>();
        if (worker->start())
            server.reset(new SelectionServer(std::move(worker)));
        else
            qCWarning(lcX11) << "クリップボードを提供するX接続を開けません";
    }
    return server.get();
}

SelectionServer::SelectionServer(std::unique_ptr<Worker> worker) : m_worker(std::move(worker)) {}

SelectionServer::~SelectionServer() = default;

QCoro::Task<bool> SelectionServer::offer(Selection selection, QString text)
{
    auto promise = newPromise<bool>();
    const QFuture<bool> done = promise->future();
    // The command copies the text and holds the promise; when the worker has stopped, the offer
    // fails at once.
    if (!m_worker->post(
            [worker = m_worker.get(), selection, text, promise] { worker->offer(index(selection), text, promise); }))
        co_return false;
    co_return co_await done;
}

bool SelectionServer::owns(Selection selection) const
{
    // Reflects what the worker has processed so far: an offer that has not yet been settled is not
    // owned yet.
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_content[index(selection)].has_value();
}

void SelectionServer::withdraw(Selection selection)
{
    m_worker->post([worker = m_worker.get(), selection] { worker->withdraw(index(selection)); });
}

void SelectionServer::countFetchesBy(quint64 window)
{
    std::lock_guard lock(m_worker->m_mutex);
    // X window ids fit in 32 bits, so only the low half is kept; both counters restart from zero
    // for the new window.
    m_worker->m_watched = quint32(window);
    m_worker->m_watchedFetches = 0;
    m_worker->m_otherFetches = 0;
}

quint64 SelectionServer::fetchesByThatProgram() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_watchedFetches;
}

quint64 SelectionServer::fetchesByOthers() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_otherFetches;
}

QCoro::Task<SelectionServer::HandOver> SelectionServer::handOverToClipboardManager()
{
    auto promise = newPromise<HandOver>();
    const QFuture<HandOver> done = promise->future();
    // A stopped worker gives unanswered at once, the same value a timeout gives.
    if (!m_worker->post([worker = m_worker.get(), promise] { worker->handOver(promise); }))
        co_return HandOver::unanswered;
    co_return co_await done;
}
