/*
 * Shows the stored custom instructions as rows that are rebuilt from the view model, and opens at
 * most one editor sheet and one delete confirmation at a time. rebuild runs at construction and
 * whenever the instructions, the AI provider or any shortcut changes, and recomputes the warning,
 * count, limit note, empty note and rows. Each row keeps a copy of its instruction for its edit
 * and delete buttons. The sheet and the confirmation are held by QPointer, so each guard blocks a
 * second dialog only while the first still exists. Deletion goes through m_deleteTarget, set when
 * the confirmation opens and cleared when it closes.
 */
#include "CustomInstructionTab.h"

#include "Views/Main/ViewStyle.h"

#include "CustomInstructionEditSheet.h"
#include "SettingsRows.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "Services/System/KeyboardShortcuts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

CustomInstructionTab::CustomInstructionTab(SettingsViewModel *vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    QVBoxLayout *page = SettingsRows::page(this);

    QVBoxLayout *header = SettingsWidgets::section(page, 10);
    header->addWidget(SettingsWidgets::headline(tr("Custom Instructions"), QStringLiteral("list.star")));
    header->addWidget(SettingsWidgets::caption(tr("Assign AI processing instructions to dedicated shortcuts. Press the "
                                                  "shortcut, speak, and press again to automatically process with AI.")));
    page->addWidget(SettingsWidgets::divider());

    // The warning and its divider share one container, so rebuild shows or hides both together.
    m_providerWarning = new QWidget;
    auto *warningColumn = new QVBoxLayout(m_providerWarning);
    warningColumn->setContentsMargins(0, 0, 0, 0);
    warningColumn->setSpacing(20);
    warningColumn->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 149, 0),
        tr("Configure an AI provider in the AI Processing tab to use custom instructions.")));
    warningColumn->addWidget(SettingsWidgets::divider());
    page->addWidget(m_providerWarning);

    QVBoxLayout *list = SettingsWidgets::section(page, 10);
    auto *countRow = new QHBoxLayout;
    m_count = SettingsWidgets::caption(QString());
    m_count->setWordWrap(false);
    countRow->addWidget(m_count);
    countRow->addStretch();
    m_add = new QPushButton(SettingsSymbols::icon(QStringLiteral("plus")), tr("New Custom Instruction"));
    // Passing no instruction opens the editor in its "new" mode.
    connect(m_add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    countRow->addWidget(m_add);
    list->addLayout(countRow);
    m_limit = SettingsWidgets::caption(tr("Maximum of %1 instructions reached").arg(CustomInstruction::maximumCount));
    m_limit->setStyleSheet(QStringLiteral("color: rgb(255,149,0)"));
    list->addWidget(m_limit);
    m_empty = SettingsRows::emptyNote(tr("No custom instructions registered."));
    list->addWidget(m_empty);
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    list->addLayout(m_list);
    page->addWidget(SettingsWidgets::divider());

    page->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("lightbulb"), QColor(255, 204, 0),
        tr("Press the shortcut to start recording, speak, then press the same shortcut again. The speech will be "
           "recognized and processed by AI according to the instruction.")));

    connect(m_vm, &SettingsViewModel::customInstructionsChanged, this, &CustomInstructionTab::rebuild);
    connect(m_vm, &SettingsViewModel::llmProviderChanged, this, &CustomInstructionTab::rebuild);
    // The shortcut facility can be absent; then shortcut changes trigger no rebuild and every row
    // shows "No shortcut". When it exists, a combination stored by the editor's recorder reaches
    // the rows through this rebuild.
    if (auto *shortcuts = KeyboardShortcuts::instance())
        connect(shortcuts, &KeyboardShortcuts::shortcutChanged, this, &CustomInstructionTab::rebuild);
    rebuild();
}

CustomInstructionEditSheet *CustomInstructionTab::editSheet() const
{
    return m_sheet;
}

QMessageBox *CustomInstructionTab::deleteConfirmation() const
{
    return m_confirmation;
}

void CustomInstructionTab::rebuild()
{
    const QList<CustomInstruction> &instructions = m_vm->customInstructions();
    // The warning appears only when no AI provider is chosen.
    m_providerWarning->setVisible(m_vm->llmProvider() == LlmProviderType::none);
    m_count->setText(tr("%1 instructions registered").arg(instructions.size()));
    // Full at maximumCount or more: a list holding exactly maximumCount instructions disables Add
    // and shows the limit note, and deleting one enables Add again.
    const bool full = instructions.size() >= CustomInstruction::maximumCount;
    m_add->setEnabled(!full);
    m_limit->setVisible(full);
    m_empty->setVisible(instructions.isEmpty());
    // Rows are rebuilt through this tab's row builder in list order; m_rows is what rows()
    // returns.
    SettingsRows::replaceRows(m_list, m_rows, instructions, [this](const CustomInstruction &record) { return row(record); });
}

