#pragma once
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class CorrectionRuleEditorView;
class SettingsViewModel;

// The "Text Processing" tab: the four global pipeline switches, the voice commands, the preset
// groups of correction rules and the door to the rule editor. Every switch the user flips is
// stored at once with all settings.
class TextProcessingTab : public QWidget
{
    Q_OBJECT
public:
    explicit TextProcessingTab(SettingsViewModel *vm, QWidget *parent = nullptr);

    // The open rule editor, if any.
    CorrectionRuleEditorView *editor() const { return m_editor; }

private:
    QCheckBox *toggle(const QString &title, bool (SettingsViewModel::*get)() const,
                      void (SettingsViewModel::*set)(bool), void (SettingsViewModel::*changed)());
    void showEditor(bool show);
    void refreshCount();

    SettingsViewModel *m_vm;
    QLabel *m_count;
    QPointer<CorrectionRuleEditorView> m_editor;
};
