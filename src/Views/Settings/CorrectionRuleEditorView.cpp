#include "CorrectionRuleEditorView.h"

#include "CorrectionRuleRowDelegate.h"

#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString rowTitle(const CorrectionRule &rule)
{
    if (rule.pattern.isEmpty() && rule.replacement.isEmpty())
        return CorrectionRuleEditorView::tr("(New Rule)");
    return rule.pattern + QStringLiteral(" \u2192 ") + rule.replacement;
}
} // namespace

CorrectionRuleEditorView::CorrectionRuleEditorView(SettingsViewModel *vm, QWidget *parent) : QDialog(parent), m_vm(vm)
{
    setWindowTitle(tr("Correction Rules"));
    setFixedSize(580, 420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    header->addWidget(SettingsWidgets::headline(tr("Correction Rules"), QString()));
    header->addStretch();
    m_count = SettingsWidgets::caption(QString());
    header->addWidget(m_count);
    auto *done = new QPushButton(tr("Done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(SettingsWidgets::divider());

    auto *split = new QSplitter(Qt::Horizontal);
    column->addWidget(split, 1);

    auto *listPane = new QWidget;
    listPane->setMinimumWidth(200);
    auto *listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_list = new QListWidget;
    m_list->setAlternatingRowColors(true);
    m_list->setItemDelegate(new CorrectionRuleRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    listColumn->addWidget(m_list, 1);
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(6, 6, 6, 6);
    toolbar->setSpacing(4);
    auto *plus = SettingsSymbols::button(QStringLiteral("plus"), QString());
    plus->setObjectName(QStringLiteral("addRule"));
    connect(plus, &QToolButton::clicked, this, &CorrectionRuleEditorView::addRule);
    auto *minus = SettingsSymbols::button(QStringLiteral("minus"), QString());
    minus->setObjectName(QStringLiteral("deleteRule"));
    connect(minus, &QToolButton::clicked, this, &CorrectionRuleEditorView::deleteSelectedRule);
    toolbar->addWidget(plus);
    toolbar->addWidget(minus);
    toolbar->addStretch();
    listColumn->addLayout(toolbar);
    split->addWidget(listPane);

    m_detail = new QStackedWidget;
    m_detail->setMinimumWidth(280);
    auto *placeholder = new QWidget;
    auto *placeholderColumn = new QVBoxLayout(placeholder);
    placeholderColumn->setSpacing(8);
    placeholderColumn->addStretch();
    QLabel *placeholderSymbol = SettingsSymbols::label(QStringLiteral("text.badge.plus"), 32,
                                                       palette().color(QPalette::PlaceholderText));
    placeholderSymbol->setAlignment(Qt::AlignCenter);
    placeholderColumn->addWidget(placeholderSymbol);
    QLabel *placeholderText = SettingsWidgets::caption(tr("Select a rule or\npress + to create new"));
    placeholderText->setAlignment(Qt::AlignCenter);
    placeholderColumn->addWidget(placeholderText);
    placeholderColumn->addStretch();
    m_detail->addWidget(placeholder);

    auto *form = new QWidget;
    auto *fields = new QVBoxLayout(form);
    fields->setContentsMargins(16, 16, 16, 16);
    fields->setSpacing(8);
    fields->addWidget(SettingsWidgets::headline(tr("Pattern"), QString()));
    fields->addWidget(SettingsWidgets::caption(tr("Search Pattern")));
    m_pattern = new QLineEdit;
    m_pattern->setPlaceholderText(tr("Text to search for..."));
    fields->addWidget(m_pattern);
    fields->addWidget(SettingsWidgets::caption(tr("Replacement Text")));
    m_replacement = new QLineEdit;
    m_replacement->setPlaceholderText(tr("Text to replace with..."));
    fields->addWidget(m_replacement);
    fields->addWidget(SettingsWidgets::divider());
    fields->addWidget(SettingsWidgets::headline(tr("Options"), QString()));
    m_useRegex = new QCheckBox(tr("Use regular expression"));
    m_ignoreCase = new QCheckBox(tr("Ignore case"));
    m_enabled = new QCheckBox(tr("Enabled"));
    fields->addWidget(m_useRegex);
    fields->addWidget(m_ignoreCase);
    fields->addWidget(m_enabled);
    fields->addWidget(SettingsWidgets::divider());
    fields->addWidget(SettingsWidgets::headline(tr("Notes"), QString()));
    m_notes = new QLineEdit;
    m_notes->setPlaceholderText(tr("Description (optional)"));
    fields->addWidget(m_notes);
    m_error = new QWidget;
    auto *errorRow = new QHBoxLayout(m_error);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    m_errorText = SettingsWidgets::caption(QString());
    m_errorText->setStyleSheet(QStringLiteral("color: red"));
    errorRow->addWidget(SettingsSymbols::label(QStringLiteral("exclamationmark.triangle.fill"),
                                               m_errorText->fontMetrics().height(), QColor(Qt::red)),
                        0, Qt::AlignTop);
    errorRow->addWidget(m_errorText, 1);
    m_error->hide();
    fields->addWidget(m_error);
    fields->addStretch();
    m_detail->addWidget(form);
    split->addWidget(m_detail);
    split->setSizes({220, 340});

    // Return belongs to "Done", also while a field has the focus.
    for (QLineEdit *field : {m_pattern, m_replacement, m_notes})
        connect(field, &QLineEdit::returnPressed, this, &QDialog::accept);

    connect(m_pattern, &QLineEdit::textEdited, this,
            [this](const QString &t) { edit([&](CorrectionRule &r) { r.pattern = t; }, true); });
    connect(m_replacement, &QLineEdit::textEdited, this,
            [this](const QString &t) { edit([&](CorrectionRule &r) { r.replacement = t; }, false); });
    connect(m_notes, &QLineEdit::textEdited, this, [this](const QString &t) {
        edit([&](CorrectionRule &r) { r.description = t.isEmpty() ? std::nullopt : std::optional<QString>(t); }, false);
    });
    connect(m_useRegex, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](CorrectionRule &r) { r.useRegex = on; }, true); });
    connect(m_ignoreCase, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](CorrectionRule &r) { r.ignoreCase = on; }, false); });
    connect(m_enabled, &QCheckBox::clicked, this,
            [this](bool on) { edit([&](CorrectionRule &r) { r.isEnabled = on; }, false); });

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_rebuilding)
            return;
        const auto &rules = m_vm->correctionRules();
        selectRule(row >= 0 && row < rules.size() ? std::optional<QString>(rules.at(row).id) : std::nullopt);
    });
    // a row dragged to a new place: the same move in the view model, which stores it
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int end, const QModelIndex &, int destination) {
                if (m_rebuilding)
                    return;
                QList<int> sources;
                for (int i = start; i <= end; ++i)
                    sources.append(i);
                m_vm->moveCorrectionRules(sources, destination);
            });
    connect(m_vm, &SettingsViewModel::correctionRulesChanged, this, &CorrectionRuleEditorView::rebuildList);
    rebuildList();
}

