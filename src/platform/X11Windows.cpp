/*
 * Reads and acts on top-level X11 windows through one shared Xlib connection. Property reads go
 * through property(), which fetches the raw bytes and frees Xlib's buffer; utf8Property and
 * windowListProperty decode those bytes. Calls that may hit a window that has vanished run inside
 * the connection's checked(), which turns an X error into a nonzero return, so the caller gets an
 * empty, 0 or false answer. When hasWindowManager confirms an EWMH manager, the code reads the
 * manager's root properties or sends it client messages. Otherwise it walks the window tree and
 * raises or focuses windows itself.
 */
#include "X11Windows.h"

#include <QCoreApplication>
#include <memory>

#include "X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

X11Windows *X11Windows::instance()
{
    // Lives until program exit and is rebuilt whenever X11Connection::instance() returns a
    // different pointer, so m_connection follows the current connection.
    static std::unique_ptr<X11Windows> windows;
    auto *connection = X11Connection::instance();
    if (!connection)
        return nullptr;
    if (!windows || windows->m_connection != connection) // the connection was closed and opened again
        windows.reset(new X11Windows(connection));
    return windows.get();
}

X11Windows::X11Windows(X11Connection *connection) : m_connection(connection) {}

QByteArray X11Windows::localHostName()
{
    char name[256] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte as a terminator, because
    // gethostname need not add one when it truncates.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return QByteArray(name);
}

QString X11Windows::ownApplicationId()
{
    return QStringLiteral("io.tellwick.Tellwick");
}

unsigned long X11Windows::atom(const char *name) const
{
    return XInternAtom(m_connection->display(), name, False);
}

QByteArray X11Windows::property(quint64 window, const char *name, unsigned long type, int *format) const
{
    if (!window)
        return {};
    Display *dpy = m_connection->display();
    const Atom prop = atom(name);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    int status = BadImplementation;
    const int error = m_connection->checked([&] {
        // The length is counted in 32-bit units, so at most 1<<20 units (4 MiB) are read and a
        // longer value is cut short.
        status = XGetWindowProperty(dpy, Window(window), prop, 0, 1 << 20, False, type, &actualType,
                                    &actualFormat, &items, &after, &data);
    });
    QByteArray out;
    // An actualType of 0 means the property does not exist; an X error or a failed status also
    // yields the empty array.
    if (!error && status == Success && data && actualType != 0) {
        // Xlib hands 32-bit items over as longs
        const int itemSize = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
        out = QByteArray(reinterpret_cast<const char *>(data), int(items) * itemSize);
        if (format)
            *format = actualFormat;
    }
    if (data)
        XFree(data);
    return out;
}

QString X11Windows::utf8Property(quint64 window, const char *name) const
{
    return QString::fromUtf8(property(window, name, atom("UTF8_STRING")));
}

QList<quint64> X11Windows::windowListProperty(quint64 window, const char *name) const
{
    int format = 0;
    const QByteArray bytes = property(window, name, XA_WINDOW, &format);
    QList<quint64> out;
    // format stays 0 when the property is absent or unreadable, so this returns an empty list and
    // also rejects values that are not 32-bit.
    if (format != 32)
        return out;
    const auto *ids = reinterpret_cast<const unsigned long *>(bytes.constData());
    // The item count is the byte size over sizeof(long), e.g. 24 bytes give 3 ids on a 64-bit
    // build.
    for (qsizetype i = 0; i < bytes.size() / qsizetype(sizeof(long)); ++i)
        out << quint64(ids[i]);
    return out;
}

bool X11Windows::hasWindowManager() const
{
    const auto check = windowListProperty(m_connection->rootWindow(), "_NET_SUPPORTING_WM_CHECK");
    if (check.isEmpty() || !check.first())
        return false;
    // The EWMH check: the child window named on the root must name itself under the same property.
    // A value left behind by a manager that exited points at a window that is gone or lacks it, so
    // the check fails.
    const auto self = windowListProperty(check.first(), "_NET_SUPPORTING_WM_CHECK");
    return !self.isEmpty() && self.first() == check.first();
}

bool X11Windows::hasCompositingManager() const
{
    Display *dpy = m_connection->display();
    // Screen 0, for example, gives the selection name _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    const Window owner = XGetSelectionOwner(dpy, Atom(atom(name.constData())));
    m_connection->flush();
    return owner != None;
}

quint64 X11Windows::activeWindow() const
{
    Display *dpy = m_connection->display();
    const Window root = m_connection->rootWindow();
    if (hasWindowManager()) {
        const auto active = windowListProperty(root, "_NET_ACTIVE_WINDOW");
        return active.isEmpty() ? 0 : active.first();
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    m_connection->flush();
    // PointerRoot means the focus follows the pointer, so no single window holds it.
    if (focus == None || focus == PointerRoot || focus == root)
        return 0;
    // climb to the child of the root window: that is the top-level window without a manager
    Window current = focus;
    while (true) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Status ok = 0;
        const int error = m_connection->checked(
            [&] { ok = XQueryTree(dpy, current, &rootReturn, &parent, &children, &count); });
        // Only the parent is needed, so each step frees the child list at once.
        if (children)
            XFree(children);
        if (error || !ok)
            return 0;
        if (parent == root || parent == None)
            return current;
        current = parent;
    }
}

