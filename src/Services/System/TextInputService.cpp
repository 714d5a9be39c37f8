#include "TextInputService.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include "Models/Log.h"
#include "Models/TextTools.h"
#include "platform/Clipboard.h"
#include "platform/X11Keyboard.h"
#include "platform/X11Windows.h"

#include <X11/keysym.h>

namespace {
// Terminals read Ctrl+C as an interrupt; they paste and copy with Shift added.
const QStringList kTerminalClasses = {
    QStringLiteral("xterm"),     QStringLiteral("URxvt"),          QStringLiteral("Gnome-terminal"),
    QStringLiteral("konsole"),   QStringLiteral("Alacritty"),      QStringLiteral("kitty"),
    QStringLiteral("XTerm"),     QStringLiteral("Xfce4-terminal"), QStringLiteral("Tilix"),
    QStringLiteral("terminator"), QStringLiteral("wezterm"),
};
} // namespace

bool TextInputService::activeWindowIsTerminal()
{
    auto *windows = X11Windows::instance();
    if (!windows)
        return false;
    const auto [instance, klass] = windows->wmClass(windows->activeWindow());
    for (const QString &name : kTerminalClasses) {
        if (instance.compare(name, Qt::CaseInsensitive) == 0 || klass.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TextInputService::copyToClipboard(const QString &text)
{
    Clipboard::clear();
    if (!Clipboard::setText(text)) {
        qCCritical(lcTextInput) << "クリップボードへのコピーに失敗しました";
        return false;
    }
    qCDebug(lcTextInput, "クリップボードにコピーしました (%lld文字)", qlonglong(TextTools::characterCount(text)));
    return true;
}

void TextInputService::restorePendingClipboard()
{
    if (!m_pendingRestore)
        return;
    Clipboard::restore(*m_pendingRestore);
    m_pendingRestore.reset();
    qCDebug(lcTextInput) << "クリップボードを復元しました";
}

QCoro::Task<bool> TextInputService::pasteText(QString text)
{
    if (text.isEmpty()) {
        qCCritical(lcTextInput) << "貼り付け中止: テキストが空です";
        co_return false;
    }
    const Clipboard::Snapshot saved = Clipboard::save();
    // Nothing to give back when the clipboard was empty or held just this text.
    if (!saved.isEmpty() && !saved.hasOnlyText(text))
        m_pendingRestore = saved;
    if (!copyToClipboard(text)) {
        m_pendingRestore.reset();
        qCCritical(lcTextInput) << "クリップボードへのコピーに失敗したため貼り付けを中止します";
        co_return false;
    }
    co_await QCoro::sleepFor(clipboardDelay);
    if (!co_await waitForModifierRelease())
        qCCritical(lcTextInput) << "修飾キーリリース待機タイムアウト - 貼り付けを続行します";
    const quint64 readsBefore = Clipboard::textReads();
    const bool sent = sendCommandV();
    co_await QCoro::sleepFor(afterPasteDelay);
    for (auto waited = afterPasteDelay; sent && Clipboard::textReads() == readsBefore && waited < longestPasteFetch;
         waited += modifierCheckInterval)
        co_await QCoro::sleepFor(modifierCheckInterval);
    restorePendingClipboard();
    co_return sent;
}

QCoro::Task<std::optional<QString>> TextInputService::grabSelectedText()
{
    const Clipboard::Snapshot saved = Clipboard::save();
    if (!saved.isEmpty())
        m_pendingRestore = saved;
    Clipboard::clear(); // whatever text turns up now comes from the copy
    if (!co_await waitForModifierRelease())
        qCCritical(lcTextInput) << "grabSelectedText: 修飾キーリリース待機タイムアウト — 続行します";
    sendCommandC();

    std::optional<QString> result;
    for (int attempt = 1; attempt <= captureAttempts; ++attempt) {
        co_await QCoro::sleepFor(captureInterval);
        const auto text = Clipboard::text();
        if (text && !text->isEmpty()) {
            qCInfo(lcTextInput, "grabSelectedText: テキスト取得成功 (試行%d, %lld文字)", attempt,
                   qlonglong(TextTools::characterCount(*text)));
            result = text;
            break;
        }
    }
    restorePendingClipboard();
    if (!result)
        qCInfo(lcTextInput) << "grabSelectedText: テキスト未選択（クリップボードが空）";
    co_return result;
}

QCoro::Task<bool> TextInputService::waitForModifierRelease()
{
    QElapsedTimer clock;
    clock.start();
    auto *keyboard = X11Keyboard::instance();
    while (true) {
        // the time is looked at before the keys: a release at the very end still times out
        if (clock.elapsed() >= modifierReleaseTimeout.count()) {
            qCCritical(lcTextInput, "修飾キーリリース待機タイムアウト (%lldms)", qlonglong(modifierReleaseTimeout.count()));
            co_return false;
        }
        if (keyboard && keyboard->anyModifierDown()) {
            co_await QCoro::sleepFor(modifierCheckInterval);
            continue;
        }
        qCDebug(lcTextInput, "修飾キーリリース確認完了 (%lldms)", qlonglong(clock.elapsed()));
        co_return true;
    }
}

bool TextInputService::sendShortcut(quint32 letterKeysym, const char *name)
{
    const bool terminal = activeWindowIsTerminal();
    const char *shown = terminal ? (letterKeysym == XK_v ? "Ctrl+Shift+V" : "Ctrl+Shift+C") : name;
    qCDebug(lcTextInput, "%s 送信開始", shown);
    auto *keyboard = X11Keyboard::instance();
    QList<quint32> modifiers{XK_Control_L};
    if (terminal)
        modifiers << XK_Shift_L;
    // the server holds the key-up back by keyHoldMs, so no thread waits here
    if (!keyboard || !keyboard->sendChord(modifiers, letterKeysym, keyHoldMs)) {
        qCCritical(lcTextInput, "キーイベント作成失敗 (%s)", shown);
        return false;
    }
    qCDebug(lcTextInput, "%s 送信完了", shown);
    return true;
}

bool TextInputService::sendCommandV()
{
    return sendShortcut(XK_v, "Ctrl+V");
}

bool TextInputService::sendCommandC()
{
    return sendShortcut(XK_c, "Ctrl+C");
}
