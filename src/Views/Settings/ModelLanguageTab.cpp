/*
 * Builds the model and language settings page. It holds one row per available Whisper model with
 * its select, download and cancel controls, the recognition language, the chips for custom terms,
 * three option switches and launch at login. User actions go to the view model and are stored at
 * once through saveSettings(), and changes of model or language are also passed to the Hooks
 * callbacks. The view model's change signals drive refreshModels(), refreshTerms() and the switch
 * states. Each time the tab is shown, it reloads the downloaded model ids from the settings store
 * and the launch-at-login state from Autostart.
 */
#include "ModelLanguageTab.h"

#include "FlowLayout.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "SettingsWidgets.h"
#include "Models/TextTools.h"
#include "Services/Speech/WhisperModel.h"
#include "Views/Main/Capsule.h"
#include "Views/Main/Symbols.h"
#include "Views/Main/ViewStyle.h"
#include "platform/Autostart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A row that answers a click anywhere outside its buttons.
class ClickableFrame : public QFrame
{
public:
    // The callback is kept for the whole life of the row.
    explicit ClickableFrame(std::function<void()> onClick) : m_onClick(std::move(onClick)) {}

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The callback runs only for a left button released inside the frame, so dragging off the
        // row before release does nothing. Clicks on the row's own buttons are taken by those
        // buttons and do not reach this handler. The event is still passed on to QFrame
        // afterwards.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};
} // namespace

QList<std::pair<QString, QString>> ModelLanguageTab::languages()
{
    // This order is the order of the combo box. The code is stored as item data and the name is
    // shown.
    return {{QStringLiteral("ja"), tr("Japanese")}, {QStringLiteral("en"), tr("English")},
            {QStringLiteral("auto"), tr("Auto-detect")}, {QStringLiteral("zh"), tr("Chinese")},
            {QStringLiteral("ko"), tr("Korean")}, {QStringLiteral("de"), tr("German")},
            {QStringLiteral("fr"), tr("French")}, {QStringLiteral("es"), tr("Spanish")}};
}

