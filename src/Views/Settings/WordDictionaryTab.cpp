/*
 * Builds the word-dictionary settings tab: an on/off switch, a form that adds one entry, a table
 * of entries narrowed by a category picker, and import and export buttons. The table reads a
 * WordDictionaryModel, and the picker reads the view model's WordDictionaryCategories. Every
 * change goes through SettingsViewModel, and the tab follows that model's signals instead of
 * updating itself. refresh() brings the counts, the picker's current row and the visibility of the
 * empty note, limit note and export button up to date after each list change or category recount.
 * Adding and importing hold back their feedback until the view model reports that the store has
 * finished.
 */
#include "WordDictionaryTab.h"

#include "SettingsRows.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "WordDictionaryCategories.h"
#include "WordDictionaryModel.h"
#include "CentredSymbolDelegate.h"
#include "Models/TextTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// How long an import or export result stays beside the buttons before showResult() clears it.
constexpr int resultSeconds = 3;
} // namespace

WordDictionaryTab::WordDictionaryTab(SettingsViewModel *vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    QVBoxLayout *page = SettingsRows::page(this);

    QVBoxLayout *top = SettingsWidgets::section(page, 10);
    top->addWidget(SettingsWidgets::headline(tr("Word Dictionary"), QStringLiteral("character.book.closed")));
    m_enabled = new QCheckBox(tr("Enable word dictionary"));
    // only the user's own clicks store: a reload must not write a half-loaded working copy back
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        m_vm->setWordDictionaryEnabled(on);
        // Each click also saves at once, so the switch takes effect without a separate save.
        m_vm->saveWordDictionary();
    });
    top->addWidget(m_enabled);
    top->addWidget(SettingsWidgets::caption(tr("Registered words are used to improve recognition accuracy and auto-correction.")));
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *f = nullptr;
    QFrame *form = SettingsRows::formBox(&f);
    f->addWidget(SettingsWidgets::headline(tr("Add Word"), QStringLiteral("plus.circle")));
    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    m_display = new QLineEdit;
    m_display->setPlaceholderText(tr("Correct spelling"));
    m_reading = new QLineEdit;
    m_reading->setPlaceholderText(tr("How it's recognized"));
    m_category = new QLineEdit;
    m_category->setPlaceholderText(tr("Optional"));
    m_category->setFixedWidth(80);
    // All three fields share the length cap beyond which an import refuses a line.
    for (QLineEdit *field : {m_display, m_reading, m_category})
        field->setMaxLength(int(SettingsViewModel::maximumDictionaryFieldLength));
    fields->addWidget(SettingsRows::captioned(tr("Display"), m_display), 1);
    fields->addWidget(SettingsRows::captioned(tr("Reading"), m_reading), 1);
    fields->addWidget(SettingsRows::captioned(tr("Category"), m_category));
    f->addLayout(fields);
    auto *addRow = new QHBoxLayout;
    m_useAsPrompt = new QCheckBox(tr("Also use for recognition bias"));
    // Bias is on by default for a new word.
    m_useAsPrompt->setChecked(true);
    addRow->addWidget(m_useAsPrompt);
    addRow->addStretch();
    m_add = new QPushButton(tr("Add"));
    connect(m_add, &QPushButton::clicked, this, &WordDictionaryTab::addEntry);
    addRow->addWidget(m_add);
    f->addLayout(addRow);
    f->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("lightbulb"), QColor(255, 204, 0),
        tr("Usage examples:\n  Display \"Whisper\" Reading \"wisper\" → Recognition bias + auto-correction\n"
           "  Display \"John Smith\" Reading \"johnsmith\" → Accurate name conversion")));
    page->addWidget(form);
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *list = SettingsWidgets::section(page, 10);
    auto *countRow = new QHBoxLayout;
    m_count = SettingsWidgets::caption(QString());
    m_promptCount = SettingsWidgets::caption(QString());
    m_count->setWordWrap(false);
    m_promptCount->setWordWrap(false);
    countRow->addWidget(m_count);
    countRow->addWidget(m_promptCount);
    countRow->addStretch();
    // the picker with its title, shown together
    auto *filterBox = new QWidget;
    auto *filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->addWidget(new QLabel(tr("Category")));
    m_filter = new QComboBox;
    m_filter->setFixedWidth(140);
    // The picker shows the view model's list of categories, kept by each edit. Its size does not
    // follow the items (measuring every one of them), and its list is one view of fixed-height
    // rows that scrolls, not a menu laid out item by item.
    m_filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_filter->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    auto *filterList = new QListView(m_filter);
    filterList->setUniformItemSizes(true);
    m_filter->setView(filterList);
    // The picker shares the view model's category model, so "All" and each category stay current
    // with every edit, without a copy.
    m_filter->setModel(m_vm->wordDictionaryCategories());
    filterRow->addWidget(m_filter);
    // activated fires only on the user's own choice, not on setCurrentIndex() in refresh(), so
    // refresh() never loops back here; the "All" row's value is empty, which clears the filter.
    connect(m_filter, &QComboBox::activated, this, [this](int index) {
        chooseFilter(m_filter->itemData(index, WordDictionaryCategories::valueRole).toString());
    });
    countRow->addWidget(filterBox);
    list->addLayout(countRow);
    m_empty = SettingsRows::emptyNote(tr("No words registered."));
    list->addWidget(m_empty);
    m_model = new WordDictionaryModel(m_vm, this);
    // A table view: its rows are one fixed height and cost nothing until shown, so a change of
    // a list of any length is laid out in constant time.
    m_view = new QTableView;
    m_view->setShowGrid(false);
    m_view->setWordWrap(false);
    m_view->setCornerButtonEnabled(false);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; the switch and delete columns act through the clicked
    // handler below.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->setMinimumHeight(320);
    QHeaderView *rows = m_view->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(m_view->fontMetrics().height() + 8);
    // the rows' sections are made once, with the settings above, not set again one by one
    m_view->setModel(m_model);
    QHeaderView *columns = m_view->horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    // One width per column, in Column order: the loop reads widths[c] for each of the columnCount_
    // columns, so the two must match.
    const int widths[] = {130, 130, 70, 50, 40, 40};
    for (int c = 0; c < WordDictionaryModel::columnCount_; ++c) {
        columns->setSectionResizeMode(c, QHeaderView::Fixed);
        columns->resizeSection(c, widths[c]);
    }
    // The row's flexible space follows the bias mark: its column takes the free width, and the
    // mark is drawn centred in the first 50 points of it.
    columns->setSectionResizeMode(WordDictionaryModel::promptColumn, QHeaderView::Stretch);
    // The delegate is parented to the view, which deletes it.
    m_view->setItemDelegateForColumn(WordDictionaryModel::promptColumn, new CentredSymbolDelegate(50, m_view));
    // the whole cell is the switch or the button: a copy, since the list changes under them
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex &index) {
        const WordDictionaryEntry entry = m_model->entry(index.row());
        if (index.column() == WordDictionaryModel::enabledColumn)
            setEntryEnabled(entry, !entry.isEnabled());
        else if (index.column() == WordDictionaryModel::deleteColumn)
            deleteEntry(entry.id());
    });
    list->addWidget(m_view, 1);
    m_limitNote = SettingsWidgets::infoBox(
        QStringLiteral("info.circle"), QColor(0, 122, 255),
        tr("Recognition bias is limited to 15 words. Additional entries are prioritized from the beginning. "
           "Post-processing corrections apply to all entries."));
    list->addWidget(m_limitNote);
    page->addWidget(SettingsWidgets::divider());

    QVBoxLayout *files = SettingsWidgets::section(page, 10);
    files->addWidget(SettingsWidgets::headline(tr("Import / Export"), QStringLiteral("arrow.up.arrow.down")));
    files->addWidget(SettingsWidgets::caption(
        tr("Import and export dictionaries in TSV (tab-separated) format. Compatible with IME dictionaries.")));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *import = new QPushButton(tr("Import..."));
    connect(import, &QPushButton::clicked, this, &WordDictionaryTab::importDictionary);
    m_export = new QPushButton(tr("Export..."));
    connect(m_export, &QPushButton::clicked, this, &WordDictionaryTab::exportDictionary);
    m_result = SettingsWidgets::caption(QString());
    buttons->addWidget(import);
    buttons->addWidget(m_export);
    buttons->addWidget(m_result);
    buttons->addStretch();
    files->addLayout(buttons);

    connect(m_display, &QLineEdit::textChanged, this, &WordDictionaryTab::refreshAddButton);
    connect(m_reading, &QLineEdit::textChanged, this, &WordDictionaryTab::refreshAddButton);
    // setChecked() does not emit clicked, so syncing the box here never stores again.
    connect(m_vm, &SettingsViewModel::wordDictionaryEnabledChanged, this,
            [this] { m_enabled->setChecked(m_vm->wordDictionaryEnabled()); });
    connect(m_vm, &SettingsViewModel::wordDictionaryEntriesChanged, this, &WordDictionaryTab::refresh);
    connect(m_vm, &SettingsViewModel::wordDictionaryStored, this, &WordDictionaryTab::dictionaryStored);
    // a large list's categories are counted a moment after the list is shown
    connect(m_vm->wordDictionaryCategories(), &QAbstractItemModel::modelReset, this, &WordDictionaryTab::refresh);
    m_enabled->setChecked(m_vm->wordDictionaryEnabled());
    refreshAddButton();
    showResult(QString());
    // Called last, once every widget that refresh() shows or hides exists.
    refresh();
}

