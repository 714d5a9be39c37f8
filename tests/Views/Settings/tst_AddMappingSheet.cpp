// ctest-lock: x11keys
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "ForeignWindow.h"
#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Views/Settings/AddMappingSheet.h"
#include "Views/Settings/SegmentedPicker.h"
#include "Views/Settings/SettingsViewModel.h"
#include "platform/X11Windows.h"

// Runs on the X server of the test services (the running-applications menu needs it) and on the
// offscreen platform otherwise.
class AddMappingSheetTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    // The sandbox, view model and sheet are rebuilt for each test in init and destroyed in cleanup
    // in the reverse order, so the sheet never outlives the view model it was given and the
    // sandbox outlives both.
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<AddMappingSheet> m_sheet;

    // Both fields are found through WidgetLookup::byText by the text they show, so changing those
    // strings in the sheet breaks every lookup in this test.
    QLineEdit *processName() { return WidgetLookup::byText<QLineEdit>(m_sheet.get(), "Application ID (e.g. org.gnome.TextEditor)"); }
    QLineEdit *windowTitle() { return WidgetLookup::byText<QLineEdit>(m_sheet.get(), "Window Title (regex supported)"); }
    QPushButton *add() { return m_sheet->confirmButton(); }
    // Clicks the picker segment whose index is the type's numeric value, which relies on the
    // segments being ordered like AppMatchType's values.
    void pick(AppMatchType type) { m_sheet->findChild<SegmentedPicker *>()->segment(int(type.value()))->click(); }

