#pragma once
#include "Models/LaunchTargetType.h"
#include "Models/VoiceLauncherEntry.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SegmentedPicker;
class SettingsViewModel;

// The "Launcher" tab: the voice-search and voice-launcher switches, the form that registers a
// spoken keyword for an application (an installed .desktop entry), a URL, a folder or a file,
// and the list of entries with a switch and a delete button each.
class VoiceLauncherTab : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceLauncherTab(SettingsViewModel *vm, QWidget *parent = nullptr);

    void addEntry();
    // Opens the chooser of the current target type; its choice fills the target field.
    void selectTarget();
    void deleteEntry(const QString &id);
    // The open chooser, if any.
    QFileDialog *fileDialog() const;
    QList<QWidget *> rows() const { return m_rows; }
    // The text the list shows for an entry's target.
    static QString shownTarget(const VoiceLauncherEntry &entry);
    // Where the application chooser starts: the system-wide folder of installed applications.
    static QString applicationsFolder();

private:
    void rebuild();
    QWidget *row(const VoiceLauncherEntry &entry);
    void refreshForm();

    SettingsViewModel *m_vm;
    QPointer<QFileDialog> m_dialog;
    QCheckBox *m_voiceSearch;
    QWidget *m_patterns;
    QCheckBox *m_voiceLauncher;
    SegmentedPicker *m_type;
    QLineEdit *m_keyword;
    QLineEdit *m_target;
    QPushButton *m_select;
    QLineEdit *m_description;
    QPushButton *m_add;
    QLabel *m_count;
    QLabel *m_empty;
    QWidget *m_header;
    QVBoxLayout *m_list;
    QList<QWidget *> m_rows;
};
