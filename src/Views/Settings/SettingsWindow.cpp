/*
 * The settings window is fixed in size: a row of checkable tool buttons sits over a stack of tab
 * pages, with a divider between them and a save error label at the bottom. One view model, owned
 * by the window, is shared by all eight tabs. Each button's id in the exclusive group equals its
 * page's index in the stack, so a click switches straight to that page. A single shared instance
 * is reached through showShared and closeShared. It reloads settings when opened and retries
 * failed key writes when closed.
 */
#include "SettingsWindow.h"

#include "AppModeTab.h"
#include "CorrectionRuleEditorView.h"
#include "CustomInstructionTab.h"
#include "HotkeyTab.h"
#include "LlmTab.h"
#include "SettingsSymbols.h"
#include "SettingsViewModel.h"
#include "TextProcessingTab.h"
#include "VoiceLauncherTab.h"
#include "WordDictionaryTab.h"

#include "SettingsWidgets.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// The view model is made before any tab because every tab takes it, and it is deleted with the
// window.
SettingsWindow::SettingsWindow(Hooks hooks, QWidget *parent) : QWidget(parent), m_vm(new SettingsViewModel(this))
{
    setWindowTitle(tr("Tellwick Settings"));
    setFixedSize(680, 620);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setContentsMargins(4, 6, 4, 6);
    m_buttonRow->setSpacing(0);
    // addTab inserts each button before the last item, so buttons land between these two stretches
    // and stay centred: stretch, b1, stretch, then stretch, b1, b2, stretch.
    m_buttonRow->addStretch();
    m_buttonRow->addStretch();
    column->addLayout(m_buttonRow);
    column->addWidget(SettingsWidgets::divider());
    m_pages = new QStackedWidget;
    column->addWidget(m_pages, 1);
    // a save that did not reach the disk stays in view until one succeeds
    auto *saveError = new QLabel;
    saveError->setObjectName(QStringLiteral("saveError"));
    saveError->setWordWrap(true);
    saveError->setContentsMargins(12, 6, 12, 6);
    saveError->setStyleSheet(QStringLiteral("color: #c0392b"));
    column->addWidget(saveError);
    // An empty error text hides the label, so it only takes space while a save has failed.
    const auto showSaveError = [this, saveError] {
        saveError->setText(m_vm->saveError());
        saveError->setVisible(!m_vm->saveError().isEmpty());
    };
    // what an earlier write could not store is owed already as the window opens
    showSaveError();
    // Using the label as context ends the connection when the label goes.
    connect(m_vm, &SettingsViewModel::saveErrorChanged, saveError, showSaveError);
    m_buttons = new QButtonGroup(this);
    m_buttons->setExclusive(true);
    // Button ids are page indices, so the clicked id is passed straight on as the page to show.
    connect(m_buttons, &QButtonGroup::idClicked, m_pages, &QStackedWidget::setCurrentIndex);

    const auto add = [this](QWidget *page, const QString &title, const QString &symbol) { addTab(page, title, symbol); };
    add(new ModelLanguageTab(m_vm, hooks.modelLanguage), tr("Model"), QStringLiteral("cpu"));
    add(new WordDictionaryTab(m_vm), tr("Dictionary"), QStringLiteral("character.book.closed"));
    add(new TextProcessingTab(m_vm), tr("Text Processing"), QStringLiteral("text.badge.checkmark"));
    // A missing hook becomes a no-op so the tab always has something to call.
    add(new HotkeyTab(m_vm, hooks.applyShortcutSettings ? hooks.applyShortcutSettings : [] {}), tr("Shortcuts"),
        QStringLiteral("keyboard"));
    add(new VoiceLauncherTab(m_vm), tr("Launcher"), QStringLiteral("paperplane"));
    add(new LlmTab(m_vm), tr("AI Processing"), QStringLiteral("sparkles"));
    add(new CustomInstructionTab(m_vm), tr("Custom Instructions"), QStringLiteral("list.star"));
    add(new AppModeTab(m_vm), tr("Per-App"), QStringLiteral("app.badge"));
}

void SettingsWindow::addTab(QWidget *page, const QString &title, const QString &symbol)
{
    auto *button = new QToolButton;
    button->setText(title);
    button->setIcon(SettingsSymbols::icon(symbol));
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    // eight titles share the fixed width
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    // The stack's index becomes the button id, which keeps ids and page indices equal; the first
    // page added is shown by the stack without further steps.
    const int index = m_pages->addWidget(page);
    m_buttons->addButton(button, index);
    m_buttonRow->insertWidget(m_buttonRow->count() - 1, button);
    if (index == 0)
        button->setChecked(true);
}

int SettingsWindow::tabCount() const
{
    return m_pages->count();
}

QString SettingsWindow::tabTitle(int index) const
{
    QAbstractButton *button = m_buttons->button(index);
    // An index with no button gives an empty title.
    return button ? button->text() : QString();
}

QWidget *SettingsWindow::tab(int index) const
{
    return m_pages->widget(index);
}

int SettingsWindow::currentTab() const
{
    return m_pages->currentIndex();
}

void SettingsWindow::setCurrentTab(int index)
{
    // An index with no button is ignored. setChecked does not emit idClicked, so the page is
    // switched here too.
    if (QAbstractButton *button = m_buttons->button(index)) {
        button->setChecked(true);
        m_pages->setCurrentIndex(index);
    }
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    // Calls to show() are not spontaneous; a restore by the window system is.
    QWidget::showEvent(event);
    // opened (not merely restored from a minimized state): show what is stored now
    if (!event->spontaneous())
        m_vm->loadSettings();
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    // Runs on every close, after the base class has handled the event.
    QWidget::closeEvent(event);
    // the keyring may answer again by now (unlocked meanwhile, say): a key it missed goes now
    m_vm->retryFailedKeyWrites();
}

namespace {
// The QPointer goes null once the window is deleted, so the next showShared builds a new one.
QPointer<SettingsWindow> g_shared;
}

SettingsWindow *SettingsWindow::showShared(const Hooks &hooks)
{
    QPointer<SettingsWindow> &window = g_shared;
    if (!window) {
        // Only the hooks of the call that creates the window are used; later calls leave an open
        // window's hooks as they are.
        window = new SettingsWindow(hooks);
        // Each close deletes the window with all its tabs, so a reopen starts from freshly loaded
        // settings.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    // raise and activateWindow bring a window that is already open to the front.
    window->raise();
    window->activateWindow();
    return window;
}

void SettingsWindow::closeShared()
{
    // Closing goes through closeEvent and then deletion, which clears g_shared.
    if (g_shared)
        g_shared->close();
}
