#pragma once
#include "Models/WordDictionaryEntry.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class SettingsViewModel;
class WordDictionaryModel;

// The "Dictionary" tab: the dictionary switch, the form that adds a word (display form, the
// reading the recognizer produces, a category), the list with a category filter, a switch and a
// delete button per entry, and import and export as tab-separated files. The list is one view
// over a model of the entries, so a dictionary of any size shows, scrolls and filters at once.
//
// The dictionary's file is written in the background: the add form keeps the word, and an
// import its result, until the write has ended. A word that could not be stored stays in the
// form (the list shows what is stored, and the window says why); an import that could not be
// stored says so instead of a count.
class WordDictionaryTab : public QWidget
{
    Q_OBJECT
public:
    explicit WordDictionaryTab(SettingsViewModel *vm, QWidget *parent = nullptr);

    void addEntry();
    void setEntryEnabled(const WordDictionaryEntry &entry, bool enabled);
    void deleteEntry(const QString &id);
    void importDictionary();
    void exportDictionary();

    // Entries of the chosen category (all when none is chosen), in stored order.
    QList<WordDictionaryEntry> filteredEntries() const;
    // The distinct non-empty categories of all entries, sorted.
    QStringList categories() const;
    QString filterCategory() const;
    QString importResult() const { return m_importResult; }
    QFileDialog *fileDialog() const;
    QTableView *view() const { return m_view; }
    WordDictionaryModel *model() const { return m_model; }

    // Recognition bias takes at most this many words.
    static constexpr int promptLimit = 15;

private:
    void refresh();
    void chooseFilter(const QString &category);
    void refreshAddButton();
    void showResult(const QString &text);
    void dictionaryStored(const QString &error);

    SettingsViewModel *m_vm;
    // The form as it was when its word was added, until the word's write has ended.
    struct Form
    {
        QString display, reading, category;
        bool operator==(const Form &) const = default;
    };
    Form form() const;
    std::optional<Form> m_added;
    // The result of an import whose entries are being written.
    std::optional<QString> m_imported;
    QString m_importResult;
    QPointer<QFileDialog> m_dialog;
    QCheckBox *m_enabled;
    QLineEdit *m_display;
    QLineEdit *m_reading;
    QLineEdit *m_category;
    QCheckBox *m_useAsPrompt;
    QPushButton *m_add;
    QLabel *m_count;
    QLabel *m_promptCount;
    QComboBox *m_filter;
    QLabel *m_empty;
    WordDictionaryModel *m_model;
    QTableView *m_view;
    QWidget *m_limitNote;
    QPushButton *m_export;
    QLabel *m_result;
};
