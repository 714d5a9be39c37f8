#pragma once
#include <QWidget>

// The back layer of the main window: a translucent panel of the window colour where a
// compositing manager runs (the desktop shows through), the solid window colour where none
// does. Its window is made translucent when it is built; the choice is made then.
class VibrancyBackground : public QWidget
{
    Q_OBJECT
public:
    explicit VibrancyBackground(QWidget *window);
    bool isTranslucent() const { return m_translucent; }
    // How much of the window colour covers the desktop while translucent.
    static constexpr double translucentAlpha = 0.82;
    // Whether the display can show translucent windows (a compositing manager runs).
    static bool compositingAvailable();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_translucent;
};
