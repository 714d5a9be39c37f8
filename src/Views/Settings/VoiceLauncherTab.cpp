#include "VoiceLauncherTab.h"

#include "SegmentedPicker.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "Models/TextTools.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QWidget *column(const QString &caption, QWidget *field)
{
    auto *block = new QWidget;
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(SettingsWidgets::caption(caption));
    v->addWidget(field);
    return block;
}

QLabel *cell(const QString &text, int width, bool secondary, bool minimum = false)
{
    auto *label = secondary ? SettingsWidgets::caption(text) : new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    if (minimum)
        label->setMinimumWidth(width);
    else
        label->setFixedWidth(width);
    return label;
}

QString placeholder(LaunchTargetType type)
{
    switch (type) {
    case LaunchTargetType::application:
        return QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop");
    case LaunchTargetType::url:
        return QStringLiteral("https://www.example.com");
    case LaunchTargetType::folder:
        return QStringLiteral("/home/name/Documents");
    case LaunchTargetType::document:
        return QStringLiteral("/home/name/report.pdf");
    }
    return {};
}
} // namespace

VoiceLauncherTab::VoiceLauncherTab(SettingsViewModel *vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    QVBoxLayout *page = nullptr;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(SettingsWidgets::scrollingPage(this, &page));

    QVBoxLayout *search = SettingsWidgets::section(page, 10);
    search->addWidget(SettingsWidgets::headline(tr("Voice Search"), QStringLiteral("magnifyingglass")));
    m_voiceSearch = new QCheckBox(tr("Enable voice search"));
    // only the user's own clicks store: a reload must not write a half-loaded working copy back
    connect(m_voiceSearch, &QCheckBox::clicked, this, [this](bool on) {
        m_vm->setVoiceSearchEnabled(on);
        m_vm->saveSettings();
    });
    search->addWidget(m_voiceSearch);
    search->addWidget(SettingsWidgets::caption(
        tr("Say \"search for ...\" or \"look up ...\" to open a Google search in your default browser."), 20));
    m_patterns = SettingsWidgets::infoBox(
        QStringLiteral("info.circle"), QColor(0, 122, 255),
        tr("Supported patterns:\n  \"〇〇について調べて\" \"〇〇を検索して\" \"〇〇をググって\"\n"
           "  \"〇〇について教えて\" \"〇〇って何？\" \"〇〇とは？\"\n  \"Search for ...\" \"Look up ...\" \"Google ...\""));
    search->addWidget(m_patterns);
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *launcher = SettingsWidgets::section(page, 10);
    launcher->addWidget(SettingsWidgets::headline(tr("Voice Launcher"), QStringLiteral("paperplane")));
    m_voiceLauncher = new QCheckBox(tr("Enable voice launcher"));
    connect(m_voiceLauncher, &QCheckBox::clicked, this, [this](bool on) {
        m_vm->setVoiceLauncherEnabled(on);
        m_vm->saveVoiceLauncher();
    });
    launcher->addWidget(m_voiceLauncher);
    launcher->addWidget(SettingsWidgets::caption(tr("Say a registered keyword to launch an app or URL instead of text output.")));
    page->addWidget(SettingsWidgets::divider());

    auto *form = new QFrame;
    form->setObjectName(QStringLiteral("launcherForm"));
    form->setStyleSheet(QStringLiteral("#launcherForm { background: rgba(128,128,128,0.06); border-radius: 8px; }"));
    auto *f = new QVBoxLayout(form);
    f->setContentsMargins(12, 12, 12, 12);
    f->setSpacing(10);
    auto *formTitle = SettingsWidgets::headline(tr("Launcher Registration"), QStringLiteral("plus.circle"));
    f->addWidget(formTitle);
    QList<QPair<QString, int>> segments;
    for (LaunchTargetType type : LaunchTargetType::allCases())
        segments.append({type.displayName(), int(type.value())});
    m_type = new SegmentedPicker(segments);
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(tr("Type")));
    typeRow->addWidget(m_type, 1);
    f->addLayout(typeRow);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    m_keyword = new QLineEdit;
    m_keyword->setPlaceholderText(tr("e.g.: Firefox"));
    fields->addWidget(column(tr("Keyword"), m_keyword));
    auto *targetRow = new QWidget;
    auto *t = new QHBoxLayout(targetRow);
    t->setContentsMargins(0, 0, 0, 0);
    m_target = new QLineEdit;
    t->addWidget(m_target, 1);
    m_select = new QPushButton(tr("Select..."));
    connect(m_select, &QPushButton::clicked, this, &VoiceLauncherTab::selectTarget);
    t->addWidget(m_select);
    fields->addWidget(column(tr("Target Path / URL"), targetRow), 1);
    f->addLayout(fields);
    auto *addRow = new QHBoxLayout;
    m_description = new QLineEdit;
    m_description->setPlaceholderText(tr("Description (optional)"));
    m_description->setMaximumWidth(200);
    addRow->addWidget(m_description);
    addRow->addStretch();
    m_add = new QPushButton(tr("Add"));
    connect(m_add, &QPushButton::clicked, this, &VoiceLauncherTab::addEntry);
    addRow->addWidget(m_add);
    f->addLayout(addRow);
    page->addWidget(form);
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *list = SettingsWidgets::section(page, 10);
    m_count = SettingsWidgets::caption(QString());
    list->addWidget(m_count);
    m_empty = SettingsWidgets::caption(tr("No launchers registered."));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 20, 0, 20);
    list->addWidget(m_empty);
    m_header = new QWidget;
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(8, 0, 8, 0);
    header->setSpacing(0);
    header->addWidget(cell(tr("Keyword"), 100, true));
    header->addWidget(cell(tr("Type"), 55, true));
    header->addWidget(cell(tr("Target"), 150, true, true));
    header->addStretch();
    list->addWidget(m_header);
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    list->addLayout(m_list);
    page->addWidget(SettingsWidgets::divider());

    page->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("lightbulb"), QColor(Qt::yellow),
        tr("Usage examples:\n  Keyword \"Firefox\" → Launch Firefox\n  Keyword \"Gmail\" → Open ") +
            QStringLiteral("https://mail.google.com") +
            tr("\n  Keyword \"Documents\" → Open Documents folder\n\nLaunches only when recognition text exactly matches "
               "the keyword.\nTrailing punctuation (。、！？ etc.) is automatically removed.")));

    connect(m_vm, &SettingsViewModel::voiceSearchEnabledChanged, this, &VoiceLauncherTab::refreshForm);
    connect(m_vm, &SettingsViewModel::voiceLauncherEnabledChanged, this, &VoiceLauncherTab::refreshForm);
    connect(m_vm, &SettingsViewModel::voiceLauncherEntriesChanged, this, &VoiceLauncherTab::rebuild);
    connect(m_type, &SegmentedPicker::picked, this, &VoiceLauncherTab::refreshForm);
    connect(m_keyword, &QLineEdit::textChanged, this, &VoiceLauncherTab::refreshForm);
    connect(m_target, &QLineEdit::textChanged, this, &VoiceLauncherTab::refreshForm);
    refreshForm();
    rebuild();
}

