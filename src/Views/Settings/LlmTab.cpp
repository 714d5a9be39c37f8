/*
 * Builds the AI processing settings page and keeps it in step with the settings view model in both
 * directions. A user's edit in any field is written into the view model and then goes through
 * edited(), which stores all settings and clears the last test result. Each relevant change signal
 * of the view model runs refresh(), which only rewrites the widgets. refresh() shows the
 * local-server block or the cloud block according to the provider, fills the key fields and the
 * keyring failure lines, and then updates the model list through refreshModels() and the test
 * button and result through refreshTest(). The test itself runs in the view model; this tab only
 * starts it and shows its state.
 */
#include "LlmTab.h"

#include "Views/Main/Spinner.h"

#include "SettingsViewModel.h"
#include "SettingsSymbols.h"
#include "Views/Main/Symbols.h"
#include "SettingsWidgets.h"
#include "Models/LlmProviderInfo.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Secret fields use password echo mode, so the typed key is not shown.
QLineEdit *lineEdit(const QString &placeholder, bool secret)
{
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

// Puts the caption and the field in their own tight block inside parent and returns that block, so
// a caller can add a line under the field.
QVBoxLayout *fieldBlock(QVBoxLayout *parent, const QString &caption, QLineEdit *field)
{
    auto *block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(new QLabel(caption));
    block->addWidget(field);
    parent->addLayout(block);
    return block;
}

// The line under a key field that tells why the key typed there is not in the keyring.
QLabel *keyFailureLine()
{
    // The line starts hidden. refresh() shows it only while the view model reports a key save
    // error.
    auto *line = new QLabel;
    line->setObjectName(QStringLiteral("apiKeySaveError"));
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: #c0392b"));
    line->setVisible(false);
    return line;
}

// Shows the model's text without moving the cursor when it is the same.
void showText(QLineEdit *field, const QString &text)
{
    // refresh() can run while the user is typing, on the change signal raised by their own edit.
    // Setting the same text again would reset the cursor and the selection.
    if (field->text() != text)
        field->setText(text);
}
} // namespace