ModelLanguageTab::ModelLanguageTab(SettingsViewModel *vm, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_hooks(std::move(hooks))
{
    QVBoxLayout *page = nullptr;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(SettingsWidgets::scrollingPage(this, &page));

    // model
    QVBoxLayout *models = SettingsWidgets::section(page, 10);
    models->addWidget(SettingsWidgets::headline(tr("Whisper Model"), QStringLiteral("cpu")));
    models->addWidget(SettingsWidgets::caption(tr("Higher accuracy models have larger file sizes.")));
    // Adds one row per available model, in the order of that list. modelRow() also records each
    // row in m_rows for later refreshes.
    for (const WhisperModel &model : WhisperModel::availableModels())
        models->addWidget(modelRow(model.id));
    page->addWidget(SettingsWidgets::divider());

    // language
    QVBoxLayout *language = SettingsWidgets::section(page, 8);
    language->addWidget(SettingsWidgets::headline(tr("Recognition Language"), QStringLiteral("globe")));
    auto *languageRow = new QHBoxLayout;
    languageRow->addWidget(new QLabel(tr("Language")));
    m_language = new QComboBox;
    m_language->setFixedWidth(200);
    for (const auto &[code, name] : languages())
        m_language->addItem(name, code);
    languageRow->addWidget(m_language);
    languageRow->addStretch();
    language->addLayout(languageRow);
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        // Choosing the language that is already set does nothing: nothing is saved and the hook is
        // not called.
        const QString code = m_language->itemData(index).toString();
        if (code == m_vm->selectedLanguage())
            return;
        m_vm->setSelectedLanguage(code);
        m_vm->saveSettings();
        // The hook gets the language read back from the settings store under "Language", or "ja"
        // when that value is absent, rather than the combo box item.
        if (m_hooks.changeLanguage)
            m_hooks.changeLanguage(m_vm->settingsService().string(QStringLiteral("Language"), QStringLiteral("ja")));
    });
    page->addWidget(SettingsWidgets::divider());

    // custom terms
    QVBoxLayout *terms = SettingsWidgets::section(page, 8);
    terms->addWidget(SettingsWidgets::headline(tr("Custom Terms (Initial Prompt)"), QStringLiteral("text.book.closed")));
    terms->addWidget(SettingsWidgets::caption(tr("Registered terms are used to improve speech recognition accuracy.")));
    auto *termRow = new QHBoxLayout;
    m_newTerm = new QLineEdit;
    m_newTerm->setPlaceholderText(tr("Enter term..."));
    m_addTerm = new QPushButton(tr("Add"));
    termRow->addWidget(m_newTerm, 1);
    termRow->addWidget(m_addTerm);
    terms->addLayout(termRow);
    connect(m_newTerm, &QLineEdit::returnPressed, this, &ModelLanguageTab::addTerm);
    connect(m_addTerm, &QPushButton::clicked, this, &ModelLanguageTab::addTerm);
    connect(m_newTerm, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Add is enabled only while the text holds something other than whitespace. addTerm()
        // checks this again, because pressing Return in the field does not pass through the
        // button.
        m_addTerm->setEnabled(!TextTools::trimmingWhitespace(text).isEmpty());
    });
    m_addTerm->setEnabled(false);
    m_chips = new QWidget;
    m_chipLayout = new FlowLayout(6, m_chips);
    terms->addWidget(m_chips);
    m_termCount = SettingsWidgets::caption(QString());
    terms->addWidget(m_termCount);
    page->addWidget(SettingsWidgets::divider());

    // options
    QVBoxLayout *options = SettingsWidgets::section(page, 8);
    options->addWidget(SettingsWidgets::headline(tr("Options"), QStringLiteral("gearshape")));
    // Each entry ties a title to the view model's getter, setter and change signal, so the loop
    // below builds and wires the three switches in the same way.
    const std::tuple<QString, bool (SettingsViewModel::*)() const, void (SettingsViewModel::*)(bool),
                     void (SettingsViewModel::*)()>
        toggles[] = {
            {tr("Auto-copy text after recognition"), &SettingsViewModel::autoCopy, &SettingsViewModel::setAutoCopy,
             &SettingsViewModel::autoCopyChanged},
            {tr("Play sound on recording start/stop"), &SettingsViewModel::soundEnabled,
             &SettingsViewModel::setSoundEnabled, &SettingsViewModel::soundEnabledChanged},
            {tr("Show floating waveform during recording"), &SettingsViewModel::floatingWaveformEnabled,
             &SettingsViewModel::setFloatingWaveformEnabled, &SettingsViewModel::floatingWaveformEnabledChanged},
        };
    for (const auto &[title, get, set, changed] : toggles) {
        auto *box = new QCheckBox(title);
        box->setChecked((m_vm->*get)());
        // set and get are copied into the captures, because the lambdas outlive the toggles array.
        // clicked fires only when the user toggles the box, so the setChecked() call from the
        // change signal does not store the setting again.
        connect(box, &QCheckBox::clicked, this, [this, set = set](bool on) {
            (m_vm->*set)(on);
            m_vm->saveSettings();
        });
        // The box is the context of this connection, so the connection ends when the box is
        // destroyed.
        connect(m_vm, changed, box, [this, box, get = get] { box->setChecked((m_vm->*get)()); });
        options->addWidget(box);
    }
    m_launchAtLogin = new QCheckBox(tr("Launch at login"));
    // Launch at login does not pass through the view model. It goes straight to Autostart and is
    // read back when the tab is shown.
    connect(m_launchAtLogin, &QCheckBox::clicked, this, &ModelLanguageTab::setLaunchAtLogin);
    options->addWidget(m_launchAtLogin);

    for (auto signal : {&SettingsViewModel::selectedModelChanged, &SettingsViewModel::downloadingModelIdChanged,
                        &SettingsViewModel::modelDownloadProgressChanged, &SettingsViewModel::downloadedModelIdsChanged})
        connect(m_vm, signal, this, &ModelLanguageTab::refreshModels);
    connect(m_vm, &SettingsViewModel::selectedLanguageChanged, this,
            [this] { m_language->setCurrentIndex(m_language->findData(m_vm->selectedLanguage())); });
    connect(m_vm, &SettingsViewModel::customTermsChanged, this, &ModelLanguageTab::refreshTerms);
    // Sets the starting item. findData gives -1 for a code that is not in the list, which leaves
    // no item shown.
    m_language->setCurrentIndex(m_language->findData(m_vm->selectedLanguage()));
    refreshModels();
    refreshTerms();
}

