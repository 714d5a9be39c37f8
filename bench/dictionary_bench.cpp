// Speed and memory of a word dictionary of 100,000 entries: the import of a file of that many
// lines, showing the dictionary tab, filtering it and switching one entry, and the
// text-processing step of one dictation; then the tab's actions once more with every entry in
// a category of its own (an import that maps a comment column to the category does that). Run
// it under an X server (scripts/test-services.sh); settings go to private folders.
//
//   dictionary_bench [entries]

#include "SettingsSandbox.h"
#include "WidgetLookup.h"
#include "Services/Text/ProcessingPipeline.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/WordDictionaryModel.h"
#include "Views/Settings/WordDictionaryTab.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include "Models/Json.h"
#include "Models/WordDictionaryStore.h"
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QTableView>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>

namespace {
// Resident memory after the allocator has given back what is free, or the peak so far.
long residentKiB(const char *field = "VmRSS:")
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : 0;
}

// Milliseconds of one action, with the events it caused (layout, painting) handled.
// What the main thread itself did in the last timed action: its CPU time (on a busy machine the
// wall-clock time also holds the waits for a core) and the pages it touched for the first time
// (each a page fault, dear in a virtual machine: a copy of a large list into fresh memory).
double g_lastBusyMs = 0;
long g_lastFaults = 0;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

template <typename F>
double timed(F &&action)
{
    QElapsedTimer clock;
    const double busy = threadCpuMs();
    const long faults = threadFaults();
    clock.start();
    action();
    QApplication::processEvents();
    g_lastBusyMs = threadCpuMs() - busy;
    g_lastFaults = threadFaults() - faults;
    return double(clock.nsecsElapsed()) / 1e6;
}

void report(const char *what, double ms, double target)
{
    std::printf("  %-46s %9.1f ms   (target <= %.0f ms; main thread %.1f ms, %ld page faults)%s\n", what, ms, target,
                g_lastBusyMs, g_lastFaults, ms <= target ? "" : "  OVER");
}

// The actions on a shown tab: filtering by a category and back, switching one entry off and on,
// adding a word (in a category of its own when one is given) and deleting it.
void tabActions(WordDictionaryTab *tab, int count, const QString &category, const QString &newCategory)
{
    auto *filter = tab->findChild<QComboBox *>();
    report("filter by one category", timed([&] {
               const int index = filter->findData(category);
               filter->setCurrentIndex(index);
               emit filter->activated(index);
           }),
           50);
    report("back to all entries", timed([&] {
               filter->setCurrentIndex(0);
               emit filter->activated(0);
           }),
           50);
    QTableView *view = tab->view();
    const QModelIndex middle = tab->model()->index(count / 2, WordDictionaryModel::enabledColumn);
    view->scrollTo(middle);
    QApplication::processEvents();
    report("switch one entry off (and store)", timed([&] { emit view->clicked(middle); }), 50);
    report("switch it on again (and store)", timed([&] { emit view->clicked(middle); }), 50);
    WidgetLookup::byText<QLineEdit>(tab, QStringLiteral("Correct spelling"))->setText(QStringLiteral("新語"));
    WidgetLookup::byText<QLineEdit>(tab, QStringLiteral("How it's recognized"))->setText(QStringLiteral("しんご"));
    WidgetLookup::byText<QLineEdit>(tab, QStringLiteral("Optional"))->setText(newCategory);
    report(newCategory.isEmpty() ? "add one word (reading checked, stored)" : "add one word in a new category (and store)",
           timed([&] { WidgetLookup::byText<QPushButton>(tab, QStringLiteral("Add"))->click(); }), 50);
    const QModelIndex last = tab->model()->index(tab->model()->rowCount() - 1, WordDictionaryModel::deleteColumn);
    report("delete it (and store)", timed([&] { emit view->clicked(last); }), 50);
}