QString X11Windows::title(quint64 window) const
{
    const QString name = utf8Property(window, "_NET_WM_NAME");
    if (!name.isEmpty())
        return name;
    XTextProperty text{};
    Status ok = 0;
    const int error = m_connection->checked(
        [&] { ok = XGetWMName(m_connection->display(), Window(window), &text); });
    QString out;
    if (!error && ok && text.value) {
        char **list = nullptr;
        int count = 0;
        // A positive return counts characters that could not be converted, and the text is still
        // used; only negative returns are errors.
        if (Xutf8TextPropertyToTextList(m_connection->display(), &text, &list, &count) >= Success && list) {
            if (count > 0)
                out = QString::fromUtf8(list[0]);
            XFreeStringList(list);
        }
    }
    if (text.value)
        XFree(text.value);
    return out;
}

qint64 X11Windows::pid(quint64 window) const
{
    // A process id means something only on the machine that runs the process.
    const QByteArray machine = property(window, "WM_CLIENT_MACHINE", AnyPropertyType);
    // Building a QByteArray from constData() stops at the first NUL, which drops a trailing
    // terminator in the property before comparing with the host name.
    if (machine.isEmpty() || QByteArray(machine.constData()) != localHostName())
        return 0;
    int format = 0;
    const QByteArray bytes = property(window, "_NET_WM_PID", XA_CARDINAL, &format);
    if (format != 32 || bytes.size() < qsizetype(sizeof(long)))
        return 0;
    // Only the first long is read; any further items are ignored.
    return qint64(*reinterpret_cast<const unsigned long *>(bytes.constData()));
}

QPair<QString, QString> X11Windows::wmClass(quint64 window) const
{
    const QByteArray bytes = property(window, "WM_CLASS", XA_STRING);
    // WM_CLASS holds two NUL-terminated strings, e.g. "notes\0Notes\0" splits into "notes",
    // "Notes" and "", so parts 0 and 1 are instance and class.
    const QList<QByteArray> parts = bytes.split('\0');
    return {parts.size() > 0 ? QString::fromLocal8Bit(parts.at(0)) : QString(),
            parts.size() > 1 ? QString::fromLocal8Bit(parts.at(1)) : QString()};
}

QString X11Windows::applicationId(quint64 window) const
{
    if (!window)
        return {};
    // Matching by process id names our own windows even when they carry none of the identity
    // properties read below.
    if (pid(window) == qint64(getpid()))
        return ownApplicationId();
    QString id = utf8Property(window, "_GTK_APPLICATION_ID");
    if (id.isEmpty()) {
        id = utf8Property(window, "_KDE_NET_WM_DESKTOP_FILE");
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
    }
    if (id.isEmpty())
        id = wmClass(window).second;
    return id;
}

QList<quint64> X11Windows::clientWindows() const
{
    return windowListProperty(m_connection->rootWindow(), "_NET_CLIENT_LIST");
}

QList<quint64> X11Windows::shownWindows() const
{
    if (hasWindowManager())
        return clientWindows();
    Display *dpy = m_connection->display();
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Status ok = 0;
    const int error = m_connection->checked(
        [&] { ok = XQueryTree(dpy, m_connection->rootWindow(), &rootReturn, &parent, &children, &count); });
    QList<quint64> shown;
    // The loop does not run when the tree query failed, but the child list is still freed below;
    // override-redirect windows such as popups bypass any manager and are skipped.
    for (unsigned int i = 0; !error && ok && i < count; ++i) {
        XWindowAttributes attributes{};
        if (!m_connection->checked([&] { XGetWindowAttributes(dpy, children[i], &attributes); })
            && attributes.map_state == IsViewable && !attributes.override_redirect)
            shown << quint64(children[i]);
    }
    if (children)
        XFree(children);
    return shown;
}

bool X11Windows::isUnlockPrompt(quint64 window) const
{
    // the program's name: gcr's prompter on GNOME (and beside GNOME Keyring elsewhere), KDE's
    // wallet daemons
    static const QStringList prompters = {QStringLiteral("gcr-prompter"), QStringLiteral("kwalletd5"),
                                          QStringLiteral("kwalletd6"), QStringLiteral("ksecretd")};
    return prompters.contains(wmClass(window).first, Qt::CaseInsensitive);
}

bool X11Windows::activate(quint64 window) const
{
    if (!window)
        return false;
    Display *dpy = m_connection->display();
    const Window root = m_connection->rootWindow();
    XWindowAttributes attributes{};
    // The attribute query only probes whether the window exists; an error means it is gone.
    if (m_connection->checked([&] { XGetWindowAttributes(dpy, Window(window), &attributes); }))
        return false;
    if (hasWindowManager()) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = Window(window);
        ev.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2; // source: a pager, so the window manager does not refuse
        ev.xclient.data.l[1] = CurrentTime;
        // Client messages for the manager go to the root with these masks. True reports only that
        // the request was sent, not that the manager acted on it.
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        m_connection->flush();
        return true;
    }
    return m_connection->checked([&] {
        XRaiseWindow(dpy, Window(window));
        // RevertToParent hands the focus to the parent if this window is later unmapped.
        XSetInputFocus(dpy, Window(window), RevertToParent, CurrentTime);
    }) == 0;
}

bool X11Windows::close(quint64 window) const
{
    if (!window)
        return false;
    Display *dpy = m_connection->display();
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = Window(window);
    ev.xclient.message_type = atom("WM_PROTOCOLS");
    ev.xclient.format = 32;
    // The WM_DELETE_WINDOW atom in the first data slot asks the client to close itself.
    ev.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
    ev.xclient.data.l[1] = CurrentTime;
    // Sent to the window with no event mask, so it reaches the client that created it; the result
    // reflects X errors only, not whether the program closes.
    return m_connection->checked([&] { XSendEvent(dpy, Window(window), False, NoEventMask, &ev); }) == 0;
}
