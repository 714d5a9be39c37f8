/*
 * Drives the word dictionary settings tab through its widgets as a user would, then checks what
 * reaches the stored settings. Each test gets a fresh settings sandbox, a view model loaded from
 * it and a shown tab built over that view model; cleanup drops them in the reverse order. Helpers
 * find the form fields by text, click table cells at their on-screen centre, and drive the import
 * and export file dialogs the tab opens. Stored state is read back through a new SettingsService
 * rather than the view model. The disk tests drop the tab and view model, put a small file system
 * under the settings folder, and rebuild both with open().
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QScrollBar>
#include <QToolButton>
#include <QTableView>

#include "Models/Json.h"
#include "Models/WordDictionaryStore.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/WordDictionaryModel.h"
#include "Views/Settings/WordDictionaryTab.h"

namespace {
// By default the built entry has no category, is marked for recognition bias and is enabled, which
// most tests rely on.
WordDictionaryEntry entry(const QString &display, const QString &reading, const QString &category = {},
                          bool prompt = true, bool enabled = true)
{
    WordDictionaryEntry e;
    e.setDisplay(display);
    e.setReading(reading);
    e.setCategory(category);
    e.setUseAsPrompt(prompt);
    e.setEnabled(enabled);
    return e;
}
} // namespace

class WordDictionaryTabTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    // The tab is built with a raw pointer to this view model, so the tab must go first whenever
    // the view model is replaced or dropped.
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<WordDictionaryTab> m_tab;

    // The form fields are looked up by text, so a change to that text in the tab breaks these
    // lookups.
    QLineEdit *display() { return WidgetLookup::byText<QLineEdit>(m_tab.get(), "Correct spelling"); }
    QLineEdit *reading() { return WidgetLookup::byText<QLineEdit>(m_tab.get(), "How it's recognized"); }
    QLineEdit *category() { return WidgetLookup::byText<QLineEdit>(m_tab.get(), "Optional"); }
    QPushButton *add() { return WidgetLookup::byText<QPushButton>(m_tab.get(), "Add"); }
    // Takes the tab's QComboBox child, so the category picker must be the only combo box in the
    // tab.
    QComboBox *filter() { return m_tab->findChild<QComboBox *>(); }
    bool shows(const QString &text) { return WidgetLookup::showsLabel(m_tab.get(), text); }
    // Setting the index alone does not emit activated, which Qt sends only on user interaction, so
    // the signal is emitted by hand to reach the tab's handler as a real pick would.
    void choose(const QString &category)
    {
        const int index = filter()->findText(category);
        filter()->setCurrentIndex(index);
        emit filter()->activated(index);
    }
    // Reads the model, not the view, so rows scrolled out of sight are listed too, and only the
    // rows the current filter lets through.
    QStringList shownDisplays()
    {
        QStringList d;
        for (int row = 0; row < m_tab->model()->rowCount(); ++row)
            d << m_tab->model()->entry(row).display();
        return d;
    }
    // Clicks a cell of the list as the user does.
    void clickCell(int row, int column)
    {
        // Scrolling first puts the row inside the viewport; without it visualRect of a far row
        // lies outside, and the click would miss in the 20000-row test.
        QTableView *view = m_tab->view();
        const QModelIndex index = m_tab->model()->index(row, column);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    void flip(int row) { clickCell(row, WordDictionaryModel::enabledColumn); }
    void remove(int row) { clickCell(row, WordDictionaryModel::deleteColumn); }
    // A row counts as dimmed only when its display cell's text is drawn with alpha below 0.6 and
    // the cell also has a background.
    bool dimmed(int row)
    {
        const QModelIndex index = m_tab->model()->index(row, WordDictionaryModel::displayColumn);
        return index.data(Qt::ForegroundRole).value<QColor>().alphaF() < 0.6 && index.data(Qt::BackgroundRole).isValid();
    }

    // A fresh view model and tab over what is stored now.
    void open()
    {
        // The old tab goes before the view model it points to is replaced.
        m_tab.reset();
        m_vm = std::make_unique<SettingsViewModel>();
        // The tab is built only after the load's result is in, so it starts from what is stored.
        TestAwait::result(m_vm->loadSettings());
        m_tab = std::make_unique<WordDictionaryTab>(m_vm.get());
        m_tab->resize(680, 1400);
        m_tab->show();
    }
    // The folder that holds the sandbox's settings file; the disk tests mount a small file system
    // there and put a filler file in it.
    QString settingsFolder() const { return QFileInfo(m_sandbox->fileName()).path(); }
    // Imports a file through the open panel, as the user does.
    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    void importFile(const QString &path)
    {
        // Waits until the tab holds no dialog from an earlier import, so the dialog checked below
        // is the one this click opens.
        QTRY_VERIFY(!m_tab->fileDialog());
        WidgetLookup::byText<QPushButton>(m_tab.get(), "Import...")->click();
        QVERIFY(m_tab->fileDialog());
        m_tab->fileDialog()->selectFile(path);
        QMetaObject::invokeMethod(m_tab->fileDialog(), "accept");
    }

private slots:
    // Each test starts from an empty sandbox, so nothing carries over between tests.
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings());
        m_tab = std::make_unique<WordDictionaryTab>(m_vm.get());
        m_tab->resize(680, 1400);
        m_tab->show();
    }
    // The tab, then the view model it uses, then the sandbox the settings live in.
    void cleanup()
    {
        m_tab.reset();
        m_vm.reset();
        m_sandbox.reset();
    }

    // With nothing stored the count reads zero without the bias note, the picker and the table are
    // hidden, and Export is off.
    void emptyDictionary()
    {
        QVERIFY(shows("0 entries registered"));
        QVERIFY(!shows("(0 for recognition bias)"));
        QVERIFY(!filter()->isVisible());
        QVERIFY(shows("No words registered."));
        QVERIFY(!m_tab->view()->isVisible()); // no list, no column header
        QVERIFY(!WidgetLookup::byText<QPushButton>(m_tab.get(), "Export...")->isEnabled());
    }

    void addTrimsAndRefusesKnownReadings()
    {
        // U+3000 is the ideographic space; a display made only of it and an ASCII space keeps Add
        // disabled, so trimming covers full-width spaces.
        display()->setText(QStringLiteral("\u3000 "));
        reading()->setText("とうきょう");
        QVERIFY(!add()->isEnabled());
        display()->setText(QStringLiteral("  東京 "));
        reading()->setText("とうきょう");
        category()->setText(QStringLiteral(" 地名 "));
        auto *prompt = WidgetLookup::byText<QCheckBox>(m_tab.get(), "Also use for recognition bias");
        // The toggle starts checked; one click unchecks it, so the stored entry must carry
        // useAsPrompt false.
        prompt->click(); // off
        add()->click();
        // the form empties once the word is stored
        QTRY_COMPARE(display()->text() + reading()->text() + category()->text(), "");
        auto stored = SettingsService().wordDictionaryEntries();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].display(), "東京");
        QCOMPARE(stored[0].reading(), "とうきょう");
        QCOMPARE(stored[0].category(), "地名");
        QVERIFY(!stored[0].useAsPrompt());
        QVERIFY(stored[0].isEnabled());
        QVERIFY(!prompt->isChecked()); // the toggle keeps its state

        // the same reading (canonically equal) is refused and the form stays filled
        display()->setText("Tokyo");
        // The same reading in decomposed form D is refused as a duplicate.
        reading()->setText(QStringLiteral("とうきょう").normalized(QString::NormalizationForm_D));
        add()->click();
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 1);
        QCOMPARE(display()->text(), "Tokyo");
        // letter case makes another reading; a trailing line break is not trimmed
        display()->setText("Whisper");
        reading()->setText("Wisper\n");
        add()->click();
        // Waiting for the form to clear proves the first of the two spellings was stored before
        // the lowercase one is tried.
        QTRY_COMPARE(reading()->text(), "");
        display()->setText("Whisper");
        reading()->setText("wisper");
        add()->click();
        stored = SettingsService().wordDictionaryEntries();
        QCOMPARE(stored.size(), 3);
        // Row 1 is the entry added second, so the line break was kept as typed.
        QCOMPARE(stored[1].reading(), "Wisper\n");
    }

    void countsFilterAndLimit()
    {
        // Only B is both marked and enabled: A1 and X are unmarked and A2 is disabled, so the bias
        // count is 1.
        m_vm->setWordDictionaryEntries({entry("B", "b", "b"), entry("A1", "a1", "a", false), entry("X", "x", {}, false),
                                        entry("A2", "a2", "a", true, false)});
        QVERIFY(shows("4 entries registered"));
        QVERIFY(shows("(1 for recognition bias)")); // marked and enabled
        QStringList items;
        for (int i = 0; i < filter()->count(); ++i)
            items << filter()->itemText(i);
        // Each category appears once, sorted, after "All"; X has no category and adds no item.
        QCOMPARE(items, (QStringList{"All", "a", "b"}));
        QVERIFY(filter()->isVisible());
        QCOMPARE(WidgetLookup::labelTexts(filter()->parentWidget()), QStringList{"Category"}); // the picker's title
        choose("a");
        QCOMPARE(shownDisplays(), (QStringList{"A1", "A2"}));
        // The count stays at the total while the filter narrows the list.
        QVERIFY(shows("4 entries registered"));

        // deleting the category's last entries brings back every entry instead of an empty list
        remove(0);
        QCOMPARE(m_tab->filterCategory(), "a");
        remove(0);
        QCOMPARE(m_tab->filterCategory(), "");
        QCOMPARE(shownDisplays(), (QStringList{"B", "X"}));
        QCOMPARE(filter()->currentText(), "All");
        QVERIFY(shows("2 entries registered"));
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 2);
        // also when the last category goes and the picker with it
        remove(0);
        QVERIFY(!filter()->isVisible());

        // All sixteen entries are unmarked, so the note appears at the sixteenth entry only
        // because of the total count, not because of bias marks.
        QList<WordDictionaryEntry> many;
        for (int i = 0; i < 15; ++i)
            many << entry(QString::number(i), "r" + QString::number(i), {}, false);
        m_vm->setWordDictionaryEntries(many);
        const QString note = "Recognition bias is limited to 15 words. Additional entries are prioritized from the "
                             "beginning. Post-processing corrections apply to all entries.";
        QVERIFY(!shows(note));
        many << entry("16", "r16", {}, false);
        m_vm->setWordDictionaryEntries(many);
        QVERIFY(shows(note));
    }

    void rowSwitchAndDelete()
    {
        m_vm->setWordDictionaryEntries({entry("東京", "とうきょう", "地名"), entry("大阪", "おおさか")});
        const QModelIndex first = m_tab->model()->index(0, 0);
        // Columns 0, 1 and 2 hold the display, the reading and the category.
        QCOMPARE((QStringList{first.data().toString(), first.siblingAtColumn(1).data().toString(),
                              first.siblingAtColumn(2).data().toString()}),
                 (QStringList{"東京", "とうきょう", "地名"}));
        // Switching 東京 off stores it at once and leaves it in place, dimmed; 大阪 is still marked
        // and enabled, so the bias count stays at 1.
        flip(0);
        auto stored = SettingsService().wordDictionaryEntries();
        QVERIFY(!stored[0].isEnabled());
        QCOMPARE(shownDisplays(), (QStringList{"東京", "大阪"}));
        QVERIFY(dimmed(0) && !dimmed(1));
        QCOMPARE(first.siblingAtColumn(WordDictionaryModel::enabledColumn).data(Qt::CheckStateRole), Qt::Unchecked);
        QVERIFY(shows("2 entries registered"));
        QVERIFY(shows("(1 for recognition bias)"));

        // Deletes 大阪, the second row.
        remove(1);
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 1);
        QCOMPARE(shownDisplays(), QStringList{"東京"});

        // the switch stores at once, and everything stays usable while it is off
        WidgetLookup::byText<QCheckBox>(m_tab.get(), "Enable word dictionary")->click();
        QCOMPARE(SettingsService().wordDictionaryEnabled(), false);
        // Switching a row still stores while the whole dictionary is off.
        flip(0);
        QVERIFY(SettingsService().wordDictionaryEntries()[0].isEnabled());
    }

    // The bias mark stands centred under its 50-point title; the free width of the row lies
    // after it, so the switch and the delete button keep to the trailing edge.
    void biasMarkIsCentredInItsColumn()
    {
        m_vm->setWordDictionaryEntries({entry("東京", "とうきょう")});
        QTableView *view = m_tab->view();
        QTest::qWait(50); // laid out and drawn
        const QRect cell = view->visualRect(m_tab->model()->index(0, WordDictionaryModel::promptColumn));
        const QImage shot = view->viewport()->grab(cell).toImage();
        // The mark is found by colour: pixels whose green exceeds red by more than 60 and blue by
        // more than 20; their mean x must lie within 2 of 25, half the 50-point column.
        qreal sum = 0;
        int green = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.green() - c.red() > 60 && c.green() - c.blue() > 20) {
                    sum += x;
                    ++green;
                }
            }
        }
        QVERIFY2(green > 5, "no mark drawn");
        QVERIFY2(std::abs(sum / green - 25) <= 2, qPrintable(QString::number(sum / green)));
        const QRect trash = view->visualRect(m_tab->model()->index(0, WordDictionaryModel::deleteColumn));
        // The delete column ends at the viewport's last pixel column, so the spare width sits
        // before it.
        QCOMPARE(trash.right(), view->viewport()->width() - 1);
    }

    // Entries are rows of one view, not widgets: a switch or a deletion keeps the place the user
    // scrolled to and the current row, in the full list and under a filter.
    void largeListKeepsPlaceAndSelection()
    {
        // The child widget count before any entries; it must not change once 20000 entries are
        // set, so rows are not widgets.
        const qsizetype widgetsEmpty = m_tab->findChildren<QWidget *>().size();
        QList<WordDictionaryEntry> many;
        for (int i = 0; i < 20000; ++i)
            many << entry(QStringLiteral("語%1").arg(i), QStringLiteral("ご%1").arg(i), i % 2 ? "odd" : "even");
        m_vm->setWordDictionaryEntries(many);
        QCOMPARE(m_tab->findChildren<QWidget *>().size(), widgetsEmpty);

        QTableView *view = m_tab->view();
        // One pass over the full list, one under the "odd" filter.
        for (const QString &category : {QString(), QStringLiteral("odd")}) {
            if (!category.isEmpty())
                choose(category);
            const int row = 5000;
            view->setCurrentIndex(m_tab->model()->index(row, 0));
            view->scrollTo(view->currentIndex(), QAbstractItemView::PositionAtCenter);
            const int scrolled = view->verticalScrollBar()->value();
            QVERIFY(scrolled > 0);
            const QString id = m_tab->model()->entry(row).id();
            flip(row);
            // The switched entry is found by id, since row numbers differ between the filtered and
            // the full list.
            for (const WordDictionaryEntry &stored : SettingsService().wordDictionaryEntries())
                QVERIFY(stored.id() != id || !stored.isEnabled());
            QVERIFY(dimmed(row));
            QCOMPARE(view->verticalScrollBar()->value(), scrolled);
            QCOMPARE(view->currentIndex().row(), row);
            // The id two rows down must move up by one once row+1 is deleted, showing the deletion
            // shifted rows without moving the scroll.
            const QString next = m_tab->model()->entry(row + 2).id();
            remove(row + 1);
            QCOMPARE(view->verticalScrollBar()->value(), scrolled);
            QCOMPARE(m_tab->model()->entry(row + 1).id(), next);
        }
        // The odd filter held 10000, one odd entry went in the first pass (語5001) and one in the
        // second, leaving 9998 shown and 19998 stored.
        QCOMPARE(shownDisplays().size(), 9998);
        QCOMPARE(m_vm->wordDictionaryEntries().size(), 19998);
    }

    // On a disk that takes no data, what the user typed stays in the form and an import says it
    // failed; the list shows what is stored and the window says why. Once the disk takes data,
    // the same click stores the word, empties the form and ends the message.
    void wordsThatCannotBeStoredStayInTheForm_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("full") << "full";
    }
    void wordsThatCannotBeStoredStayInTheForm()
    {
        QFETCH(QString, disk);
        // The tab and view model are dropped before the file system is mounted, and open()
        // rebuilds them over it.
        m_tab.reset();
        m_vm.reset();
        // A 256 KiB file system over the settings folder; the test is skipped with its reason when
        // one cannot be made here.
        SmallFileSystem fs(settingsFolder(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        open();
        QTemporaryDir dir;
        const QString three = dir.filePath("three.tsv");
        // Three rows, later expected to import as 3 entries.
        QVERIFY(writeFile(three, "京都\tきょうと\n奈良\tなら\n神戸\tこうべ\n"));
        if (disk == "full")
            fs.fill();
        else
            QVERIFY(fs.setReadOnly(true));
        // The system's texts for no space left and a read-only file system, which the save error
        // must carry.
        const QString cause = disk == "full" ? "No space left on device" : "Read-only file system";

        display()->setText("東京");
        reading()->setText("とうきょう");
        category()->setText("地名");
        add()->click();
        // the window's line names the dictionary's file with the cause (and the settings file, which
        // the dictionary's switch is first stored in, on a line of its own)
        QTRY_VERIFY2(m_vm->saveError().contains(QStringLiteral("単語辞書を保存できません: ")), qPrintable(m_vm->saveError()));
        QVERIFY2(m_vm->saveError().contains(cause), qPrintable(m_vm->saveError()));
        QCOMPARE(display()->text(), "東京");
        QCOMPARE(reading()->text(), "とうきょう");
        QCOMPARE(category()->text(), "地名");
        // The list follows what is stored, which is still nothing.
        QTRY_VERIFY(shows("0 entries registered"));

        importFile(three);
        QTRY_VERIFY(!m_tab->importResult().isEmpty());
        QCOMPARE(m_tab->importResult(), "Import failed: the dictionary could not be saved");
        QVERIFY(shows("0 entries registered"));
        QVERIFY(SettingsService().wordDictionaryEntries().isEmpty());

        // The full disk is freed by removing the filler file, the read-only one by making it
        // writable again.
        if (disk == "full")
            QVERIFY(QFile::remove(settingsFolder() + "/filler"));
        else
            QVERIFY(fs.setReadOnly(false));
        // The same click stores the word still in the form.
        add()->click();
        QTRY_COMPARE(display()->text() + reading()->text() + category()->text(), "");
        // the dictionary's line goes; the settings file's stays until that file is written
        QVERIFY2(!m_vm->saveError().contains(QStringLiteral("単語辞書")), qPrintable(m_vm->saveError()));
        importFile(three);
        QTRY_COMPARE(m_tab->importResult(), "3 entries imported");
        // The store is flushed before a new SettingsService reads it; 4 is the typed word plus the
        // three imported.
        QVERIFY(WordDictionaryStore::flush());
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 4);
        QVERIFY(shows("4 entries registered"));
    }

    // A dictionary an earlier version kept in the settings file is shown when the settings
    // folder takes no file, and moves to its own file with the first change made once it does.
    void aDictionaryThatCannotMoveIsShown()
    {
        m_tab.reset();
        m_vm.reset();
        SmallFileSystem fs(settingsFolder(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        const QList<WordDictionaryEntry> words{entry("東京", "とうきょう"), entry("大阪", "おおさか")};
        // Puts the entries as a JSON list under the settings key "WordDictionary", before the
        // folder becomes read-only.
        SettingsService().setValue("WordDictionary",
                                   Json::encodeList(words, [](const WordDictionaryEntry &e) { return e.toJson(); }));
        QVERIFY(fs.setReadOnly(true));
        open();
        QVERIFY(shows("2 entries registered"));
        QCOMPARE(shownDisplays(), (QStringList{"東京", "大阪"}));

        QVERIFY(fs.setReadOnly(false));
        flip(0);
        QVERIFY(WordDictionaryStore::flush());
        // After the first change and a flush the old key is gone and both entries live in the
        // store, the first now off.
        QVERIFY(!SettingsService().contains("WordDictionary"));
        const QList<WordDictionaryEntry> stored = SettingsService().wordDictionaryEntries();
        QCOMPARE(stored.size(), 2);
        QVERIFY(!stored[0].isEnabled());
        QTRY_COMPARE(m_vm->saveError(), QString());
    }

    void importAndExportThroughFileDialogs()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("words.tsv");
        // A header row and three entries, which import as 3.
        QVERIFY(writeFile(source, "表記\tよみ\tカテゴリ\n東京\tとうきょう\t地名\n大阪\tおおさか\t地名\nWhisper\twisper\t\n"));

        WidgetLookup::byText<QPushButton>(m_tab.get(), "Import...")->click();
        QFileDialog *dialog = m_tab->fileDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), "Select dictionary file to import");
        // Rejecting leaves no import result at all, not even a zero count.
        dialog->reject(); // cancelled: nothing
        QCOMPARE(m_tab->importResult(), "");
        QTRY_VERIFY(!m_tab->fileDialog());

        WidgetLookup::byText<QPushButton>(m_tab.get(), "Import...")->click();
        m_tab->fileDialog()->selectFile(source);
        QMetaObject::invokeMethod(m_tab->fileDialog(), "accept");
        QTRY_COMPARE(m_tab->importResult(), "3 entries imported"); // once they are stored
        QVERIFY(shows("3 entries imported"));
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 3);
        QTRY_VERIFY(!m_tab->fileDialog());

        // unreadable: 0, shown all the same
        WidgetLookup::byText<QPushButton>(m_tab.get(), "Import...")->click();
        QFile binary(dir.filePath("binary.tsv"));
        QVERIFY(binary.open(QIODevice::WriteOnly));
        binary.write(QByteArray("\xff\xfe\x00\x01", 4));
        binary.close();
        m_tab->fileDialog()->selectFile(binary.fileName());
        QMetaObject::invokeMethod(m_tab->fileDialog(), "accept");
        // Checked without retrying, so a file that yields no entries reports its zero result at
        // once.
        QCOMPARE(m_tab->importResult(), "0 entries imported");
        QTRY_VERIFY(!m_tab->fileDialog());

        WidgetLookup::byText<QPushButton>(m_tab.get(), "Export...")->click();
        dialog = m_tab->fileDialog();
        QCOMPARE(dialog->windowTitle(), "Select export destination for dictionary");
        // The export dialog saves; the written file starts with the same header row the import
        // file had.
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->setDirectory(dir.path());
        dialog->selectFile(dir.filePath("out.tsv"));
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(m_tab->importResult(), "Exported successfully");
        QFile out(dir.filePath("out.tsv"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QVERIFY(out.readAll().startsWith("表記\tよみ\tカテゴリ\n"));
    }
};

int main(int argc, char **argv)
{
    // The platform is set before QApplication is built, since the plugin is chosen then; offscreen
    // lets the widgets show and be grabbed without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WordDictionaryTabTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_WordDictionaryTab.moc"
