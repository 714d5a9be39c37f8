#pragma once
#include "SettingsSheet.h"
#include "Models/CustomInstruction.h"

#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class SettingsViewModel;
class ShortcutRecorder;

// Creates a custom instruction or edits one: name, icon, description, prompt, whether it is
// enabled, and its shortcut. The shortcut is stored by the recorder the moment it is recorded,
// whether or not the sheet is saved; the instruction itself only by "Add"/"Save".
class CustomInstructionEditSheet : public SettingsSheet
{
    Q_OBJECT
public:
    CustomInstructionEditSheet(SettingsViewModel *vm, std::optional<CustomInstruction> editingInstruction,
                               QWidget *parent = nullptr);

    QString instructionId() const { return m_instructionId; }
    ShortcutRecorder *recorder() const { return m_recorder; }
    bool isValid() const;

protected:
    void save() override;

private:
    SettingsViewModel *m_vm;
    std::optional<CustomInstruction> m_editingInstruction;
    QString m_instructionId;
    bool m_isPreset = false;
    QLineEdit *m_name;
    QLineEdit *m_icon;
    QLineEdit *m_description;
    QPlainTextEdit *m_prompt;
    ShortcutRecorder *m_recorder;
    QCheckBox *m_enabled;
};
