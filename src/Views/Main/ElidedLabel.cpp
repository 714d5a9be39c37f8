/*
 * Draws the label's text in at most its allowed number of lines and elides the last one. Line
 * breaks in the text become spaces first, so only the width decides where lines end. shownLines
 * does the breaking, and painting, shownText and heightForWidth all use it, so the measured height
 * and the drawn lines match for the same width.
 */
#include "ElidedLabel.h"

#include "Models/TextTools.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

// A maximum below one line is raised to one.
ElidedLabel::ElidedLabel(QWidget *parent, int maximumLines) : QLabel(parent), m_maximumLines(std::max(1, maximumLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // it may shrink below its text: the ellipsis shows what is cut
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Only a multi-line label asks its layout for height-for-width, because a single line has a
    // fixed height.
    policy.setHeightForWidth(m_maximumLines > 1);
    setSizePolicy(policy);
}

QString ElidedLabel::flatText() const
{
    QString all = text();
    // Each character that TextTools counts as a line break becomes a single space.
    for (QChar &c : all) {
        if (TextTools::isLineBreak(c))
            c = QLatin1Char(' ');
    }
    return all;
}

QStringList ElidedLabel::shownLines(int width) const
{
    const QString all = flatText();
    // a single line needs no line breaking, only the cut
    if (m_maximumLines == 1)
        return {fontMetrics().elidedText(all, Qt::ElideRight, width)};
    QStringList lines;
    QTextLayout layout(all, font());
    layout.beginLayout();
    // Lines are laid out one at a time up to the limit. The last allowed line takes the whole
    // remaining text elided to the width, so any overflow ends in an ellipsis. With two lines, the
    // first is kept as laid out and the second gets everything after it, cut.
    while (lines.size() < m_maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == m_maximumLines - 1) {
            lines << fontMetrics().elidedText(all.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // Earlier lines are trimmed, which drops the space a wrap leaves at the end of a line.
        lines << all.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QString ElidedLabel::shownText() const
{
    return shownLines(contentsRect().width()).join(QLatin1Char('\n'));
}

QSize ElidedLabel::sizeHint() const
{
    // at its full width the text as drawn, line breaks as spaces, takes one line; the width is
    // rounded up, as the cut compares the text's fractional width with it
    const QMargins m = contentsMargins();
    return {qCeil(QFontMetricsF(font()).horizontalAdvance(flatText())) + m.left() + m.right(),
            fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // A width of 0 lets the layout squeeze the label to nothing, while the height stays one line.
    return {0, fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

bool ElidedLabel::hasHeightForWidth() const
{
    return m_maximumLines > 1;
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // At least one line is counted, so an empty text still reserves one line's height.
    const auto lines = std::max<qsizetype>(1, shownLines(width - m.left() - m.right()).size());
    return int(lines) * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect area = contentsRect();
    const QStringList lines = shownLines(area.width());
    const int lineHeight = fontMetrics().lineSpacing();
    const int block = int(lines.size()) * lineHeight;
    int y = area.top();
    // The alignment's vertical flag centres or bottom-aligns the block of lines in the contents
    // rect; otherwise the block starts at the top.
    if (alignment() & Qt::AlignVCenter)
        y += (area.height() - block) / 2;
    else if (alignment() & Qt::AlignBottom)
        y += area.height() - block;
    const int horizontal = int(alignment() & Qt::AlignHorizontal_Mask);
    for (const QString &line : lines) {
        // Each line is drawn in its own strip, one line high, with the label's horizontal
        // alignment and as a single line, so the style does not rewrap it.
        style()->drawItemText(&p, QRect(area.left(), y, area.width(), lineHeight), horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                              palette(), isEnabled(), line, foregroundRole());
        y += lineHeight;
    }
}