QList<WordDictionaryEntry> WordDictionaryTab::filteredEntries() const
{
    QList<WordDictionaryEntry> entries;
    // Copies each shown row's entry in table order, giving a snapshot that later edits do not
    // change.
    entries.reserve(m_model->rowCount());
    for (int row = 0; row < m_model->rowCount(); ++row)
        entries.append(m_model->entry(row));
    return entries;
}

QStringList WordDictionaryTab::categories() const
{
    return m_vm->wordDictionaryCategories()->categories();
}

QString WordDictionaryTab::filterCategory() const
{
    return m_model->filterCategory();
}

void WordDictionaryTab::chooseFilter(const QString &category)
{
    m_model->setFilterCategory(category);
    // Follows the filter change so that the empty note and the table's visibility match the new
    // row count.
    refresh();
}

void WordDictionaryTab::refreshAddButton()
{
    // Category and bias are optional; only a blank display or a blank reading keeps Add disabled.
    m_add->setEnabled(!TextTools::trimmingWhitespace(m_display->text()).isEmpty()
                      && !TextTools::trimmingWhitespace(m_reading->text()).isEmpty());
}

void WordDictionaryTab::refresh()
{
    const QList<WordDictionaryEntry> &all = m_vm->wordDictionaryEntries();
    m_count->setText(tr("%1 entries registered").arg(all.size()));
    m_promptCount->setText(tr("(%1 for recognition bias)").arg(m_model->promptCount()));
    m_promptCount->setVisible(m_model->promptCount() > 0);

    const WordDictionaryCategories *categories = m_vm->wordDictionaryCategories();
    // a filter on a category no entry has any more would hide every entry behind a picker that
    // no longer offers it
    int chosen = categories->rowOf(m_model->filterCategory());
    // While a large list is still being counted, the picker may not yet offer the category, so the
    // filter is kept until the count lands; modelReset then calls refresh() again.
    if (chosen < 0 && !categories->isCounting()) {
        m_model->setFilterCategory(QString());
        chosen = 0;
    }
    // A row of -1 leaves the picker where it was.
    if (chosen >= 0 && m_filter->currentIndex() != chosen)
        m_filter->setCurrentIndex(chosen);
    // The picker box, with its title, is hidden while no entry has a category.
    m_filter->parentWidget()->setVisible(categories->categoryCount() > 0);

    const bool empty = m_model->rowCount() == 0;
    m_empty->setVisible(empty);
    m_view->setVisible(!empty);
    // The note appears only once there are more entries than promptLimit.
    m_limitNote->setVisible(all.size() > promptLimit);
    m_export->setEnabled(!all.isEmpty());
}

