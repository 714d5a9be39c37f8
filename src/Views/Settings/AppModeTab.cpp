#include "AppModeTab.h"

#include "AddMappingSheet.h"
#include "CorrectionRuleRowDelegate.h"
#include "ProcessingModeEditSheet.h"
#include "SettingsListBox.h"
#include "SettingsRows.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "Models/LlmProviderInfo.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The small badge texts, in the size of the correction-rule badges.
QLabel *smallLabel(const QString &text, bool bold)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = CorrectionRuleRowDelegate::badgeFont(label->font());
    font.setBold(bold);
    label->setFont(font);
    return label;
}
} // namespace

AppModeTab::AppModeTab(SettingsViewModel *vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    QVBoxLayout *page = SettingsRows::page(this);

    QVBoxLayout *header = SettingsWidgets::section(page, 8);
    header->addWidget(SettingsWidgets::headline(tr("Per-App Processing Mode"), QStringLiteral("app.badge")));
    m_enabled = new QCheckBox(tr("Enable per-app processing mode"));
    m_enabled->setChecked(m_vm->appModeEnabled());
    // only the user's own clicks store: a reload must not write a half-loaded working copy back
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        m_vm->setAppModeEnabled(on);
        m_vm->saveSettings();
    });
    header->addWidget(m_enabled);
    header->addWidget(SettingsWidgets::caption(tr("When enabled, applies different text processing based on the active "
                                                  "app. When disabled, global settings are used.")));
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *modes = SettingsWidgets::section(page, 10);
    modes->addWidget(SettingsWidgets::headline(tr("Processing Modes"), QStringLiteral("list.bullet")));
    m_modes = new SettingsListBox;
    modes->addWidget(m_modes);
    m_addMode = new QPushButton(SettingsSymbols::icon(QStringLiteral("plus")), tr("Add New Mode"));
    connect(m_addMode, &QPushButton::clicked, this, [this] { openModeEditor(std::nullopt); });
    modes->addWidget(m_addMode, 0, Qt::AlignLeft);
    auto *status = new QHBoxLayout;
    status->setSpacing(6);
    m_providerSymbol = new QLabel;
    m_providerText = SettingsWidgets::caption(QString());
    status->addWidget(m_providerSymbol);
    status->addWidget(m_providerText, 1);
    modes->addLayout(status);
    page->addWidget(SettingsWidgets::divider());

    m_mappingSection = new QWidget;
    auto *mappings = new QVBoxLayout(m_mappingSection);
    mappings->setContentsMargins(0, 0, 0, 0);
    mappings->setSpacing(10);
    mappings->addWidget(SettingsWidgets::headline(tr("App → Mode Mapping"), QStringLiteral("arrow.right.circle")));
    m_mappings = new SettingsListBox;
    mappings->addWidget(m_mappings);
    m_emptyState = new QWidget;
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 16, 0, 16);
    empty->setSpacing(8);
    empty->addWidget(SettingsSymbols::label(QStringLiteral("rectangle.dashed"), 24), 0, Qt::AlignHCenter);
    auto *none = SettingsWidgets::caption(tr("No mappings configured"));
    none->setAlignment(Qt::AlignCenter);
    empty->addWidget(none);
    auto *hint = SettingsWidgets::caption(tr("To assign different processing modes per app,\ncreate a mapping using the Add button."));
    hint->setAlignment(Qt::AlignCenter);
    empty->addWidget(hint);
    mappings->addWidget(m_emptyState);
    m_addMapping = new QPushButton(SettingsSymbols::icon(QStringLiteral("plus")), tr("Add"));
    connect(m_addMapping, &QPushButton::clicked, this, [this] {
        if (m_mappingSheet)
            return;
        m_mappingSheet = new AddMappingSheet(m_vm, this);
        SettingsRows::present(m_mappingSheet);
    });
    mappings->addWidget(m_addMapping, 0, Qt::AlignLeft);
    page->addWidget(m_mappingSection);

    connect(m_vm, &SettingsViewModel::appModeEnabledChanged, this, [this] {
        m_enabled->setChecked(m_vm->appModeEnabled());
        refreshEnabled();
    });
    connect(m_vm, &SettingsViewModel::processingModesChanged, this, [this] {
        rebuildModes();
        rebuildMappings(); // the mode names of the mappings
    });
    connect(m_vm, &SettingsViewModel::llmProviderChanged, this, &AppModeTab::rebuildModes);
    connect(m_vm, &SettingsViewModel::appModeMappingsChanged, this, &AppModeTab::rebuildMappings);
    rebuildModes();
    rebuildMappings();
    refreshEnabled();
}

ProcessingModeEditSheet *AppModeTab::modeEditSheet() const
{
    return m_modeSheet;
}

AddMappingSheet *AppModeTab::addMappingSheet() const
{
    return m_mappingSheet;
}

void AppModeTab::refreshEnabled()
{
    const bool on = m_vm->appModeEnabled();
    m_modes->setEnabled(on);
    m_addMode->setEnabled(on);
    m_mappingSection->setEnabled(on);
}

