/*
 * Builds the sheet that creates a custom processing mode or edits one, on top of SettingsSheet.
 * The constructor lays out the basic fields, four text-processing switches and the AI section,
 * fills them from the edited mode if there is one, then routes every change that affects
 * visibility or validity to refresh. refresh shows the provider warning, disables the AI switch
 * when no provider is set, hides the type picker and prompt when they do not apply, and hands
 * isValid to the sheet. save builds a ProcessingMode from the fields and gives it to the view
 * model as an update or an addition.
 */
#include "ProcessingModeEditSheet.h"

#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "Models/TextTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
// Serves both as the icon field's initial value and as the icon save stores when the field is left
// blank.
const QString defaultIcon = QStringLiteral("\U0001F4DD");
} // namespace

ProcessingModeEditSheet::ProcessingModeEditSheet(SettingsViewModel *vm, std::optional<ProcessingMode> editingMode,
                                                 QWidget *parent)
    : SettingsSheet(editingMode ? tr("Edit Processing Mode") : tr("Create New Processing Mode"),
                    editingMode ? tr("Save") : tr("Add"), QSize(500, 560), parent),
      m_vm(vm), m_editingMode(std::move(editingMode))
{
    const BasicInfo basic = addBasicInfo(tr("Mode Name:"), defaultIcon);
    m_name = basic.name;
    m_icon = basic.icon;
    m_description = basic.description;

    QFormLayout *processing = addSection(tr("Text Processing"));
    m_autoPunctuation = new QCheckBox(tr("Auto-insert punctuation"));
    // A new mode starts with punctuation on; an edited mode's own value replaces this below.
    m_autoPunctuation->setChecked(true);
    m_autoNewLine = new QCheckBox(tr("Auto line break"));
    m_voiceCommand = new QCheckBox(tr("Voice commands"));
    m_autoCorrection = new QCheckBox(tr("Auto-correction"));
    for (QCheckBox *box : {m_autoPunctuation, m_autoNewLine, m_voiceCommand, m_autoCorrection})
        processing->addRow(box);

    QFormLayout *ai = addSection(tr("AI Processing"));
    m_providerWarning = new QWidget;
    auto *warning = new QHBoxLayout(m_providerWarning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    warning->addWidget(SettingsSymbols::label(QStringLiteral("exclamationmark.triangle.fill")));
    warning->addWidget(SettingsWidgets::caption(tr("Configure a provider in the AI Processing tab to use AI processing.")), 1);
    ai->addRow(m_providerWarning);
    m_useLlm = new QCheckBox(tr("Use AI processing"));
    ai->addRow(m_useLlm);
    m_llmType = new QComboBox;
    // Each label carries the enum's integer value as item data, and both selection and saving go
    // by that data rather than by row, so this order only sets what the user sees.
    const std::pair<QString, LlmProcessingType> types[] = {
        {tr("Grammar Fix"), LlmProcessingType::grammarFix}, {tr("Business"), LlmProcessingType::businessEmail},
        {tr("Casual"), LlmProcessingType::casual},          {tr("Summary"), LlmProcessingType::summary},
        {tr("Translation (JP→EN)"), LlmProcessingType::translation}, {tr("Custom"), LlmProcessingType::custom},
    };
    for (const auto &[label, type] : types)
        m_llmType->addItem(label, int(type.value()));
    m_typeLabel = new QLabel(tr("Formatting Type:"));
    ai->addRow(m_typeLabel, m_llmType);
    m_promptBlock = new QWidget;
    auto *prompt = new QVBoxLayout(m_promptBlock);
    prompt->setContentsMargins(0, 0, 0, 0);
    prompt->setSpacing(4);
    prompt->addWidget(SettingsWidgets::caption(tr("Custom Prompt:")));
    m_prompt = new QPlainTextEdit;
    m_prompt->setMinimumHeight(60);
    m_prompt->setMaximumHeight(120);
    prompt->addWidget(m_prompt);
    ai->addRow(m_promptBlock);

    if (m_editingMode) {
        const ProcessingMode &m = *m_editingMode;
        m_name->setText(m.name);
        m_icon->setText(m.icon);
        m_description->setText(m.description);
        m_autoPunctuation->setChecked(m.autoPunctuation);
        m_autoNewLine->setChecked(m.autoNewLine);
        m_voiceCommand->setChecked(m.voiceCommandEnabled);
        m_autoCorrection->setChecked(m.autoCorrection);
        m_useLlm->setChecked(m.useLlmFormatting);
        // the picker always holds one of its six choices
        const LlmProcessingType type = m.llmType == LlmProcessingType::none ? LlmProcessingType(LlmProcessingType::grammarFix) : m.llmType;
        // findData finds the row by the stored integer; because none was turned into Grammar Fix
        // just above, a mode saved without AI still lands on a row instead of leaving the picker
        // empty.
        m_llmType->setCurrentIndex(m_llmType->findData(int(type.value())));
        m_prompt->setPlainText(m.llmPrompt);
    }

    // The view model's provider signal is included so the warning and the AI switch follow a
    // provider set up while the sheet is open.
    connect(m_name, &QLineEdit::textChanged, this, &ProcessingModeEditSheet::refresh);
    connect(m_useLlm, &QCheckBox::toggled, this, &ProcessingModeEditSheet::refresh);
    connect(m_llmType, &QComboBox::currentIndexChanged, this, &ProcessingModeEditSheet::refresh);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, &ProcessingModeEditSheet::refresh);
    connect(m_vm, &SettingsViewModel::llmProviderChanged, this, &ProcessingModeEditSheet::refresh);
    // Runs once before the sheet is shown, so a new sheet with an empty name starts invalid and
    // the AI controls start hidden.
    refresh();
}

