#include "AppDelegate.h"

#include "App/AppState.h"
#include "App/MainViewModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QCoro/QCoroTask>
#include <utility>

AppDelegate::AppDelegate(QObject *parent) : QObject(parent), m_menu(new QMenu)
{
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Tellwick"));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &AppDelegate::terminate);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    delete m_menu;
}

void AppDelegate::terminate()
{
    static bool quitting = false;
    if (std::exchange(quitting, true))
        return; // a second Quit or signal while the first one waits
    []() -> QCoro::Task<void> {
        if (AppState *state = AppState::shared()) {
            if (state->closeSettings)
                state->closeSettings();
            co_await state->viewModel()->prepareToQuit();
        }
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }();
}

void AppDelegate::applicationWillTerminate()
{
    if (AppState *state = AppState::shared())
        state->viewModel()->cleanup();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Q quits from whichever window of the application has the focus, once no widget took
    // the key for itself (a shortcut recorder records it) and it has reached the window.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Quit)) {
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