QWidget *ModelLanguageTab::modelRow(const QString &modelId)
{
    const WhisperModel model = WhisperModel::model(modelId);
    // A click on the row selects its model, with the id captured by value. The object name is what
    // the selection style sheet in refreshModels() matches.
    auto *frame = new ClickableFrame([this, modelId] { selectModel(modelId); });
    frame->setObjectName(QStringLiteral("modelRow"));
    frame->setProperty("modelId", modelId);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 4, 8, 4);

    // parts collects the widgets that refreshModels() changes later. It is stored by value in
    // m_rows under the model id.
    ModelRow parts{};
    parts.row = frame;
    parts.mark = new QLabel;
    row->addWidget(parts.mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(model.displayName));
    texts->addWidget(SettingsWidgets::caption(model.description));
    // the texts take the free width, so a description wraps only when it does not fit beside
    // the status and size items
    row->addLayout(texts, 1);

    parts.progress = new QWidget;
    auto *progress = new QHBoxLayout(parts.progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    parts.bar = new QProgressBar;
    // The range of 0 to 1000 lets a progress fraction between 0 and 1 show in tenths of a percent;
    // for example, 0.4567 becomes 456.
    parts.bar->setRange(0, 1000);
    parts.bar->setTextVisible(false);
    parts.bar->setFixedWidth(60);
    parts.percent = SettingsWidgets::caption(QString());
    parts.percent->setFixedWidth(32);
    parts.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *cancel = SettingsSymbols::button(QStringLiteral("xmark.circle.fill"), tr("Cancel download"));
    cancel->setIcon(Symbols::bundled(QStringLiteral("xmark.circle.fill"), palette().color(QPalette::PlaceholderText)));
    // Cancel goes straight to the view model with no id, because at most one model downloads at a
    // time; downloadingModelId is a single optional value.
    connect(cancel, &QToolButton::clicked, m_vm, &SettingsViewModel::cancelModelDownload);
    progress->addWidget(parts.bar);
    progress->addWidget(parts.percent);
    progress->addWidget(cancel);
    row->addWidget(parts.progress);

    const int side = fontMetrics().height();
    parts.downloaded = SettingsSymbols::label(QStringLiteral("checkmark.circle.fill"), side);
    row->addWidget(parts.downloaded);
    parts.download = new QPushButton(Symbols::bundled(QStringLiteral("arrow.down.circle")), QString());
    parts.download->setProperty("symbol", QStringLiteral("arrow.down.circle"));
    parts.download->setIconSize(QSize(side, side));
    parts.download->setFlat(true);
    parts.download->setToolTip(tr("Download model"));
    connect(parts.download, &QPushButton::clicked, this, [this, modelId] { m_vm->downloadModel(modelId); });
    row->addWidget(parts.download);

    const QColor badge = ViewStyle::withAlpha(palette().color(QPalette::PlaceholderText), 0.1);
    row->addWidget(new Capsule(SettingsWidgets::caption(model.sizeText()), badge, QMargins(6, 2, 6, 2)));
    m_rows.insert(modelId, parts);
    return frame;
}

void ModelLanguageTab::refreshModels()
{
    // This single optional id is shared by all rows. While it holds a value, every download button
    // is disabled.
    const std::optional<QString> downloading = m_vm->downloadingModelId();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const QString &id = it.key();
        const ModelRow &parts = it.value();
        const bool selected = id == m_vm->selectedModel();
        // A selected row gets a filled check mark in the highlight color and a tinted background.
        // Any other row gets an empty circle in the placeholder color and no style sheet.
        const QString mark = selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        const QColor ink = palette().color(selected ? QPalette::Highlight : QPalette::PlaceholderText);
        const int side = parts.mark->fontMetrics().height();
        parts.mark->setPixmap(Symbols::bundled(mark, ink).pixmap(side, side));
        parts.mark->setProperty("symbol", mark);
        parts.row->setStyleSheet(selected ? QStringLiteral("#modelRow { background: rgba(0,122,255,0.08); border-radius: 6px; }")
                                          : QString());
        // Each row shows exactly one of three things: progress while its model downloads, a check
        // mark once the model is downloaded, or the download button. Downloading takes precedence
        // over downloaded.
        const bool isDownloading = downloading == id;
        const bool isDownloaded = !isDownloading && m_vm->downloadedModelIds().contains(id);
        parts.progress->setVisible(isDownloading);
        parts.downloaded->setVisible(isDownloaded);
        parts.download->setVisible(!isDownloading && !isDownloaded);
        parts.download->setEnabled(!downloading);
        if (isDownloading) {
            // Both values are truncated, not rounded. For example, progress 0.456 gives a bar
            // value of 456 and the text "45%".
            parts.bar->setValue(int(m_vm->modelDownloadProgress() * 1000));
            parts.percent->setText(QString::number(int(m_vm->modelDownloadProgress() * 100)) + QLatin1Char('%'));
        }
    }
}

