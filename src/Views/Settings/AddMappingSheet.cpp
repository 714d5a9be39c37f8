#include "AddMappingSheet.h"

#include "SegmentedPicker.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "Models/AppModeMapping.h"
#include "Models/TextTools.h"
#include "Services/System/AppDetectionService.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

AddMappingSheet::AddMappingSheet(SettingsViewModel *vm, QWidget *parent)
    : SettingsSheet(tr("Add Mapping"), tr("Add"), QSize(480, 380), parent), m_vm(vm)
{
    QFormLayout *method = addSection(tr("Match Method"));
    m_matchType = new SegmentedPicker({{tr("Application ID"), int(AppMatchType::processName)},
                                       {tr("Window Title"), int(AppMatchType::windowTitle)},
                                       {tr("Both"), int(AppMatchType::processAndTitle)}});
    method->addRow(tr("Match Method:"), m_matchType);

    QFormLayout *application = addSection(tr("Application"));
    m_processRow = new QWidget;
    auto *row = new QHBoxLayout(m_processRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_processName = new QLineEdit;
    m_processName->setPlaceholderText(tr("Application ID (e.g. org.gnome.TextEditor)"));
    row->addWidget(m_processName, 1);
    m_menuButton = SettingsSymbols::button(QStringLiteral("app.dashed"), tr("Select from running apps"));
    m_menu = new QMenu(m_menuButton);
    m_menuButton->setMenu(m_menu);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(m_menuButton);
    application->addRow(m_processRow);
    m_windowTitle = new QLineEdit;
    m_windowTitle->setPlaceholderText(tr("Window Title (regex supported)"));
    application->addRow(m_windowTitle);

    QFormLayout *mode = addSection(tr("Processing Mode"));
    m_mode = new QComboBox;
    // the mode names are the user's: the picker takes the form's width, not its longest name's
    m_mode->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const ProcessingMode &m : m_vm->processingModes())
        m_mode->addItem(m.icon + QStringLiteral(" ") + m.name, m.id);
    m_mode->setCurrentIndex(std::max(0, m_mode->findData(ProcessingMode::smart().id)));
    mode->addRow(tr("Mode:"), m_mode);

    connect(m_matchType, &SegmentedPicker::picked, this, &AddMappingSheet::refresh);
    connect(m_processName, &QLineEdit::textChanged, this, &AddMappingSheet::refresh);
    connect(m_windowTitle, &QLineEdit::textChanged, this, &AddMappingSheet::refresh);
    refresh();
}

void AddMappingSheet::showEvent(QShowEvent *event)
{
    SettingsSheet::showEvent(event);
    // read once per presentation, not refreshed while the sheet is open
    if (!m_loaded) {
        m_loaded = true;
        loadRunningApps();
    }
}

void AddMappingSheet::loadRunningApps()
{
    QList<RunningAppInfo> apps;
    for (const AppDetectionService::AppInfo &app : AppDetectionService().runningApplications()) {
        if (!app.bundleIdentifier.isEmpty() && !app.localizedName.isEmpty())
            apps.append({app.localizedName, app.bundleIdentifier});
    }
    std::stable_sort(apps.begin(), apps.end(), [](const RunningAppInfo &a, const RunningAppInfo &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    m_runningApps = apps;
    m_menu->clear();
    for (const RunningAppInfo &app : std::as_const(m_runningApps)) {
        // A menu text treats "&" as a mnemonic marker: doubled, the name shows as it is.
        QString text = app.name + QStringLiteral(" (") + app.bundleId + QStringLiteral(")");
        QAction *action = m_menu->addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, id = app.bundleId] { m_processName->setText(id); });
    }
}

bool AddMappingSheet::isValid() const
{
    const bool hasProcess = !TextTools::trimmingWhitespace(m_processName->text()).isEmpty();
    const bool hasTitle = !TextTools::trimmingWhitespace(m_windowTitle->text()).isEmpty();
    switch (AppMatchType::Value(m_matchType->value())) {
    case AppMatchType::processName:
        return hasProcess;
    case AppMatchType::windowTitle:
        return hasTitle;
    case AppMatchType::processAndTitle:
        return hasProcess && hasTitle;
    }
    return false;
}

void AddMappingSheet::refresh()
{
    const auto type = AppMatchType::Value(m_matchType->value());
    m_processRow->setVisible(type != AppMatchType::windowTitle);
    m_windowTitle->setVisible(type != AppMatchType::processName);
    setValid(isValid());
}

void AddMappingSheet::save()
{
    AppModeMapping mapping;
    mapping.matchType = AppMatchType(AppMatchType::Value(m_matchType->value()));
    // an id with a stray space at either end would never match an application
    mapping.processName = TextTools::trimmingWhitespace(m_processName->text());
    mapping.windowTitlePattern = m_windowTitle->text();
    mapping.processingModeId = m_mode->currentData().toString();
    mapping.isEnabled = true;
    mapping.priority = 100;
    m_vm->addMapping(mapping);
}
