#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

// Tellwick's own connection to the X server, independent of the Qt platform plugin, read on the
// main thread. X errors on it never end the process: they are logged, or handed to the caller of
// checked(). Events are announced through event(); a GenericEvent arrives with its cookie data
// already fetched.
class X11Connection : public QObject
{
    Q_OBJECT
public:
    // The process's connection, opened on first use; nullptr when no X display can be opened.
    static X11Connection *instance();
    // Whether an X display can be opened at all; usable before any Qt object exists.
    static bool canOpenDisplay();
    ~X11Connection() override;

    Display *display() const { return m_display; }
    unsigned long rootWindow() const;
    // Runs the requests, waits for the server's answer and returns the X error code the requests
    // caused (0 when none). Errors inside are not logged.
    int checked(const std::function<void()> &requests);
    // Sends buffered requests and schedules the reading of events that are already waiting.
    // Called after every use of the connection.
    void flush();

signals:
    void event(XEvent *event);

private:
    explicit X11Connection(Display *display);
    void drain();
    void drainLater();
    static int onError(Display *display, void *error);

    Display *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    bool m_drainQueued = false;
};
