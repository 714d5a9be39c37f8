#pragma once
#include <QColor>
#include <QMargins>
#include <QString>

class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The building blocks the settings tabs share, so that every tab looks alike.
class SettingsWidgets
{
public:
    // A vertically scrolling page; its column (leading-aligned, the given spacing and inset) is
    // returned through column.
    static QScrollArea *scrollingPage(QWidget *parent, QVBoxLayout **column, int spacing = 20,
                                      const QMargins &inset = QMargins(20, 20, 20, 20));
    // A leading-aligned column for one section.
    static QVBoxLayout *section(QVBoxLayout *page, int spacing);
    // Section title: the named symbol (none for an empty name) beside the text in a bold font.
    static QWidget *headline(const QString &text, const QString &iconName);
    // Small explanation text in the secondary colour, optionally inset on its leading side.
    static QLabel *caption(const QString &text, int leadingInset = 0);
    // Text the user typed, kept to one line: where the width ends it is cut with "…". It asks for
    // the whole text's width and gives way to its neighbours; a caption when asked.
    static QLabel *oneLine(const QString &text, bool isCaption = false);
    // A coloured symbol beside a caption text on a rounded, lightly tinted rectangle.
    static QWidget *infoBox(const QString &iconName, const QColor &color, const QString &text);
    // The same box around other content, tinted with the colour at the given opacity.
    static QWidget *infoBox(const QString &iconName, const QColor &color, QWidget *content, double opacity);
    static QWidget *divider();
    // Indents a widget by 20 points on its leading side.
    static QWidget *indented(QWidget *widget);
};
