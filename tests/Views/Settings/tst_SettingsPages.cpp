// ctest-lock: x11keys
// The window takes the keyboard focus and the pointer of the shared display, which key tests rely on.
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Models/SettingsService.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SettingsWindow.h"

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
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SettingsPagesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SettingsPages.moc"
