/*
 * AppState holds the main view model and the window managers, and one instance is published
 * through a guarded global pointer. The constructor hooks the view model's callbacks to the
 * menu-bar panel and the floating waveform, then starts the start-up coroutines. The menu-bar
 * panel is either captured or looked up among the top-level windows. While it is shown as a panel,
 * an activation-change connection and an application-wide event filter close it on Escape, on
 * focus loss or on clicks in other windows. These monitors are removed whenever the panel closes.
 * Each start-up pause is tied to this object, so a destroyed state ends its coroutines.
 */
#include "AppState.h"

#include "App/MainViewModel.h"
#include "Models/Constants.h"
#include "Models/Pause.h"
#include "Services/Speech/ModelHub.h"
#include "Views/Main/AboutView.h"
#include "Views/Main/MenuBarWindow.h"
#include "Views/Main/Windows.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>

namespace {
// The guarded pointer turns null when the state is destroyed, so shared() then returns nullptr
// rather than a dangling pointer.
QPointer<AppState> g_shared;
} // namespace

AppState::AppState(DictationServices services, BatchProcessingWindowManager::TranscriberFactory batchTranscriber,
                   QObject *parent)
    : QObject(parent)
    , m_viewModel(new MainViewModel(std::move(services), this))
    , m_batchProcessingWindowManager(std::move(batchTranscriber))
{
    // The most recently constructed state is the one that shared() returns.
    g_shared = this;
    QPointer<AppState> self(this);
    // Every callback captures a guarded pointer, so a callback that fires after destruction does
    // nothing.
    m_viewModel->onAiCommandResultReady = [self] {
        if (self)
            self->showMenuBarPanel();
    };
    // The floating waveform follows after the controller's current step has finished.
    m_viewModel->onRecordingStarted = [self] {
        QMetaObject::invokeMethod(
            qApp, [self] {
                if (self)
                    self->m_floatingWaveformManager.show(*self);
            },
            Qt::QueuedConnection);
    };
    m_viewModel->onRecordingStopped = [self] {
        QMetaObject::invokeMethod(
            qApp, [self] {
                if (self)
                    self->m_floatingWaveformManager.hide();
            },
            Qt::QueuedConnection);
    };
    // Runs last, after every callback is set, so whatever the start-up coroutine sets off finds
    // them in place.
    initialize();
}

AppState::~AppState()
{
    // The application-wide filter must stop pointing at this object before it is gone.
    removeDismissMonitors();
    // The about window is created without a parent, so nothing else deletes it.
    delete m_aboutWindow;
}

AppState *AppState::shared()
{
    return g_shared;
}

void AppState::setShowInitialSetup(bool on)
{
    if (m_showInitialSetup == on)
        return;
    m_showInitialSetup = on;
    emit showInitialSetupChanged();
}

void AppState::initialize()
{
    // The constructor already calls this, so later calls do nothing.
    if (m_isInitialized)
        return;
    m_isInitialized = true;
    emit isInitializedChanged();
    ModelHub::removeStaleStaging(); // what an interrupted download of an earlier run left
    const bool hasModel = hasDownloadedModel();
    // Without a model, the setup window is shown and the status popup and automatic opening are
    // skipped; startupTask runs either way.
    if (!hasModel) {
        setShowInitialSetup(true);
        m_initialSetupWindowManager.show(*this);
    }
    startupTask();
    if (hasModel) {
        statusPopupTask();
        automaticOpeningTask();
    }
}

bool AppState::hasDownloadedModel()
{
    const QDir models(Constants::appSupportDirectory() + QStringLiteral("/models/") + ModelHub::modelRepository());
    if (!models.exists())
        return false;
    // Any subdirectory, hidden ones included, counts as a downloaded model; an empty repository
    // folder counts as none.
    return !models.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

QCoro::Task<void> AppState::changeModel(QString modelId)
{
    co_await m_viewModel->changeModel(modelId);
}

QCoro::Task<void> AppState::startupTask()
{
    QPointer<AppState> self(this);
    co_await m_viewModel->startup();
    // The state may have been destroyed during the await, and members must not be touched then.
    if (!self)
        co_return;
    if (m_showInitialSetup) {
        m_initialSetupWindowManager.refreshContent();
        Pause closing(this, std::chrono::milliseconds(setupCloseDelayMs));
        // A false result means the pause ended early, so the setup window is left alone.
        if (!co_await closing)
            co_return;
        m_initialSetupWindowManager.close();
        setShowInitialSetup(false);
    }
    m_statusPopupManager.hide();
}

// The start-up's pauses end with the application state: none is left waiting at quit.
QCoro::Task<void> AppState::statusPopupTask()
{
    Pause delay(this, std::chrono::milliseconds(statusPopupDelayMs));
    m_statusPopupWaitStarted = std::chrono::steady_clock::now();
    // The popup appears only when the full delay has passed and the model still has not loaded.
    if (co_await delay && !m_viewModel->isModelLoaded())
        m_statusPopupManager.show(*this);
}

QCoro::Task<void> AppState::automaticOpeningTask()
{
    // There are at most two attempts. Each waits, clicks the status item, and checks after
    // openingCheckMs whether a panel was captured. It stops early once one exists.
    for (int delay : {firstOpeningMs, secondOpeningMs}) {
        Pause opening(this, std::chrono::milliseconds(delay));
        if (!co_await opening || m_menuBarPanel)
            co_return;
        clickStatusItem();
        Pause check(this, std::chrono::milliseconds(openingCheckMs));
        if (!co_await check)
            co_return;
        if (m_menuBarPanel) {
            m_statusPopupManager.hide();
            co_return;
        }
    }
}

// ---------------------------------------------------------------- the main window

void AppState::applyWindowLimits(QWidget *window)
{
    window->setMinimumSize(340, 300);
    window->setMaximumSize(600, 800);
}

void AppState::captureMenuBarPanel(QWidget *window)
{
    // Only the first non-null window is taken; later calls are ignored.
    if (m_menuBarPanel || !window)
        return;
    QPointer<AppState> self(this);
    QPointer<QWidget> w(window);
    // Queued, so the state and the window are checked again when it runs, since either may be gone
    // by then.
    QMetaObject::invokeMethod(
        this, [self, w] {
            if (!self || !w || self->m_menuBarPanel == w)
                return;
            self->m_menuBarPanel = w;
            applyWindowLimits(w);
        },
        Qt::QueuedConnection);
}

QWidget *AppState::findMenuBarWindow() const
{
    // Returns the first MenuBarWindow among the top-level widgets, or nullptr when there is none.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MenuBarWindow *>(w))
            return w;
    }
    return nullptr;
}

