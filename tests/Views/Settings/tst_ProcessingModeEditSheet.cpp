/*
 * Drives the processing-mode edit sheet the way a user would, against a settings view model that
 * is loaded fresh inside a new sandbox for each test. Each test then checks what ended up among
 * the stored, non-preset modes. Form finds the sheet's widgets by their order and their text, so a
 * test can type into fields and click boxes. storedModes reads back through a new SettingsService,
 * so the checks cover what was written rather than the view model's own copy. The runner selects
 * the offscreen platform before QApplication exists, so sheets can be shown without a display.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Views/Settings/ProcessingModeEditSheet.h"
#include "Views/Settings/SettingsViewModel.h"

// Every sheet is built on m_vm. init and cleanup recreate both the sandbox and the view model, so
// a mode stored by one test never reaches the next.
class ProcessingModeEditSheetTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    // Declared after the sandbox, so even without cleanup it is destroyed first.
    std::unique_ptr<SettingsViewModel> m_vm;

    // Looks widgets up inside one sheet. It holds a raw pointer to a sheet that lives on the
    // test's stack, so a Form must not outlive that sheet.
    struct Form
    {
        ProcessingModeEditSheet *sheet;
        // Line edits are picked by their order among the sheet's children: 0 is the name, 1 the
        // icon, 2 the description. Another QLineEdit in the sheet, or a change in field order,
        // shifts these indexes, and at() asserts on an index past the end.
        QLineEdit *field(int row) const { return sheet->findChildren<QLineEdit *>().at(row); }
        QLineEdit *name() const { return field(0); }
        QLineEdit *icon() const { return field(1); }
        QLineEdit *description() const { return field(2); }
        QCheckBox *box(const QString &t) const { return WidgetLookup::byText<QCheckBox>(sheet, t); }
        // Assumes the sheet has a single combo box and a single plain-text editor, because
        // findChild returns the first match.
        QComboBox *type() const { return sheet->findChild<QComboBox *>(); }
        QPlainTextEdit *prompt() const { return sheet->findChild<QPlainTextEdit *>(); }
        QPushButton *confirm() const { return sheet->confirmButton(); }
    };

    // The user's own modes as stored.
    QList<ProcessingMode> storedModes() const
    {
        QList<ProcessingMode> own;
        // A fresh SettingsService reads what is stored, not the view model's list. Presets are
        // filtered out so the counts cover user modes only.
        for (const ProcessingMode &m : SettingsService().processingModes()) {
            if (!m.isPreset)
                own << m;
        }
        return own;
    }

private slots:
    void init()
    {
        // The sandbox is made before the view model, and the load is awaited, so every test starts
        // with settings that are fully read.
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings());
    }
    void cleanup()
    {
        // Reverse order of init: the view model goes before the sandbox it worked against.
        m_vm.reset();
        m_sandbox.reset();
    }

    void newModeIsTrimmedWithDefaultIcon()
    {
        ProcessingModeEditSheet sheet(m_vm.get(), std::nullopt);
        sheet.show();
        Form f{&sheet};
        QCOMPARE(sheet.windowTitle(), "Create New Processing Mode");
        QCOMPARE(f.confirm()->text(), "Add");
        // Confirm starts disabled while the name is empty. A name made only of an ideographic
        // space, a space and a tab keeps it disabled, so the check trims Unicode whitespace and
        // not just ASCII spaces.
        QVERIFY(!f.confirm()->isEnabled());
        f.name()->setText(QStringLiteral("\u3000 \t"));
        QVERIFY(!f.confirm()->isEnabled());
        f.name()->setText(QStringLiteral("  Meeting notes\t"));
        // An emptied icon field is stored as a default icon, as the check on the stored icon below
        // shows.
        f.icon()->clear();
        f.description()->setText(QStringLiteral(" for minutes "));
        // One click turns Voice commands on. Auto punctuation is expected on without any click, so
        // it starts checked on a new mode.
        f.box("Voice commands")->click();
        QVERIFY(f.confirm()->isEnabled());
        // Return triggers the default button and accepts the dialog, just as a click on Add would.
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));

        const auto modes = storedModes();
        QCOMPARE(modes.size(), 1);
        // Name and description are stored with leading and trailing blanks removed, for example "
        // Meeting notes\t" becomes "Meeting notes".
        QCOMPARE(modes[0].name, "Meeting notes");
        QCOMPARE(modes[0].description, "for minutes");
        QCOMPARE(modes[0].icon, QStringLiteral("\U0001F4DD"));
        QVERIFY(!modes[0].isPreset);
        QVERIFY(modes[0].autoPunctuation && modes[0].voiceCommandEnabled);
        QVERIFY(!modes[0].autoNewLine && !modes[0].autoCorrection);
        QCOMPARE(modes[0].llmType, LlmProcessingType::none);
        QVERIFY(!modes[0].isLlmRequired);
        // The new mode gets an id of its own that matches no preset's id.
        for (const ProcessingMode &p : ProcessingMode::presets())
            QVERIFY(modes[0].id != p.id);
    }

    void languageModelStep()
    {
        // The provider is set before the sheet opens. Without one, the AI switch is locked, as
        // withoutProviderTheStepIsLockedButKept shows.
        m_vm->setLlmProvider(LlmProviderType::groq);
        ProcessingModeEditSheet sheet(m_vm.get(), std::nullopt);
        sheet.show();
        Form f{&sheet};
        f.name()->setText("AI");
        QVERIFY(!f.type()->isVisible());
        // The type picker appears only once the switch is on. It starts on Grammar Fix and offers
        // six types.
        f.box("Use AI processing")->click();
        QVERIFY(f.type()->isVisible());
        QCOMPARE(f.type()->currentText(), "Grammar Fix");
        QCOMPARE(f.type()->count(), 6);
        QVERIFY(!f.prompt()->isVisible());
        f.type()->setCurrentIndex(f.type()->findText("Custom"));
        QVERIFY(f.prompt()->isVisible());
        QVERIFY(!f.confirm()->isEnabled()); // custom needs a prompt
        // A prompt of spaces and tabs only is treated as empty.
        f.prompt()->setPlainText(" \t ");
        QVERIFY(!f.confirm()->isEnabled());
        f.prompt()->setPlainText("\n\n");
        QVERIFY(f.confirm()->isEnabled()); // line breaks count as content
        f.prompt()->setPlainText("  Bullet points\n");
        // a typed prompt is dropped when another type is chosen
        f.type()->setCurrentIndex(f.type()->findText("Summary"));
        // Summary was chosen after a prompt was typed. The prompt is stored empty, and both
        // isLlmRequired and useLlmFormatting are set.
        f.confirm()->click();
        auto modes = storedModes();
        QCOMPARE(modes.size(), 1);
        QCOMPARE(modes[0].llmType, LlmProcessingType::summary);
        QCOMPARE(modes[0].llmPrompt, "");
        QVERIFY(modes[0].isLlmRequired && modes[0].useLlmFormatting);

        // editing: custom with its prompt kept inside, then switching the step off
        ProcessingModeEditSheet edit(m_vm.get(), modes[0]);
        edit.show();
        Form e{&edit};
        QCOMPARE(edit.windowTitle(), "Edit Processing Mode");
        QCOMPARE(e.confirm()->text(), "Save");
        // The edit sheet is filled from the mode it is given and saves over it by id.
        QCOMPARE(e.name()->text(), "AI");
        e.type()->setCurrentIndex(e.type()->findText("Custom"));
        e.prompt()->setPlainText("  Bullet points\n");
        e.confirm()->click();
        modes = storedModes();
        QCOMPARE(modes.size(), 1);
        QCOMPARE(modes[0].llmType, LlmProcessingType::custom);
        // Leading blanks of a custom prompt are removed but its trailing line break is kept, so "
        // Bullet points\n" is stored as "Bullet points\n".
        QCOMPARE(modes[0].llmPrompt, "Bullet points\n");

        ProcessingModeEditSheet off(m_vm.get(), modes[0]);
        off.show();
        Form o{&off};
        o.box("Use AI processing")->click();
        o.confirm()->click();
        // value(0) gives a default mode rather than asserting when nothing is stored, so a lost
        // mode fails on the id check.
        const ProcessingMode stored = storedModes().value(0);
        // Turning the switch off updates the same mode in place and clears the type, the prompt
        // and both flags.
        QCOMPARE(stored.id, modes[0].id);
        QCOMPARE(stored.llmType, LlmProcessingType::none);
        QCOMPARE(stored.llmPrompt, "");
        QVERIFY(!stored.isLlmRequired && !stored.useLlmFormatting);
    }

    void storedNoneShowsGrammarFix()
    {
        // A default-constructed mode that has been added. Turning AI on for it offers Grammar Fix
        // as the starting type.
        ProcessingMode mode;
        mode.name = "Plain";
        m_vm->addMode(mode);
        m_vm->setLlmProvider(LlmProviderType::openAI);
        ProcessingModeEditSheet sheet(m_vm.get(), mode);
        sheet.show();
        Form f{&sheet};
        f.box("Use AI processing")->click();
        QCOMPARE(f.type()->currentText(), "Grammar Fix");
    }

    void withoutProviderTheStepIsLockedButKept()
    {
        ProcessingMode mode;
        mode.name = "Stored AI";
        mode.useLlmFormatting = true;
        mode.isLlmRequired = true;
        mode.llmType = LlmProcessingType::casual;
        m_vm->addMode(mode);
        // The sandbox starts without a provider.
        QCOMPARE(m_vm->llmProvider(), LlmProviderType::none);
        ProcessingModeEditSheet sheet(m_vm.get(), mode);
        sheet.show();
        Form f{&sheet};
        // With no provider, the hint is shown and the switch is disabled but stays checked. Saving
        // keeps the stored AI settings rather than clearing them.
        QVERIFY(WidgetLookup::showsLabel(&sheet, "Configure a provider in the AI Processing tab to use AI processing."));
        QVERIFY(!f.box("Use AI processing")->isEnabled());
        QVERIFY(f.box("Use AI processing")->isChecked());
        f.confirm()->click();
        const ProcessingMode stored = storedModes().value(0);
        QVERIFY(stored.useLlmFormatting);
        QCOMPARE(stored.llmType, LlmProcessingType::casual);

        // choosing a provider elsewhere unlocks the switch at once
        m_vm->setLlmProvider(LlmProviderType::anthropic);
        // A new sheet on the same view model picks up the provider set above, so the hint goes and
        // the switch unlocks.
        ProcessingModeEditSheet again(m_vm.get(), stored);
        again.show();
        QVERIFY(!WidgetLookup::showsLabel(&again, "Configure a provider in the AI Processing tab to use AI processing."));
        QVERIFY(Form{&again}.box("Use AI processing")->isEnabled());
    }

    void cancelAndEscapeStoreNothing()
    {
        // Raw bytes of the settings file. Both passes must leave them byte for byte unchanged.
        const QByteArray before = m_sandbox->readFile();
        // One pass closes with the Cancel button, the other with Escape.
        for (bool escape : {false, true}) {
            ProcessingModeEditSheet sheet(m_vm.get(), std::nullopt);
            sheet.show();
            Form f{&sheet};
            f.name()->setText("Never stored");
            if (escape)
                QTest::keyClick(&sheet, Qt::Key_Escape);
            else
                sheet.cancelButton()->click();
            // Either way the sheet hides and reports Rejected, and the typed name is never stored.
            QVERIFY(!sheet.isVisible());
            QCOMPARE(sheet.result(), int(QDialog::Rejected));
        }
        QCOMPARE(m_sandbox->readFile(), before);
        QVERIFY(storedModes().isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, because the platform plugin is chosen at that point.
    // This lets the test run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ProcessingModeEditSheetTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ProcessingModeEditSheet.moc"
