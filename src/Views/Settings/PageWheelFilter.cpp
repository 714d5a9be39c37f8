#include "PageWheelFilter.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>

namespace {
const char *const pageMark = "wheelScrollsPage";
} // namespace

void PageWheelFilter::applyTo(QAbstractScrollArea *page)
{
    page->setProperty(pageMark, true);
    static QPointer<PageWheelFilter> filter;
    if (!filter) {
        filter = new PageWheelFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

bool PageWheelFilter::takesTheWheel(const QObject *object)
{
    // a scroll bar is the page's own (or a list's) way to scroll
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object)
        || (qobject_cast<const QAbstractSlider *>(object) && !qobject_cast<const QScrollBar *>(object));
}

bool PageWheelFilter::isOnAPage(const QWidget *widget)
{
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w->property(pageMark).toBool())
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

bool PageWheelFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Show) || !takesTheWheel(watched))
        return false;
    auto *control = static_cast<QWidget *>(watched);
    if (!isOnAPage(control))
        return false;
    if (type == QEvent::Show) {
        // The wheel hands the focus to a control that asks for it before anything can tell
        // that the wheel only passed over it: these take it by a click or the keyboard.
        if (control->focusPolicy() == Qt::WheelFocus)
            control->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (control->hasFocus())
        return false;
    // unhandled here, the turn goes on to the parents and scrolls the page
    event->ignore();
    return true;
}
