#pragma once
#include <QLayout>
#include <QList>
#include <QPoint>
#include <QSize>
#include <optional>

// Lays its items side by side at their preferred sizes and starts a new row when the next item
// would pass the available width, like words in a paragraph. The same spacing separates items
// in a row and the rows. Items in a row share their top edge; an item wider than the width gets
// a row of its own and is cut to the width, as far as it can shrink. Nothing is cached between
// passes.
class FlowLayout : public QLayout
{
public:
    struct Arrangement
    {
        QList<QPoint> positions;
        // The width is the available width (the single row's width when none is given).
        QSize size;
    };

    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    // The arrangement of items of the given sizes in a width; without a width, one row.
    static Arrangement arrange(std::optional<int> width, const QList<QSize> &sizes, int spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override { m_spacing = spacing; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSize> itemSizes() const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};
