/*
 * Builds the download card as a row of arrow icon, title and percentage, above the bar and the
 * caption. setValues pushes each new progress value into all of them. Showing the card starts the
 * arrow's pulse and hiding it stops the pulse. The percentage is set in a monospace face so that
 * changing digits keep its width.
 */
#include "DownloadProgressView.h"

#include "Views/Main/ElidedLabel.h"
#include "Views/Main/SmoothProgressBar.h"
#include "Views/Main/SymbolPulse.h"
#include "Views/Main/Symbols.h"
#include "Views/Main/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

DownloadProgressView::DownloadProgressView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("downloadArrow"));
    icon->setPixmap(Symbols::bundled(QStringLiteral("arrow.down.circle")).pixmap(16, 16));
    m_arrowPulse = new SymbolPulse(icon);
    // the title gives way to the percentage, cut with an ellipsis
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("downloadTitle"));
    QFont f = m_title->font();
    f.setWeight(QFont::Medium);
    m_title->setFont(f);
    m_percent = new QLabel(this);
    m_percent->setObjectName(QStringLiteral("downloadPercent"));
    QFont mono = m_percent->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_percent->setFont(mono);
    m_percent->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(icon);
    // Stretch 1 gives the title all the spare width, while the icon and the percentage keep their
    // natural sizes.
    row->addWidget(m_title, 1);
    row->addWidget(m_percent);
    layout->addLayout(row);
    m_bar = new SmoothProgressBar(this);
    m_bar->setObjectName(QStringLiteral("downloadBar"));
    layout->addWidget(m_bar);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("downloadCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_caption);
}

QString DownloadProgressView::percentText(double progress)
{
    // The value is already a percentage: 7 gives "7.0%", and 99.96 rounds to "100.0%".
    return QString::asprintf("%.1f%%", progress);
}

void DownloadProgressView::setValues(double progress, const QString &progressText, const QString &modelName)
{
    m_title->setText(tr("Downloading '%1'...").arg(modelName));
    m_percent->setText(percentText(progress));
    m_bar->setPercent(progress);
    m_caption->setText(progressText);
    // An empty progress text hides the caption, so the card drops that line instead of keeping a
    // blank one.
    m_caption->setVisible(!progressText.isEmpty());
}

void DownloadProgressView::paintEvent(QPaintEvent *)
{
    // Paints the card's background as a faint tint of the highlight colour, with corners of radius
    // 10, under the children.
    ViewStyle::fillRounded(this, ViewStyle::withAlpha(palette().color(QPalette::Highlight), 0.06), 10);
}

void DownloadProgressView::showEvent(QShowEvent *)
{
    m_arrowPulse->setActive(true);
}

void DownloadProgressView::hideEvent(QHideEvent *)
{
    m_arrowPulse->setActive(false);
}
