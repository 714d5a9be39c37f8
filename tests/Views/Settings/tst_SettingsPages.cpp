// ctest-lock: x11keys
// The window takes the keyboard focus and the pointer of the shared display, which key tests rely on.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Models/LlmSettings.h"
#include "Models/SettingsService.h"
#include "Views/Main/ElidedLabel.h"
#include "Views/Settings/AddMappingSheet.h"
#include "Views/Settings/AppModeTab.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SettingsWindow.h"

namespace {
constexpr QChar ellipsis(0x2026);

// Texts a user typed that no row of the window can hold on one line: a name of 65 characters and
// a description of 104, as a tester typed them.
const QString instructionName = QStringLiteral("Rewrite dictated meeting notes as a formal summary for the boards");
const QString instructionDescription = QStringLiteral(
    "Turns spoken notes into numbered decisions, owners and due dates, in the tone of the firm's own minutes.");
const QString applicationId = QStringLiteral("org.example.enterprise.resource.planning.desktop.client.DocumentEditor");
const QString modeName = QStringLiteral("Quarterly report dictation with the finance department's own wording");
const QString modeDescription = QStringLiteral(
    "Adds line breaks after each figure, spells out the currency and keeps the department's abbreviations as dictated");
const QString launcherKeyword = QStringLiteral("company intranet travel expenses");
const QString launcherUrl = QStringLiteral(
    "https://intranet.example.com/finance/travel/expenses/claims/new?department=sales&region=emea&currency=eur");
const QString longTerm = QStringLiteral("Donaudampfschifffahrtselektrizitaetenhauptbetriebswerkbauunterbeamtengesellschaft"
                                        "Kapitaensmuetzenabzeichenfabrikant");
} // namespace

