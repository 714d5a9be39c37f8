#pragma once
#include "Models/SettingsService.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

class AppState;
class QPropertyAnimation;
#include <QWidget>

// The small floating panel with the live level while the microphone records: frameless, above
// other windows, never taking the keyboard focus, draggable, its position remembered under
// "FloatingWaveformX" / "FloatingWaveformY" (top-left corner, screen coordinates).
class FloatingWaveformWindowManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int width = 96;
    static constexpr int height = 48;
    // Room around the bars' frame for its shadow (only where a compositing manager runs).
    static constexpr int shadowMargin = 8;

    FloatingWaveformWindowManager() = default;
    ~FloatingWaveformWindowManager() override;

    void show(AppState &appState);
    void hide();
    QWidget *panel() const { return m_panel; }
    bool isFadingOut() const { return m_fadingOut; }
    // Where a new panel of this size goes: the saved place when it still meets a screen, else
    // centred 24 px above the bottom of the primary screen's free area.
    QPoint panelOrigin(QSize size) const;

private:
    SettingsService m_settingsService;
    QPointer<QWidget> m_panel;
    QPointer<QPropertyAnimation> m_fade;
    bool m_fadingOut = false;
};