void VoiceLauncherTab::refreshForm()
{
    m_voiceSearch->setChecked(m_vm->voiceSearchEnabled());
    m_patterns->setVisible(m_vm->voiceSearchEnabled());
    m_voiceLauncher->setChecked(m_vm->voiceLauncherEnabled());
    const LaunchTargetType type(LaunchTargetType::Value(m_type->value()));
    m_target->setPlaceholderText(placeholder(type));
    m_select->setVisible(type != LaunchTargetType::url);
    m_add->setEnabled(!TextTools::trimmingWhitespace(m_keyword->text()).isEmpty()
                      && !TextTools::trimmingWhitespace(m_target->text()).isEmpty());
}

void VoiceLauncherTab::rebuild()
{
    const QList<VoiceLauncherEntry> &entries = m_vm->voiceLauncherEntries();
    m_count->setText(tr("%1 entries registered").arg(entries.size()));
    m_empty->setVisible(entries.isEmpty());
    m_header->setVisible(!entries.isEmpty());
    for (QWidget *old : std::as_const(m_rows))
        old->deleteLater();
    m_rows.clear();
    for (const VoiceLauncherEntry &entry : entries) {
        QWidget *r = row(entry);
        m_list->addWidget(r);
        m_rows.append(r);
    }
}

QString VoiceLauncherTab::shownTarget(const VoiceLauncherEntry &entry)
{
    const QFileInfo file(entry.targetPath);
    switch (entry.targetType) {
    case LaunchTargetType::application:
        return file.completeBaseName();
    case LaunchTargetType::url:
        return entry.targetPath;
    case LaunchTargetType::folder:
    case LaunchTargetType::document:
        return file.fileName();
    }
    return entry.targetPath;
}