// The settings window on the real X server, worked with the real pointer (xdotool makes the X
// server send the events a mouse sends): whatever the user typed stays inside the window, every
// part of a page can be reached, and the wheel scrolls a page whatever it passes over.
class SettingsPagesTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<SettingsWindow> m_window;

    static QScrollArea *page(QWidget *tab) { return tab->findChild<QScrollArea *>(); }
    // Moves the pointer to the middle of the widget and does there what follows (xdotool words).
    static bool atCentreOf(const QWidget *widget, const QStringList &then)
    {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        return QProcess::execute(QStringLiteral("xdotool"), QStringList{QStringLiteral("mousemove"), QString::number(centre.x()),
                                                                        QString::number(centre.y())} + then) == 0;
    }
    static QStringList wheelDown() { return {QStringLiteral("click"), QStringLiteral("5")}; }
    // Whatever the page shows stays in its width: the page does not scroll sideways, every
    // button is in view, and each one-line text (these among them) shows whole when it has the
    // width it asks for and is cut with "…" when it has less.
    static void keepsToTheWidth(QScrollArea *scroll, const QStringList &oneLine)
    {
        QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
                 qPrintable(QStringLiteral("%1 wide in %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
        const QRect inView = scroll->viewport()->rect();
        const auto placed = [&](const QWidget *w) { return QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size()); };
        for (QAbstractButton *button : scroll->widget()->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(scroll->widget()))
                continue;
            const QRect at = placed(button);
            QVERIFY2(at.left() >= inView.left() && at.right() <= inView.right(),
                     qPrintable(QStringLiteral("%1 %2 at %3..%4 of %5")
                                    .arg(button->text(), button->toolTip())
                                    .arg(at.left())
                                    .arg(at.right())
                                    .arg(inView.right())));
        }
        QStringList found;
        for (const ElidedLabel *label : scroll->widget()->findChildren<ElidedLabel *>()) {
            if (!label->isVisibleTo(scroll->widget()))
                continue;
            found << label->text();
            const bool whole = label->width() >= label->sizeHint().width();
            QVERIFY2(whole ? label->shownText() == label->text() : label->shownText().endsWith(ellipsis),
                     qPrintable(label->text() + " shown as " + label->shownText()));
            QVERIFY(placed(label).right() <= inView.right());
        }
        for (const QString &text : oneLine)
            QVERIFY2(found.contains(text), qPrintable("not on one line: " + text));
    }
    // The window, on the tab, shown with the keys read from the keyring.
    bool show(int tab)
    {
        m_window = std::make_unique<SettingsWindow>();
        m_window->setCurrentTab(tab);
        m_window->show();
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window.get()))
            return false;
        TestAwait::result(m_window->viewModel()->waitForKeychain());
        QCoreApplication::processEvents();
        return true;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display and the xcb platform (run under scripts/test-services.sh)");
    }
    void init() { m_sandbox = std::make_unique<SettingsSandbox>(); }
    void cleanup()
    {
        m_window.reset();
        m_sandbox.reset();
    }

    // Twelve terms take more than one row; every chip can be seen and removed, the last one with
    // a click of the pointer.
    void everyTermChipCanBeRemoved()
    {
        QStringList terms;
        for (int i = 1; i <= 12; ++i)
            terms << QStringLiteral("Recognition%1").arg(i);
        SettingsService().setCustomTerms(terms);
        QVERIFY(show(0));
        const QList<QFrame *> chips = m_window->tab(0)->findChildren<QFrame *>(QStringLiteral("chip"));
        QCOMPARE(chips.size(), 12);
        QVERIFY(chips.last()->y() > chips.first()->y());
        page(m_window->tab(0))->ensureWidgetVisible(chips.last());
        QToolButton *remove = nullptr;
        for (QFrame *chip : chips) {
            remove = WidgetLookup::symbolButton(chip, QStringLiteral("xmark.circle.fill"));
            QVERIFY(remove);
            QVERIFY2(remove->visibleRegion() == QRegion(remove->rect()),
                     qPrintable(QStringLiteral("the remove button of %1 is cut off")
                                    .arg(chip->findChild<QLabel *>()->text())));
        }
        QVERIFY(atCentreOf(remove, {QStringLiteral("click"), QStringLiteral("1")}));
        terms.removeLast();
        QTRY_COMPARE(m_window->viewModel()->customTerms(), terms);
        QCOMPARE(SettingsService().customTerms(), terms);
    }

    // A wheel turn over a picker scrolls the page and changes nothing; once the user has given
    // the picker the focus, the wheel works it.
    void theWheelScrollsThePageOverAPicker_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("provider");
        QTest::newRow("recognition language") << 0 << QString();
        QTest::newRow("AI model") << 5 << QStringLiteral("OpenAI");
    }
    void theWheelScrollsThePageOverAPicker()
    {
        QFETCH(int, tab);
        QFETCH(QString, provider);
        if (!provider.isEmpty())
            SettingsService().setValue(QStringLiteral("LlmProvider"), provider);
        QVERIFY(show(tab));
        QScrollArea *scroll = page(m_window->tab(tab));
        auto *picker = m_window->tab(tab)->findChild<QComboBox *>();
        QVERIFY(picker && picker->isVisible());
        scroll->ensureWidgetVisible(picker);
        const int top = scroll->verticalScrollBar()->value();
        QVERIFY(top < scroll->verticalScrollBar()->maximum());
        const int chosen = picker->currentIndex();
        const QByteArray stored = m_sandbox->readFile();

        QVERIFY(atCentreOf(picker, wheelDown()));
        QTRY_VERIFY(scroll->verticalScrollBar()->value() > top);
        QCOMPARE(picker->currentIndex(), chosen);
        QCOMPARE(m_sandbox->readFile(), stored);

        picker->setFocus(Qt::TabFocusReason);
        QVERIFY(atCentreOf(picker, wheelDown()));
        QTRY_COMPARE(picker->currentIndex(), chosen + 1);
        QVERIFY(m_sandbox->readFile() != stored);
    }

    // Long texts the user typed keep every page inside the window: no page scrolls sideways,
    // every button stays in view, and the texts a row keeps to one line are cut with "…".
    void longTextsStayInTheWindow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("oneLine");
        QTest::newRow("model: custom terms") << 0 << QStringList{longTerm};
        QTest::newRow("dictionary") << 1 << QStringList{};
        QTest::newRow("text processing") << 2 << QStringList{};
        QTest::newRow("shortcuts") << 3 << QStringList{};
        QTest::newRow("launcher") << 4 << QStringList{launcherKeyword, launcherUrl};
        QTest::newRow("AI processing") << 5 << QStringList{};
        QTest::newRow("custom instructions") << 6 << QStringList{instructionName, instructionDescription};
        QTest::newRow("per-app") << 7 << QStringList{modeName, modeDescription, applicationId};
    }
    void longTextsStayInTheWindow()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, oneLine);
        SettingsService store;
        store.setCustomTerms({QStringLiteral("Tellwick"), longTerm, QStringLiteral("Whisper")});
        store.setWordDictionaryEntries({[] {
            WordDictionaryEntry word;
            word.setDisplay(longTerm);
            word.setReading(longTerm.toLower());
            word.setCategory(QStringLiteral("Compound nouns of the shipping company"));
            return word;
        }()});
        CorrectionRule rule;
        rule.pattern = longTerm;
        rule.replacement = longTerm.toUpper();
        rule.description = instructionDescription;
        store.setCorrectionRules({rule});
        VoiceLauncherEntry entry;
        entry.keyword = launcherKeyword;
        entry.targetPath = launcherUrl;
        entry.targetType = LaunchTargetType::url;
        entry.description = instructionDescription;
        store.setVoiceLauncherEntries({entry});
        CustomInstruction instruction;
        instruction.name = instructionName;
        instruction.description = instructionDescription;
        instruction.prompt = QStringLiteral("Summarise");
        store.setCustomInstructions({instruction});
        ProcessingMode mode;
        mode.name = modeName;
        mode.description = modeDescription;
        store.setProcessingModes({mode});
        AppModeMapping mapping;
        mapping.processName = applicationId;
        mapping.processingModeId = mode.id;
        store.setAppModeMappings({mapping});
        LlmSettings llm;
        llm.provider = LlmProviderType::openAICompatible;
        llm.customBaseUrl = launcherUrl;
        llm.customModelId = longTerm;
        store.setLlmSettings(llm);

        QVERIFY(show(tab));
        keepsToTheWidth(page(m_window->tab(tab)), oneLine);
    }

    // A pasted line end is part of what the user typed: a one-line text shows its line breaks as
    // spaces and is whole where it fits. Term chips and launcher keywords are captions in the
    // primary colour.
    void textsWithLineBreaksShowWholeWhereTheyFit_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("captions"); // in the caption font and the primary colour
        QTest::newRow("model: term chips") << 0 << QStringList{"ChatGPT\n", "A\n\n\nB"}
                                           << QStringList{"ChatGPT\n", "A\n\n\nB", "Tellwick"};
        QTest::newRow("launcher") << 4 << QStringList{"Mail\n", "Line one\nLine two"} << QStringList{"Mail\n"};
        QTest::newRow("per-app: mode name") << 7 << QStringList{"Line one\nLine two"} << QStringList{};
    }
    void textsWithLineBreaksShowWholeWhereTheyFit()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, captions);
        SettingsService store;
        store.setCustomTerms({QStringLiteral("ChatGPT\n"), QStringLiteral("A\n\n\nB"), QStringLiteral("Tellwick")});
        VoiceLauncherEntry entry;
        entry.keyword = QStringLiteral("Mail\n");
        entry.targetPath = QStringLiteral("Line one\nLine two");
        entry.targetType = LaunchTargetType::url;
        store.setVoiceLauncherEntries({entry});
        ProcessingMode mode;
        mode.name = QStringLiteral("Line one\nLine two");
        store.setProcessingModes({mode});

        QVERIFY(show(tab));
        QWidget *page = this->page(m_window->tab(tab))->widget();
        const QFont body = QApplication::font();
        QStringList found;
        for (const ElidedLabel *label : page->findChildren<ElidedLabel *>()) {
            if (!label->isVisibleTo(page) || !(texts.contains(label->text()) || captions.contains(label->text())))
                continue;
            found << label->text();
            QString flat = label->text();
            flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QVERIFY2(label->shownText() == flat,
                     qPrintable(QStringLiteral("\"%1\" shown as \"%2\" in %3 px").arg(flat, label->shownText()).arg(label->width())));
            if (captions.contains(label->text())) {
                QVERIFY2(label->font().pointSizeF() < body.pointSizeF(), qPrintable(label->text() + " is not a caption"));
                QCOMPARE(label->foregroundRole(), QPalette::WindowText);
            }
        }
        for (const QString &text : texts + captions)
            QVERIFY2(found.contains(text), qPrintable("not shown: " + text));
    }

    // A mode name too long for the add-mapping sheet's picker leaves the sheet in its window.
    void aLongModeNameKeepsTheAddMappingSheetInItsWindow()
    {
        ProcessingMode mode;
        mode.name = modeName;
        SettingsService().setProcessingModes({mode});
        QVERIFY(show(7));
        auto *tab = static_cast<AppModeTab *>(m_window->tab(7));
        WidgetLookup::byText<QPushButton>(tab, QStringLiteral("Add"))->click();
        QVERIFY(tab->addMappingSheet());
        QVERIFY(QTest::qWaitForWindowExposed(tab->addMappingSheet()));
        keepsToTheWidth(tab->addMappingSheet()->findChild<QScrollArea *>(), {});
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SettingsPagesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SettingsPages.moc"
