#pragma once
#include <QObject>

class QMenu;

// The application-wide commands and the clean-up at exit: "Quit Tellwick" (Ctrl+Q in every
// window of the application, and in the tray icon's menu), and the controller's clean-up when the
// application quits. Cut, copy, paste and select all are the text fields' own.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The application menu: "Quit Tellwick".
    QMenu *menu() const { return m_menu; }
    // Ends the event loop (later, on the main thread), once a paste the target has not fetched
    // yet has finished and the clipboard is put back. Not a quit request: that would ask every
    // window to close first, and the main window refuses closing, as it only hides.
    static void terminate();
    // Runs the live controller's clean-up; nothing when no application state exists.
    static void applicationWillTerminate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenu *m_menu;
};
