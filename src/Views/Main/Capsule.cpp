/*
 * Lays the label out inside the padding at a fixed size, and each paint fills a rounded rectangle
 * whose radius is half the current height.
 */
#include "Capsule.h"

#include "Views/Main/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>

Capsule::Capsule(QLabel *text, const QColor &fill, const QMargins &padding, QWidget *parent)
    : QWidget(parent), m_fill(fill)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->addWidget(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Capsule::paintEvent(QPaintEvent *)
{
    ViewStyle::fillRounded(this, m_fill, height() / 2.0);
}
