#pragma once
#include "SettingsSheet.h"

#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QWidget;
class SegmentedPicker;
class SettingsViewModel;

// Creates one app-to-mode mapping: an application id (typed or picked from the applications with
// windows on screen), a window-title pattern or both, and the processing mode to use.
class AddMappingSheet : public SettingsSheet
{
    Q_OBJECT
public:
    // One application of the running-applications menu; its identity is the application id.
    struct RunningAppInfo
    {
        QString name;
        QString bundleId;
    };

    explicit AddMappingSheet(SettingsViewModel *vm, QWidget *parent = nullptr);

    // Replaces the menu's applications with those that have windows now (Tellwick's own left
    // out, one entry per application), sorted by name.
    void loadRunningApps();
    const QList<RunningAppInfo> &runningApps() const { return m_runningApps; }
    QMenu *runningAppsMenu() const { return m_menu; }
    bool isValid() const;

protected:
    void showEvent(QShowEvent *event) override;
    void save() override;

private:
    void refresh();

    SettingsViewModel *m_vm;
    QList<RunningAppInfo> m_runningApps;
    bool m_loaded = false;
    SegmentedPicker *m_matchType;
    QWidget *m_processRow;
    QLineEdit *m_processName;
    QToolButton *m_menuButton;
    QMenu *m_menu;
    QLineEdit *m_windowTitle;
    QComboBox *m_mode;
};
