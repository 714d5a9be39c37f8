/*
 * Tests the per-application processing-mode tab against a sandboxed settings store, building a
 * fresh sandbox, a loaded SettingsViewModel and a shown AppModeTab for each test and tearing them
 * down in reverse order. Changes are made either through the view model, as another tab would make
 * them, or by clicking the tab's widgets. Results are checked on the rows of the mode and mapping
 * lists and in what a separately constructed SettingsService reads back. Rows are found by their
 * modeId property or by position, and labels and buttons through WidgetLookup by text or symbol
 * name.
 */
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Views/Settings/AddMappingSheet.h"
#include "Views/Settings/AppModeTab.h"
#include "Views/Settings/ProcessingModeEditSheet.h"
#include "Views/Settings/SettingsListBox.h"
#include "Views/Settings/SettingsViewModel.h"

namespace {
// Builds a mapping with priority 100 from only the fields the tests vary; every other field keeps
// AppModeMapping's defaults.
AppModeMapping mapping(AppMatchType type, const QString &process, const QString &title, const QString &modeId)
{
    AppModeMapping m;
    m.matchType = type;
    m.processName = process;
    m.windowTitlePattern = title;
    m.processingModeId = modeId;
    m.priority = 100;
    return m;
}
} // namespace

class AppModeTabTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<AppModeTab> m_tab;

    // Searches the list's current rows on every call and returns null when no row carries the id,
    // so callers fetch a row again after a change instead of keeping an earlier pointer.
    QWidget *modeRow(const QString &id)
    {
        for (QWidget *r : m_tab->modeList()->rows()) {
            if (r->property("modeId").toString() == id)
                return r;
        }
        return nullptr;
    }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings());
        m_tab = std::make_unique<AppModeTab>(m_vm.get());
        m_tab->resize(680, 900);
        m_tab->show();
    }
    void cleanup()
    {
        m_tab.reset();
        m_vm.reset();
        m_sandbox.reset();
    }

    void switchDisablesListsAndStoresAtOnce()
    {
        const QByteArray before = m_sandbox->readFile();
        // A second tab is built on the same view model only to show that building one leaves the
        // settings file byte-identical.
        AppModeTab second(m_vm.get()); // building a tab stores nothing
        QCOMPARE(m_sandbox->readFile(), before);

        m_vm->addMapping(mapping(AppMatchType::processName, "org.gnome.TextEditor", {}, ProcessingMode::smart().id));
        // autoCopy is changed in the view model just before the click, so the later read shows
        // that the switch stores every pending setting, not only its own.
        m_vm->setAutoCopy(true); // changed elsewhere, not stored yet
        auto *toggle = WidgetLookup::byText<QCheckBox>(m_tab.get(), "Enable per-app processing mode");
        QVERIFY(toggle->isChecked());
        toggle->click();
        QCOMPARE(SettingsService().appModeEnabled(), false);
        QCOMPARE(SettingsService().boolValue("AutoCopy"), true); // every setting is stored
        // Switching off disables the mode list, both add buttons and each mapping's switch, but
        // not the toggle itself, so it can be turned back on.
        QVERIFY(!m_tab->modeList()->isEnabled());
        QVERIFY(!WidgetLookup::byText<QPushButton>(m_tab.get(), "Add New Mode")->isEnabled());
        QVERIFY(!WidgetLookup::byText<QPushButton>(m_tab.get(), "Add")->isEnabled());
        QVERIFY(!m_tab->mappingList()->rows().first()->findChild<QCheckBox *>()->isEnabled());
        QVERIFY(toggle->isEnabled());
        toggle->click();
        QCOMPARE(SettingsService().appModeEnabled(), true);
        QVERIFY(m_tab->modeList()->isEnabled());
    }

    // With no provider chosen the list holds exactly the presets. Preset rows carry a Preset badge
    // and have no pencil or trash button. The business mode gets a grey AI badge and is dimmed
    // while simple has no AI badge, and a warning line tells the user to configure a provider.
    void modesShowPresetsAndProviderState()
    {
        const auto rows = m_tab->modeList()->rows();
        QCOMPARE(rows.size(), ProcessingMode::presets().size());
        QWidget *business = modeRow(ProcessingMode::business().id);
        QWidget *simple = modeRow(ProcessingMode::simple().id);
        QVERIFY(WidgetLookup::byText<QLabel>(business, "Preset"));
        // the badge texts are small beside the mode's name
        const qreal nameSize = WidgetLookup::byText<QLabel>(business, "Business")->font().pointSizeF();
        // Badge fonts must stay below 80% of the name's point size; for a 13 pt name a badge must
        // be under 10.4 pt.
        QVERIFY(WidgetLookup::byText<QLabel>(business, "Preset")->font().pointSizeF() < 0.8 * nameSize);
        QVERIFY(WidgetLookup::byText<QLabel>(business, "AI")->font().pointSizeF() < 0.8 * nameSize);
        QVERIFY(!WidgetLookup::symbolButton(business, "pencil") && !WidgetLookup::symbolButton(business, "trash"));
        // no provider: grey badge, lock, half opacity, warning line
        QVERIFY(WidgetLookup::byText<QLabel>(business, "AI"));
        QVERIFY(!WidgetLookup::byText<QLabel>(business, "AI")->property("providerSelected").toBool());
        QVERIFY(WidgetLookup::isDimmed(business));
        QVERIFY(!WidgetLookup::isDimmed(simple));
        QVERIFY(!WidgetLookup::byText<QLabel>(simple, "AI"));
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "Configure a provider in the AI Processing tab to use AI modes."));

        // The provider is chosen through the view model as another tab would, and the row is
        // fetched again before checking that its badge is lit, that it is no longer dimmed and
        // that the status line names the provider.
        m_vm->setLlmProvider(LlmProviderType::gemini); // chosen in another tab
        business = modeRow(ProcessingMode::business().id);
        QVERIFY(WidgetLookup::byText<QLabel>(business, "AI")->property("providerSelected").toBool());
        QVERIFY(!WidgetLookup::isDimmed(business));
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "AI processing enabled (Google Gemini)"));
        QVERIFY(!WidgetLookup::showsLabel(m_tab.get(), "Configure a provider in the AI Processing tab to use AI modes."));
    }

    void customModesAreEditedAndDeletedWithTheirMappings()
    {
        ProcessingMode own;
        own.name = "Minutes";
        own.icon = "M";
        m_vm->addMode(own);
        m_vm->addMapping(mapping(AppMatchType::processName, "org.gnome.TextEditor", {}, own.id));
        m_vm->addMapping(mapping(AppMatchType::processAndTitle, "firefox", "Gmail", ProcessingMode::smart().id));
        QWidget *row = modeRow(own.id);
        QVERIFY(row);
        QVERIFY(!WidgetLookup::byText<QLabel>(row, "Preset"));

        // The pencil opens the edit sheet bound to this mode under the edit title, while Add New
        // Mode opens it with no editingMode and the create title. QTRY_VERIFY lets the sheet
        // pointer clear after Cancel once events have run.
        WidgetLookup::symbolButton(row, "pencil")->click();
        QVERIFY(m_tab->modeEditSheet());
        QCOMPARE(m_tab->editingMode()->id, own.id);
        QCOMPARE(m_tab->modeEditSheet()->windowTitle(), "Edit Processing Mode");
        m_tab->modeEditSheet()->cancelButton()->click();
        QTRY_VERIFY(!m_tab->modeEditSheet());
        WidgetLookup::byText<QPushButton>(m_tab.get(), "Add New Mode")->click();
        QVERIFY(!m_tab->editingMode());
        QCOMPARE(m_tab->modeEditSheet()->windowTitle(), "Create New Processing Mode");
        m_tab->modeEditSheet()->cancelButton()->click();
        QTRY_VERIFY(!m_tab->modeEditSheet());

        // Each mapping row gives its labels in order: the match text, with a title in parentheses
        // for processAndTitle, then an arrow followed by the mode's icon and name.
        const auto mappingTexts = [this] {
            QStringList texts;
            for (QWidget *r : m_tab->mappingList()->rows())
                texts << WidgetLookup::labelTexts(r);
            return texts;
        };
        QCOMPARE(mappingTexts(), (QStringList{"org.gnome.TextEditor", "→ M Minutes", "firefox (Gmail)",
                                              "→ " + ProcessingMode::smart().icon + " Smart"}));
        // Deleting the custom mode asks nothing and also removes every mapping that points at it,
        // from the list and from storage, leaving only the firefox mapping.
        WidgetLookup::symbolButton(modeRow(own.id), "trash")->click(); // at once, no question
        QVERIFY(!modeRow(own.id));
        QCOMPARE(mappingTexts(), (QStringList{"firefox (Gmail)", "→ " + ProcessingMode::smart().icon + " Smart"}));
        QCOMPARE(SettingsService().appModeMappings().size(), 1);
    }

    void mappingRows()
    {
        // With no mappings a placeholder label shows and the list is hidden.
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "No mappings configured"));
        QVERIFY(!m_tab->mappingList()->isVisible());
        // This mode id names no listed mode, so its row shows 不明 where the icon and name would go.
        m_vm->addMapping(mapping(AppMatchType::windowTitle, {}, "報告書", "00000000-0000-0000-0000-0000000000AA"));
        m_vm->addMapping(mapping(AppMatchType::processName, "kitty", {}, ProcessingMode::simple().id));
        QVERIFY(!WidgetLookup::showsLabel(m_tab.get(), "No mappings configured"));
        QWidget *first = m_tab->mappingList()->rows().at(0);
        QCOMPARE(WidgetLookup::labelTexts(first), (QStringList{"報告書", "→ 不明"}));

        // the switch writes back and stores; the mapping keeps its place
        auto *box = first->findChild<QCheckBox *>();
        QVERIFY(box->isChecked());
        // Unticking the first row's switch stores at once; storage keeps both mappings in their
        // order with the first disabled, and the row fetched again shows the switch unticked.
        box->click();
        const auto stored = SettingsService().appModeMappings();
        QCOMPARE(stored.size(), 2);
        QVERIFY(!stored[0].isEnabled);
        QCOMPARE(stored[0].windowTitlePattern, "報告書");
        QVERIFY(!m_tab->mappingList()->rows().at(0)->findChild<QCheckBox *>()->isChecked());

        // Trash on a mapping row removes it from storage and from the list, with no question
        // asked.
        WidgetLookup::symbolButton(m_tab->mappingList()->rows().at(1), "trash")->click();
        QCOMPARE(SettingsService().appModeMappings().size(), 1);
        QCOMPARE(m_tab->mappingList()->rows().size(), 1);

        WidgetLookup::byText<QPushButton>(m_tab.get(), "Add")->click();
        QVERIFY(m_tab->addMappingSheet());
        QVERIFY(m_tab->addMappingSheet()->isVisible());
    }

    void listBoxDividers()
    {
        // dividers only between rows
        SettingsListBox box;
        const auto dividers = [&box] {
            // Deferred deletes are flushed before counting, so frames already queued for deletion
            // by an earlier setRows are not counted; dividers are the direct-child HLine frames.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            int n = 0;
            for (QFrame *f : box.findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly))
                n += f->frameShape() == QFrame::HLine;
            return n;
        };
        box.setRows({new QLabel("one")});
        QCOMPARE(dividers(), 0);
        box.setRows({new QLabel("a"), new QLabel("b"), new QLabel("c")});
        // Dividers appear only between rows: one row gives none, three rows give two.
        QCOMPARE(dividers(), 2);
    }
};

int main(int argc, char **argv)
{
    // The offscreen platform is always forced, as none of these tests needs a real display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppModeTabTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_AppModeTab.moc"
