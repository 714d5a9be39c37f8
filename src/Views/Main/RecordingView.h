#pragma once
#include <QList>
#include <QVariantAnimation>
#include <QWidget>

class FadeTransition;
class QGraphicsOpacityEffect;
class QPushButton;
class QStackedWidget;
class IdleWaveformView;
class WaveformView;

// The record control of the main window: one wide button that starts and stops a recording, a
// red ring pulsing around it while recording, and, only while recording, the level display and a
// cancel button. It knows nothing of the controller: it is given four values and emits two
// requests.
class RecordingView : public QWidget
{
    Q_OBJECT
public:
    explicit RecordingView(QWidget *parent = nullptr);

    void setState(bool isRecording, bool isModelLoaded, bool isProcessing);
    void setAudioLevels(const QList<float> &levels);

    bool isPulsing() const { return m_pulse.state() == QAbstractAnimation::Running; }
    // Scale and opacity of the pulse ring at this moment.
    double ringScale() const;
    double ringOpacity() const;
    // The record symbol's name and whether it is in the middle of changing to it.
    QString symbol() const { return m_symbol; }
    bool isSwappingSymbol() const { return m_symbolSwap.state() == QAbstractAnimation::Running; }

signals:
    void toggleRecordingRequested();
    void cancelRecordingRequested();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void updateLevelDisplay();
    // The record symbol, drawn at a share of its size (for the swap between two symbols).
    void showSymbol(const QString &name, double scale);

    bool m_isRecording = false;
    QPushButton *m_recordButton;
    QGraphicsOpacityEffect *m_buttonOpacity;
    QWidget *m_recordingArea;
    QStackedWidget *m_levelStack;
    WaveformView *m_waveform;
    IdleWaveformView *m_idleWaveform;
    QPushButton *m_cancelButton;
    QVariantAnimation m_pulse;
    // level display and cancel button come and go scaled from 0.95 and faded
    FadeTransition *m_areaTransition;
    // the old symbol shrinks away, then the new one grows in
    QString m_symbol;
    QString m_previousSymbol;
    QVariantAnimation m_symbolSwap;
};
