#include "X11Connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include "PlatformLog.h"

#include <X11/Xlib.h>

namespace {
QPointer<X11Connection> s_instance;
bool s_openFailed = false;
XErrorHandler s_previousHandler = nullptr;
Display *s_display = nullptr;
bool s_trapping = false;
int s_trappedError = 0;
} // namespace

X11Connection *X11Connection::instance()
{
    if (s_instance || s_openFailed || !QCoreApplication::instance())
        return s_instance;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        s_openFailed = true;
        qCWarning(lcX11) << "Xサーバーに接続できません（DISPLAY未設定）";
        return nullptr;
    }
    s_instance = new X11Connection(display);
    return s_instance;
}

bool X11Connection::canOpenDisplay()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

X11Connection::X11Connection(Display *display)
    : QObject(QCoreApplication::instance()), m_display(display)
{
    s_display = display;
    // Xlib keeps one handler per process: ours answers for our connection and passes everything
    // else on to whoever was installed before.
    s_previousHandler = XSetErrorHandler(reinterpret_cast<XErrorHandler>(&X11Connection::onError));

    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Connection::drain);
    // Replies read by Xlib during a round trip leave events in its queue without the socket
    // becoming readable again; look at the queue each time the main loop is about to sleep.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            flush();
        });
    }
}

X11Connection::~X11Connection()
{
    if (m_display) {
        delete m_notifier; // before its socket is closed
        XSetErrorHandler(s_previousHandler);
        s_display = nullptr;
        XCloseDisplay(m_display);
    }
}

unsigned long X11Connection::rootWindow() const
{
    return DefaultRootWindow(m_display);
}

int X11Connection::onError(Display *display, void *errorEvent)
{
    auto *error = static_cast<XErrorEvent *>(errorEvent);
    if (display != s_display) {
        if (s_previousHandler)
            return s_previousHandler(display, error);
        return 0;
    }
    if (s_trapping) {
        if (!s_trappedError)
            s_trappedError = error->error_code;
        return 0;
    }
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    qCWarning(lcX11, "Xエラー: %s (request %d.%d, resource 0x%lx)", text, error->request_code,
              error->minor_code, error->resourceid);
    return 0;
}

int X11Connection::checked(const std::function<void()> &requests)
{
    XSync(m_display, False); // earlier requests' errors are not ours to report
    const bool outer = s_trapping;
    const int outerError = s_trappedError;
    s_trapping = true;
    s_trappedError = 0;
    requests();
    XSync(m_display, False);
    const int error = s_trappedError;
    s_trapping = outer;
    s_trappedError = outerError;
    flush();
    return error;
}

void X11Connection::flush()
{
    // Events that arrived while a request waited for its reply were read off the socket already,
    // so the socket notifier will not announce them: look for them here.
    if (XEventsQueued(m_display, QueuedAfterFlush) > 0)
        drainLater();
}

void X11Connection::drainLater()
{
    if (m_drainQueued)
        return;
    m_drainQueued = true;
    QMetaObject::invokeMethod(this, &X11Connection::drain, Qt::QueuedConnection);
}

void X11Connection::drain()
{
    m_drainQueued = false;
    while (XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        const bool cookie = ev.type == GenericEvent && XGetEventData(m_display, &ev.xcookie);
        emit event(&ev);
        if (cookie)
            XFreeEventData(m_display, &ev.xcookie);
    }
}
