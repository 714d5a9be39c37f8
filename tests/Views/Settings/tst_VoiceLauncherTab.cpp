/*
 * Tests the voice launcher settings tab, driven through a SettingsViewModel with a sandboxed
 * settings file on Qt's offscreen platform. Each test gets a fresh sandbox, view model and tab,
 * built in that order and destroyed in reverse. Entries are typed into the keyword, target and
 * description fields, the target type is chosen with a SegmentedPicker, and Add or the row widgets
 * save at once. Results are checked both through a fresh SettingsService reading the stored
 * entries and through the row labels the tab shows. A temporary XDG data folder drives the file
 * chooser test.
 */
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Views/Settings/SegmentedPicker.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/VoiceLauncherTab.h"

class VoiceLauncherTabTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<VoiceLauncherTab> m_tab;

    // The keyword and description fields are found by placeholder text. The target field has no
    // fixed text, so it is taken as the second QLineEdit in child order, which depends on the
    // order in which the tab creates its fields.
    QLineEdit *keyword() { return WidgetLookup::byText<QLineEdit>(m_tab.get(), "e.g.: Firefox"); }
    QLineEdit *target() { return m_tab->findChildren<QLineEdit *>().at(1); }
    QLineEdit *description() { return WidgetLookup::byText<QLineEdit>(m_tab.get(), "Description (optional)"); }
    QPushButton *add() { return WidgetLookup::byText<QPushButton>(m_tab.get(), "Add"); }
    QPushButton *select() { return WidgetLookup::byText<QPushButton>(m_tab.get(), "Select..."); }
    // Clicks the picker segment whose index is the type's numeric value, the same number value()
    // reports once that segment is chosen.
    void pick(LaunchTargetType type) { m_tab->findChild<SegmentedPicker *>()->segment(int(type.value()))->click(); }
    // Leaves the description and the chosen type as they are, so a test picks the type first and
    // sets a description separately.
    void addEntry(const QString &k, const QString &t)
    {
        keyword()->setText(k);
        target()->setText(t);
        add()->click();
    }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings());
        m_tab = std::make_unique<VoiceLauncherTab>(m_vm.get());
        m_tab->resize(680, 1200);
        m_tab->show();
    }
    void cleanup()
    {
        m_tab.reset();
        m_vm.reset();
        m_sandbox.reset();
    }

    void addTrimsAndRefusesKnownKeywords()
    {
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "0 entries registered"));
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "No launchers registered."));
        // Space, tab and the ideographic space U+3000 all count as blank: with only these the
        // keyword is empty after trimming, and Add stays disabled even with a target filled in.
        keyword()->setText(QStringLiteral(" \t\u3000"));
        target()->setText("/usr/share/applications/firefox.desktop");
        QVERIFY(!add()->isEnabled());

        keyword()->setText("  Firefox ");
        target()->setText("/usr/share/applications/firefox.desktop ");
        description()->setText(" browser ");
        QVERIFY(add()->isEnabled());
        add()->click();
        const auto stored = SettingsService().voiceLauncherEntries();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].keyword, "Firefox");
        QCOMPARE(stored[0].targetPath, "/usr/share/applications/firefox.desktop");
        QCOMPARE(stored[0].targetType, LaunchTargetType::application);
        QCOMPARE(stored[0].description, "browser");
        // Parameters have no field on this form, so a new entry gets an empty string, and a new
        // entry starts enabled.
        QCOMPARE(stored[0].parameters, "");
        QVERIFY(stored[0].isEnabled);
        QCOMPARE(keyword()->text(), "");
        QCOMPARE(target()->text(), "");
        QCOMPARE(description()->text(), "");
        QVERIFY(!add()->isEnabled());
        // A row shows the keyword, the short type name "App", and the target's file name without
        // folder or .desktop suffix.
        QCOMPARE(WidgetLookup::labelTexts(m_tab->rows().at(0)), (QStringList{"Firefox", "App", "firefox"}));

        // the same keyword in other letter case, also while the entry is off: refused silently
        m_vm->updateVoiceLauncherEntry([&] { auto e = stored[0]; e.isEnabled = false; return e; }());
        pick(LaunchTargetType::url);
        addEntry("FIREFOX", "https://example.org");
        // The refused add keeps the count at 1 and leaves the typed text in the fields so it can
        // be edited, with no error label shown.
        QCOMPARE(SettingsService().voiceLauncherEntries().size(), 1);
        QCOMPARE(keyword()->text(), "FIREFOX");
        QCOMPARE(target()->text(), "https://example.org");
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "1 entries registered"));
    }

    void rowsShowTheTargetByType()
    {
        // For URLs the Select... button is hidden, and it shows again for folders.
        pick(LaunchTargetType::url);
        QVERIFY(!select()->isVisible());
        QCOMPARE(target()->placeholderText(), "https://www.example.com");
        addEntry("Mail", "https://mail.example.com/inbox");
        QCOMPARE(m_tab->findChild<SegmentedPicker *>()->value(), int(LaunchTargetType::url)); // the type stays
        pick(LaunchTargetType::folder);
        QVERIFY(select()->isVisible());
        addEntry("Docs", "/home/name/Documents");
        addEntry("Music", "/home/name/Music/"); // typed with a trailing slash
        pick(LaunchTargetType::document);
        addEntry("Report", "/home/name/report.pdf");
        QStringList shown;
        for (QWidget *r : m_tab->rows())
            shown << WidgetLookup::labelTexts(r).join('|');
        // URL rows show the full address. Folder rows show only the last path component, so
        // "/home/name/Music/" with its trailing slash still shows "Music". File rows show the file
        // name with its extension.
        QCOMPARE(shown, (QStringList{"Mail|URL|https://mail.example.com/inbox", "Docs|Folder|Documents",
                                     "Music|Folder|Music", "Report|File|report.pdf"}));
    }

    void switchAndDeleteStoreAtOnce()
    {
        addEntry("One", "/bin/one");
        addEntry("Two", "/bin/two");
        QCheckBox *enabled = m_tab->rows().at(0)->findChild<QCheckBox *>();
        // One click on the row's switch saves at once; the stored entry turns off and the row is
        // drawn dimmed, while the count still includes disabled entries.
        enabled->click();
        QVERIFY(!SettingsService().voiceLauncherEntries().at(0).isEnabled);
        QVERIFY(WidgetLookup::isDimmed(m_tab->rows().at(0)));
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "2 entries registered"));

        // Both deletes hit row 0 because the remaining row moves up after the first delete; this
        // relies on rows() being read again on each pass.
        for (int i = 0; i < 2; ++i)
            m_tab->rows().at(0)->findChild<QToolButton *>()->click();
        QVERIFY(SettingsService().voiceLauncherEntries().isEmpty());
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "0 entries registered"));
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "No launchers registered."));
    }

    void featureSwitches()
    {
        const QByteArray before = m_sandbox->readFile();
        VoiceLauncherTab second(m_vm.get());
        QCOMPARE(m_sandbox->readFile(), before); // building stores nothing

        const QString patterns = "Supported patterns:\n  \"〇〇について調べて\" \"〇〇を検索して\" \"〇〇をググって\"\n"
                                 "  \"〇〇について教えて\" \"〇〇って何？\" \"〇〇とは？\"\n  \"Search for ...\" \"Look up ...\" \"Google ...\"";
        // The patterns text is shown only while voice search is on, and clicking its checkbox
        // hides it.
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), patterns));
        m_vm->setAutoCopy(true); // changed elsewhere, not yet stored
        WidgetLookup::byText<QCheckBox>(m_tab.get(), "Enable voice launcher")->click();
        QCOMPARE(SettingsService().boolValue("VoiceLauncherEnabled"), true);
        QCOMPARE(SettingsService().boolValue("AutoCopy"), false); // only the launcher is stored
        WidgetLookup::byText<QCheckBox>(m_tab.get(), "Enable voice search")->click();
        QVERIFY(!WidgetLookup::showsLabel(m_tab.get(), patterns));
        QCOMPARE(SettingsService().voiceSearchEnabled(), false);
        QCOMPARE(SettingsService().boolValue("AutoCopy"), true); // every setting is stored
    }

    void chooserFillsTheTarget()
    {
        // installed applications of a private data folder
        QTemporaryDir data;
        QVERIFY(QDir().mkpath(data.filePath("applications")));
        QFile entry(data.filePath("applications/org.example.Editor.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n");
        entry.close();
        // XDG_DATA_DIRS is pointed at a temporary folder holding one .desktop file so that
        // applicationsFolder() and the dialog's start folder are known. The old value is put back
        // at the end.
        const QByteArray saved = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(data.path()));
        QCOMPARE(VoiceLauncherTab::applicationsFolder(), data.filePath("applications"));

        keyword()->setText("Editor");
        description()->setText("kept");
        select()->click();
        // The dialog is kept by the tab and reached through fileDialog(), so the test can drive it
        // without blocking in an event loop.
        QFileDialog *dialog = m_tab->fileDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), "Select application to launch");
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(data.filePath("applications")).canonicalPath());
        QCOMPARE(dialog->nameFilters(), QStringList{"Applications (*.desktop)"});
        dialog->selectFile(entry.fileName());
        // accept is called through the meta-object, as a queued button press would be. The chosen
        // path fills only the target: keyword and description keep their text, and the type stays
        // application.
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(target()->text(), entry.fileName());
        QCOMPARE(keyword()->text(), "Editor");
        QCOMPARE(description()->text(), "kept");
        QCOMPARE(m_tab->findChild<SegmentedPicker *>()->value(), int(LaunchTargetType::application));

        // a folder; cancelling changes nothing
        pick(LaunchTargetType::folder);
        // A type change closes the open dialog, and QTRY waits for fileDialog() to become null
        // before Select... opens a new one with the folder title and directory mode.
        QTRY_VERIFY(!m_tab->fileDialog());
        select()->click();
        QCOMPARE(m_tab->fileDialog()->windowTitle(), "Select folder to open");
        QCOMPARE(m_tab->fileDialog()->fileMode(), QFileDialog::Directory);
        m_tab->fileDialog()->reject();
        QCOMPARE(target()->text(), entry.fileName());
        QTRY_VERIFY(!m_tab->fileDialog());
        select()->click();
        m_tab->fileDialog()->selectFile(data.path());
        QMetaObject::invokeMethod(m_tab->fileDialog(), "accept");
        // Paths are compared in canonical form because the dialog may return a differently written
        // path to the same folder.
        QCOMPARE(QDir(target()->text()).canonicalPath(), QDir(data.path()).canonicalPath());
        qputenv("XDG_DATA_DIRS", saved);
    }
};

int main(int argc, char **argv)
{
    // Chosen before QApplication exists, so the tab and its file dialog run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VoiceLauncherTabTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_VoiceLauncherTab.moc"
