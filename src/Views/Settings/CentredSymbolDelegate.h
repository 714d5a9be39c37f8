#pragma once
#include <QStyledItemDelegate>

// Draws an item's symbol centred in a box of a fixed width at the leading edge of its cell, so
// that a column the table stretches still shows its mark where a column of that width would.
class CentredSymbolDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    CentredSymbolDelegate(int boxWidth, QObject *parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    int m_boxWidth;
};
