/*
 * Tests the text-processing settings tab against a SettingsViewModel loaded from a sandboxed
 * settings file, with Qt's offscreen platform so no display is needed. init() builds the sandbox,
 * then the view model, then the tab that reads from it, and cleanup() tears them down in reverse.
 * Widgets are found by their visible text. The checks cover that building and showing a tab writes
 * nothing to the file, that a checkbox click saves every pending setting, that preset buttons add
 * rules, and that the rule editor opens and closes through the view model.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "Views/Settings/CorrectionRuleEditorView.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/TextProcessingTab.h"

namespace {
// Returns the first child of type T whose text() matches exactly, so ampersands must be written as
// the widget holds them. If none matches, qFatal aborts the whole test run instead of failing a
// single check.
template <typename T>
T *withText(QWidget *root, const QString &text)
{
    for (T *w : root->findChildren<T *>()) {
        if (w->text() == text)
            return w;
    }
    qFatal("no widget with the text %s", qPrintable(text));
}
} // namespace

class TextProcessingTabTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<TextProcessingTab> m_tab;

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings());
        m_tab = std::make_unique<TextProcessingTab>(m_vm.get());
        m_tab->show();
    }
    // Tears down in reverse order of init(), so the tab is gone before the view model it points
    // to, and the view model is gone before its sandbox.
    void cleanup()
    {
        m_tab.reset();
        m_vm.reset();
        m_sandbox.reset();
    }

    void showingStoresNothingAndTogglesStoreEverything()
    {
        // A byte-for-byte snapshot of the settings file; comparing it after a second tab is built
        // and shown proves that building and showing write nothing.
        const QByteArray before = m_sandbox->readFile();
        TextProcessingTab second(m_vm.get());
        second.show();
        QCOMPARE(m_sandbox->readFile(), before);

        // AutoCopy is changed only in memory here; finding it stored after the checkbox click
        // shows that a click saves all pending settings, not just its own key.
        m_vm->setAutoCopy(true); // changed in another tab, not yet stored
        // The box starts unchecked because the sandbox starts from an empty settings file.
        auto *lineBreak = withText<QCheckBox>(m_tab.get(), "Auto line break");
        QVERIFY(!lineBreak->isChecked());
        lineBreak->click();
        QCOMPARE(SettingsService().boolValue("AutoNewLine"), true);
        QCOMPARE(SettingsService().boolValue("AutoCopy"), true);
        QVERIFY(m_vm->autoNewLine());

        // the view model's changes show in the box
        m_vm->setAutoCorrection(true);
        QVERIFY(withText<QCheckBox>(m_tab.get(), "Enable auto-correction")->isChecked());
    }

    void presetButtonsAndRuleCount()
    {
        // The count label exists while hidden, so it can be found by its text "0 rules" before any
        // rule is added.
        auto *count = withText<QLabel>(m_tab.get(), "0 rules");
        QVERIFY(!count->isVisible());
        // work with auto-correction off as well
        QVERIFY(!m_vm->autoCorrection());
        // each preset button shows its symbol; a doubled "&" is drawn as one, not as a mnemonic
        const QList<QPair<QString, QString>> presets{{"AI && Tech Terms", "desktopcomputer"},
                                                     {"Numbers && Dates", "number"},
                                                     {"Common Errors", "doc.text"},
                                                     {"Filler Removal", "trash"}};
        // Each preset button must carry its symbol name as the "symbol" property and draw a
        // non-null 12 by 12 icon from it.
        for (const auto &[title, symbol] : presets) {
            auto *button = withText<QPushButton>(m_tab.get(), title);
            QCOMPARE(button->property("symbol").toString(), symbol);
            QVERIFY(!button->icon().pixmap(12, 12).isNull());
        }
        withText<QPushButton>(m_tab.get(), "AI && Tech Terms")->click();
        // With no rules stored, the first preset gives 15. Filler Removal then raises the count to
        // 27, so presets add to the rules already stored (15 plus 12) rather than replacing them.
        QCOMPARE(count->text(), "15 rules");
        QVERIFY(count->isVisible());
        QCOMPARE(SettingsService().correctionRules().size(), 15);
        withText<QPushButton>(m_tab.get(), "Filler Removal")->click();
        QCOMPARE(count->text(), "27 rules");
    }

    void voiceCommandsAreFixedText()
    {
        // The fixed text, including the Japanese spoken commands, must appear in a single label
        // with exact line breaks and indentation.
        const auto labels = m_tab->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](QLabel *l) {
            return l->text() == "Available voice commands:\n  \"改行\" \"エンター\" → Insert line break\n  \"段落\" → "
                                "Insert paragraph break\n  \"削除\" → Delete previous text\n  \"取り消し\" → Undo previous action";
        }));
    }

    void editorOpensAndCloses()
    {
        // editor() is null until the button is first clicked; after Done it may be null or just
        // hidden, and both are accepted.
        QVERIFY(!m_tab->editor());
        withText<QPushButton>(m_tab.get(), "Edit correction rules...")->click();
        QVERIFY(m_vm->showCorrectionRuleEditor());
        QVERIFY(m_tab->editor() && m_tab->editor()->isVisible());
        // The editor opens at a fixed 580 by 420.
        QCOMPARE(m_tab->editor()->size(), QSize(580, 420));
        withText<QPushButton>(m_tab->editor(), "Done")->click();
        QVERIFY(!m_vm->showCorrectionRuleEditor());
        QVERIFY(!m_tab->editor() || !m_tab->editor()->isVisible());
    }
};

int main(int argc, char **argv)
{
    // Must be set before QApplication is built, because the platform plugin is chosen when the
    // application object is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TextProcessingTabTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TextProcessingTab.moc"