void CorrectionRuleEditorView::keyPressEvent(QKeyEvent *event)
{
    if (m_list->hasFocus() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        if (m_list->currentRow() >= 0)
            deleteRules({m_list->currentRow()});
        return;
    }
    QDialog::keyPressEvent(event);
}

void CorrectionRuleEditorView::selectRule(const std::optional<QString> &id)
{
    m_selectedRuleId = id;
    if (!m_rebuilding) {
        m_rebuilding = true;
        const auto &rules = m_vm->correctionRules();
        int row = -1;
        for (int i = 0; id && i < rules.size(); ++i) {
            if (rules.at(i).id == *id) {
                row = i;
                break;
            }
        }
        m_list->setCurrentRow(row);
        m_rebuilding = false;
    }
    showSelected();
}

std::optional<CorrectionRule> CorrectionRuleEditorView::selectedRule() const
{
    if (!m_selectedRuleId)
        return std::nullopt;
    for (const CorrectionRule &r : m_vm->correctionRules()) {
        if (r.id == *m_selectedRuleId)
            return r;
    }
    return std::nullopt;
}

void CorrectionRuleEditorView::addRule()
{
    const CorrectionRule rule = m_vm->addCorrectionRule();
    selectRule(rule.id);
}

void CorrectionRuleEditorView::deleteSelectedRule()
{
    if (!m_selectedRuleId)
        return;
    const QString id = *m_selectedRuleId;
    m_selectedRuleId.reset();
    m_vm->deleteCorrectionRule(id);
    showSelected();
}

