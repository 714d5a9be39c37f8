/*
 * Builds a fixed-size, window-modal dialog from three stacked rows: a header with the title, a
 * scrolling page whose column holds the form groups, and a footer with the cancel and confirm
 * buttons. Subclasses add groups through addSection or addBasicInfo once the constructor has run,
 * because m_form is only set while the scrolling page is built. They keep the confirm button's
 * state current through setValid. Confirming calls the subclass's save before accept, so the
 * record is handed on before the dialog reports Accepted.
 */
#include "SettingsSheet.h"

#include "SettingsWidgets.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

SettingsSheet::SettingsSheet(const QString &title, const QString &confirmText, QSize size, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setFixedSize(size);
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(SettingsWidgets::headline(title, QString()));
    header->addStretch();
    column->addLayout(header);
    column->addWidget(SettingsWidgets::divider());

    // scrollingPage is handed the address of m_form, which addSection appends groups to. The
    // stretch factor 1 lets this row take all the height the header and footer leave.
    QScrollArea *scroll = SettingsWidgets::scrollingPage(this, &m_form, 12, QMargins(16, 12, 16, 12));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(scroll, 1);
    column->addWidget(SettingsWidgets::divider());

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    m_cancel = new QPushButton(tr("Cancel"));
    // Without this, a focused Cancel would take Return for itself; only the confirm button stays
    // the default.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton(confirmText);
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Checked again here, so invalid input never reaches save, whatever emitted clicked.
        if (!m_confirm->isEnabled())
            return;
        // save runs while the dialog is still open; accept then closes it with the Accepted
        // result.
        save();
        accept();
    });
    footer->addWidget(m_cancel);
    footer->addStretch();
    footer->addWidget(m_confirm);
    column->addLayout(footer);
}

QFormLayout *SettingsSheet::addSection(const QString &title)
{
    auto *group = new QGroupBox(title);
    auto *form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->addWidget(group);
    return form;
}

SettingsSheet::BasicInfo SettingsSheet::addBasicInfo(const QString &nameLabel, const QString &defaultIcon)
{
    QFormLayout *basic = addSection(tr("Basic Info"));
    // The icon field starts with defaultIcon; the name and description fields start empty.
    BasicInfo info{new QLineEdit, new QLineEdit(defaultIcon), new QLineEdit};
    basic->addRow(nameLabel, info.name);
    auto *iconRow = new QHBoxLayout;
    // A fixed narrow width, wide enough for the single symbol the caption asks for.
    info.icon->setFixedWidth(80);
    iconRow->addWidget(info.icon);
    iconRow->addWidget(SettingsWidgets::caption(tr("Enter a single emoji")));
    iconRow->addStretch();
    basic->addRow(tr("Icon:"), iconRow);
    basic->addRow(tr("Description:"), info.description);
    return info;
}

void SettingsSheet::setValid(bool valid)
{
    m_confirm->setEnabled(valid);
}
