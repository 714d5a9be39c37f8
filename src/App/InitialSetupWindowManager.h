#pragma once
#include <QObject>
#include <QPointer>

class AppState;
#include <QWidget>

// The first-run window: opened when no speech model has been downloaded yet, it shows the setup
// view while the start-up task runs, is rebuilt when that task ends and fades out afterwards.
class InitialSetupWindowManager : public QObject
{
    Q_OBJECT
public:
    InitialSetupWindowManager() = default;
    ~InitialSetupWindowManager() override;

    void show(AppState &appState);
    void refreshContent();
    void close();
    QWidget *window() const { return m_window; }

private:
    QPointer<QWidget> m_window;
    QPointer<AppState> m_appState;
};
