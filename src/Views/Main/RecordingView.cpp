/*
 * The record control: a button whose text, icon, tint and enabled state follow setState, and below
 * it a recording area (level display and cancel button) that fades in only while recording. While
 * recording, paintEvent draws a red ring around the button from the looping m_pulse value. Changes
 * between the record and stop icons run through m_symbolSwap, which shrinks the old symbol to
 * nothing and grows the new one. The level display shows the live waveform only when it has
 * levels, the idle one otherwise. Clicks are only re-emitted as signals; the view changes no
 * application state itself.
 */
#include "RecordingView.h"

#include "Views/Main/FadeTransition.h"
#include "Views/Main/IdleWaveformView.h"
#include "Views/Main/Symbols.h"
#include "Views/Main/WaveformView.h"

#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The alpha is given separately; the color's own alpha is ignored.
QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}
const QColor kRed(0xe0, 0x1b, 0x24);
} // namespace

RecordingView::RecordingView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_recordButton = new QPushButton(this);
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    m_recordButton->setIconSize(QSize(22, 22));
    m_recordButton->setCursor(Qt::PointingHandCursor);
    QFont f = m_recordButton->font();
    f.setWeight(QFont::Medium);
    m_recordButton->setFont(f);
    // The effect dims the disabled button to half opacity in setState.
    m_buttonOpacity = new QGraphicsOpacityEffect(m_recordButton);
    m_recordButton->setGraphicsEffect(m_buttonOpacity);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(12, 0, 12, 0);
    buttonRow->addWidget(m_recordButton);
    layout->addLayout(buttonRow);
    connect(m_recordButton, &QPushButton::clicked, this, &RecordingView::toggleRecordingRequested);

    m_recordingArea = new QWidget(this);
    m_recordingArea->setObjectName(QStringLiteral("recordingArea"));
    auto *areaLayout = new QVBoxLayout(m_recordingArea);
    areaLayout->setContentsMargins(12, 0, 12, 0);
    areaLayout->setSpacing(6);
    m_levelStack = new QStackedWidget(m_recordingArea);
    m_levelStack->setObjectName(QStringLiteral("levelDisplay"));
    m_levelStack->setFixedHeight(44);
    m_levelStack->setStyleSheet(QStringLiteral("QStackedWidget#levelDisplay { background: %1; border-radius: 6px; }")
                                    .arg(rgba(palette().color(QPalette::Highlight), 0.06)));
    m_waveform = new WaveformView(m_levelStack);
    m_waveform->setObjectName(QStringLiteral("waveform"));
    m_idleWaveform = new IdleWaveformView(m_levelStack);
    m_idleWaveform->setObjectName(QStringLiteral("idleWaveform"));
    // Added first, the idle waveform is the stack's default page.
    m_levelStack->addWidget(m_idleWaveform);
    m_levelStack->addWidget(m_waveform);
    areaLayout->addWidget(m_levelStack);

    m_cancelButton = new QPushButton(Symbols::icon(QStringLiteral("xmark-circle")), tr("Cancel (Esc)"), m_recordingArea);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setFlat(true);
    m_cancelButton->setIconSize(QSize(12, 12));
    QFont small = m_cancelButton->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_cancelButton->setFont(small);
    QPalette pal = m_cancelButton->palette();
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::PlaceholderText));
    m_cancelButton->setPalette(pal);
    areaLayout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_recordingArea);
    m_recordingArea->hide();
    m_areaTransition = new FadeTransition(m_recordingArea, 0.95);
    connect(m_cancelButton, &QPushButton::clicked, this, &RecordingView::cancelRecordingRequested);

    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(1200);
    m_pulse.setEasingCurve(QEasingCurve::InOutQuad);
    // A loop count of -1 repeats until setState stops it.
    m_pulse.setLoopCount(-1);
    // Each step repaints this view, which redraws the ring.
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    m_symbolSwap.setStartValue(0.0);
    m_symbolSwap.setEndValue(1.0);
    m_symbolSwap.setDuration(300);
    connect(&m_symbolSwap, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // The first half shrinks the old symbol from full size to nothing, the second grows the
        // new one: t 0.25 shows the old at 0.5, t 0.75 the new at 0.5.
        const double t = v.toDouble();
        if (t < 0.5)
            showSymbol(m_previousSymbol, 1.0 - 2 * t);
        else
            showSymbol(m_symbol, 2 * t - 1.0);
    });
    // Ends on the new symbol at full size even if the last value step fell short of 1.
    connect(&m_symbolSwap, &QVariantAnimation::finished, this, [this] { showSymbol(m_symbol, 1.0); });

    setState(false, false, false);
}

