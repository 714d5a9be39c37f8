#pragma once
#include "SettingsSheet.h"
#include "Models/ProcessingMode.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
class SettingsViewModel;

// Creates a custom processing mode or edits one: name, icon, description, the four pipeline
// switches and the optional language-model step. Nothing is stored before "Add"/"Save".
class ProcessingModeEditSheet : public SettingsSheet
{
    Q_OBJECT
public:
    ProcessingModeEditSheet(SettingsViewModel *vm, std::optional<ProcessingMode> editingMode, QWidget *parent = nullptr);

    bool isValid() const;

protected:
    void save() override;

private:
    void refresh();

    SettingsViewModel *m_vm;
    std::optional<ProcessingMode> m_editingMode;
    QLineEdit *m_name;
    QLineEdit *m_icon;
    QLineEdit *m_description;
    QCheckBox *m_autoPunctuation;
    QCheckBox *m_autoNewLine;
    QCheckBox *m_voiceCommand;
    QCheckBox *m_autoCorrection;
    QWidget *m_providerWarning;
    QCheckBox *m_useLlm;
    QLabel *m_typeLabel;
    QComboBox *m_llmType;
    QWidget *m_promptBlock;
    QPlainTextEdit *m_prompt;
};
