/*
 * Shows one checkable button per segment in an exclusive button group whose ids are the segment
 * values, so value, setValue and segment all work by value. picked comes from the group's
 * idClicked, so a user click emits it while setValue does not.
 */
#include "SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedPicker::SegmentedPicker(const QList<QPair<QString, int>> &segments, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (const auto &[text, value] : segments) {
        auto *button = new QPushButton(text);
        button->setCheckable(true);
        button->setAutoDefault(false);
        m_group->addButton(button, value);
        row->addWidget(button);
    }
    row->addStretch();
    // The first segment starts picked; with no segments none is, and value() then gives -1.
    if (!segments.isEmpty())
        m_group->button(segments.first().second)->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
}

int SegmentedPicker::value() const
{
    return m_group->checkedId();
}

void SegmentedPicker::setValue(int value)
{
    if (QAbstractButton *button = m_group->button(value)) {
        button->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // a value no segment stands for: none is shown as picked
        m_group->setExclusive(false);
        // An exclusive group keeps its checked button checked, so exclusivity is lifted for this
        // uncheck and restored right after.
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

QAbstractButton *SegmentedPicker::segment(int value) const
{
    return m_group->button(value);
}
