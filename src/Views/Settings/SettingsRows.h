#pragma once
#include <QList>
#include <QMargins>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <Qt>

class QCheckBox;
class QDialog;
class QFrame;
class QLabel;

// Pieces the record lists and forms of the feature tabs share.
class SettingsRows
{
public:
    // The page of a tab: a scrolling column filling the tab; returns the column.
    static QVBoxLayout *page(QWidget *tab);
    // A record's row: clear while the record is on, a faint background and half opacity while off.
    // Its QHBoxLayout (no spacing) has the given insets.
    static QFrame *recordRow(bool enabled, const QMargins &insets);
    // Draws a widget at half opacity.
    static void dim(QWidget *widget);
    // One column of a list row or its header: one line, cut with "…" at the width (or at least
    // that wide), in the caption style when secondary.
    static QLabel *cell(const QString &text, int width, bool secondary, Qt::Alignment alignment = Qt::AlignLeft,
                        bool atLeast = false);
    // A caption above a form field.
    static QWidget *captioned(const QString &caption, QWidget *field);
    // The small on/off switch of a record row.
    static QCheckBox *recordSwitch(bool enabled);
    // Shows a sheet or chooser over its tab; it deletes itself when closed.
    static void present(QDialog *dialog);
    // The text of an empty list, centred with room above and below.
    static QLabel *emptyNote(const QString &text);
    // A tinted rounded box for a form; its column is returned through column.
    static QFrame *formBox(QVBoxLayout **column);

    // Replaces the rows of a list with one row per record, built by makeRow.
    template <typename Record, typename MakeRow>
    static void replaceRows(QVBoxLayout *list, QList<QWidget *> &rows, const QList<Record> &records, MakeRow makeRow)
    {
        for (QWidget *old : std::as_const(rows))
            old->deleteLater();
        rows.clear();
        for (const Record &record : records) {
            QWidget *row = makeRow(record);
            list->addWidget(row);
            rows.append(row);
        }
    }
};
