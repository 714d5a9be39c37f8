/*
 * Static helpers that build and tint widgets. The text tones set a fixed alpha on the window-text
 * colour in every palette group and point the widget's foreground at it.
 */
#include "ViewStyle.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>

QLabel *ViewStyle::label(const QString &text, QWidget *parent, double scale, QPalette::ColorRole role, bool bold)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    // The scale multiplies the label's default point size; for example, 0.85 on a 10-point font
    // gives 8.5.
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    l->setFont(f);
    l->setForegroundRole(role);
    return l;
}

QFrame *ViewStyle::divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void ViewStyle::fillRounded(QWidget *widget, const QColor &color, double radius)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The pen is off so the rounded edge isn't stroked.
    p.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

QColor ViewStyle::withAlpha(QColor color, double alpha)
{
    // The alpha (0 to 1) replaces the colour's own rather than multiplying it.
    color.setAlphaF(float(alpha));
    return color;
}

static void tone(QWidget *widget, double alpha)
{
    QPalette pal = widget->palette();
    // All three groups are set so the tone holds when the window is inactive or the widget is
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = ViewStyle::withAlpha(pal.color(group, QPalette::WindowText), alpha);
        pal.setColor(group, QPalette::WindowText, text);
        // ButtonText is set as well, so a button toned this way dims its label too.
        pal.setColor(group, QPalette::ButtonText, text);
    }
    widget->setPalette(pal);
    // The foreground role becomes WindowText, so a label given another role, such as placeholder,
    // still uses the toned colour.
    widget->setForegroundRole(QPalette::WindowText);
}

void ViewStyle::tertiary(QWidget *widget)
{
    tone(widget, 0.4);
}

void ViewStyle::quaternary(QWidget *widget)
{
    tone(widget, 0.3);
}
