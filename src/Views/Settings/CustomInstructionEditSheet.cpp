/*
 * Builds a sheet that adds a custom instruction or edits one, fills it from the edited record when
 * there is one, and keeps the confirm button enabled only while the name and prompt hold text. The
 * instruction id is fixed at construction, either the edited record's id or a newly generated one,
 * so the shortcut recorder and save both use the same id. save builds a fresh record from the
 * trimmed fields and passes it to the view model.
 */
#include "CustomInstructionEditSheet.h"

#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "ShortcutRecorder.h"
#include "Models/TextTools.h"
#include "Services/System/ShortcutName.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
const QString defaultIcon = QStringLiteral("\U0001F4A1");
} // namespace

CustomInstructionEditSheet::CustomInstructionEditSheet(SettingsViewModel *vm,
                                                       std::optional<CustomInstruction> editingInstruction,
                                                       QWidget *parent)
    : SettingsSheet(editingInstruction ? tr("Edit Custom Instruction") : tr("New Custom Instruction"),
                    editingInstruction ? tr("Save") : tr("Add"), QSize(500, 560), parent),
      m_vm(vm), m_editingInstruction(std::move(editingInstruction)),
      m_instructionId(m_editingInstruction ? m_editingInstruction->id : TextTools::newUuidText())
{
    const BasicInfo basic = addBasicInfo(tr("Name:"), defaultIcon);
    m_name = basic.name;
    m_icon = basic.icon;
    m_description = basic.description;

    QFormLayout *prompt = addSection(tr("AI Prompt"));
    m_prompt = new QPlainTextEdit;
    m_prompt->setMinimumHeight(120);
    m_prompt->setMaximumHeight(200);
    prompt->addRow(m_prompt);
    prompt->addRow(SettingsWidgets::caption(tr("Enter the AI instruction to apply to the speech-recognized text.")));

    QFormLayout *shortcut = addSection(tr("Shortcut"));
    // declares the name (without a default) before the recorder reads it
    const ShortcutName name = ShortcutName::customInstruction(m_instructionId);
    m_recorder = new ShortcutRecorder(name.rawValue);
    shortcut->addRow(m_recorder);
    shortcut->addRow(SettingsWidgets::caption(tr("Press a key combination to assign, or click clear to remove.")));

    QFormLayout *state = addSection(QString());
    m_enabled = new QCheckBox(tr("Enabled"));
    // A new instruction starts enabled; for an edit, the stored flag replaces this default below.
    m_enabled->setChecked(true);
    state->addRow(m_enabled);

    if (m_editingInstruction) {
        const CustomInstruction &i = *m_editingInstruction;
        m_name->setText(i.name);
        m_icon->setText(i.icon);
        m_prompt->setPlainText(i.prompt);
        m_description->setText(i.description);
        m_enabled->setChecked(i.isEnabled);
        // Kept so that save writes the same preset flag back; a new instruction stays non-preset.
        m_isPreset = i.isPreset;
    }

    // Only the name and the prompt decide validity, so the icon and description are optional; the
    // first call disables the button of an empty new sheet.
    const auto refresh = [this] { setValid(isValid()); };
    connect(m_name, &QLineEdit::textChanged, this, refresh);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, refresh);
    refresh();
}

bool CustomInstructionEditSheet::isValid() const
{
    // The name is trimmed of whitespace and the prompt also of newlines, so a prompt made only of
    // blank lines counts as empty.
    return !TextTools::trimmingWhitespace(m_name->text()).isEmpty()
           && !TextTools::trimmingWhitespaceAndNewlines(m_prompt->toPlainText()).isEmpty();
}

void CustomInstructionEditSheet::save()
{
    CustomInstruction instruction;
    instruction.id = m_instructionId;
    instruction.name = TextTools::trimmingWhitespace(m_name->text());
    instruction.prompt = TextTools::trimmingWhitespaceAndNewlines(m_prompt->toPlainText());
    instruction.description = TextTools::trimmingWhitespace(m_description->text());
    const QString icon = TextTools::trimmingWhitespace(m_icon->text());
    // An icon field left empty or holding only spaces falls back to defaultIcon.
    instruction.icon = icon.isEmpty() ? defaultIcon : icon;
    instruction.isEnabled = m_enabled->isChecked();
    instruction.isPreset = m_isPreset;
    // Whether to update or add depends only on whether an instruction was given at construction;
    // the record carries the id chosen there.
    if (m_editingInstruction)
        m_vm->updateCustomInstruction(instruction);
    else
        m_vm->addCustomInstruction(instruction);
}
