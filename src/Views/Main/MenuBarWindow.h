#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QWidget>

class AppState;
class MainView;
class VibrancyBackground;

// The main window. With a system tray it is a frameless panel that opens under the tray icon and
// goes away on a click elsewhere or on Escape, like a menu; without a tray it is an ordinary
// window, and closing it only hides it.
class MenuBarWindow : public QWidget
{
    Q_OBJECT
public:
    MenuBarWindow(AppState &appState, bool isPanel, QWidget *parent = nullptr);

    bool isPanel() const { return m_isPanel; }
    MainView *mainView() const { return m_mainView; }
    VibrancyBackground *background() const { return m_background; }
    // Where the tray icon sits, when the tray tells; the panel opens next to it.
    void setAnchor(const QRect &trayGeometry) { m_anchor = trayGeometry; }
    // Shows the window in its place, in front and active.
    void present();
    // The panel went away on losing the activation a moment ago. A click on the tray icon first
    // takes the activation away, so the click that meant "close" must not open it again.
    bool wasJustDismissed() const;

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void dismissLater();
    void followRecordingHeight();

    AppState &m_appState;
    bool m_isPanel;
    VibrancyBackground *m_background;
    MainView *m_mainView;
    QRect m_anchor;
    QElapsedTimer m_sinceDismissal;
    QPropertyAnimation m_heightAnimation;
};
