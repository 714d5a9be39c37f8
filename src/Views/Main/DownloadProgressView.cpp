#include "DownloadProgressView.h"

#include "Views/Main/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include "Views/Main/ViewStyle.h"

#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

DownloadProgressView::DownloadProgressView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(Symbols::bundled(QStringLiteral("arrow-down-circle")).pixmap(16, 16));
    m_title = new QLabel(this);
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
    row->addWidget(m_title);
    row->addStretch();
    row->addWidget(m_percent);
    layout->addLayout(row);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("downloadBar"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(6);
    layout->addWidget(m_bar);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("downloadCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_caption);

    m_barAnimation.setTargetObject(m_bar);
    m_barAnimation.setPropertyName("value");
    m_barAnimation.setDuration(500);
    m_barAnimation.setEasingCurve(QEasingCurve::Linear);
}

QString DownloadProgressView::percentText(double progress)
{
    return QString::asprintf("%.1f%%", progress);
}

void DownloadProgressView::setValues(double progress, const QString &progressText, const QString &modelName)
{
    m_title->setText(QStringLiteral("Downloading '%1'...").arg(modelName));
    m_percent->setText(percentText(progress));
    const int target = int(std::lround(std::clamp(progress, 0.0, 100.0) * 10));
    if (target != m_bar->value()) {
        m_barAnimation.stop();
        m_barAnimation.setStartValue(m_bar->value());
        m_barAnimation.setEndValue(target);
        m_barAnimation.start();
    }
    m_caption->setText(progressText);
    m_caption->setVisible(!progressText.isEmpty());
}

void DownloadProgressView::paintEvent(QPaintEvent *)
{
    ViewStyle::fillRounded(this, ViewStyle::withAlpha(palette().color(QPalette::Highlight), 0.06), 10);
}
