#pragma once
#include <QTimer>
#include <QWidget>

class AppState;
class ElidedLabel;
class QLabel;
class SmoothProgressBar;
class SymbolPulse;

// The first-run window's content: the application's header, a status card that follows the
// start-up task (download, loading, "Setup Complete!") and a card describing the default model.
// It only displays, re-reading the controller every 0.3 s.
class InitialSetupView : public QWidget
{
    Q_OBJECT
public:
    explicit InitialSetupView(AppState &appState, QWidget *parent = nullptr);
    int refreshCounter() const { return m_refreshCounter; }
    // Re-reads the controller's values into the status card.
    void refresh();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    AppState &m_appState;
    int m_refreshCounter = 0;
    QTimer m_timer;
    QWidget *m_progressRows;
    QWidget *m_completeRows;
    ElidedLabel *m_status;
    QLabel *m_percent;
    SmoothProgressBar *m_bar;
    QLabel *m_caption;
    SymbolPulse *m_iconPulse;
};
