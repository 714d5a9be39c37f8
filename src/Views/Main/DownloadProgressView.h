#pragma once
#include <QWidget>

class QLabel;
class SmoothProgressBar;
class SymbolPulse;

// The card shown while a speech model downloads: its name, the percentage and a bar that moves
// smoothly to each new value, with an optional caption.
class DownloadProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadProgressView(QWidget *parent = nullptr);
    void setValues(double progress, const QString &progressText, const QString &modelName);
    // "%.1f%%" of a percentage.
    static QString percentText(double progress);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QLabel *m_title;
    QLabel *m_percent;
    SmoothProgressBar *m_bar;
    QLabel *m_caption;
    // the arrow pulses for as long as the card is shown
    SymbolPulse *m_arrowPulse;
};
