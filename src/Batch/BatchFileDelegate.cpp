/*
 * Paints each row by hand from model roles. The style draws the item background. The status symbol
 * fills a left column and the status caption is right-aligned. The file name and an optional
 * caption sit stacked and centred in the space between them.
 */
#include "Batch/BatchFileDelegate.h"

#include <QApplication>
#include <QPainter>

#include "Batch/BatchFileListModel.h"
#include "Views/Main/Symbols.h"

namespace {

constexpr int kMargin = 6;
constexpr int kPadding = 2;   // above and below a row
constexpr int kSpacing = 12;  // between symbol, texts and status caption
constexpr int kSymbolWidth = 20;

// Fixed colours for finished and failed rows that do not follow the palette.
const QColor kGreen(0x2e, 0x9e, 0x44);
const QColor kRed(0xd1, 0x2f, 0x2f);

struct StatusLook
{
    QString symbol;
    QColor colour;
};

// Pending and processing use palette colours, so they follow the theme.
StatusLook statusLook(BatchFileStatus status, const QPalette &palette)
{
    switch (status) {
    case BatchFileStatus::pending:
        return {QStringLiteral("clock"), palette.color(QPalette::PlaceholderText)};
    case BatchFileStatus::processing:
        return {QStringLiteral("arrow.clockwise"), palette.color(QPalette::Highlight)};
    case BatchFileStatus::completed:
        return {QStringLiteral("checkmark.circle.fill"), kGreen};
    case BatchFileStatus::error:
        return {QStringLiteral("exclamationmark.triangle.fill"), kRed};
    }
    return {};
}

} // namespace

QFont BatchFileDelegate::captionFont(const QFont &font)
{
    QFont caption = font;
    // 85% of the point size, never below 7: 10 points gives 8.5 and 8 points gives 7. A
    // pixel-sized font reports a point size of -1 and so also gets 7.
    caption.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    return caption;
}

QSize BatchFileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row has room for the caption line, so all rows are the same height.
    const QFontMetrics name(option.font);
    const QFontMetrics caption(captionFont(option.font));
    // The width covers only the symbol column and margins. The height with a 17-pixel name and a
    // 14-pixel caption is 2 + 17 + 2 + 14 + 2 = 37.
    return {kSymbolWidth + 2 * kMargin, kPadding + name.height() + 2 + caption.height() + kPadding};
}

void BatchFileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Clearing the text makes the style draw only the selection and hover background; the elided
    // name is drawn below.
    background.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // When selected, secondary text takes the highlighted-text colour so it stays readable.
    const QColor secondary = selected ? text : palette.color(QPalette::PlaceholderText);
    const QFont caption = captionFont(option.font);
    const QFontMetrics nameMetrics(option.font);
    const QFontMetrics captionMetrics(caption);

    // Saved because the font and pen change below.
    painter->save();
    QRect row = option.rect.adjusted(kMargin, kPadding, -kMargin, -kPadding);

    const auto status = BatchFileStatus(index.data(BatchFileListModel::StatusRole).toInt());
    const StatusLook look = statusLook(status, palette);
    // status colours vanish on the highlight
    const int side = std::min(kSymbolWidth, nameMetrics.height());
    Symbols::bundled(look.symbol, selected ? text : look.colour)
        .paint(painter, QRect(row.left() + (kSymbolWidth - side) / 2, row.top() + (row.height() - side) / 2, side, side));
    // The texts start after the symbol column and its spacing.
    row.setLeft(row.left() + kSymbolWidth + kSpacing);

    const QString statusText = index.data(BatchFileListModel::StatusTextRole).toString();
    const int statusWidth = captionMetrics.horizontalAdvance(statusText);
    painter->setFont(caption);
    painter->setPen(secondary);
    // The status caption always gets its full width; only the name and caption are shortened to
    // fit what is left.
    painter->drawText(QRect(row.right() - statusWidth, row.top(), statusWidth, row.height()),
                      Qt::AlignRight | Qt::AlignVCenter, statusText);
    row.setRight(row.right() - statusWidth - kSpacing);

    const QString captionText = index.data(BatchFileListModel::CaptionRole).toString();
    // With no caption, the name alone is centred vertically.
    const int textsHeight = nameMetrics.height()
                            + (captionText.isEmpty() ? 0 : 2 + captionMetrics.height());
    const int top = row.top() + (row.height() - textsHeight) / 2;
    painter->setFont(option.font);
    painter->setPen(text);
    painter->drawText(QRect(row.left(), top, row.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                             row.width()));
    if (!captionText.isEmpty()) {
        painter->setFont(caption);
        // An error caption is red unless the row is selected.
        painter->setPen(index.data(BatchFileListModel::HasErrorRole).toBool() && !selected ? kRed
                                                                                           : secondary);
        painter->drawText(QRect(row.left(), top + nameMetrics.height() + 2, row.width(),
                                captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          captionMetrics.elidedText(captionText, Qt::ElideRight, row.width()));
    }
    painter->restore();
}
