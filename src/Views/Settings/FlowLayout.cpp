/*
 * Implements a wrapping layout in which one static function, arrange, computes every item position
 * and the total size from a list of item sizes. heightForWidth, sizeHint and setGeometry each call
 * it again over the current size hints, with hidden items counted as 0 by 0. The layout owns the
 * items added to it and deletes them when it is destroyed.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(int spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

FlowLayout::Arrangement FlowLayout::arrange(std::optional<int> width, const QList<QSize> &sizes, int spacing)
{
    Arrangement result;
    int x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSize &size : sizes) {
        // the first item of a row is never moved down, however wide it is
        if (width && x > 0 && x + size.width() > *width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.append(QPoint(x, y));
        rowHeight = std::max(rowHeight, size.height());
        widest = std::max(widest, x + size.width());
        x += size.width() + spacing;
    }
    // Without a width, all items stay in one row and the width is its extent: the example above
    // gives 120x30.
    result.size = QSize(width.value_or(widest), y + rowHeight);
    return result;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value returns null for an index out of range, which QLayout expects from itemAt.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<QSize> FlowLayout::itemSizes() const
{
    QList<QSize> sizes;
    for (const QLayoutItem *item : m_items)
        sizes.append(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(width, itemSizes(), m_spacing).size.height();
}

QSize FlowLayout::sizeHint() const
{
    return arrange(std::nullopt, itemSizes(), m_spacing).size;
}

QSize FlowLayout::minimumSize() const
{
    QSize widest(0, 0);
    // The largest minimum in each dimension, taken separately, because any item can end up alone
    // in a row.
    for (const QLayoutItem *item : m_items)
        widest = widest.expandedTo(item->minimumSize());
    return widest;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const Arrangement arrangement = arrange(rect.width(), itemSizes(), m_spacing);
    for (int i = 0; i < m_items.size(); ++i) {
        QLayoutItem *item = m_items.at(i);
        QSize size = item->sizeHint();
        // The width is capped at the rect's width but never below the item's minimum: a hint of
        // 300 in a 200-wide rect with minimum 120 gives 200. The height stays at the hint.
        size.setWidth(std::max(item->minimumSize().width(), std::min(size.width(), rect.width())));
        item->setGeometry(QRect(rect.topLeft() + arrangement.positions.at(i), size));
    }
}
