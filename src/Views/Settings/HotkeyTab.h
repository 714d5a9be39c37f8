#pragma once
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class ShortcutRecorder;
class SettingsViewModel;

// The "Shortcuts" tab: the recording shortcut, the right-Alt and Fn keys with their modes, the AI
// command shortcut, the cancel shortcut and auto-paste. A changed switch or mode stores every
// setting and has the dictation controller apply the shortcut settings again; a recorded
// combination is stored by the shortcut facility and applied the same way.
class HotkeyTab : public QWidget
{
    Q_OBJECT
public:
    // applyShortcutSettings: the controller's reload of the shortcut settings.
    HotkeyTab(SettingsViewModel *vm, std::function<void()> applyShortcutSettings, QWidget *parent = nullptr);

    ShortcutRecorder *recorder(const QString &name) const;

private:
    QCheckBox *toggle(const QString &title, bool (SettingsViewModel::*get)() const, void (SettingsViewModel::*set)(bool),
                      void (SettingsViewModel::*changed)(), bool reload);
    QWidget *modeRow(QString (SettingsViewModel::*get)() const, void (SettingsViewModel::*set)(const QString &),
                     void (SettingsViewModel::*changed)());
    void saveAndReload(bool reload);
    void refresh();

    SettingsViewModel *m_vm;
    std::function<void()> m_applyShortcutSettings;
    QList<ShortcutRecorder *> m_recorders;
    QWidget *m_rightOptionDetails;
    QWidget *m_rightOptionTap;
    QWidget *m_rightOptionHold;
    QWidget *m_fnDetails;
    QWidget *m_fnTap;
    QWidget *m_fnHold;
    QWidget *m_aiInfo;
};
