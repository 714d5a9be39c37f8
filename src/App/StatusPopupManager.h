#pragma once
#include <QObject>
#include <QPointer>

class AppState;
#include <QWidget>

// The small popup at the top right of the screen that shows a spinner and the status while the
// speech model loads at start-up.
class StatusPopupManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int width = 300;
    static constexpr int height = 56;

    StatusPopupManager() = default;
    ~StatusPopupManager() override;

    void show(AppState &appState);
    void hide();
    QWidget *panel() const { return m_panel; }

private:
    QPointer<QWidget> m_panel;
};