LlmTab::LlmTab(SettingsViewModel *vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    QVBoxLayout *page = nullptr;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // scrollingPage hands back, through page, the layout that every later section is added to.
    outer->addWidget(SettingsWidgets::scrollingPage(this, &page));

    QVBoxLayout *provider = SettingsWidgets::section(page, 10);
    provider->addWidget(SettingsWidgets::headline(tr("AI Provider"), QStringLiteral("sparkles")));
    provider->addWidget(SettingsWidgets::caption(tr("Select a provider to automatically process recognized text with AI.")));
    provider->addWidget(new QLabel(tr("Provider:")));
    m_providers = new QButtonGroup(this);
    for (const LlmProviderInfo &info : LlmProviderInfo::allProviders()) {
        auto *option = new QRadioButton(info.displayName);
        // Each radio button's id in the group is the provider type's numeric value. idClicked and
        // refresh() both rely on this to map between buttons and providers.
        m_providers->addButton(option, int(info.type.value()));
        provider->addWidget(option);
    }
    connect(m_providers, &QButtonGroup::idClicked, this, [this](int id) {
        // The choice goes only to the view model. The blocks change their visibility when its
        // llmProviderChanged signal runs refresh().
        m_vm->selectProvider(LlmProviderType(LlmProviderType::Value(id)));
    });
    page->addWidget(SettingsWidgets::divider());

    // local server
    m_local = new QWidget;
    auto *local = new QVBoxLayout(m_local);
    local->setContentsMargins(0, 0, 0, 0);
    local->setSpacing(12);
    local->addWidget(SettingsWidgets::headline(tr("Local LLM Settings"), QStringLiteral("server.rack")));
    local->addWidget(SettingsWidgets::caption(tr("Connect to OpenAI-compatible servers like LM Studio, Ollama, vLLM, etc.")));
    m_baseUrl = lineEdit(SettingsViewModel::defaultCustomBaseUrl, false);
    m_customModelId = lineEdit(tr("e.g. llama3.2, mistral"), false);
    m_customApiKey = lineEdit(tr("Not required for Ollama, etc."), true);
    fieldBlock(local, tr("Base URL:"), m_baseUrl);
    fieldBlock(local, tr("Model ID:"), m_customModelId);
    m_customKeyFailure = keyFailureLine();
    // The failure line is added to the key field's own block, so it sits directly under that
    // field.
    fieldBlock(local, tr("API Key (optional):"), m_customApiKey)->addWidget(m_customKeyFailure);
    page->addWidget(m_local);

    // cloud provider
    m_cloud = new QWidget;
    auto *cloud = new QVBoxLayout(m_cloud);
    cloud->setContentsMargins(0, 0, 0, 0);
    cloud->setSpacing(12);
    m_modelBlock = new QWidget;
    auto *modelBlock = new QVBoxLayout(m_modelBlock);
    modelBlock->setContentsMargins(0, 0, 0, 0);
    modelBlock->setSpacing(6);
    modelBlock->addWidget(SettingsWidgets::headline(tr("Model"), QStringLiteral("cpu")));
    auto *modelRow = new QHBoxLayout;
    modelRow->addWidget(new QLabel(tr("Model:")));
    m_model = new QComboBox;
    modelRow->addWidget(m_model, 1);
    modelBlock->addLayout(modelRow);
    cloud->addWidget(m_modelBlock);
    auto *keyBlock = new QVBoxLayout;
    keyBlock->setSpacing(6);
    keyBlock->addWidget(SettingsWidgets::headline(tr("API Key"), QStringLiteral("key")));
    m_apiKey = lineEdit(tr("Enter API key"), true);
    keyBlock->addWidget(m_apiKey);
    m_keyFailure = keyFailureLine();
    keyBlock->addWidget(m_keyFailure);
    keyBlock->addWidget(SettingsWidgets::caption(tr("API key is securely stored in Keychain.")));
    cloud->addLayout(keyBlock);
    page->addWidget(m_cloud);

    m_providerDivider = SettingsWidgets::divider();
    page->addWidget(m_providerDivider);

    // connection test
    m_test = new QWidget;
    auto *test = new QVBoxLayout(m_test);
    test->setContentsMargins(0, 0, 0, 0);
    test->setSpacing(8);
    test->addWidget(SettingsWidgets::headline(tr("Connection Test"), QStringLiteral("network")));
    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(12);
    m_testButton = new QPushButton;
    // The button's face is a layout of its own that holds the symbol, the spinner and the text, so
    // refreshTest() can swap the symbol for the spinner. SetMinimumSize keeps the button at least
    // as large as this face.
    auto *label = new QHBoxLayout(m_testButton);
    label->setSizeConstraint(QLayout::SetMinimumSize);
    label->setContentsMargins(10, 4, 10, 4);
    label->setSpacing(6);
    m_testSymbol = SettingsSymbols::label(QStringLiteral("bolt.fill"), 12);
    m_testSpinner = new Spinner(12);
    m_testText = new QLabel;
    label->addWidget(m_testSymbol);
    label->addWidget(m_testSpinner);
    label->addWidget(m_testText);
    // The view model runs the test. The button and the result follow its isTestingLlmChanged and
    // llmTestResultChanged signals through refresh().
    connect(m_testButton, &QPushButton::clicked, this, [this] { m_vm->testLlmConnection(); });
    testRow->addWidget(m_testButton);
    m_resultIcon = new QLabel;
    m_result = SettingsWidgets::caption(QString());
    // The result text can be selected, so an error message can be copied.
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testRow->addWidget(m_resultIcon);
    testRow->addWidget(m_result, 1);
    // the button keeps its own width, also while no result stands beside it
    testRow->addStretch();
    test->addLayout(testRow);
    page->addWidget(m_test);

    page->addWidget(SettingsWidgets::infoBox(
        QStringLiteral("info.circle"), QColor(Qt::blue),
        tr("About AI Processing:\nAI automatically processes your speech recognition text.\nIn addition to text formatting "
           "like grammar correction,\nbusiness style, summary, and translation, the AI Command\nfeature allows you to "
           "freely process selected text with\nvoice instructions. You can set processing types in\nPer-App processing "
           "modes.\n\n※ Get API keys from your provider's website.\nLocal LLMs don't require an API key.")));

    // the user's edits store at once; the view model's changes only update the fields
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        // The id comes from the item's data, not from its shown text, which joins the name and the
        // description.
        m_vm->setLlmModelId(m_model->itemData(index).toString());
        edited();
    });
    // textEdited fires only for the user's typing, not for setText() in refresh(). Because of
    // this, a change coming from the view model is not stored back again.
    connect(m_apiKey, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_vm->setLlmApiKey(t);
        edited();
    });
    connect(m_baseUrl, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_vm->setLlmCustomBaseUrl(t);
        edited();
    });
    connect(m_customModelId, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_vm->setLlmCustomModelId(t);
        edited();
    });
    connect(m_customApiKey, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_vm->setLlmCustomApiKey(t);
        edited();
    });

    // All of these signals share one handler, refresh(), which reads every value anew from the
    // view model.
    for (auto signal : {&SettingsViewModel::llmProviderChanged, &SettingsViewModel::llmModelIdChanged,
                        &SettingsViewModel::llmApiKeyChanged, &SettingsViewModel::llmCustomBaseUrlChanged,
                        &SettingsViewModel::llmCustomModelIdChanged, &SettingsViewModel::llmCustomApiKeyChanged,
                        &SettingsViewModel::isTestingLlmChanged, &SettingsViewModel::llmTestResultChanged,
                        &SettingsViewModel::apiKeySaveErrorChanged})
        connect(m_vm, signal, this, &LlmTab::refresh);
    // Fills the widgets once from the current settings, before any signal arrives.
    refresh();
}

