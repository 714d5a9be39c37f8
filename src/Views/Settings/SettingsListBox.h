#pragma once
#include <QFrame>
#include <QList>

class QVBoxLayout;

// Rows stacked without spacing on a rounded box in the control background, a divider under every
// row but the last.
class SettingsListBox : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsListBox(QWidget *parent = nullptr);

    // Replaces the rows; the box takes them over.
    void setRows(const QList<QWidget *> &rows);
    QList<QWidget *> rows() const { return m_rows; }

private:
    QVBoxLayout *m_column;
    QList<QWidget *> m_rows;
};