void ModelLanguageTab::selectModel(const QString &modelId)
{
    // Choosing the model that is already selected does nothing: nothing is saved and the hook is
    // not called. Selection does not depend on whether the model has been downloaded.
    if (modelId == m_vm->selectedModel())
        return;
    m_vm->setSelectedModel(modelId);
    m_vm->saveSettings();
    if (m_hooks.changeModel)
        m_hooks.changeModel(modelId);
}

void ModelLanguageTab::refreshDownloadedModels()
{
    // The ids are read straight from the settings store under "DownloadedModelIds", and their set
    // replaces the view model's set. Any duplicate ids collapse into one.
    const QStringList ids = m_vm->settingsService().stringList(QStringLiteral("DownloadedModelIds"));
    m_vm->setDownloadedModelIds(QSet<QString>(ids.cbegin(), ids.cend()));
}

void ModelLanguageTab::addTerm()
{
    const QString term = TextTools::trimmingWhitespace(m_newTerm->text());
    // A term that is empty after trimming, or already registered, is ignored and stays in the
    // field. The comparison is exact, so terms that differ only in letter case count as two terms.
    if (term.isEmpty() || m_vm->customTerms().contains(term))
        return;
    // A new list with the term appended is handed to the view model; the stored list is not
    // changed in place.
    m_vm->setCustomTerms(QStringList(m_vm->customTerms()) << term);
    m_newTerm->clear();
    m_vm->saveSettings();
}

void ModelLanguageTab::removeTerm(const QString &term)
{
    QStringList terms = m_vm->customTerms();
    // removeAll drops every copy of the term.
    terms.removeAll(term);
    m_vm->setCustomTerms(terms);
    m_vm->saveSettings();
}

void ModelLanguageTab::refreshTerms()
{
    // a chip goes when the event loop is next free: its remove button may be clicking right now
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        // The chip is hidden at once so it leaves the view now. The layout item is deleted
        // immediately, while the widget itself is deleted later.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    for (const QString &term : m_vm->customTerms()) {
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("chip"));
        chip->setStyleSheet(QStringLiteral("#chip { background: rgba(0,122,255,0.1); border-radius: 9px; }"));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        QLabel *text = SettingsWidgets::oneLine(term, true);
        text->setForegroundRole(QPalette::WindowText);
        row->addWidget(text);
        auto *remove = SettingsSymbols::button(QStringLiteral("xmark.circle.fill"), QString());
        remove->setIcon(Symbols::bundled(QStringLiteral("xmark.circle.fill"), palette().color(QPalette::PlaceholderText)));
        remove->setIconSize(QSize(10, 10));
        // The term is captured by value, because the chip outlives this loop.
        connect(remove, &QToolButton::clicked, this, [this, term] { removeTerm(term); });
        row->addWidget(remove);
        m_chipLayout->addWidget(chip);
    }
    m_chips->setVisible(!m_vm->customTerms().isEmpty());
    // The count shows even when no terms exist ("0 terms registered"), while the chip area is
    // hidden.
    m_termCount->setText(tr("%1 terms registered").arg(m_vm->customTerms().size()));
}

void ModelLanguageTab::setLaunchAtLogin(bool on)
{
    m_launchAtLogin->setChecked(on);
    // a failure leaves the box showing what is really registered
    if (!Autostart::setEnabled(on))
        refreshLaunchStatus();
}

bool ModelLanguageTab::launchAtLogin() const
{
    // Reads the box, not Autostart, so the result is the state last set or read back on show.
    return m_launchAtLogin->isChecked();
}

void ModelLanguageTab::refreshLaunchStatus()
{
    m_launchAtLogin->setChecked(Autostart::isEnabled());
}

void ModelLanguageTab::showEvent(QShowEvent *event)
{
    // Both values are reloaded from their sources, because they may have changed while the tab was
    // hidden. This happens before the base class handles the event.
    refreshDownloadedModels();
    refreshLaunchStatus();
    QWidget::showEvent(event);
}