bool LlmTab::isTestPossible() const
{
    // The local server needs its address but no key, while the cloud providers need a key. For
    // example, OpenAI with an empty key gives false, and the test button stays disabled.
    switch (m_vm->llmProvider()) {
    case LlmProviderType::none:
        return false;
    case LlmProviderType::openAICompatible:
        return !m_vm->llmCustomBaseUrl().isEmpty();
    default:
        return !m_vm->llmApiKey().isEmpty();
    }
}

bool LlmTab::isSuccess(const QString &result)
{
    // A text counts as success if it starts with "OK" or contains "Success" anywhere. An empty
    // text is not a success, but refreshTest() hides the icon in that case.
    return result.startsWith(QLatin1String("OK")) || result.contains(QLatin1String("Success"));
}

void LlmTab::edited()
{
    // Stores every setting, not only the edited one. It then empties the result, because that
    // result described the settings as they were before the edit.
    m_vm->saveSettings();
    m_vm->setLlmTestResult({});
}

void LlmTab::refresh()
{
    const LlmProviderType provider = m_vm->llmProvider();
    // A provider value with no button leaves the group as it was.
    if (QAbstractButton *option = m_providers->button(int(provider.value())))
        option->setChecked(true);
    const bool local = provider == LlmProviderType::openAICompatible;
    const bool any = provider != LlmProviderType::none;
    m_local->setVisible(local);
    // The cloud block is shown for every chosen provider except the local server. No provider
    // hides both blocks, the divider and the test.
    m_cloud->setVisible(any && !local);
    m_providerDivider->setVisible(any);
    m_test->setVisible(any);
    showText(m_apiKey, m_vm->llmApiKey());
    showText(m_baseUrl, m_vm->llmCustomBaseUrl());
    showText(m_customModelId, m_vm->llmCustomModelId());
    showText(m_customApiKey, m_vm->llmCustomApiKey());
    // Both failure lines show the same single error text. Only one of them is visible at a time,
    // because only one key block is shown.
    for (QLabel *line : {m_keyFailure, m_customKeyFailure}) {
        line->setText(m_vm->apiKeySaveError());
        line->setVisible(!m_vm->apiKeySaveError().isEmpty());
    }
    refreshModels();
    refreshTest();
}

void LlmTab::refreshModels()
{
    const auto info = LlmProviderInfo::info(m_vm->llmProvider());
    // A provider with no info, or with no listed models, hides the whole model block.
    const QList<LlmModelInfo> models = info ? info->availableModels : QList<LlmModelInfo>();
    m_modelBlock->setVisible(!models.isEmpty());
    QStringList ids;
    for (const LlmModelInfo &m : models)
        ids.append(m.id);
    QStringList shown;
    for (int i = 0; i < m_model->count(); ++i)
        shown.append(m_model->itemData(i).toString());
    // The list is rebuilt only when its ids differ from the provider's, so a refresh caused by
    // typing a key does not clear and refill the combo box.
    if (shown != ids) {
        m_model->clear();
        for (const LlmModelInfo &m : models)
            m_model->addItem(m.displayName + QStringLiteral(" - ") + m.description, m.id);
    }
    // indexOf gives -1 for an id that is not in the list. The combo box then shows no current item
    // rather than a wrong one.
    m_model->setCurrentIndex(int(ids.indexOf(m_vm->llmModelId())));
}

void LlmTab::refreshTest()
{
    const bool testing = m_vm->isTestingLlm();
    m_testSymbol->setVisible(!testing);
    m_testSpinner->setVisible(testing);
    m_testText->setText(testing ? tr("Testing...") : tr("Test Connection"));
    m_testButton->setAccessibleName(m_testText->text());
    // The button is disabled while a test runs, so only one test is started from here at a time.
    // It is also disabled while isTestPossible() is false.
    m_testButton->setEnabled(!testing && isTestPossible());
    const QString result = m_vm->llmTestResult();
    m_result->setText(result);
    m_result->setVisible(!result.isEmpty());
    m_resultIcon->setVisible(!result.isEmpty());
    const bool success = isSuccess(result);
    const QString symbol = success ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
    // The icon is sized to one line of the result text and drawn green or red. The symbol name is
    // also kept as a property, so it can be read back later.
    const int side = m_result->fontMetrics().height();
    m_resultIcon->setPixmap(Symbols::bundled(symbol, success ? QColor(0x2e, 0xc2, 0x7e) : QColor(Qt::red)).pixmap(side, side));
    m_resultIcon->setProperty("symbol", symbol);
}
