#pragma once
#include "App/BatchProcessingWindowManager.h"
#include "App/DictationServices.h"
#include "App/InitialSetupWindowManager.h"
#include "App/StatusPopupManager.h"
#include "Views/Main/FloatingWaveformWindowManager.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MainViewModel;
#include <QWidget>

// The one object of the application shell: it owns the dictation controller and the window
// managers, wires the controller's callbacks to the windows, runs the start-up sequence (first-run
// check, setup window, status popup, automatic opening of the main window) and opens, finds and
// dismisses the main window.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showInitialSetup READ showInitialSetup NOTIFY showInitialSetupChanged)
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)

public:
    // Delays of the automatic opening of the main window, and the pause after each opening.
    static constexpr int firstOpeningMs = 2000;
    static constexpr int secondOpeningMs = 4000;
    static constexpr int openingCheckMs = 500;
    static constexpr int statusPopupDelayMs = 1000;
    static constexpr int setupCloseDelayMs = 1500;

    // Builds the controller on the given services and the managers, hooks the controller's
    // callbacks and starts the start-up sequence at once.
    AppState(DictationServices services, BatchProcessingWindowManager::TranscriberFactory batchTranscriber,
             QObject *parent = nullptr);
    ~AppState() override;

    // The live application state, or null before the first one exists and after it is gone.
    static AppState *shared();

    MainViewModel *viewModel() const { return m_viewModel; }
    StatusPopupManager &statusPopupManager() { return m_statusPopupManager; }
    InitialSetupWindowManager &initialSetupWindowManager() { return m_initialSetupWindowManager; }
    BatchProcessingWindowManager &batchProcessingWindowManager() { return m_batchProcessingWindowManager; }
    FloatingWaveformWindowManager &floatingWaveformManager() { return m_floatingWaveformManager; }
    bool showInitialSetup() const { return m_showInitialSetup; }
    bool isInitialized() const { return m_isInitialized; }
    // When the start-up's wait before the status popup began; the popup shows no sooner than
    // statusPopupDelayMs after it. Unset when there was no such wait (the first run).
    std::optional<std::chrono::steady_clock::time_point> statusPopupWaitStarted() const
    {
        return m_statusPopupWaitStarted;
    }

    // Runs the start-up sequence on its first call; later calls do nothing.
    void initialize();
    // A model sub-folder exists below <data folder>/models/<repository>.
    static bool hasDownloadedModel();
    QCoro::Task<void> changeModel(QString modelId);

    // --- the main window ---
    // Set once the main window has been on screen (or found by showMenuBarPanel).
    QWidget *menuBarPanel() const { return m_menuBarPanel; }
    // What the main window calls when it first comes on screen: remember it and apply its limits.
    void captureMenuBarPanel(QWidget *window);
    // Brings the main window up from code and arms the dismiss monitors.
    void showMenuBarPanel();
    QWidget *findMenuBarWindow() const;
    void installDismissMonitors(QWidget *window);
    void removeDismissMonitors();
    bool hasDismissMonitors() const { return !m_dismissMonitors.isEmpty(); }
    void closeMenuBarPanel();
    // Opens the main window as activating the tray icon would.
    void clickStatusItem();
    // The tray icon's activation: shows the main window, or hides it when it is shown.
    void toggleMenuBarWindow();

    // Opens the settings window; empty until the settings window exists.
    std::function<void()> openSettings;
    // Closes the settings window when it is open, as quitting begins: its closing stores what it
    // still holds for the keyring, and quitting waits for that.
    std::function<void()> closeSettings;
    // The About window, created on first use and kept.
    void showAbout();
    QWidget *aboutWindow() const { return m_aboutWindow; }

signals:
    void showInitialSetupChanged();
    void isInitializedChanged();
    // Emitted each time clickStatusItem opens the main window.
    void statusItemClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> startupTask();
    QCoro::Task<void> statusPopupTask();
    QCoro::Task<void> automaticOpeningTask();
    void setShowInitialSetup(bool on);
    void closeMenuBarPanelLater();
    static void applyWindowLimits(QWidget *window);

    MainViewModel *m_viewModel;
    StatusPopupManager m_statusPopupManager;
    InitialSetupWindowManager m_initialSetupWindowManager;
    BatchProcessingWindowManager m_batchProcessingWindowManager;
    FloatingWaveformWindowManager m_floatingWaveformManager;
    bool m_showInitialSetup = false;
    QPointer<QWidget> m_menuBarPanel;
    QList<QMetaObject::Connection> m_dismissMonitors;
    bool m_filterInstalled = false;
    bool m_isInitialized = false;
    std::optional<std::chrono::steady_clock::time_point> m_statusPopupWaitStarted;
    QPointer<QWidget> m_aboutWindow;
};
