#pragma once
#include "Models/LlmProviderType.h"

#include <QHash>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsViewModel;

// The "AI Processing" tab: the language-model provider, its model and key or the address, model
// and key of an OpenAI-compatible server, and the connection test. Every edit is stored at once;
// a key the keyring did not take is told under its field.
class LlmTab : public QWidget
{
    Q_OBJECT
public:
    explicit LlmTab(SettingsViewModel *vm, QWidget *parent = nullptr);

    // A test can be started: a provider is chosen and it has its key (the server: its address).
    bool isTestPossible() const;
    // Whether a result text reads as a success.
    static bool isSuccess(const QString &result);

private:
    void refresh();
    void refreshModels();
    void refreshTest();
    // An edit of one of the fields: store everything and drop the last result.
    void edited();

    SettingsViewModel *m_vm;
    QButtonGroup *m_providers;
    QWidget *m_cloud;
    QWidget *m_modelBlock;
    QComboBox *m_model;
    QLineEdit *m_apiKey;
    // why a typed key is not in the keyring, under each key field
    QLabel *m_keyFailure;
    QWidget *m_local;
    QLineEdit *m_baseUrl;
    QLineEdit *m_customModelId;
    QLineEdit *m_customApiKey;
    QLabel *m_customKeyFailure;
    QWidget *m_providerDivider;
    QWidget *m_test;
    QPushButton *m_testButton;
    // the button's label: the symbol or, while a test runs, a spinner, beside the text
    QLabel *m_testSymbol;
    class Spinner *m_testSpinner;
    QLabel *m_testText;
    QLabel *m_resultIcon;
    QLabel *m_result;
};
