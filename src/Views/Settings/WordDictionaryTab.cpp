#include "WordDictionaryTab.h"

#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "Models/TextTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QWidget *field(const QString &title, QLineEdit *edit)
{
    auto *block = new QWidget;
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(SettingsWidgets::caption(title));
    v->addWidget(edit);
    return block;
}

QLabel *cell(const QString &text, int width, Qt::Alignment alignment, bool secondary)
{
    auto *label = secondary ? SettingsWidgets::caption(text) : new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// Canonically equivalent texts compare equal.
QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

constexpr int resultSeconds = 3;
} // namespace

WordDictionaryTab::WordDictionaryTab(SettingsViewModel *vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    QVBoxLayout *page = nullptr;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(SettingsWidgets::scrollingPage(this, &page));

    QVBoxLayout *top = SettingsWidgets::section(page, 10);
    top->addWidget(SettingsWidgets::headline(tr("Word Dictionary"), QStringLiteral("character.book.closed")));
    m_enabled = new QCheckBox(tr("Enable word dictionary"));
    // only the user's own clicks store: a reload must not write a half-loaded working copy back
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        m_vm->setWordDictionaryEnabled(on);
        m_vm->saveWordDictionary();
    });
    top->addWidget(m_enabled);
    top->addWidget(SettingsWidgets::caption(tr("Registered words are used to improve recognition accuracy and auto-correction.")));
    page->addWidget(SettingsWidgets::divider());

    auto *form = new QFrame;
    form->setObjectName(QStringLiteral("dictionaryForm"));
    form->setStyleSheet(QStringLiteral("#dictionaryForm { background: rgba(128,128,128,0.06); border-radius: 8px; }"));
    auto *f = new QVBoxLayout(form);
    f->setContentsMargins(12, 12, 12, 12);
    f->setSpacing(10);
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
    fields->addWidget(field(tr("Display"), m_display), 1);
    fields->addWidget(field(tr("Reading"), m_reading), 1);
    fields->addWidget(field(tr("Category"), m_category));
    f->addLayout(fields);
    auto *addRow = new QHBoxLayout;
    m_useAsPrompt = new QCheckBox(tr("Also use for recognition bias"));
    m_useAsPrompt->setChecked(true);
    addRow->addWidget(m_useAsPrompt);
    addRow->addStretch();
    m_add = new QPushButton(tr("Add"));
    connect(m_add, &QPushButton::clicked, this, &WordDictionaryTab::addEntry);
    addRow->addWidget(m_add);
    f->addLayout(addRow);
    f->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("lightbulb"), QColor(Qt::yellow),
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
    m_filter = new QComboBox;
    m_filter->setFixedWidth(140);
    m_filter->setToolTip(tr("Category"));
    connect(m_filter, &QComboBox::activated, this, [this](int index) {
        m_filterCategory = m_filter->itemData(index).toString();
        rebuild();
    });
    countRow->addWidget(m_filter);
    list->addLayout(countRow);
    m_empty = SettingsWidgets::caption(tr("No words registered."));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 20, 0, 20);
    list->addWidget(m_empty);
    m_header = new QWidget;
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(8, 0, 8, 0);
    header->setSpacing(0);
    header->addWidget(cell(tr("Display"), 130, Qt::AlignLeft, true));
    header->addWidget(cell(tr("Reading"), 130, Qt::AlignLeft, true));
    header->addWidget(cell(tr("Category"), 70, Qt::AlignLeft, true));
    header->addWidget(cell(tr("Bias"), 50, Qt::AlignHCenter, true));
    header->addStretch();
    list->addWidget(m_header);
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    list->addLayout(m_list);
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
    connect(m_vm, &SettingsViewModel::wordDictionaryEnabledChanged, this,
            [this] { m_enabled->setChecked(m_vm->wordDictionaryEnabled()); });
    connect(m_vm, &SettingsViewModel::wordDictionaryEntriesChanged, this, &WordDictionaryTab::rebuild);
    m_enabled->setChecked(m_vm->wordDictionaryEnabled());
    refreshAddButton();
    showResult(QString());
    rebuild();
}

QList<WordDictionaryEntry> WordDictionaryTab::filteredEntries() const
{
    if (m_filterCategory.isEmpty())
        return m_vm->wordDictionaryEntries();
    QList<WordDictionaryEntry> entries;
    for (const WordDictionaryEntry &e : m_vm->wordDictionaryEntries()) {
        if (e.category == m_filterCategory)
            entries.append(e);
    }
    return entries;
}

QStringList WordDictionaryTab::categories() const
{
    QSet<QString> seen;
    QStringList result;
    for (const WordDictionaryEntry &e : m_vm->wordDictionaryEntries()) {
        if (!e.category.isEmpty() && !seen.contains(canonical(e.category))) {
            seen.insert(canonical(e.category));
            result.append(e.category);
        }
    }
    std::sort(result.begin(), result.end(), [](const QString &a, const QString &b) {
        return canonical(a).toUcs4() < canonical(b).toUcs4();
    });
    return result;
}

void WordDictionaryTab::refreshAddButton()
{
    m_add->setEnabled(!TextTools::trimmingWhitespace(m_display->text()).isEmpty()
                      && !TextTools::trimmingWhitespace(m_reading->text()).isEmpty());
}

