#pragma once
#include <QDialog>

class QFormLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The frame the editor sheets share: a fixed size, a header with the title, a grouped form, and a
// footer with "Cancel" (Escape) at the left and the confirming button (Return) at the right,
// disabled while the input is invalid. Cancelling stores nothing.
class SettingsSheet : public QDialog
{
    Q_OBJECT
public:
    SettingsSheet(const QString &title, const QString &confirmText, QSize size, QWidget *parent);

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    // A titled group of the form (no title: an untitled group).
    QFormLayout *addSection(const QString &title);
    struct BasicInfo
    {
        QLineEdit *name;
        QLineEdit *icon;
        QLineEdit *description;
    };
    // The "Basic Info" group: name, icon (one emoji by convention, nothing checks it), description.
    BasicInfo addBasicInfo(const QString &nameLabel, const QString &defaultIcon);
    // Enables the confirming button; call whenever the input changes.
    void setValid(bool valid);
    // Builds the record and hands it to the view model; the sheet closes afterwards.
    virtual void save() = 0;

private:
    QVBoxLayout *m_form;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};
