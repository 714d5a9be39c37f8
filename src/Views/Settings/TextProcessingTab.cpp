/*
 * Builds the text-processing page as three sections on a scrolling page, binding each switch to
 * one getter, setter and change signal of the shared view model through toggle. The preset buttons
 * add a fixed group of correction rules, and the rule count next to the editor button follows
 * correctionRulesChanged. The rule editor dialog is driven by the view model's
 * showCorrectionRuleEditor flag. The button sets the flag, the flag's change signal opens or
 * closes the dialog through showEditor, and the dialog's finished signal clears the flag again.
 */
#include "TextProcessingTab.h"

#include "CorrectionRuleEditorView.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TextProcessingTab::TextProcessingTab(SettingsViewModel *vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    // scrollingPage returns, through this pointer, the layout inside the scroll area; every
    // section below is added to it.
    QVBoxLayout *page = nullptr;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(SettingsWidgets::scrollingPage(this, &page));

    QVBoxLayout *punctuation = SettingsWidgets::section(page, 10);
    punctuation->addWidget(SettingsWidgets::headline(tr("Punctuation & Line Breaks"), QStringLiteral("textformat")));
    punctuation->addWidget(toggle(tr("Auto-insert punctuation"), &SettingsViewModel::autoPunctuation,
                                  &SettingsViewModel::setAutoPunctuation, &SettingsViewModel::autoPunctuationChanged));
    punctuation->addWidget(SettingsWidgets::caption(tr("Adds punctuation to recognition results using rule-based processing."), 20));
    punctuation->addWidget(toggle(tr("Auto line break"), &SettingsViewModel::autoNewLine,
                                  &SettingsViewModel::setAutoNewLine, &SettingsViewModel::autoNewLineChanged));
    punctuation->addWidget(SettingsWidgets::caption(tr("Automatically inserts line breaks after periods."), 20));
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *voice = SettingsWidgets::section(page, 10);
    voice->addWidget(SettingsWidgets::headline(tr("Voice Commands"), QStringLiteral("mic.badge.plus")));
    voice->addWidget(toggle(tr("Enable voice commands"), &SettingsViewModel::voiceCommandEnabled,
                            &SettingsViewModel::setVoiceCommandEnabled, &SettingsViewModel::voiceCommandEnabledChanged));
    voice->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("info.circle"), palette().color(QPalette::PlaceholderText),
        tr("Available voice commands:\n  \"改行\" \"エンター\" → Insert line break\n  \"段落\" → Insert paragraph break\n"
           "  \"削除\" → Delete previous text\n  \"取り消し\" → Undo previous action")));
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *correction = SettingsWidgets::section(page, 10);
    correction->addWidget(SettingsWidgets::headline(tr("Auto-correction"), QStringLiteral("wand.and.stars")));
    correction->addWidget(toggle(tr("Enable auto-correction"), &SettingsViewModel::autoCorrection,
                                 &SettingsViewModel::setAutoCorrection, &SettingsViewModel::autoCorrectionChanged));
    correction->addWidget(SettingsWidgets::caption(
        tr("Automatically corrects recognition results using registered replacement rules. Supports regular expressions."), 20));

    auto *presets = new QHBoxLayout;
    presets->setSpacing(8);
    // Describes one preset button: its title, the symbol name for its icon, and a function that
    // returns the preset.
    struct Group
    {
        QString title;
        const char *symbol;
        const CorrectionRule::Preset &(*preset)();
    };
    const Group groups[] = {
        {tr("AI & Tech Terms"), "desktopcomputer", &CorrectionRule::techTermsPreset},
        {tr("Numbers & Dates"), "number", &CorrectionRule::numbersDatesPreset},
        {tr("Common Errors"), "doc.text", &CorrectionRule::commonErrorsPreset},
        {tr("Filler Removal"), "trash", &CorrectionRule::fillerRemovalPreset},
    };
    // Each group is fetched through its function only when its button is clicked.
    for (const auto &[title, symbol, group] : groups) {
        // A button text takes "&" for a mnemonic marker: doubled, it shows.
        auto *button = new QPushButton(SettingsSymbols::icon(QString::fromLatin1(symbol)), QString(title).replace(
                                           QLatin1Char('&'), QStringLiteral("&&")));
        button->setProperty("symbol", QString::fromLatin1(symbol));
        QFont small = button->font();
        // The label shrinks to 85 percent of the default size, for example from 10 to 8.5 points.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        button->setFont(small);
        button->setIconSize(QSize(12, 12));
        connect(button, &QPushButton::clicked, this, [this, group = group] {
            // Each click adds the whole preset under its name through addCorrectionPreset.
            const CorrectionRule::Preset &preset = group();
            m_vm->addCorrectionPreset(preset.name, preset.rules);
        });
        presets->addWidget(button);
    }
    presets->addStretch();
    correction->addLayout(presets);

    auto *editorRow = new QHBoxLayout;
    auto *edit = new QPushButton(tr("Edit correction rules..."));
    // The button only sets the flag; the dialog itself is opened by the flag's change signal.
    connect(edit, &QPushButton::clicked, this, [this] { m_vm->setShowCorrectionRuleEditor(true); });
    editorRow->addWidget(edit);
    // Starts empty; refreshCount fills it in.
    m_count = SettingsWidgets::caption(QString());
    editorRow->addWidget(m_count);
    editorRow->addStretch();
    correction->addLayout(editorRow);
    correction->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("lightbulb"), QColor(255, 204, 0),
        tr("Usage examples:\n  Simple replacement: \"ウィスパー\" → \"Whisper\"\n  Regular expression: \"\\d{4}ねん\" → Fix year notation\n"
           "  Filler removal: Auto-delete \"えーと\" \"あのー\"\n  Line break: \"改行\" → \"\\n\" to convert to line break code")));

    connect(m_vm, &SettingsViewModel::correctionRulesChanged, this, &TextProcessingTab::refreshCount);
    connect(m_vm, &SettingsViewModel::showCorrectionRuleEditorChanged, this,
            [this] { showEditor(m_vm->showCorrectionRuleEditor()); });
    // The count is set once here, because correctionRulesChanged fires only on later changes.
    refreshCount();
    // If the flag is already set when the tab is built, the editor opens straight away.
    if (m_vm->showCorrectionRuleEditor())
        showEditor(true);
}

