/*
 * Owns the AppState and gives it settings hooks that reach the shared settings window. Creates the
 * main window, and then either runs a tray icon whose symbol and tooltip follow the view model's
 * recording, loading, processing and status signals, or opens the main window at once when there
 * is no tray. A tray click and a second start both show the window through AppState.
 */
#include "TellwickApp.h"

#include "App/MainViewModel.h"
#include "Views/Main/MenuBarWindow.h"
#include "Views/Main/Symbols.h"
#include "Views/Settings/SettingsWindow.h"

#include <QMenu>
#include <QSystemTrayIcon>

TellwickApp::TellwickApp(DictationServices services, BatchProcessingWindowManager::TranscriberFactory batchTranscriber,
                         bool useTray, QObject *parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>(std::move(services), std::move(batchTranscriber)))
{
    // Each hook holds a QPointer to the state and does nothing once the state has been destroyed.
    m_appState->openSettings = [state = QPointer<AppState>(m_appState.get())] {
        // the window may outlive the controller at exit
        SettingsWindow::Hooks hooks;
        hooks.applyShortcutSettings = [state] {
            if (state)
                state->viewModel()->reloadHotkeySettings();
        };
        hooks.modelLanguage.changeModel = [state](QString modelId) {
            if (state)
                state->changeModel(std::move(modelId));
        };
        hooks.modelLanguage.changeLanguage = [state](QString language) {
            if (state)
                state->viewModel()->setSelectedLanguage(language);
        };
        SettingsWindow::showShared(hooks);
    };
    m_appState->closeSettings = [] { SettingsWindow::closeShared(); };
    // The main window has no parent, so the destructor deletes it.
    m_mainWindow = new MenuBarWindow(*m_appState, useTray);
    m_mainWindow->setWindowIcon(Symbols::bundled(QStringLiteral("waveform-circle")));
    if (useTray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_delegate.menu());
        // Only a single click or double click toggles the window. The anchor is set first, so the
        // window opens next to the icon.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
                return;
            m_mainWindow->setAnchor(m_tray->geometry());
            m_appState->toggleMenuBarWindow();
        });
        MainViewModel *vm = m_appState->viewModel();
        // Each of the four signals recomputes the whole look from the current values, so their
        // order does not matter.
        for (auto signal : {&MainViewModel::isRecordingChanged, &MainViewModel::isModelLoadedChanged,
                            &MainViewModel::isProcessingChanged, &MainViewModel::statusMessageChanged})
            connect(vm, signal, this, &TellwickApp::updateTray);
        // Sets a look before the icon is shown, so the icon never appears without one.
        updateTray();
        m_tray->show();
    } else {
        // No tray to open it from: the main window is up from the start.
        m_appState->clickStatusItem();
    }
}

TellwickApp::~TellwickApp()
{
    // Runs before the members are destroyed, so the window goes while m_appState still exists.
    delete m_mainWindow;
}

TellwickApp::TrayLook TellwickApp::trayLook(bool isRecording, bool isModelLoaded, bool isProcessing,
                                            const QString &statusMessage)
{
    // Recording outranks loading, and loading outranks processing. While recording with no model
    // loaded, the recording symbol is shown. While loading, the tooltip is the status message.
    if (isRecording)
        return {QStringLiteral("waveform-recording"), QStringLiteral("Tellwick")};
    if (!isModelLoaded)
        return {QStringLiteral("hourglass"), statusMessage};
    if (isProcessing)
        return {QStringLiteral("hourglass-processing"), QStringLiteral("変換中...")};
    return {QStringLiteral("waveform"), QStringLiteral("Tellwick")};
}

void TellwickApp::updateTray()
{
    const MainViewModel *vm = m_appState->viewModel();
    const TrayLook look = trayLook(vm->isRecording(), vm->isModelLoaded(), vm->isProcessing(), vm->statusMessage());
    // Reached only on the tray path, the only place m_tray is created and updateTray is connected.
    m_tray->setIcon(Symbols::bundled(look.symbol));
    m_tray->setToolTip(look.toolTip);
}

void TellwickApp::showRequested()
{
    m_appState->clickStatusItem();
}
