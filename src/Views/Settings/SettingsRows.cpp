/*
 * Static builders shared by the feature tabs: a scrolling page, record rows that dim when off,
 * fixed-width cells, captioned fields, a tinted form box and a way to open a dialog that frees
 * itself. Each returns a new widget or layout for the caller to place.
 */
#include "SettingsRows.h"

#include "Views/Main/ViewStyle.h"

#include "SettingsWidgets.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout *SettingsRows::page(QWidget *tab)
{
    QVBoxLayout *column = nullptr;
    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    // scrollingPage hands back the inner column through its out-parameter; the zero-margin outer
    // layout makes the scroll area fill the tab.
    outer->addWidget(SettingsWidgets::scrollingPage(tab, &column));
    return column;
}

QFrame *SettingsRows::recordRow(bool enabled, const QMargins &insets)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("recordRow"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(insets);
    row->setSpacing(0);
    // An off record gets both the faint background and half opacity; an on record gets neither.
    if (!enabled) {
        frame->setStyleSheet(QStringLiteral("#recordRow { background: rgba(128,128,128,0.08); border-radius: 4px; }"));
        dim(frame);
    }
    return frame;
}

void SettingsRows::dim(QWidget *widget)
{
    // The effect is parented to the widget so it lives and dies with it.
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.5);
    widget->setGraphicsEffect(effect);
}

QLabel *SettingsRows::cell(const QString &text, int width, bool secondary, Qt::Alignment alignment, bool atLeast)
{
    QLabel *label = SettingsWidgets::oneLine(text, secondary);
    // With atLeast the label may grow past the width; otherwise it is held at exactly that width.
    if (atLeast)
        label->setMinimumWidth(width);
    else
        label->setFixedWidth(width);
    // Vertical centring is always added to whatever horizontal alignment is passed.
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QWidget *SettingsRows::captioned(const QString &caption, QWidget *field)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(SettingsWidgets::caption(caption));
    column->addWidget(field);
    return block;
}

QCheckBox *SettingsRows::recordSwitch(bool enabled)
{
    auto *box = new QCheckBox;
    box->setChecked(enabled);
    return box;
}

QLabel *SettingsRows::emptyNote(const QString &text)
{
    QLabel *note = SettingsWidgets::caption(text);
    ViewStyle::tertiary(note);
    note->setAlignment(Qt::AlignCenter);
    note->setContentsMargins(0, 20, 0, 20);
    return note;
}

QFrame *SettingsRows::formBox(QVBoxLayout **column)
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("formBox"));
    // Styling by object name keeps the tint off the box's child widgets.
    box->setStyleSheet(QStringLiteral("#formBox { background: rgba(128,128,128,0.06); border-radius: 8px; }"));
    *column = new QVBoxLayout(box);
    (*column)->setContentsMargins(12, 12, 12, 12);
    (*column)->setSpacing(10);
    return box;
}

void SettingsRows::present(QDialog *dialog)
{
    // The dialog frees itself once closed; window modality blocks only the window it belongs to,
    // and open returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}
