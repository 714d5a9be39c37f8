#pragma once
#include <QObject>

class QAbstractScrollArea;
class QWidget;

// In a scrolling settings page the wheel scrolls the page. A picker, a number field or a slider
// takes the wheel only while it has the focus, which the user gives it by a click or with the
// keyboard; a wheel turn that merely passes over it goes on to the page. One filter on the
// application serves every page, so controls a page builds later are covered too.
class PageWheelFilter : public QObject
{
public:
    static void applyTo(QAbstractScrollArea *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    static bool takesTheWheel(const QObject *object);
    static bool isOnAPage(const QWidget *widget);
};