void RecordingView::showSymbol(const QString &name, double scale)
{
    const QSize size = m_recordButton->iconSize();
    const qreal dpr = devicePixelRatioF();
    // The canvas always has the full icon size, at the screen's pixel ratio, so the button's
    // layout stays put while the symbol inside shrinks.
    QPixmap canvas(size * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    // The side is at least 1 px; at scale 0.5 a 22 px icon gets an 11 px symbol.
    const int side = std::max(1, int(std::lround(size.width() * std::clamp(scale, 0.0, 1.0))));
    // Near zero scale nothing is drawn and the button shows an empty icon.
    if (scale > 0.01) {
        QPainter p(&canvas);
        const QPixmap symbol = Symbols::bundled(name).pixmap(QSize(side, side), dpr);
        p.drawPixmap(QPointF((size.width() - side) / 2.0, (size.height() - side) / 2.0), symbol);
    }
    m_recordButton->setIcon(QIcon(canvas));
}

double RecordingView::ringScale() const
{
    // Over each cycle the ring grows from 1 to 1.8 times its size while its opacity falls from 0.6
    // to 0.
    return isPulsing() ? 1.0 + 0.8 * m_pulse.currentValue().toDouble() : 1.0;
}

double RecordingView::ringOpacity() const
{
    return isPulsing() ? 0.6 * (1.0 - m_pulse.currentValue().toDouble()) : 0.6;
}

void RecordingView::setState(bool isRecording, bool isModelLoaded, bool isProcessing)
{
    // Enabled while recording so it can stop, otherwise only with a model loaded and nothing
    // processing.
    const bool enabled = isRecording || (isModelLoaded && !isProcessing);
    m_recordButton->setEnabled(enabled);
    m_buttonOpacity->setOpacity(enabled ? 1.0 : 0.5);

    const QColor fill = isRecording ? kRed : palette().color(QPalette::Highlight);
    m_recordButton->setText(isRecording ? tr("Stop") : tr("Start Recording"));
    const QString symbol = isRecording ? QStringLiteral("stop-circle") : QStringLiteral("record-circle");
    if (symbol != m_symbol) {
        m_previousSymbol = m_symbol;
        m_symbol = symbol;
        m_symbolSwap.stop();
        // With no previous symbol, or while hidden, the new symbol is shown at once without the
        // swap.
        if (m_previousSymbol.isEmpty() || !isVisible())
            showSymbol(m_symbol, 1.0);
        else
            m_symbolSwap.start();
    }
    const QString style =
        QStringLiteral("QPushButton#recordButton { background: %1; border: none; border-radius: 10px; padding: 10px; }")
            .arg(rgba(fill, 0.12));
    if (m_recordButton->styleSheet() != style) // a new style sheet restyles the button
        m_recordButton->setStyleSheet(style);

    // The second test also resyncs the area's fade whenever its target differs from the requested
    // state.
    if (isRecording != m_isRecording || m_areaTransition->isShown() != isRecording) {
        m_isRecording = isRecording;
        m_areaTransition->setShown(isRecording);
        if (isRecording) {
            // Each recording starts the pulse from scale 1 and opacity 0.6.
            m_pulse.stop();
            m_pulse.start();
        } else {
            m_pulse.stop();
        }
        updateLevelDisplay();
        update();
    }
}

void RecordingView::setAudioLevels(const QList<float> &levels)
{
    m_waveform->setLevels(levels);
    updateLevelDisplay();
}

void RecordingView::updateLevelDisplay()
{
    // The cast gives both branches of the conditional one type.
    m_levelStack->setCurrentWidget(m_waveform->levels().isEmpty() ? static_cast<QWidget *>(m_idleWaveform) : m_waveform);
}

void RecordingView::paintEvent(QPaintEvent *)
{
    // Nothing is painted outside recording; the ring's radius runs from 22 to 39.6 px around the
    // button's center.
    if (!m_isRecording)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = kRed;
    ring.setAlphaF(float(ringOpacity()));
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    const QPointF c = m_recordButton->geometry().center();
    const double r = 22.0 * ringScale();
    p.drawEllipse(c, r, r);
}
