/*
 * Builds the status popup's row of spinner and status label, keeps the label in step with the view
 * model's status message while the widget lives, and paints its own rounded background.
 */
#include "StatusPopupContent.h"

#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "Views/Main/ElidedLabel.h"
#include "Views/Main/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

StatusPopupContent::StatusPopupContent(AppState &appState, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new Spinner(16, this), 0, Qt::AlignVCenter);
    // Two lines at most: the rest is cut with an ellipsis.
    m_label = new ElidedLabel(this, 2);
    m_label->setObjectName(QStringLiteral("statusText"));
    QFont f = m_label->font();
    f.setPixelSize(12);
    m_label->setFont(f);
    // Caps the label at two lines of the 12-pixel font: a line spacing of 15 pixels allows 30
    // pixels.
    m_label->setMaximumHeight(QFontMetrics(f).lineSpacing() * 2);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    MainViewModel *vm = appState.viewModel();
    showStatus(vm->statusMessage());
    // The widget is the connection's context, so the connection ends with the widget and the
    // captured vm is used only while it exists.
    connect(vm, &MainViewModel::statusMessageChanged, this, [this, vm] { showStatus(vm->statusMessage()); });
}

QString StatusPopupContent::text() const
{
    return m_label->text();
}

void StatusPopupContent::showStatus(const QString &status)
{
    // An empty status shows the placeholder text instead of a blank label.
    m_label->setText(status.isEmpty() ? QStringLiteral("準備中...") : status);
}

void StatusPopupContent::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(palette().color(QPalette::Window));
    // The half-pixel inset puts the 1-pixel antialiased border on whole pixels inside the widget,
    // so its edges are not clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
