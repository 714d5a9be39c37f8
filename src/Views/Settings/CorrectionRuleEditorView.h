#pragma once
#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class SettingsViewModel;
struct CorrectionRule;

// The correction-rule sheet: the global rules in their order of application on the left, the
// selected rule's fields on the right. Every edit goes to the view model's live list and is
// stored at once; "Done" only closes. A regular expression that does not compile is marked and
// stored as typed (it is skipped when rules are applied).
class CorrectionRuleEditorView : public QDialog
{
    Q_OBJECT
public:
    explicit CorrectionRuleEditorView(SettingsViewModel *vm, QWidget *parent = nullptr);

    std::optional<QString> selectedRuleId() const { return m_selectedRuleId; }
    std::optional<QString> regexError() const { return m_regexError; }
    void selectRule(const std::optional<QString> &id);

    // The list's delete command, given row positions.
    void deleteRules(const QList<int> &rows);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addRule();
    void deleteSelectedRule();
    void rebuildList();
    void showSelected();
    std::optional<CorrectionRule> selectedRule() const;
    // Applies an edit to the selected rule in the working list and stores the list.
    void edit(const std::function<void(CorrectionRule &)> &change, bool validate);
    void validate(const CorrectionRule &rule);

    SettingsViewModel *m_vm;
    std::optional<QString> m_selectedRuleId;
    std::optional<QString> m_regexError;
    bool m_rebuilding = false;

    QLabel *m_count;
    QListWidget *m_list;
    QStackedWidget *m_detail;
    QLineEdit *m_pattern;
    QLineEdit *m_replacement;
    QCheckBox *m_useRegex;
    QCheckBox *m_ignoreCase;
    QCheckBox *m_enabled;
    QLineEdit *m_notes;
    QWidget *m_error; // the symbol and the message
    QLabel *m_errorText;
};