void CorrectionRuleEditorView::deleteRules(const QList<int> &rows)
{
    QStringList ids;
    const auto &rules = m_vm->correctionRules();
    for (int row : rows) {
        if (row >= 0 && row < rules.size())
            ids.append(rules.at(row).id);
    }
    for (const QString &id : std::as_const(ids))
        m_vm->deleteCorrectionRule(id);
    if (m_selectedRuleId && !selectedRule())
        selectRule(std::nullopt);
}

void CorrectionRuleEditorView::rebuildList()
{
    const auto &rules = m_vm->correctionRules();
    m_count->setText(tr("%1 rules").arg(rules.size()));
    m_rebuilding = true;
    m_list->clear();
    int selectedRow = -1;
    for (int i = 0; i < rules.size(); ++i) {
        const CorrectionRule &rule = rules.at(i);
        auto *item = new QListWidgetItem(rowTitle(rule));
        item->setData(Qt::UserRole, rule.id);
        item->setData(CorrectionRuleRowDelegate::UseRegexRole, rule.useRegex);
        item->setData(CorrectionRuleRowDelegate::IgnoreCaseRole, rule.ignoreCase);
        item->setData(CorrectionRuleRowDelegate::IsEnabledRole, rule.isEnabled);
        item->setData(CorrectionRuleRowDelegate::IsNewRole, rule.pattern.isEmpty() && rule.replacement.isEmpty());
        m_list->addItem(item);
        if (m_selectedRuleId && rule.id == *m_selectedRuleId && selectedRow < 0)
            selectedRow = i;
    }
    m_list->setCurrentRow(selectedRow);
    m_rebuilding = false;
    showSelected();
}

void CorrectionRuleEditorView::showSelected()
{
    const std::optional<CorrectionRule> rule = selectedRule();
    findChild<QToolButton *>(QStringLiteral("deleteRule"))->setEnabled(m_selectedRuleId.has_value());
    m_detail->setCurrentIndex(rule ? 1 : 0);
    if (!rule)
        return;
    // programmatic updates keep the cursor where the user types
    if (m_pattern->text() != rule->pattern)
        m_pattern->setText(rule->pattern);
    if (m_replacement->text() != rule->replacement)
        m_replacement->setText(rule->replacement);
    if (m_notes->text() != rule->description.value_or(QString()))
        m_notes->setText(rule->description.value_or(QString()));
    m_useRegex->setChecked(rule->useRegex);
    m_ignoreCase->setChecked(rule->ignoreCase);
    m_enabled->setChecked(rule->isEnabled);
    m_error->setVisible(m_regexError.has_value());
    m_errorText->setText(m_regexError.value_or(QString()));
}

void CorrectionRuleEditorView::edit(const std::function<void(CorrectionRule &)> &change, bool validateRule)
{
    std::optional<CorrectionRule> rule = selectedRule();
    if (!rule)
        return;
    change(*rule);
    if (validateRule)
        validate(*rule);
    m_vm->replaceCorrectionRule(*rule);
    m_vm->storeCorrectionRules();
}

void CorrectionRuleEditorView::validate(const CorrectionRule &rule)
{
    m_regexError.reset();
    if (rule.useRegex && !rule.pattern.isEmpty()) {
        const QRegularExpression re(rule.pattern);
        if (!re.isValid())
            m_regexError = tr("Regex error: ") + re.errorString();
    }
    m_error->setVisible(m_regexError.has_value());
    m_errorText->setText(m_regexError.value_or(QString()));
}