void WordDictionaryTab::addEntry()
{
    const QString display = TextTools::trimmingWhitespace(m_display->text());
    const QString reading = TextTools::trimmingWhitespace(m_reading->text());
    if (display.isEmpty() || reading.isEmpty())
        return;
    // A reading that is already registered is refused without a message.
    if (m_vm->hasWordReading(reading))
        return;
    WordDictionaryEntry entry;
    entry.setDisplay(display);
    entry.setReading(reading);
    entry.setCategory(TextTools::trimmingWhitespace(m_category->text()));
    entry.setUseAsPrompt(m_useAsPrompt->isChecked());
    entry.setEnabled(true);
    m_vm->addWordDictionaryEntry(entry);
    // emptied once the word is stored; a word that was not written stays
    if (m_vm->isStoringWordDictionary())
        m_added = form();
}

WordDictionaryTab::Form WordDictionaryTab::form() const
{
    // Raw, untrimmed text, so any keystroke after Add, even a space, makes dictionaryStored()
    // leave the fields alone.
    return {m_display->text(), m_reading->text(), m_category->text()};
}

void WordDictionaryTab::dictionaryStored(const QString &error)
{
    // what the user has typed since is theirs
    if (m_added && error.isEmpty() && *m_added == form()) {
        m_display->clear();
        m_reading->clear();
        m_category->clear();
    }
    // The snapshot is dropped after every store, failed or not, so only the store that follows Add
    // can clear the form.
    m_added.reset();
    if (m_imported) {
        // A held-back import message is replaced by a failure note when the store that should have
        // kept its entries fails.
        showResult(error.isEmpty() ? *m_imported : tr("Import failed: the dictionary could not be saved"));
        m_imported.reset();
    }
}

