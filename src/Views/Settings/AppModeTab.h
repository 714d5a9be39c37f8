#pragma once
#include "Models/AppModeMapping.h"
#include "Models/ProcessingMode.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class AddMappingSheet;
class ProcessingModeEditSheet;
class SettingsListBox;
class SettingsViewModel;

// The "Per-App" tab: the per-app switch, every processing mode (the user's own ones edited in the
// mode sheet and deleted here), and the app-to-mode mappings, added in their sheet and switched
// and deleted here. Everything is stored through the view model at once.
class AppModeTab : public QWidget
{
    Q_OBJECT
public:
    explicit AppModeTab(SettingsViewModel *vm, QWidget *parent = nullptr);

    // The open sheets, if any.
    ProcessingModeEditSheet *modeEditSheet() const;
    AddMappingSheet *addMappingSheet() const;
    std::optional<ProcessingMode> editingMode() const { return m_editingMode; }
    SettingsListBox *modeList() const { return m_modes; }
    SettingsListBox *mappingList() const { return m_mappings; }

private:
    void rebuildModes();
    void rebuildMappings();
    void refreshEnabled();
    QWidget *modeRow(const ProcessingMode &mode, bool providerSelected);
    QWidget *mappingRow(const AppModeMapping &mapping);
    void openModeEditor(std::optional<ProcessingMode> mode);
    void setMappingEnabled(const QString &id, bool enabled);

    SettingsViewModel *m_vm;
    std::optional<ProcessingMode> m_editingMode;
    QPointer<ProcessingModeEditSheet> m_modeSheet;
    QPointer<AddMappingSheet> m_mappingSheet;
    QCheckBox *m_enabled;
    SettingsListBox *m_modes;
    QPushButton *m_addMode;
    QLabel *m_providerSymbol;
    QLabel *m_providerText;
    QWidget *m_mappingSection;
    SettingsListBox *m_mappings;
    QWidget *m_emptyState;
    QPushButton *m_addMapping;
};
