#pragma once
#include "ModelLanguageTab.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
class QStackedWidget;
class SettingsViewModel;

// The settings window: the feature tabs in a tab view of fixed size (a row of symbol-over-title
// buttons above the pages), all working on the window's
// one view model, which reloads every setting from the store each time the window is shown.
// Closing the window stores nothing but the API keys the keyring did not take when typed.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    // What the tabs need of the running application.
    struct Hooks
    {
        // Has the dictation controller apply the shortcut settings again.
        std::function<void()> applyShortcutSettings;
        // Hands a new model and language to the controller.
        ModelLanguageTab::Hooks modelLanguage;
    };

    explicit SettingsWindow(Hooks hooks = {}, QWidget *parent = nullptr);

    SettingsViewModel *viewModel() const { return m_vm; }
    int tabCount() const;
    QString tabTitle(int index) const;
    QWidget *tab(int index) const;
    int currentTab() const;
    void setCurrentTab(int index);

    // The settings window of the process, created on first use, shown and brought to the front.
    static SettingsWindow *showShared(const Hooks &hooks);
    // Closes that window when it is open.
    static void closeShared();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    SettingsViewModel *m_vm;
    void addTab(QWidget *page, const QString &title, const QString &symbol);

    QButtonGroup *m_buttons;
    class QHBoxLayout *m_buttonRow;
    QStackedWidget *m_pages;
};
