/*
 * Builds the launcher page: a voice-search switch with its pattern box, a voice-launcher switch, a
 * registration form and the list of registered entries, all backed by the shared view model.
 * refreshForm re-reads both switches and the form state whenever a switch, the type picker or a
 * form field changes. rebuild recreates the list rows from the view model's entries on
 * voiceLauncherEntriesChanged. The file chooser writes its choice into the target field, and that
 * edit runs refreshForm again.
 */
#include "VoiceLauncherTab.h"

#include "SegmentedPicker.h"
#include "SettingsRows.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "Models/TextTools.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Gives an example target for each type as placeholder text in the target field. The final return
// is reached only for a value outside the four cases.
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
    QVBoxLayout *page = SettingsRows::page(this);

    QVBoxLayout *search = SettingsWidgets::section(page, 10);
    search->addWidget(SettingsWidgets::headline(tr("Voice Search"), QStringLiteral("magnifyingglass")));
    m_voiceSearch = new QCheckBox(tr("Enable voice search"));
    // only the user's own clicks store: a reload must not write a half-loaded working copy back
    connect(m_voiceSearch, &QCheckBox::clicked, this, [this](bool on) {
        // Voice search is stored with all settings through saveSettings, whereas the launcher
        // switch below uses saveVoiceLauncher.
        m_vm->setVoiceSearchEnabled(on);
        m_vm->saveSettings();
    });
    search->addWidget(m_voiceSearch);
    search->addWidget(SettingsWidgets::caption(
        tr("Say \"search for ...\" or \"look up ...\" to open a Google search in your default browser."), 20));
    // The box is kept in a member so refreshForm can show it only while voice search is on.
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
        // Stored through saveVoiceLauncher rather than saveSettings.
        m_vm->setVoiceLauncherEnabled(on);
        m_vm->saveVoiceLauncher();
    });
    launcher->addWidget(m_voiceLauncher);
    launcher->addWidget(SettingsWidgets::caption(tr("Say a registered keyword to launch an app or URL instead of text output.")));
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *f = nullptr;
    // formBox returns the frame and hands back the layout inside it through f.
    QFrame *form = SettingsRows::formBox(&f);
    auto *formTitle = SettingsWidgets::headline(tr("Launcher Registration"), QStringLiteral("plus.circle"));
    f->addWidget(formTitle);
    // Each segment pairs a type's display name with its numeric value. m_type->value() is later
    // cast back to LaunchTargetType::Value, so both sides must use the same numbers.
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
    fields->addWidget(SettingsRows::captioned(tr("Keyword"), m_keyword));
    // The target field and the Select button share one widget, so captioned puts a single caption
    // over both.
    auto *targetRow = new QWidget;
    auto *t = new QHBoxLayout(targetRow);
    t->setContentsMargins(0, 0, 0, 0);
    m_target = new QLineEdit;
    t->addWidget(m_target, 1);
    m_select = new QPushButton(tr("Select..."));
    connect(m_select, &QPushButton::clicked, this, &VoiceLauncherTab::selectTarget);
    t->addWidget(m_select);
    fields->addWidget(SettingsRows::captioned(tr("Target Path / URL"), targetRow), 1);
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
    // rebuild toggles these two widgets: the note shows only when there are no entries, and the
    // header only when there are some.
    m_empty = SettingsRows::emptyNote(tr("No launchers registered."));
    list->addWidget(m_empty);
    m_header = new QWidget;
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(8, 0, 8, 0);
    header->setSpacing(0);
    // These column widths of 100, 55 and 150 are the same ones row uses for its cells, so the
    // header lines up with the entries.
    header->addWidget(SettingsRows::cell(tr("Keyword"), 100, true));
    header->addWidget(SettingsRows::cell(tr("Type"), 55, true));
    header->addWidget(SettingsRows::cell(tr("Target"), 150, true, Qt::AlignLeft, true));
    header->addStretch();
    list->addWidget(m_header);
    // This layout holds only the entry rows, which rebuild replaces.
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    list->addLayout(m_list);
    page->addWidget(SettingsWidgets::divider());

    page->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("lightbulb"), QColor(255, 204, 0),
        tr("Usage examples:\n  Keyword \"Firefox\" → Launch Firefox\n  Keyword \"Gmail\" → Open ") +
            QStringLiteral("https://mail.google.com") +
            tr("\n  Keyword \"Documents\" → Open Documents folder\n\nLaunches only when recognition text exactly matches "
               "the keyword.\nTrailing punctuation (。、！？ etc.) is automatically removed.")));

    // Every one of these signals runs the full refreshForm, which keeps the switches, the
    // placeholder, the Select button and the Add button in step.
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
    // Setting the check boxes here does not emit clicked, so the re-read stores nothing.
    m_voiceSearch->setChecked(m_vm->voiceSearchEnabled());
    m_patterns->setVisible(m_vm->voiceSearchEnabled());
    m_voiceLauncher->setChecked(m_vm->voiceLauncherEnabled());
    const LaunchTargetType type(LaunchTargetType::Value(m_type->value()));
    m_target->setPlaceholderText(placeholder(type));
    // A URL is typed by hand, so there is no chooser button for that type.
    m_select->setVisible(type != LaunchTargetType::url);
    // Add is enabled only when both the keyword and the target are non-blank after trimming; for
    // example, a keyword of "  " keeps it disabled. addEntry repeats the same check.
    m_add->setEnabled(!TextTools::trimmingWhitespace(m_keyword->text()).isEmpty()
                      && !TextTools::trimmingWhitespace(m_target->text()).isEmpty());
}