void WordDictionaryTab::setEntryEnabled(const WordDictionaryEntry &entry, bool enabled)
{
    WordDictionaryEntry changed = entry;
    changed.setEnabled(enabled);
    m_vm->updateWordDictionaryEntry(changed);
}

void WordDictionaryTab::deleteEntry(const QString &id)
{
    // The row leaves the table only when the view model announces the removal and the model
    // follows it.
    m_vm->deleteWordDictionaryEntry(id);
}

void WordDictionaryTab::showResult(const QString &text)
{
    m_importResult = text;
    m_result->setText(text);
    m_result->setVisible(!text.isEmpty());
    // An empty text only hides the label and starts no timer.
    if (text.isEmpty())
        return;
    // a later result is not protected from an earlier clearing
    QTimer::singleShot(resultSeconds * 1000, this, [this] { showResult(QString()); });
}

void WordDictionaryTab::importDictionary()
{
    // Only one file dialog is open at a time: while m_dialog is set, a click on Import or Export
    // does nothing.
    if (m_dialog)
        return;
    auto *dialog = new QFileDialog(this, tr("Select dictionary file to import"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({tr("Dictionary files (*.tsv *.txt)"), tr("All files (*)")});
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (path.isEmpty())
            return;
        const SettingsViewModel::DictionaryImport outcome = m_vm->importWordDictionaryFile(path);
        // The message is built whatever the outcome; when entries were added and a store is under
        // way, it waits in m_imported for dictionaryStored(), otherwise it shows at once, even for
        // 0 entries.
        QString text = tr("%1 entries imported").arg(outcome.added);
        // The shift by 20 turns the byte limit into MiB; for example, a limit of 10485760 bytes
        // would read 10.
        if (outcome.failure == SettingsViewModel::DictionaryImport::tooLarge)
            text += tr(" (the file is larger than %1 MiB)").arg(SettingsViewModel::maximumDictionaryFileSize >> 20);
        if (outcome.tooLong > 0)
            text += tr(" (%1 lines refused: a field is longer than %2 characters)")
                        .arg(outcome.tooLong)
                        .arg(SettingsViewModel::maximumDictionaryFieldLength);
        // entries added count once they are stored
        if (outcome.added > 0 && m_vm->isStoringWordDictionary())
            m_imported = text;
        else
            showResult(text);
    });
    m_dialog = dialog;
    SettingsRows::present(dialog);
}

void WordDictionaryTab::exportDictionary()
{
    if (m_dialog)
        return;
    auto *dialog = new QFileDialog(this, tr("Select export destination for dictionary"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(tr("Tab-separated text (*.tsv)"));
    dialog->setDefaultSuffix(QStringLiteral("tsv"));
    // The save dialog opens with a suggested file name and appends .tsv when no suffix is typed.
    dialog->selectFile(QStringLiteral("Tellwick_Dictionary.tsv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // A failed export shows no message.
        if (!path.isEmpty() && m_vm->exportWordDictionary(path))
            showResult(tr("Exported successfully"));
    });
    m_dialog = dialog;
    SettingsRows::present(dialog);
}

QFileDialog *WordDictionaryTab::fileDialog() const
{
    // The import or export dialog that is open, if any; the import and export buttons check it
    // before opening another.
    return m_dialog;
}
