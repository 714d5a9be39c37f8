/*
 * Keeps its rows in one zero-spacing column on a styled frame; setRows empties the column and
 * rebuilds it from the new list, putting a divider between rows.
 */
#include "SettingsListBox.h"

#include "SettingsWidgets.h"

#include <QLayoutItem>
#include <QVBoxLayout>

SettingsListBox::SettingsListBox(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("listBox"));
    setStyleSheet(QStringLiteral("#listBox { background: palette(base); border: 0.5px solid palette(mid); "
                                 "border-radius: 6px; }"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void SettingsListBox::setRows(const QList<QWidget *> &rows)
{
    // Old rows and dividers are deleted later, not at once, and each layout item is freed here.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_rows = rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_column->addWidget(rows.at(i));
        // Dividers go only between rows, so three rows get two.
        if (i + 1 < rows.size())
            m_column->addWidget(SettingsWidgets::divider());
    }
}
