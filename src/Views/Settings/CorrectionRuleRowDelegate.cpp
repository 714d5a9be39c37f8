/*
 * Paints each correction-rule row by hand on top of the list's own selection background, and
 * reports a row height derived from font metrics. sizeHint and paint follow one vertical plan: a
 * 4-pixel margin, one title line, a 2-pixel gap, a badge line two pixels taller than the badge
 * font, and a 4-pixel margin. paint reads the rule's flags from the item roles and restores the
 * painter before returning.
 */
#include "CorrectionRuleRowDelegate.h"

#include <QApplication>
#include <QPainter>

namespace {
constexpr int kInset = 6;
constexpr int kDot = 8;
} // namespace

QFont CorrectionRuleRowDelegate::badgeFont(const QFont &base)
{
    QFont f = base;
    // Scales the point size by three quarters, so a 12-point base gives a 9-point badge font;
    // every other font property is kept.
    f.setPointSizeF(base.pointSizeF() * 0.75);
    return f;
}

QSize CorrectionRuleRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int title = QFontMetrics(option.font).height();
    // With a 16-pixel title line and a 12-pixel badge font, the height is 4 + 16 + 2 + 14 + 4 =
    // 40.
    const int badges = QFontMetrics(badgeFont(option.font)).height() + 2;
    // no width of its own: a row takes the list's width, its title cut to fit, the dot in view
    return {1, 4 + title + 2 + badges + 4};
}

void CorrectionRuleRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // selection and alternating background, as the list draws them
    opt.text.clear();
    opt.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool enabled = index.data(IsEnabledRole).toBool();
    const bool isNew = index.data(IsNewRole).toBool();
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette &pal = opt.palette;

    // Saved here and restored at the end so the pen, brush, font and opacity set below do not
    // carry into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Set after the background is drawn, so a disabled rule dims its dot, title and badges while
    // its selection highlight stays at full strength.
    painter->setOpacity(enabled ? 1.0 : 0.5);
    // The 4-pixel top and bottom insets are the outer margins that sizeHint reserves.
    const QRect area = opt.rect.adjusted(kInset, 4, -kInset, -4);

    // trailing status dot
    QColor dot = enabled ? enabledDotColor() : QColor(Qt::gray);
    if (!enabled)
        dot.setAlphaF(0.3f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dot);
    // Because right() is left + width - 1, starting at right() - kDot + 1 makes the 8-pixel dot
    // end exactly on the area's right edge; the text area stops kDot + 8 pixels short of it.
    painter->drawEllipse(QRectF(area.right() - kDot + 1, area.center().y() - kDot / 2.0 + 0.5, kDot, kDot));

    // title, one line
    const QRect textArea = area.adjusted(0, 0, -(kDot + 8), 0);
    QFont titleFont = opt.font;
    titleFont.setItalic(isNew);
    painter->setFont(titleFont);
    const QFontMetrics titleMetrics(titleFont);
    const QColor primary = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The new-rule placeholder uses the placeholder colour, except on a selected row, where the
    // highlighted text colour keeps it readable.
    painter->setPen(isNew && !selected ? pal.color(QPalette::PlaceholderText) : primary);
    const QRect titleRect(textArea.left(), textArea.top(), textArea.width(), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textArea.width()));

    // badges
    const QFont small = badgeFont(opt.font);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    int x = textArea.left();
    // bottom() is top + height - 1, so adding 3 starts the badges 2 pixels below the title, the
    // gap sizeHint allows for.
    const int y = titleRect.bottom() + 3;
    const int h = smallMetrics.height() + 2;
    if (index.data(UseRegexRole).toBool()) {
        const QString regex = tr("Regex");
        const QRect tag(x, y, smallMetrics.horizontalAdvance(regex) + 8, h);
        QColor fill = regexColor();
        fill.setAlphaF(0.2f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(tag, 3, 3);
        painter->setPen(regexColor());
        painter->drawText(tag, Qt::AlignCenter, regex);
        // tag.right() + 1 is the first pixel past the tag, so the next badge starts 4 pixels after
        // the regex tag.
        x = tag.right() + 1 + 4;
    }
    if (index.data(IgnoreCaseRole).toBool()) {
        painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(x, y, textArea.right() - x, h), Qt::AlignLeft | Qt::AlignVCenter, tr("Case-insensitive"));
    }
    painter->restore();
}