void AppState::showMenuBarPanel()
{
    QWidget *window = m_menuBarPanel;
    const bool wasAbsent = !window;
    if (!window)
        window = findMenuBarWindow();
    if (!window)
        return;
    // A window found here is captured at once, with the same limits as in captureMenuBarPanel.
    if (wasAbsent) {
        m_menuBarPanel = window;
        applyWindowLimits(window);
    }
    if (auto *panel = qobject_cast<MenuBarWindow *>(window))
        panel->present();
    else
        Windows::bringToFront(window);
    installDismissMonitors(window);
}

void AppState::installDismissMonitors(QWidget *window)
{
    // Clearing first keeps repeated shows from stacking connections and filter installs.
    removeDismissMonitors();
    if (auto *panel = qobject_cast<MenuBarWindow *>(window); panel && !panel->isPanel())
        return; // an ordinary window stays until the user closes it
    // A click in another application takes the activation away from us.
    m_dismissMonitors << connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            closeMenuBarPanelLater();
    });
    // Escape anywhere in the application and clicks in its other windows go through the filter.
    qApp->installEventFilter(this);
    // The flag lets eventFilter ignore events while inactive and keeps the filter from being
    // removed twice.
    m_filterInstalled = true;
}

void AppState::removeDismissMonitors()
{
    for (const auto &c : std::as_const(m_dismissMonitors))
        disconnect(c);
    m_dismissMonitors.clear();
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
}

bool AppState::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_filterInstalled)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    // ShortcutOverride is swallowed too, so Escape never fires a shortcut. Only KeyPress closes
    // the panel, so each press closes it once.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || !watched->isWidgetType())
            break;
        if (event->type() == QEvent::KeyPress)
            closeMenuBarPanelLater();
        return true; // the Escape reaches no window
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Other buttons never dismiss the panel.
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            break;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !m_menuBarPanel)
            break;
        // A click in any window other than the captured panel closes the panel.
        if (w->window() != m_menuBarPanel.data())
            closeMenuBarPanelLater(); // the click still reaches its window
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void AppState::closeMenuBarPanelLater()
{
    // Never inline: the event that asks for it is handled first.
    QPointer<AppState> self(this);
    QMetaObject::invokeMethod(
        qApp, [self] {
            if (self)
                self->closeMenuBarPanel();
        },
        Qt::QueuedConnection);
}

void AppState::closeMenuBarPanel()
{
    if (m_menuBarPanel)
        m_menuBarPanel->hide();
    // The monitors are removed even when no panel was captured.
    removeDismissMonitors();
}

void AppState::clickStatusItem()
{
    QWidget *window = findMenuBarWindow();
    if (!window)
        return;
    if (auto *panel = qobject_cast<MenuBarWindow *>(window))
        panel->present();
    else
        Windows::bringToFront(window);
    emit statusItemClicked();
}

void AppState::toggleMenuBarWindow()
{
    QWidget *window = findMenuBarWindow();
    auto *panel = qobject_cast<MenuBarWindow *>(window);
    // A panel that reports it was just dismissed counts as shown, so the toggle hides it instead
    // of opening it again.
    if (window && (window->isVisible() || (panel && panel->wasJustDismissed()))) {
        window->hide();
        removeDismissMonitors();
        return;
    }
    clickStatusItem();
}

void AppState::showAbout()
{
    // Built once on first use; later calls only bring it to the front, and the destructor deletes
    // it.
    if (!m_aboutWindow) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("aboutWindow"));
        window->setWindowTitle(AboutView::tr("Tellwick について"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AboutView(window));
        window->setFixedSize(AboutView::fixedSize);
        m_aboutWindow = window;
    }
    Windows::bringToFront(m_aboutWindow);
}
