#pragma once
#include <QColor>
#include <QPalette>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

// The few building blocks the windows share: labels at a size relative to the standard font,
// dividers and rounded tinted backgrounds.
class ViewStyle
{
public:
    static QLabel *label(const QString &text, QWidget *parent, double scale = 1.0,
                         QPalette::ColorRole role = QPalette::WindowText, bool bold = false);
    static QFrame *divider(QWidget *parent);
    // Paints the widget's whole rectangle as a rounded rectangle of the colour (from paintEvent).
    static void fillRounded(QWidget *widget, const QColor &color, double radius);
    // The third and fourth levels of text colour (the second is the palette's placeholder
    // colour): for notes that matter least, and for badges.
    static void tertiary(QWidget *widget);
    static void quaternary(QWidget *widget);
    // The colour with the given opacity.
    static QColor withAlpha(QColor color, double alpha);
};