QWidget *CustomInstructionTab::row(const CustomInstruction &instruction)
{
    QFrame *frame = SettingsRows::recordRow(instruction.isEnabled, QMargins(8, 6, 8, 6));
    // The cast depends on recordRow having installed a horizontal box layout on the frame.
    auto *row = static_cast<QHBoxLayout *>(frame->layout());
    row->setSpacing(8);

    auto *icon = new QLabel(instruction.icon);
    // Plain text so that whatever the user typed as an icon is never read as markup.
    icon->setTextFormat(Qt::PlainText);
    QFont big = icon->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    icon->setFont(big);
    icon->setFixedWidth(30);
    row->addWidget(icon);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto *name = SettingsWidgets::oneLine(instruction.name, true);
    name->setForegroundRole(QPalette::WindowText);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    nameLine->addWidget(name);
    if (instruction.isPreset) {
        auto *badge = SettingsWidgets::caption(tr("Preset"));
        badge->setObjectName(QStringLiteral("presetBadge"));
        badge->setStyleSheet(QStringLiteral("#presetBadge { background: rgba(128,128,128,0.12); border-radius: 3px; "
                                            "padding: 1px 4px; }"));
        nameLine->addWidget(badge);
    }
    nameLine->addStretch();
    lines->addLayout(nameLine);
    if (!instruction.description.isEmpty()) {
        lines->addWidget(SettingsWidgets::oneLine(instruction.description, true));
    }
    row->addLayout(lines, 1);

    const auto *shortcuts = KeyboardShortcuts::instance();
    // With no shortcut facility, or no combination assigned to this instruction's name, the row
    // falls through to the "No shortcut" caption.
    const auto shortcut = shortcuts ? shortcuts->shortcut(instruction.shortcutName()) : std::nullopt;
    QLabel *shortcutLabel = nullptr;
    if (shortcut) {
        shortcutLabel = new QLabel(KeyboardShortcuts::displayText(*shortcut));
        shortcutLabel->setObjectName(QStringLiteral("shortcut"));
        shortcutLabel->setStyleSheet(QStringLiteral("#shortcut { color: rgb(0,122,255); background: rgba(0,122,255,0.08); "
                                                    "border-radius: 4px; padding: 2px 6px; font-family: monospace; }"));
    } else {
        shortcutLabel = SettingsWidgets::caption(tr("No shortcut"));
        shortcutLabel->setWordWrap(false);
        ViewStyle::tertiary(shortcutLabel);
    }
    // Both label kinds carry the same role property, so a row's shortcut label can be found the
    // same way either way.
    shortcutLabel->setProperty("role", QStringLiteral("shortcut"));
    row->addWidget(shortcutLabel);

    auto *edit = SettingsSymbols::button(QStringLiteral("pencil"), tr("Edit"));
    // The instruction is captured by value; any change to the list triggers rebuild, which
    // replaces the row and its buttons.
    connect(edit, &QToolButton::clicked, this, [this, instruction] { openEditor(instruction); });
    row->addWidget(edit);
    auto *remove = SettingsSymbols::button(
        QStringLiteral("trash"),
        instruction.isPreset ? tr("Preset instructions cannot be deleted. You can edit them instead.") : tr("Delete"));
    // Preset instructions cannot be deleted: the button is disabled and its text explains why.
    remove->setEnabled(!instruction.isPreset);
    connect(remove, &QToolButton::clicked, this, [this, instruction] { confirmDelete(instruction); });
    row->addWidget(remove);

    frame->setProperty("instructionId", instruction.id);
    return frame;
}

void CustomInstructionTab::openEditor(std::optional<CustomInstruction> instruction)
{
    // The QPointer becomes null once the sheet is destroyed; until then further clicks on Add or
    // Edit are ignored.
    if (m_sheet)
        return;
    m_sheet = new CustomInstructionEditSheet(m_vm, std::move(instruction), this);
    SettingsRows::present(m_sheet);
}

void CustomInstructionTab::confirmDelete(const CustomInstruction &instruction)
{
    // Same guard as for the editor: a second delete click while the dialog exists does nothing.
    if (m_confirmation)
        return;
    // A copy is kept so the deletion applies to the instruction the dialog names, even if rows are
    // rebuilt while it is open.
    m_deleteTarget = instruction;
    m_confirmation = new QMessageBox(this);
    m_confirmation->setIcon(QMessageBox::Warning);
    // The name is the user's own text: never markup.
    m_confirmation->setTextFormat(Qt::PlainText);
    m_confirmation->setText(tr("Delete \"%1\"?").arg(instruction.name));
    m_confirmation->setInformativeText(tr("This custom instruction will be permanently deleted."));
    QPushButton *remove = m_confirmation->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancel = m_confirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Pressing Escape counts as clicking Cancel.
    m_confirmation->setEscapeButton(cancel);
    connect(m_confirmation, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *button) {
        // Deletes only for the Delete button and only while a target is set; any button then
        // clears the target.
        if (button == remove && m_deleteTarget)
            m_vm->deleteCustomInstruction(m_deleteTarget->id);
        m_deleteTarget.reset();
    });
    // Also clears the target when the dialog finishes without a button click.
    connect(m_confirmation, &QDialog::finished, this, [this] { m_deleteTarget.reset(); });
    SettingsRows::present(m_confirmation);
}
