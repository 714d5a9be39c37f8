#include "CentredSymbolDelegate.h"

#include <QApplication>
#include <QStyle>

CentredSymbolDelegate::CentredSymbolDelegate(int boxWidth, QObject *parent)
    : QStyledItemDelegate(parent), m_boxWidth(boxWidth)
{
}

void CentredSymbolDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The style lays the symbol out in a slot as wide as the decoration size, inset by its item
    // margin on both sides, and centres the picture in that slot.
    const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    option->decorationSize.setWidth(m_boxWidth - 2 * margin);
    option->decorationAlignment = Qt::AlignCenter;
}