void AppModeTab::rebuildModes()
{
    const bool providerSelected = m_vm->llmProvider() != LlmProviderType::none;
    QList<QWidget *> rows;
    for (const ProcessingMode &mode : m_vm->processingModes())
        rows.append(modeRow(mode, providerSelected));
    m_modes->setRows(rows);

    if (providerSelected) {
        const auto info = LlmProviderInfo::info(m_vm->llmProvider());
        m_providerText->setText(tr("AI processing enabled (") + (info ? info->displayName : QString()) + QStringLiteral(")"));
    } else {
        m_providerText->setText(tr("Configure a provider in the AI Processing tab to use AI modes."));
    }
    const QString symbol = providerSelected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill");
    m_providerSymbol->setPixmap(SettingsSymbols::icon(symbol).pixmap(14, 14));
    m_providerSymbol->setProperty("symbol", symbol);
}

QWidget *AppModeTab::modeRow(const ProcessingMode &mode, bool providerSelected)
{
    auto *row = new QWidget;
    row->setProperty("modeId", mode.id);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(10, 6, 10, 6);
    auto *icon = new QLabel(mode.icon);
    icon->setTextFormat(Qt::PlainText);
    h->addWidget(icon);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(4);
    first->addWidget(SettingsWidgets::oneLine(mode.name));
    if (mode.isLlmRequired) {
        auto *badge = smallLabel(QStringLiteral("AI"), true);
        badge->setObjectName(QStringLiteral("aiBadge"));
        badge->setProperty("providerSelected", providerSelected);
        badge->setStyleSheet(providerSelected
                                 ? QStringLiteral("#aiBadge { color: rgb(175,82,222); background: rgba(175,82,222,0.2); "
                                                  "border-radius: 3px; padding: 1px 4px; }")
                                 : QStringLiteral("#aiBadge { color: palette(placeholder-text); "
                                                  "background: rgba(142,142,147,0.2); border-radius: 3px; padding: 1px 4px; }"));
        first->addWidget(badge);
    }
    if (mode.isPreset) {
        auto *preset = smallLabel(tr("Preset"), false);
        preset->setForegroundRole(QPalette::PlaceholderText);
        first->addWidget(preset);
    }
    first->addStretch();
    lines->addLayout(first);
    lines->addWidget(SettingsWidgets::oneLine(mode.description, true));
    h->addLayout(lines, 1);

    const bool locked = mode.isLlmRequired && !providerSelected;
    if (locked)
        h->addWidget(SettingsSymbols::label(QStringLiteral("lock.fill"), 12));
    if (!mode.isPreset) {
        auto *edit = SettingsSymbols::button(QStringLiteral("pencil"), tr("Edit"));
        connect(edit, &QToolButton::clicked, this, [this, mode] { openModeEditor(mode); });
        h->addWidget(edit);
        auto *remove = SettingsSymbols::button(QStringLiteral("trash"), tr("Delete"));
        connect(remove, &QToolButton::clicked, this, [this, id = mode.id] { m_vm->deleteMode(id); });
        h->addWidget(remove);
    }
    if (locked)
        SettingsRows::dim(row);
    return row;
}

void AppModeTab::rebuildMappings()
{
    QList<QWidget *> rows;
    for (const AppModeMapping &mapping : m_vm->appModeMappings())
        rows.append(mappingRow(mapping));
    m_mappings->setRows(rows);
    const bool empty = rows.isEmpty();
    m_mappings->setVisible(!empty);
    m_emptyState->setVisible(empty);
}

QWidget *AppModeTab::mappingRow(const AppModeMapping &mapping)
{
    auto *row = new QWidget;
    row->setProperty("mappingId", mapping.id);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(10, 6, 10, 6);
    h->addWidget(SettingsSymbols::label(QStringLiteral("app")));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(SettingsWidgets::oneLine(mapping.displayText()));
    lines->addWidget(SettingsWidgets::oneLine(QStringLiteral("→ ") + m_vm->modeDisplayName(mapping.processingModeId), true));
    h->addLayout(lines, 1);
    QCheckBox *enabled = SettingsRows::recordSwitch(mapping.isEnabled);
    connect(enabled, &QCheckBox::clicked, this,
            [this, id = mapping.id](bool on) { setMappingEnabled(id, on); });
    h->addWidget(enabled);
    auto *remove = SettingsSymbols::button(QStringLiteral("trash"), tr("Delete"));
    connect(remove, &QToolButton::clicked, this, [this, id = mapping.id] { m_vm->deleteMapping(id); });
    h->addWidget(remove);
    return row;
}

void AppModeTab::setMappingEnabled(const QString &id, bool enabled)
{
    QList<AppModeMapping> mappings = m_vm->appModeMappings();
    const auto at = std::find_if(mappings.begin(), mappings.end(), [&](const AppModeMapping &m) { return m.id == id; });
    if (at == mappings.end())
        return;
    at->isEnabled = enabled;
    m_vm->setAppModeMappings(mappings);
    m_vm->saveSettings();
}

void AppModeTab::openModeEditor(std::optional<ProcessingMode> mode)
{
    if (m_modeSheet)
        return;
    m_editingMode = std::move(mode);
    m_modeSheet = new ProcessingModeEditSheet(m_vm, m_editingMode, this);
    SettingsRows::present(m_modeSheet);
}
