#pragma once
#include <QHash>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class FlowLayout;
class SettingsViewModel;

// The "Model" tab: the speech model with downloads, the recognition language, the custom terms
// of the recognition prompt and four options. Each change is stored at once; a new model and a
// new language are handed to the running dictation controller through the two hooks.
class ModelLanguageTab : public QWidget
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The controller loads the model (downloading it first when it is missing).
        std::function<void(QString modelId)> changeModel;
        // The controller's displayed language.
        std::function<void(QString language)> changeLanguage;
    };

    ModelLanguageTab(SettingsViewModel *vm, Hooks hooks, QWidget *parent = nullptr);

    void selectModel(const QString &modelId);
    // The models downloaded elsewhere meanwhile (controller, setup window) show as downloaded.
    void refreshDownloadedModels();
    void addTerm();
    void removeTerm(const QString &term);
    void setLaunchAtLogin(bool on);
    bool launchAtLogin() const;

    // Language codes with their names, in the picker's order.
    static QList<std::pair<QString, QString>> languages();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct ModelRow
    {
        QLabel *mark;
        QWidget *progress;
        class QProgressBar *bar;
        QLabel *percent;
        QLabel *downloaded;
        QPushButton *download;
        QWidget *row;
    };

    QWidget *modelRow(const QString &modelId);
    void refreshModels();
    void refreshTerms();
    void refreshLaunchStatus();

    SettingsViewModel *m_vm;
    Hooks m_hooks;
    QHash<QString, ModelRow> m_rows;
    QComboBox *m_language;
    QLineEdit *m_newTerm;
    QPushButton *m_addTerm;
    QWidget *m_chips;
    FlowLayout *m_chipLayout;
    QLabel *m_termCount;
    QCheckBox *m_launchAtLogin;
};
