#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "WidgetLookup.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SettingsWindow.h"

class SettingsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void tabsInOrderAtFixedSize()
    {
        SettingsSandbox sandbox;
        SettingsWindow window;
        QStringList titles;
        for (int i = 0; i < window.tabCount(); ++i)
            titles << window.tabTitle(i);
        QCOMPARE(titles, (QStringList{"Model", "Dictionary", "Text Processing", "Shortcuts", "Launcher", "AI Processing",
                                      "Custom Instructions", "Per-App"}));
        QCOMPARE(window.size(), QSize(680, 620));
        // every tab's symbol is drawn at the full size, so all titles stand on one line
        int tabs = 0;
        for (QToolButton *tab : window.findChildren<QToolButton *>()) {
            if (!titles.contains(tab->text()))
                continue;
            ++tabs;
            QCOMPARE(tab->icon().pixmap(tab->iconSize()).deviceIndependentSize().toSize(), tab->iconSize());
        }
        QCOMPARE(tabs, 8);
        QCOMPARE(window.minimumSize(), window.maximumSize());
        window.setCurrentTab(7);
        QCOMPARE(window.currentTab(), 7);
    }

    // Every section title of every tab shows its symbol beside the text.
    void sectionTitlesShowTheirSymbols()
    {
        SettingsSandbox sandbox;
        SettingsWindow window;
        window.viewModel()->setLlmProvider(LlmProviderType::openAI); // the sections shown with a provider
        int titles = 0;
        for (int i = 0; i < window.tabCount(); ++i) {
            for (QWidget *headline : window.tab(i)->findChildren<QWidget *>(QStringLiteral("headline"))) {
                const QStringList texts = WidgetLookup::labelTexts(headline);
                QLabel *symbol = nullptr;
                for (QLabel *l : headline->findChildren<QLabel *>())
                    symbol = l->property("symbol").isValid() ? l : symbol;
                QVERIFY2(symbol, qPrintable(texts.join(' ')));
                QVERIFY2(!symbol->pixmap().isNull(), qPrintable(symbol->property("symbol").toString()));
                ++titles;
            }
        }
        QVERIFY(titles >= 20);
    }

    void aSaveThatDoesNotReachTheDiskStaysInView()
    {
        SettingsSandbox sandbox;
        SmallFileSystem disk(QFileInfo(sandbox.fileName()).path(), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        SettingsWindow window;
        window.show();
        auto *error = window.findChild<QLabel *>("saveError");
        QVERIFY(error && !error->isVisible());
        disk.fill();
        window.viewModel()->saveSettings();
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().contains("No space left on device"), qPrintable(error->text()));
        QVERIFY(QFile::remove(QFileInfo(sandbox.fileName()).path() + "/filler"));
        window.viewModel()->saveSettings();
        QVERIFY(!error->isVisible());
    }

    void oneViewModelReloadedOnEveryShow()
    {
        SettingsSandbox sandbox;
        SettingsService().setValue("AppModeEnabled", false); // stored by another part before showing
        SettingsWindow window;
        window.show();
        SettingsViewModel *vm = window.viewModel();
        QVERIFY(!vm->appModeEnabled());
        QWidget *perApp = window.tab(7);
        QVERIFY(!WidgetLookup::byText<QCheckBox>(perApp, "Enable per-app processing mode")->isChecked());

        // a provider chosen in one tab shows in the others at once
        const QString warning = "Configure an AI provider in the AI Processing tab to use custom instructions.";
        QVERIFY(WidgetLookup::showsLabel(window.tab(6), warning));
        vm->setLlmProvider(LlmProviderType::gemini);
        QVERIFY(!WidgetLookup::showsLabel(window.tab(6), warning));
        QVERIFY(WidgetLookup::showsLabel(perApp, "AI processing enabled (Google Gemini)"));

        // unsaved changes are replaced by what is stored when the window is shown again
        vm->setVoiceSearchEnabled(false);
        window.close();
        QVERIFY(!SettingsService().contains("VoiceSearchEnabled")); // closing stores nothing
        window.show();
        QVERIFY(vm->voiceSearchEnabled());
        QCOMPARE(vm->llmProvider(), LlmProviderType::none);
        QVERIFY(WidgetLookup::showsLabel(window.tab(6), warning));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SettingsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SettingsWindow.moc"
