#pragma once
#include <QStyledItemDelegate>

// Draws one entry of the batch list from BatchFileListModel's roles: the status symbol in its
// colour, the file name with the error or character count under it, and the status caption at
// the right. Rows are drawn, not built from widgets, so a list of any size costs only what is
// visible.
class BatchFileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The smaller font of captions and secondary texts.
    static QFont captionFont(const QFont &font);
};