private slots:
    // The sandbox comes first so the view model loads from it, and loadSettings is awaited before
    // the sheet is built; the sheet is shown so isVisible on its fields reflects the chosen match
    // type.
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings());
        m_sheet = std::make_unique<AddMappingSheet>(m_vm.get());
        m_sheet->show();
    }
    void cleanup()
    {
        m_sheet.reset();
        m_vm.reset();
        m_sandbox.reset();
    }

    // A new sheet starts on the process-name type, with only the id field visible and the mode
    // combo on the smart preset, listing every processing mode; with no id the button is disabled,
    // so Return neither closes the sheet nor adds a mapping.
    void startsEmptyOnSmart()
    {
        QCOMPARE(m_sheet->findChild<SegmentedPicker *>()->value(), int(AppMatchType::processName));
        QVERIFY(processName()->isVisible());
        QVERIFY(!windowTitle()->isVisible());
        QCOMPARE(m_sheet->findChild<QComboBox *>()->currentData().toString(), ProcessingMode::smart().id);
        QCOMPARE(m_sheet->findChild<QComboBox *>()->count(), m_vm->processingModes().size());
        QVERIFY(!add()->isEnabled());
        QTest::keyClick(m_sheet.get(), Qt::Key_Return); // disabled: nothing happens
        QVERIFY(m_sheet->isVisible());
        QVERIFY(m_vm->appModeMappings().isEmpty());
    }

    // Only the fields the chosen type uses decide validity, so "x" in the title cannot rescue a
    // blank id. Text of spaces, a tab or U+3000 counts as empty, but a lone line break counts as a
    // title, and processAndTitle needs both fields.
    void validity_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("valid");
        // The enum values are copied into ints because the data column is typed int; validity
        // converts them back before picking.
        const int id = AppMatchType::processName, title = AppMatchType::windowTitle, both = AppMatchType::processAndTitle;
        QTest::newRow("id") << id << "org.gnome.TextEditor" << "" << true;
        QTest::newRow("id of spaces and tabs") << id << QStringLiteral(" \t\u3000") << "x" << false;
        QTest::newRow("title") << title << "" << "Inbox" << true;
        QTest::newRow("title of spaces") << title << "app" << "   " << false;
        QTest::newRow("title of a line break") << title << "" << "\n" << true;
        QTest::newRow("both, title missing") << both << "app" << "" << false;
        QTest::newRow("both, id missing") << both << "" << "Inbox" << false;
        QTest::newRow("both") << both << "app" << "Inbox" << true;
    }
    void validity()
    {
        QFETCH(int, type);
        QFETCH(QString, process);
        QFETCH(QString, title);
        QFETCH(bool, valid);
        pick(AppMatchType(AppMatchType::Value(type)));
        processName()->setText(process);
        windowTitle()->setText(title);
        // The button state and isValid must agree on every row.
        QCOMPARE(add()->isEnabled(), valid);
        QCOMPARE(m_sheet->isValid(), valid);
    }

    // The id is typed, then the type is switched so that its field is hidden; the id is still
    // stored, trimmed. The title is stored as typed although it is no valid regular expression,
    // and Return confirms and closes the sheet.
    void addsTrimmedIdAndKeepsHiddenText()
    {
        processName()->setText(QStringLiteral(" org.gnome.TextEditor \t"));
        pick(AppMatchType::windowTitle);
        QVERIFY(!processName()->isVisible());
        windowTitle()->setText("[unbalanced");
        auto *mode = m_sheet->findChild<QComboBox *>();
        mode->setCurrentIndex(mode->findData(ProcessingMode::business().id));
        QTest::keyClick(m_sheet.get(), Qt::Key_Return);
        QVERIFY(!m_sheet->isVisible());

        // Reads through a separately constructed SettingsService, so the check does not go through
        // the view model; a new mapping gets priority 100 and starts enabled.
        const auto stored = SettingsService().appModeMappings();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].matchType, AppMatchType::windowTitle);
        QCOMPARE(stored[0].processName, "org.gnome.TextEditor"); // trimmed, kept although hidden
        QCOMPARE(stored[0].windowTitlePattern, "[unbalanced");
        QCOMPARE(stored[0].processingModeId, ProcessingMode::business().id);
        QCOMPARE(stored[0].priority, 100);
        QVERIFY(stored[0].isEnabled);

        // the same application again: a second mapping of its own
        AddMappingSheet second(m_vm.get());
        // The same id is not merged into the first mapping: a second mapping with its own id and
        // again priority 100 is added.
        second.show();
        WidgetLookup::byText<QLineEdit>(&second, "Application ID (e.g. org.gnome.TextEditor)")->setText("org.gnome.TextEditor");
        second.confirmButton()->click();
        const auto both = SettingsService().appModeMappings();
        QCOMPARE(both.size(), 2);
        QVERIFY(both[0].id != both[1].id);
        QCOMPARE(both[1].priority, 100);
    }

    void escapeStoresNothing()
    {
        // The settings file is compared byte for byte before and after, so Escape must close the
        // sheet without writing, even with a valid id typed.
        const QByteArray before = m_sandbox->readFile();
        processName()->setText("org.gnome.TextEditor");
        QTest::keyClick(m_sheet.get(), Qt::Key_Escape);
        QVERIFY(!m_sheet->isVisible());
        QCOMPARE(m_sandbox->readFile(), before);
    }

    void runningAppsMenuListsOtherProcessesOnly()
    {
        // Skipped unless X11Windows has an instance and Qt runs on xcb, because the menu is read
        // from the windows of X clients.
        if (!X11Windows::instance() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display and the xcb platform (run under scripts/test-services.sh)");
        // The menu shows the second comma-separated name, then the third field in parentheses or
        // else that name again: zeta gives "Zeta (org.example.Zeta)" and alpha "Alpha (Alpha)".
        ForeignWindow zeta({QStringLiteral("Notes"), QStringLiteral("zeta,Zeta"), QStringLiteral("org.example.Zeta"), {}});
        QVERIFY(zeta.start());
        ForeignWindow alpha({QStringLiteral("Inbox"), QStringLiteral("alpha,Alpha"), {}, {}});
        QVERIFY(alpha.start());
        // A second window of the same application, which must not add a second entry.
        ForeignWindow alphaAgain({QStringLiteral("Draft"), QStringLiteral("alpha,Alpha"), {}, {}});
        QVERIFY(alphaAgain.start());
        ForeignWindow ampersand({QStringLiteral("Cartoon"), QStringLiteral("tj,Tom & Jerry"), {}, {}});
        QVERIFY(ampersand.start());
        // our own window is on screen as well
        QWidget own;
        own.setWindowTitle("Tellwick");
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        // Waits until X11Windows lists the test's own window, so that leaving out the
        // application's own windows is really exercised.
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::instance()->clientWindows().contains(quint64(own.winId())), 5000);

        AddMappingSheet sheet(m_vm.get());
        sheet.show(); // reads the applications
        QStringList entries;
        for (QAction *a : sheet.runningAppsMenu()->actions())
            entries << a->text();
        // Alpha is expected before Zeta although Zeta started first. Other clients on the display
        // may add entries, so only the Alpha and Zeta lines are compared.
        const QStringList expected{"Alpha (Alpha)", "Zeta (org.example.Zeta)"};
        QStringList ours;
        for (const QString &e : std::as_const(entries)) {
            // An entry carrying the application's own id or starting with its window title counts
            // as its own and must be absent.
            if (e.contains(X11Windows::ownApplicationId()) || e.startsWith("Tellwick"))
                ours << e;
        }
        QVERIFY2(ours.isEmpty(), qPrintable(ours.join(", ")));
        QCOMPARE(entries.filter(QRegularExpression("^(Alpha|Zeta) ")), expected);
        QCOMPARE(qobject_cast<QWidget *>(sheet.runningAppsMenu()->parent())->toolTip(), "Select from running apps");
        // "&" in a name is shown, not taken for a mnemonic marker
        QStringList shown;
        // iconText drops mnemonic markers and turns a doubled "&" into one, so it shows the name
        // intact only when the action text escapes it.
        for (QAction *a : sheet.runningAppsMenu()->actions())
            shown << a->iconText();
        QVERIFY2(shown.contains("Tom & Jerry (Tom & Jerry)"), qPrintable(shown.join(", ")));

        // picking one fills in its id, not its name
        auto *field = WidgetLookup::byText<QLineEdit>(&sheet, "Application ID (e.g. org.gnome.TextEditor)");
        // The typed text is replaced by the picked entry's id, for Zeta its application id rather
        // than the name Zeta; the index from entries matches the action order.
        field->setText("typed");
        sheet.runningAppsMenu()->actions().at(entries.indexOf("Zeta (org.example.Zeta)"))->trigger();
        QCOMPARE(field->text(), "org.example.Zeta");

        // read once: a window that appears later shows only in a sheet opened later
        ForeignWindow late({QStringLiteral("Late"), QStringLiteral("beta,Beta"), {}, {}});
        QVERIFY(late.start());
        // listed is still false after the first sheet's loop, so the second loop's result comes
        // from the later sheet's menu alone.
        bool listed = false;
        for (const QAction *a : sheet.runningAppsMenu()->actions())
            listed = listed || a->text() == "Beta (Beta)";
        QVERIFY(!listed);
        AddMappingSheet later(m_vm.get());
        later.show();
        for (const QAction *a : later.runningAppsMenu()->actions())
            listed = listed || a->text() == "Beta (Beta)";
        QVERIFY(listed);
    }
};

int main(int argc, char **argv)
{
    // Without a DISPLAY the offscreen platform is used and the X-only test skips; with a display
    // Qt's default platform is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AddMappingSheetTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_AddMappingSheet.moc"
