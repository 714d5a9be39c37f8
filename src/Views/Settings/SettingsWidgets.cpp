/*
 * Static factories build the pieces every settings tab is made of, none of them with a parent; the
 * layout they are added to takes them over. scrollingPage makes the scroll area and hands back the
 * column the tab fills, and section nests a further column into it for each group of rows.
 * headline, caption, oneLine, infoBox, divider and indented build the rows put into those columns.
 * caption and oneLine share one secondary text look through captionLook.
 */
#include "SettingsWidgets.h"

#include "PageWheelFilter.h"
#include "SettingsSymbols.h"
#include "Views/Main/ElidedLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Scales the label's own font to 85% (a 12 pt font becomes 10.2 pt) and draws the text in the
// palette's placeholder colour.
void captionLook(QLabel *label)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
}
} // namespace

QScrollArea *SettingsWidgets::scrollingPage(QWidget *parent, QVBoxLayout **column, int spacing, const QMargins &inset)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always shown, the viewport keeps one width whether or not the page overflows,
    // so wrapped texts do not rewrap when a page grows past the window.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PageWheelFilter::applyTo(scroll);
    // setWidgetResizable above lets this content widget take the viewport's width; the inset goes
    // around both the column and the stretch below it.
    auto *content = new QWidget;
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(inset);
    *column = new QVBoxLayout;
    (*column)->setSpacing(spacing);
    outer->addLayout(*column);
    // The spare height of a short page goes below the column, so every part of it, wrapping
    // chips and texts too, gets the height its width needs (an aligned layout would get its
    // size hint's height, that of one row).
    outer->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// Each section is its own column: the spacing given here works between its rows, while the page
// column's spacing works between sections.
QVBoxLayout *SettingsWidgets::section(QVBoxLayout *page, int spacing)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(spacing);
    page->addLayout(column);
    return column;
}

QWidget *SettingsWidgets::headline(const QString &text, const QString &iconName)
{
    auto *headline = new QWidget;
    headline->setObjectName(QStringLiteral("headline"));
    auto *row = new QHBoxLayout(headline);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *label = new QLabel(text);
    // Plain text shows a title with markup characters as typed.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    if (!iconName.isEmpty()) {
        // The symbol is as tall as one line of the bold font, so it and the text share a height.
        const int size = QFontMetrics(font).height();
        row->addWidget(SettingsSymbols::label(iconName, size));
    }
    row->addWidget(label);
    row->addStretch();
    return headline;
}

QLabel *SettingsWidgets::caption(const QString &text, int leadingInset)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    captionLook(label);
    label->setContentsMargins(leadingInset, 0, 0, 0);
    return label;
}

QLabel *SettingsWidgets::oneLine(const QString &text, bool isCaption)
{
    auto *label = new ElidedLabel;
    label->setText(text);
    // Preferred lets the layout give it less width than its hint when neighbours need the room.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (isCaption)
        captionLook(label);
    return label;
}

QWidget *SettingsWidgets::infoBox(const QString &iconName, const QColor &color, const QString &text)
{
    // At opacity 0.06 a colour of (52,152,219) fills the box as rgba(52,152,219,0.06).
    return infoBox(iconName, color, caption(text), 0.06);
}

QWidget *SettingsWidgets::infoBox(const QString &iconName, const QColor &color, QWidget *content, double opacity)
{
    auto *box = new QFrame;
    QColor fill = color;
    fill.setAlphaF(opacity);
    box->setObjectName(QStringLiteral("infoBox"));
    // The id selector confines background and radius to the box itself; a bare rule would also
    // reach the labels inside it.
    box->setStyleSheet(QStringLiteral("#infoBox { background: rgba(%1,%2,%3,%4); border-radius: 8px; }")
                           .arg(fill.red())
                           .arg(fill.green())
                           .arg(fill.blue())
                           .arg(fill.alphaF()));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    // the symbol is drawn in the box's colour
    row->addWidget(SettingsSymbols::label(iconName, 14, color), 0, Qt::AlignTop);
    row->addWidget(content, 1);
    return box;
}

QWidget *SettingsWidgets::divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget *SettingsWidgets::indented(QWidget *widget)
{
    // Overwrites all four margins, so any set earlier are lost; the widget is returned for use
    // inline.
    widget->setContentsMargins(20, 0, 0, 0);
    return widget;
}
