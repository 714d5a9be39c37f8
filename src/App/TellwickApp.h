#pragma once
#include "App/AppDelegate.h"
#include "App/AppState.h"

#include <QObject>
#include <QPointer>

#include <memory>

class MenuBarWindow;
class QSystemTrayIcon;

// The application: one AppState, the main window created at start-up, and the tray icon that
// shows the dictation state and toggles the main window. Without a tray the main window is shown
// as an ordinary window instead.
class TellwickApp : public QObject
{
    Q_OBJECT
public:
    TellwickApp(DictationServices services, BatchProcessingWindowManager::TranscriberFactory batchTranscriber,
                bool useTray, QObject *parent = nullptr);
    ~TellwickApp() override;

    AppState &appState() { return *m_appState; }
    MenuBarWindow *mainWindow() const { return m_mainWindow; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // The tray icon's symbol for the dictation state, and its tooltip.
    struct TrayLook
    {
        QString symbol;
        QString toolTip;
    };
    static TrayLook trayLook(bool isRecording, bool isModelLoaded, bool isProcessing, const QString &statusMessage);
    // A second start asked for the window.
    void showRequested();

private:
    void updateTray();

    AppDelegate m_delegate;
    std::unique_ptr<AppState> m_appState;
    MenuBarWindow *m_mainWindow = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};
