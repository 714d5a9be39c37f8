#pragma once
#include <QColor>
#include <QMargins>
#include <QWidget>

class QLabel;

// A small text on a capsule (a fill with fully rounded ends, whatever its height), inset by the
// padding; it keeps its natural size in a row. The badges that give a model's size use it.
class Capsule : public QWidget
{
public:
    Capsule(QLabel *text, const QColor &fill, const QMargins &padding, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
};