// A name that is only spaces counts as empty.
bool ProcessingModeEditSheet::isValid() const
{
    if (TextTools::trimmingWhitespace(m_name->text()).isEmpty())
        return false;
    const bool custom = m_llmType->currentData().toInt() == LlmProcessingType::custom;
    // The prompt is required only when AI is on and the type is Custom; for example AI off with
    // Custom picked and no prompt is still valid.
    return !(m_useLlm->isChecked() && custom && TextTools::trimmingWhitespace(m_prompt->toPlainText()).isEmpty());
}

void ProcessingModeEditSheet::refresh()
{
    const bool noProvider = m_vm->llmProvider() == LlmProviderType::none;
    m_providerWarning->setVisible(noProvider);
    // Only enabling changes; the check stays, so an edited mode with AI on keeps its type picker
    // visible and is still saved with AI.
    m_useLlm->setEnabled(!noProvider);
    const bool on = m_useLlm->isChecked();
    m_typeLabel->setVisible(on);
    m_llmType->setVisible(on);
    // For example AI on with Business picked hides the prompt, Custom shows it.
    m_promptBlock->setVisible(on && m_llmType->currentData().toInt() == LlmProcessingType::custom);
    setValid(isValid());
}

void ProcessingModeEditSheet::save()
{
    ProcessingMode mode;
    // Carrying the old id over is what lets updateMode replace the edited mode.
    if (m_editingMode)
        mode.id = m_editingMode->id;
    mode.name = TextTools::trimmingWhitespace(m_name->text());
    mode.description = TextTools::trimmingWhitespace(m_description->text());
    const QString icon = TextTools::trimmingWhitespace(m_icon->text());
    mode.icon = icon.isEmpty() ? defaultIcon : icon;
    // Every mode made here is a user mode, even when it edits a copy of a preset.
    mode.isPreset = false;
    mode.autoPunctuation = m_autoPunctuation->isChecked();
    mode.autoNewLine = m_autoNewLine->isChecked();
    mode.voiceCommandEnabled = m_voiceCommand->isChecked();
    mode.autoCorrection = m_autoCorrection->isChecked();
    if (m_useLlm->isChecked()) {
        // Turns the picker's stored integer back into the enum.
        const LlmProcessingType type(LlmProcessingType::Value(m_llmType->currentData().toInt()));
        mode.isLlmRequired = true;
        mode.useLlmFormatting = true;
        mode.llmType = type;
        // Text typed into the prompt is kept only for Custom; any other type saves an empty
        // prompt.
        mode.llmPrompt = type == LlmProcessingType::custom ? TextTools::trimmingWhitespace(m_prompt->toPlainText())
                                                           : QString();
    } else {
        // With AI off all four AI fields are reset, whatever the hidden picker and prompt still
        // hold.
        mode.isLlmRequired = false;
        mode.useLlmFormatting = false;
        mode.llmType = LlmProcessingType::none;
        mode.llmPrompt.clear();
    }
    if (m_editingMode)
        m_vm->updateMode(mode);
    else
        m_vm->addMode(mode);
}