QWidget *VoiceLauncherTab::row(const VoiceLauncherEntry &entry)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("launcherRow"));
    frame->setProperty("entryId", entry.id);
    if (!entry.isEnabled)
        frame->setStyleSheet(QStringLiteral("#launcherRow { background: rgba(128,128,128,0.08); border-radius: 4px; }"));
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(0);
    h->addWidget(cell(entry.keyword, 100, false));
    h->addWidget(cell(entry.targetType.displayName(), 55, true));
    h->addWidget(cell(shownTarget(entry), 150, true, true));
    h->addStretch();
    auto *enabled = new QCheckBox;
    enabled->setChecked(entry.isEnabled);
    connect(enabled, &QCheckBox::clicked, this, [this, entry](bool on) {
        VoiceLauncherEntry changed = entry;
        changed.isEnabled = on;
        m_vm->updateVoiceLauncherEntry(changed);
    });
    h->addWidget(enabled);
    h->addSpacing(6);
    auto *remove = SettingsSymbols::button(QStringLiteral("trash"), tr("Delete"));
    connect(remove, &QToolButton::clicked, this, [this, id = entry.id] { deleteEntry(id); });
    h->addWidget(remove);
    if (!entry.isEnabled) {
        auto *dim = new QGraphicsOpacityEffect(frame);
        dim->setOpacity(0.5);
        frame->setGraphicsEffect(dim);
    }
    return frame;
}

void VoiceLauncherTab::addEntry()
{
    const QString keyword = TextTools::trimmingWhitespace(m_keyword->text());
    const QString target = TextTools::trimmingWhitespace(m_target->text());
    if (keyword.isEmpty() || target.isEmpty())
        return;
    for (const VoiceLauncherEntry &e : m_vm->voiceLauncherEntries()) {
        if (e.keyword.compare(keyword, Qt::CaseInsensitive) == 0)
            return;
    }
    VoiceLauncherEntry entry;
    entry.keyword = keyword;
    entry.targetPath = target;
    entry.targetType = LaunchTargetType(LaunchTargetType::Value(m_type->value()));
    entry.parameters.clear();
    entry.isEnabled = true;
    entry.description = TextTools::trimmingWhitespace(m_description->text());
    m_vm->addVoiceLauncherEntry(entry);
    m_keyword->clear();
    m_target->clear();
    m_description->clear();
}

void VoiceLauncherTab::deleteEntry(const QString &id)
{
    QList<VoiceLauncherEntry> entries = m_vm->voiceLauncherEntries();
    entries.removeIf([&](const VoiceLauncherEntry &e) { return e.id == id; });
    m_vm->setVoiceLauncherEntries(entries);
    m_vm->saveVoiceLauncher();
}

QString VoiceLauncherTab::applicationsFolder()
{
    // the first folder after the user's own is the system-wide one
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (qsizetype i = 1; i < folders.size(); ++i) {
        if (QFileInfo(folders.at(i)).isDir())
            return folders.at(i);
    }
    return folders.value(0, QDir::homePath());
}

void VoiceLauncherTab::selectTarget()
{
    if (m_dialog)
        return;
    const LaunchTargetType type(LaunchTargetType::Value(m_type->value()));
    auto *dialog = new QFileDialog(this);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    switch (type) {
    case LaunchTargetType::application: {
        dialog->setWindowTitle(tr("Select application to launch"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(tr("Applications (*.desktop)"));
        dialog->setDirectory(applicationsFolder());
        QList<QUrl> places;
        for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
            if (QFileInfo(folder).isDir())
                places << QUrl::fromLocalFile(folder);
        }
        dialog->setSidebarUrls(places);
        break;
    }
    case LaunchTargetType::folder:
        dialog->setWindowTitle(tr("Select folder to open"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    case LaunchTargetType::document:
        dialog->setWindowTitle(tr("Select file to open"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case LaunchTargetType::url:
        delete dialog;
        return;
    }
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            m_target->setText(QDir::toNativeSeparators(path));
    });
    openDialog(dialog);
}

QFileDialog *VoiceLauncherTab::fileDialog() const
{
    return m_dialog;
}

void VoiceLauncherTab::openDialog(QFileDialog *dialog)
{
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}
