#pragma once
#include "Models/CustomInstruction.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;
class CustomInstructionEditSheet;
class SettingsViewModel;

// The "Custom Instructions" tab: the stored instructions with their shortcuts, the editor sheet
// for a new (at most 20) or a chosen instruction, and deletion of the user's own instructions
// after a confirmation. It never registers shortcuts: the controller does at its next
// registration.
class CustomInstructionTab : public QWidget
{
    Q_OBJECT
public:
    explicit CustomInstructionTab(SettingsViewModel *vm, QWidget *parent = nullptr);

    // The open editor sheet and delete confirmation, if any.
    CustomInstructionEditSheet *editSheet() const;
    QMessageBox *deleteConfirmation() const;
    // One row per instruction, in list order.
    QList<QWidget *> rows() const { return m_rows; }

private:
    void rebuild();
    QWidget *row(const CustomInstruction &instruction);
    void openEditor(std::optional<CustomInstruction> instruction);
    void confirmDelete(const CustomInstruction &instruction);

    SettingsViewModel *m_vm;
    std::optional<CustomInstruction> m_deleteTarget;
    QPointer<CustomInstructionEditSheet> m_sheet;
    QPointer<QMessageBox> m_confirmation;
    QWidget *m_providerWarning;
    QLabel *m_count;
    QPushButton *m_add;
    QLabel *m_limit;
    QLabel *m_empty;
    QVBoxLayout *m_list;
    QList<QWidget *> m_rows;
};
