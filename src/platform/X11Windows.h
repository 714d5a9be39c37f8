#pragma once
#include <QList>
#include <QString>

class X11Connection;

// Top-level windows as the window manager (EWMH) sees them: the active one, its title, process
// and application identity, the list of client windows, and activation. A window that vanishes
// while we read it simply yields empty answers.
class X11Windows
{
public:
    // nullptr without an X display.
    static X11Windows *instance();

    // The active client window: _NET_ACTIVE_WINDOW, or without a window manager the top-level
    // window holding the input focus. 0 when there is none.
    quint64 activeWindow() const;
    // _NET_WM_NAME, else WM_NAME; "" when unreadable.
    QString title(quint64 window) const;
    // _NET_WM_PID when WM_CLIENT_MACHINE names this machine; 0 when unknown or remote.
    qint64 pid(quint64 window) const;
    // WM_CLASS as (instance, class); empty strings when absent.
    QPair<QString, QString> wmClass(quint64 window) const;
    // The application's identity: our own id for our own windows, else the desktop-entry id the
    // window names (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE), else the WM_CLASS class.
    QString applicationId(quint64 window) const;
    // _NET_CLIENT_LIST in mapping order.
    QList<quint64> clientWindows() const;
    // The client windows on screen: the manager's list, or without a manager the mapped
    // top-level windows.
    QList<quint64> shownWindows() const;
    // Whether the window is an unlock prompt of the desktop's secret store, asking for a keyring's
    // or wallet's password: one of gcr's system prompter (GNOME Keyring's prompts) or of KDE's
    // wallet daemon, by its WM_CLASS.
    bool isUnlockPrompt(quint64 window) const;
    bool hasWindowManager() const;
    // Whether a compositing manager runs on the default screen (it owns _NET_WM_CM_S<screen>),
    // so that windows can be translucent.
    bool hasCompositingManager() const;
    // Asks the window manager to activate the window (as a pager would); without one, raises it
    // and gives it the focus. False when the window no longer exists.
    bool activate(quint64 window) const;
    // Asks the window's program to close it, as its close button does (WM_DELETE_WINDOW). False
    // when the window no longer exists.
    bool close(quint64 window) const;

    static QString ownApplicationId();
    // The name clients of this machine put into WM_CLIENT_MACHINE.
    static QByteArray localHostName();

private:
    explicit X11Windows(X11Connection *connection);
    unsigned long atom(const char *name) const;
    QByteArray property(quint64 window, const char *name, unsigned long type, int *format = nullptr) const;
    QString utf8Property(quint64 window, const char *name) const;
    QList<quint64> windowListProperty(quint64 window, const char *name) const;

    X11Connection *m_connection;
};