void WordDictionaryTab::rebuild()
{
    const QList<WordDictionaryEntry> &all = m_vm->wordDictionaryEntries();
    const auto prompts = std::count_if(all.cbegin(), all.cend(),
                                       [](const WordDictionaryEntry &e) { return e.useAsPrompt && e.isEnabled; });
    m_count->setText(tr("%1 entries registered").arg(all.size()));
    m_promptCount->setText(tr("(%1 for recognition bias)").arg(prompts));
    m_promptCount->setVisible(prompts > 0);

    const QStringList cats = categories();
    m_filter->clear();
    m_filter->addItem(tr("All"), QString());
    for (const QString &c : cats)
        m_filter->addItem(c, c);
    m_filter->setCurrentIndex(std::max(0, m_filter->findData(m_filterCategory)));
    m_filter->setVisible(!cats.isEmpty());

    const QList<WordDictionaryEntry> shown = filteredEntries();
    m_empty->setVisible(shown.isEmpty());
    m_header->setVisible(!shown.isEmpty());
    for (QWidget *old : std::as_const(m_rows))
        old->deleteLater();
    m_rows.clear();
    for (const WordDictionaryEntry &entry : shown) {
        QWidget *r = row(entry);
        m_list->addWidget(r);
        m_rows.append(r);
    }
    m_limitNote->setVisible(all.size() > promptLimit);
    m_export->setEnabled(!all.isEmpty());
}

QWidget *WordDictionaryTab::row(const WordDictionaryEntry &entry)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("dictionaryRow"));
    frame->setProperty("entryId", entry.id);
    if (!entry.isEnabled)
        frame->setStyleSheet(QStringLiteral("#dictionaryRow { background: rgba(128,128,128,0.08); border-radius: 4px; }"));
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(0);
    h->addWidget(cell(entry.display, 130, Qt::AlignLeft, false));
    h->addWidget(cell(entry.reading, 130, Qt::AlignLeft, true));
    h->addWidget(cell(entry.category, 70, Qt::AlignLeft, true));
    if (entry.useAsPrompt) {
        auto *mark = SettingsSymbols::label(QStringLiteral("checkmark"), 11);
        mark->setFixedWidth(50);
        mark->setAlignment(Qt::AlignCenter);
        h->addWidget(mark);
    } else {
        h->addWidget(cell(QString(), 50, Qt::AlignHCenter, false));
    }
    h->addStretch();
    auto *enabled = new QCheckBox;
    enabled->setChecked(entry.isEnabled);
    connect(enabled, &QCheckBox::clicked, this, [this, entry](bool on) { setEntryEnabled(entry, on); });
    h->addWidget(enabled);
    h->addSpacing(6);
    auto *remove = SettingsSymbols::button(QStringLiteral("trash"), tr("Delete"));
    connect(remove, &QToolButton::clicked, this, [this, id = entry.id] { deleteEntry(id); });
    h->addWidget(remove);
    if (!entry.isEnabled) {
        auto *dim = new QGraphicsOpacityEffect(frame);
        dim->setOpacity(0.5);
        frame->setGraphicsEffect(dim);
    }
    return frame;
}

void WordDictionaryTab::addEntry()
{
    const QString display = TextTools::trimmingWhitespace(m_display->text());
    const QString reading = TextTools::trimmingWhitespace(m_reading->text());
    if (display.isEmpty() || reading.isEmpty())
        return;
    for (const WordDictionaryEntry &e : m_vm->wordDictionaryEntries()) {
        if (canonical(e.reading) == canonical(reading))
            return;
    }
    WordDictionaryEntry entry;
    entry.display = display;
    entry.reading = reading;
    entry.category = TextTools::trimmingWhitespace(m_category->text());
    entry.useAsPrompt = m_useAsPrompt->isChecked();
    entry.isEnabled = true;
    m_vm->addWordDictionaryEntry(entry);
    m_display->clear();
    m_reading->clear();
    m_category->clear();
}

void WordDictionaryTab::setEntryEnabled(const WordDictionaryEntry &entry, bool enabled)
{
    WordDictionaryEntry changed = entry;
    changed.isEnabled = enabled;
    m_vm->updateWordDictionaryEntry(changed);
}

void WordDictionaryTab::deleteEntry(const QString &id)
{
    QList<WordDictionaryEntry> entries = m_vm->wordDictionaryEntries();
    entries.removeIf([&](const WordDictionaryEntry &e) { return e.id == id; });
    m_vm->setWordDictionaryEntries(entries);
    m_vm->saveWordDictionary();
}

void WordDictionaryTab::showResult(const QString &text)
{
    m_importResult = text;
    m_result->setText(text);
    m_result->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    // a later result is not protected from an earlier clearing
    QTimer::singleShot(resultSeconds * 1000, this, [this] { showResult(QString()); });
}

void WordDictionaryTab::importDictionary()
{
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
        const int added = m_vm->importWordDictionary(path);
        showResult(tr("%1 entries imported").arg(added));
    });
    openDialog(dialog);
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
    dialog->selectFile(QStringLiteral("Tellwick_Dictionary.tsv"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty() && m_vm->exportWordDictionary(path))
            showResult(tr("Exported successfully"));
    });
    openDialog(dialog);
}

QFileDialog *WordDictionaryTab::fileDialog() const
{
    return m_dialog;
}

void WordDictionaryTab::openDialog(QFileDialog *dialog)
{
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}
