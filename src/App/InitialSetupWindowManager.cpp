/*
 * Holds the single frameless first-run window. show builds it once around an InitialSetupView,
 * fixes its size to the view's and fades it in over 300 ms. refreshContent swaps in a fresh view.
 * close fades the window out over 400 ms and deletes it when the fade ends. The window is held by
 * QPointer, so refreshContent and close do nothing when no window is held, and show does nothing
 * while one still is.
 */
#include "InitialSetupWindowManager.h"

#include "App/AppState.h"
#include "Views/Main/InitialSetupView.h"
#include "Views/Main/Windows.h"

#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWidget>

InitialSetupWindowManager::~InitialSetupWindowManager()
{
    // The window owns its layout and view as children, so this one delete frees all of them; a
    // window already destroyed reads as null here.
    delete m_window;
}

void InitialSetupWindowManager::show(AppState &appState)
{
    // A window that is still fading out after close is still held, so show is ignored until that
    // fade has finished.
    if (m_window)
        return;
    m_appState = &appState;
    auto *window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(QStringLiteral("initialSetupWindow"));
    window->setWindowTitle(InitialSetupView::tr("Tellwick - セットアップ"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new InitialSetupView(appState, window);
    layout->addWidget(view);
    // The window keeps the size the view has right after construction; refreshContent does not
    // resize it.
    window->setFixedSize(view->size());
    Windows::centreOnScreen(window);
    window->setWindowOpacity(0.0);
    Windows::bringToFront(window);
    Windows::fade(window, 1.0, 300);
    m_window = window;
}

void InitialSetupWindowManager::refreshContent()
{
    if (!m_window || !m_appState)
        return;
    auto *layout = m_window->layout();
    // Takes items until the layout is empty, deleting each widget and then its layout item, so
    // only the new view remains.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(new InitialSetupView(*m_appState, m_window));
}

void InitialSetupWindowManager::close()
{
    if (!m_window)
        return;
    // These are guarded copies for the callback: if the manager or the window is destroyed before
    // the fade finishes, the callback does nothing.
    QPointer<QWidget> window = m_window;
    QPointer<InitialSetupWindowManager> self(this);
    connect(Windows::fade(window, 0.0, 400), &QPropertyAnimation::finished, this, [self, window] {
        if (!self || !window)
            return;
        window->hide();
        window->deleteLater();
        // Cleared only while it still refers to the window that faded.
        if (self->m_window == window)
            self->m_window = nullptr;
        self->m_appState = nullptr;
    });
}