void VoiceLauncherTab::rebuild()
{
    const QList<VoiceLauncherEntry> &entries = m_vm->voiceLauncherEntries();
    // Example: two entries show "2 entries registered", reveal the header and hide the empty note.
    m_count->setText(tr("%1 entries registered").arg(entries.size()));
    m_empty->setVisible(entries.isEmpty());
    m_header->setVisible(!entries.isEmpty());
    SettingsRows::replaceRows(m_list, m_rows, entries, [this](const VoiceLauncherEntry &record) { return row(record); });
}

QString VoiceLauncherTab::shownTarget(const VoiceLauncherEntry &entry)
{
    // A typed folder may end in a slash; its name is the last component all the same.
    QString path = entry.targetPath;
    // Trailing slashes are stripped, but a lone "/" is kept. For example, "/home/name/Documents/"
    // becomes "/home/name/Documents", which shows as "Documents".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo file(path);
    switch (entry.targetType) {
    case LaunchTargetType::application:
        // completeBaseName drops only the last suffix, so "a.b.desktop" shows as "a.b".
        return file.completeBaseName();
    case LaunchTargetType::url:
        // A URL is shown in full, from the unstripped targetPath.
        return entry.targetPath;
    case LaunchTargetType::folder:
    case LaunchTargetType::document:
        return file.fileName();
    }
    // Reached only for a type outside the four cases.
    return entry.targetPath;
}

QWidget *VoiceLauncherTab::row(const VoiceLauncherEntry &entry)
{
    QFrame *frame = SettingsRows::recordRow(entry.isEnabled, QMargins(8, 4, 8, 4));
    frame->setProperty("entryId", entry.id);
    // recordRow's frame comes with a horizontal layout, and the cells and controls are appended to
    // it.
    auto *h = static_cast<QHBoxLayout *>(frame->layout());
    QLabel *keyword = SettingsRows::cell(entry.keyword, 100, true);
    keyword->setForegroundRole(QPalette::WindowText);
    h->addWidget(keyword);
    h->addWidget(SettingsRows::cell(entry.targetType.displayName(), 55, true));
    h->addWidget(SettingsRows::cell(shownTarget(entry), 150, true, Qt::AlignLeft, true));
    h->addStretch();
    QCheckBox *enabled = SettingsRows::recordSwitch(entry.isEnabled);
    connect(enabled, &QCheckBox::clicked, this, [this, entry](bool on) {
        // This is a copy of the entry as it was when the row was built, with only isEnabled
        // changed, sent to updateVoiceLauncherEntry.
        VoiceLauncherEntry changed = entry;
        changed.isEnabled = on;
        m_vm->updateVoiceLauncherEntry(changed);
    });
    h->addWidget(enabled);
    h->addSpacing(6);
    auto *remove = SettingsSymbols::button(QStringLiteral("trash"), tr("Delete"));
    // Only the id is captured, so the delete acts on whichever entry carries that id when the
    // button is clicked.
    connect(remove, &QToolButton::clicked, this, [this, id = entry.id] { deleteEntry(id); });
    h->addWidget(remove);
    return frame;
}

void VoiceLauncherTab::addEntry()
{
    const QString keyword = TextTools::trimmingWhitespace(m_keyword->text());
    const QString target = TextTools::trimmingWhitespace(m_target->text());
    if (keyword.isEmpty() || target.isEmpty())
        return;
    // Keywords are compared without regard to case. With "Firefox" registered, adding "firefox"
    // returns silently and leaves the form filled.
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
    // The description may be empty; it is trimmed like the other fields.
    m_vm->addVoiceLauncherEntry(entry);
    // The fields are cleared only after a successful add.
    m_keyword->clear();
    m_target->clear();
    m_description->clear();
}

void VoiceLauncherTab::deleteEntry(const QString &id)
{
    // Works on a copy: every entry with this id is removed, then the list is set back and saved.
    // An unknown id leaves the list unchanged but still sets and saves it.
    QList<VoiceLauncherEntry> entries = m_vm->voiceLauncherEntries();
    entries.removeIf([&](const VoiceLauncherEntry &e) { return e.id == id; });
    m_vm->setVoiceLauncherEntries(entries);
    m_vm->saveVoiceLauncher();
}

QString VoiceLauncherTab::applicationsFolder()
{
    // the first folder after the user's own is the system-wide one
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // Starts at index 1, skipping the first location, and returns the first later location that
    // exists as a folder. For example, if the list is [user folder, missing folder,
    // /usr/share/applications], the result is /usr/share/applications.
    for (qsizetype i = 1; i < folders.size(); ++i) {
        if (QFileInfo(folders.at(i)).isDir())
            return folders.at(i);
    }
    // If no later location exists, falls back to the first location, or to the home folder when
    // the list is empty.
    return folders.value(0, QDir::homePath());
}

void VoiceLauncherTab::selectTarget()
{
    // While m_dialog still points to a chooser, a second click does nothing.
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
        // The sidebar lists every existing applications folder, including the first location that
        // the start folder skips.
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
        // The URL type has no chooser; refreshForm already hides the button for it.
        delete dialog;
        return;
    }
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // An empty selection leaves the target field unchanged.
        if (!path.isEmpty())
            m_target->setText(QDir::toNativeSeparators(path));
    });
    // The chooser is stored before it is presented, so a repeated click while it is open is
    // ignored.
    m_dialog = dialog;
    SettingsRows::present(dialog);
}

QFileDialog *VoiceLauncherTab::fileDialog() const
{
    // Returns null when no chooser is open.
    return m_dialog;
}