// The tab's actions with as many categories as entries, from opening the window (the view model
// loads what is stored, the tab is built and shown) to deleting a word.
bool manyCategories(int count)
{
    SettingsSandbox sandbox;
    QTemporaryDir dir;
    QByteArray file("表記\tよみ\tカテゴリ\n");
    for (int i = 0; i < count; ++i)
        file += QStringLiteral("語%1\tよみ%1かな\t分類%1\n").arg(i).toUtf8();
    const QString path = dir.filePath(QStringLiteral("categories.tsv"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return false;
    out.close();
    {
        SettingsViewModel importer;
        QCoro::waitFor(importer.loadSettings());
        if (importer.importWordDictionary(path) != count) {
            std::printf("  the import with %d categories failed\n", count);
            return false;
        }
        WordDictionaryStore::flush();
    }
    std::printf("with %d entries in %d categories:\n", count, count);

    QStackedWidget window;
    window.resize(680, 900);
    window.addWidget(new QWidget);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    SettingsViewModel vm;
    WordDictionaryTab *tab = nullptr;
    report("open the window (load, build and show the tab)", timed([&] {
               QCoro::waitFor(vm.loadSettings());
               tab = new WordDictionaryTab(&vm);
               window.addWidget(tab);
               window.setCurrentWidget(tab);
           }),
           50);
    QTest::qWait(200);
    auto *filter = tab->findChild<QComboBox *>();
    report("open the category picker", timed([&] { filter->showPopup(); }), 50);
    report("close it", timed([&] { filter->hidePopup(); }), 50);
    tabActions(tab, count, QStringLiteral("分類%1").arg(count / 2), QStringLiteral("新しい分類"));
    QTableView *view = tab->view();
    const QModelIndex first = tab->model()->index(0, WordDictionaryModel::deleteColumn);
    report("delete the first word, its category goes (and store)", timed([&] { emit view->clicked(first); }), 50);
    std::printf("  entries now %lld\n", static_cast<long long>(vm.wordDictionaryEntries().size()));
    WordDictionaryStore::flush();
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    SettingsSandbox sandbox;
    QTemporaryDir dir;

    std::printf("dictionary_bench: %d entries, %u cores, load average %.1f, platform %s\n", count,
                std::thread::hardware_concurrency(), loadAverage(), qPrintable(QApplication::platformName()));

    // Readings like an input-method dictionary's: kana, a display of kanji and letters, 20 categories.
    QByteArray file("よみ\t表記\t品詞\n");
    for (int i = 0; i < count; ++i)
        file += QStringLiteral("よみ%1かな\t語%1\t分類%2\n").arg(i).arg(i % 20).toUtf8();
    const QString path = dir.filePath(QStringLiteral("words.tsv"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return 1;
    out.close();
    std::printf("  file: %.1f MiB\n", double(file.size()) / (1 << 20));
    file.clear();

    // The first window of a process pays for fonts (the Japanese fallback font among them),
    // styles and the connection to the X server, whatever it shows: a tab with one word takes
    // that cost before the measurements.
    {
        SettingsViewModel one;
        WordDictionaryEntry word;
        word.setDisplay(QStringLiteral("辞書"));
        word.setReading(QStringLiteral("じしょ"));
        one.setWordDictionaryEntries({word}); // held by the view model only, not stored
        WordDictionaryTab warm(&one);
        report("show the tab, first window of the process, one word", timed([&] {
                   warm.show();
                   if (!QTest::qWaitForWindowExposed(&warm))
                       std::printf("  the warm-up window was never shown\n");
               }), 1000);
    }
    SettingsViewModel vm;
    QCoro::waitFor(vm.loadSettings());
    const long baseline = residentKiB();

    int added = 0;
    report("import (parse, add, store once)", timed([&] { added = vm.importWordDictionary(path); }), 1000);
    if (added != count) {
        std::printf("  import added %d of %d\n", added, count);
        return 1;
    }

    {
        // What each change costs off the main thread, and a later process's first read.
        const QList<WordDictionaryEntry> &entries = vm.wordDictionaryEntries();
        const QString file = SettingsService::wordDictionaryFile();
        QByteArray json;
        report("  background: encode the list as JSON", timed([&] { json = WordDictionaryStore::encode(entries); }), 1000);
        report("  background: write the file and sync it", timed([&] {
                   WordDictionaryStore::write(file, std::make_shared<const QList<WordDictionaryEntry>>(entries));
                   WordDictionaryStore::flush();
               }), 1000);
        report("  first read of a process (decode the file)", timed([&] {
                   QFile in(file);
                   if (in.open(QIODevice::ReadOnly))
                       Json::decodeList<WordDictionaryEntry>(in.readAll(), &WordDictionaryEntry::fromJson);
               }), 1000);
        std::printf("  dictionary file %.1f MiB, settings file %.1f KiB\n", double(json.size()) / (1 << 20),
                    double(QFileInfo(sandbox.fileName()).size()) / 1024);
    }

    // The settings window is on screen already; the tab is built and switched to within it.
    QStackedWidget window;
    window.resize(680, 900);
    window.addWidget(new QWidget);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    WordDictionaryTab *tab = nullptr;
    report("show the tab", timed([&] {
               tab = new WordDictionaryTab(&vm);
               window.addWidget(tab);
               window.setCurrentWidget(tab);
           }),
           50);
    // leftovers of showing (deferred layouts) must not count against the next action
    QTest::qWait(200);
    tabActions(tab, count, QStringLiteral("分類7"), QString());
    QTableView *view = tab->view();
    const QModelIndex middle = tab->model()->index(count / 2, WordDictionaryModel::enabledColumn);
    std::printf("  entries now %lld\n", static_cast<long long>(vm.wordDictionaryEntries().size()));
    const long withTab = residentKiB();
    std::printf("  memory above baseline with the tab shown: %.1f MiB   (target <= 100 MiB; peak of the process %.1f MiB above)\n",
                double(withTab - baseline) / 1024, double(residentKiB("VmHWM:") - baseline) / 1024);

    // The dictation's text-processing step, global settings (dictionary, punctuation).
    ProcessingPipeline pipeline;
    const QString dictated = QStringLiteral("今日はよみ12かなとよみ99999かなについて話しました。それからえーと、明日の予定です");
    QString result;
    report("text step, first after a change (compiles)",
           timed([&] { result = QCoro::waitFor(pipeline.process(dictated, {}, std::nullopt)); }), 1000);
    // The usual case: the list changed before a dictation, and the recording (two seconds here)
    // gives the worker time to compile it.
    emit view->clicked(middle);
    pipeline.prepare();
    QTest::qWait(2000);
    report("text step, first after a change, compiled while recording",
           timed([&] { result = QCoro::waitFor(pipeline.process(dictated, {}, std::nullopt)); }), 20);
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
        best = std::min(best, timed([&] { result = QCoro::waitFor(pipeline.process(dictated, {}, std::nullopt)); }));
    report("text step of one dictation", best, 20);
    std::printf("  result: %s\n", qPrintable(result));
    QThreadPool::globalInstance()->waitForDone(); // an old compiled dictionary is freed there
    WordDictionaryStore::flush();
    std::printf("  memory above baseline with the compiled dictionary: %.1f MiB\n",
                double(residentKiB() - baseline) / 1024);
    return manyCategories(count) ? 0 : 1;
}
