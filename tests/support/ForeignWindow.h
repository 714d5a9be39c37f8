#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

// A window of another process (tests/helpers/tellwick_test_window): a real second X client with
// a line edit, for paste, selection capture, grabs and window identity.
class ForeignWindow
{
public:
    struct Options
    {
        QString title;
        QString wmClass; // "instance,Class"
        QString appId;   // _GTK_APPLICATION_ID
        QString text;
        // Without a window manager nothing gives the window the focus: ready once shown.
        bool unmanaged = false;
        // Stalls 800 ms on Ctrl+V before it fetches the clipboard.
        bool slowPaste = false;
        // Copies this text right after it has taken a paste.
        QString copyAfterPaste = {};
        // WM_CLIENT_MACHINE, as a client on another machine would name its host.
        QString clientMachine = {};
        // Fetches the clipboard on Ctrl+V over an X connection of its own.
        bool pasteOverSecondConnection = false;
    };

    explicit ForeignWindow(const Options &options);
    ~ForeignWindow();

    // Starts the process and waits until its window is shown and active (shown only, when
    // unmanaged); false on failure.
    bool start();
    quint64 windowId() const { return m_windowId; }
    qint64 pid() const { return m_process.processId(); }

    QString text();
    bool selectAll();
    // Makes the helper own the clipboard: the text "before", a raster and a vector image.
    bool fillClipboard();
    // The clipboard as the helper sees it: its formats and its text.
    QPair<QStringList, QString> clipboard();

private:
    QByteArray ask(const QByteArray &command, const QByteArray &answerPrefix);
    bool perform(const QByteArray &command, const QByteArray &done);
    void readLines();

    Options m_options;
    QProcess m_process;
    QList<QByteArray> m_lines;
    QByteArray m_partial;
    quint64 m_windowId = 0;
};