// Creates a check box bound to one boolean of the view model through member pointers. get sets the
// initial state and is read again on every changed signal. set receives the new state on a click,
// and saving all settings follows.
QCheckBox *TextProcessingTab::toggle(const QString &title, bool (SettingsViewModel::*get)() const,
                                     void (SettingsViewModel::*set)(bool), void (SettingsViewModel::*changed)())
{
    auto *box = new QCheckBox(title);
    box->setChecked((m_vm->*get)());
    // Only the user's own clicks store: a reload of the view model must not write a half-loaded
    // working copy back.
    connect(box, &QCheckBox::clicked, this, [this, set](bool on) {
        (m_vm->*set)(on);
        m_vm->saveSettings();
    });
    // setChecked does not emit clicked, so this re-read after a change stores nothing. Using box
    // as the context ends the connection when the box is destroyed.
    connect(m_vm, changed, box, [this, box, get] { box->setChecked((m_vm->*get)()); });
    return box;
}

void TextProcessingTab::refreshCount()
{
    // Example: zero rules hides the label, while three rules shows "3 rules".
    const auto count = m_vm->correctionRules().size();
    m_count->setText(tr("%1 rules").arg(count));
    m_count->setVisible(count > 0);
}

void TextProcessingTab::showEditor(bool show)
{
    if (!show) {
        // With WA_DeleteOnClose, closing destroys the dialog and the QPointer m_editor becomes
        // null.
        if (m_editor)
            m_editor->close();
        return;
    }
    // At most one editor exists; a second request while it is open does nothing.
    if (m_editor)
        return;
    m_editor = new CorrectionRuleEditorView(m_vm, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // However the dialog ends, the flag is cleared, so setting it to true later opens a fresh
    // editor.
    connect(m_editor, &QDialog::finished, this, [this] { m_vm->setShowCorrectionRuleEditor(false); });
    // open() shows the dialog window-modal and returns at once, so neither the constructor nor the
    // signal handler blocks.
    m_editor->open();
}
