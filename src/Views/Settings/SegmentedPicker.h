#pragma once
#include <QList>
#include <QPair>
#include <QWidget>

class QButtonGroup;
class QAbstractButton;

// A row of exclusive segments, each with a text and an integer value.
class SegmentedPicker : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedPicker(const QList<QPair<QString, int>> &segments, QWidget *parent = nullptr);

    int value() const;
    void setValue(int value);
    QAbstractButton *segment(int value) const;

signals:
    // The user picked another segment.
    void picked(int value);

private:
    QButtonGroup *m_group;
};
