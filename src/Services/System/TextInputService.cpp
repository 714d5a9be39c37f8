#include "TextInputService.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include "Models/Log.h"
#include "Models/TextTools.h"
#include "platform/Clipboard.h"
#include "platform/X11Keyboard.h"
#include "platform/X11Windows.h"

#include <X11/keysym.h>

using PasteKeys = TerminalEmulators::PasteKeys;

QCoro::Task<bool> TextInputService::copyToClipboard(QString text, bool alsoPrimary)
{
    bool taken = co_await Clipboard::setText(text);
    if (taken && alsoPrimary)
        taken = co_await Clipboard::setText(text, Clipboard::Mode::primary);
    if (!taken) {
        qCCritical(lcTextInput) << "クリップボードへのコピーに失敗しました";
        co_return false;
    }
    qCDebug(lcTextInput, "クリップボードにコピーしました (%lld文字)", qlonglong(TextTools::characterCount(text)));
    co_return true;
}

void TextInputService::holdForRestore(const Clipboard::Snapshot &saved, Clipboard::Mode mode, bool onlyOverOurText)
{
    m_pendingRestores.append(PendingRestore{saved, mode, onlyOverOurText});
}

void TextInputService::restorePendingClipboard()
{
    for (const PendingRestore &pending : std::exchange(m_pendingRestores, {})) {
        if (pending.onlyOverOurText && !Clipboard::holdsOurText(pending.mode))
            continue;
        Clipboard::restore(pending.snapshot, pending.mode);
        qCDebug(lcTextInput) << "クリップボードを復元しました";
    }
}

QCoro::Task<PasteOutcome> TextInputService::pasteText(QString text, quint64 targetWindow,
                                                      std::function<bool()> stillWanted)
{
    PasteOutcome outcome;
    if (text.isEmpty()) {
        qCCritical(lcTextInput) << "貼り付け中止: テキストが空です";
        co_return outcome;
    }
    if (m_closing) {
        qCInfo(lcTextInput) << "貼り付け取り消し: 終了処理中です";
        co_return outcome;
    }
    auto *windows = X11Windows::instance();
    const quint64 window = targetWindow ? targetWindow : (windows ? windows->activeWindow() : 0);
    const PasteKeys keys = TerminalEmulators::pasteKeysOf(window);
    const bool primary = keys == PasteKeys::shiftInsert;
    outcome.manualKeys = TerminalEmulators::keysName(keys);

    const Clipboard::Snapshot saved = co_await Clipboard::save();
    // Nothing to give back when the clipboard was empty or held just this text.
    if (!saved.isEmpty() && !saved.hasOnlyText(text))
        holdForRestore(saved, Clipboard::Mode::clipboard, true);
    if (primary)
        holdForRestore(co_await Clipboard::save(Clipboard::Mode::primary), Clipboard::Mode::primary, true);
    if (!co_await copyToClipboard(text, primary)) {
        m_pendingRestores.clear();
        qCCritical(lcTextInput) << "クリップボードへのコピーに失敗したため貼り付けを中止します";
        co_return outcome;
    }
    co_await QCoro::sleepFor(clipboardDelay);
    if (!co_await waitForModifierRelease())
        qCCritical(lcTextInput) << "修飾キーリリース待機タイムアウト - 貼り付けを続行します";
    if (targetWindow && !co_await waitUntilActive(targetWindow)) {
        // the keys would reach whatever has the focus instead
        qCCritical(lcTextInput) << "貼り付け中止: 対象ウィンドウが前面にありません — テキストはクリップボードに残します";
        m_pendingRestores.clear();
        outcome.result = PasteOutcome::Result::targetNotInFront;
        co_return outcome;
    }
    // Quitting has put the user's clipboard back (or is about to): the keys would paste that.
    if (m_closing || (stillWanted && !stillWanted())) {
        qCInfo(lcTextInput) << "貼り付け取り消し: キー送信前にキャンセルされました";
        restorePendingClipboard();
        co_return outcome;
    }
    // Only the target's own program fetching the text is a paste: a clipboard manager reads
    // every new clipboard too, and is served all the same.
    Clipboard::countFetchesBy(window);
    if (!sendPasteKeys(keys)) {
        m_pendingRestores.clear();
        outcome.result = PasteOutcome::Result::keysNotSent;
        co_return outcome;
    }
    m_fetchWait = QDeadlineTimer(longestPasteFetch);
    co_await QCoro::sleepFor(afterPasteDelay);
    while (!Clipboard::fetchesByThatProgram() && !m_fetchWait.hasExpired())
        co_await QCoro::sleepFor(modifierCheckInterval);
    m_fetchWait = QDeadlineTimer();
    if (!Clipboard::fetchesByThatProgram()) {
        // the target did not ask for the text: it stays on the clipboard for the user to paste
        qCCritical(lcTextInput, "貼り付け未確認: %lldms 以内に対象アプリがテキストを要求しませんでした (他のアプリの取得 %lld回)",
                   qlonglong(longestPasteFetch.count()), qlonglong(Clipboard::fetchesByOthers()));
        m_pendingRestores.clear();
        outcome.result = PasteOutcome::Result::notRequested;
        co_return outcome;
    }
    outcome.result = PasteOutcome::Result::pasted;
    restorePendingClipboard();
    co_return outcome;
}

QCoro::Task<void> TextInputService::finishBeforeQuit()
{
    m_closing = true;
    // A paste whose keys are out waits for the target's fetch: restoring the clipboard now would
    // hand the target the user's old clipboard in place of the dictation.
    if (!m_fetchWait.hasExpired())
        qCInfo(lcTextInput) << "終了前に貼り付けの受け取りを待ちます";
    while (!m_fetchWait.hasExpired())
        co_await QCoro::sleepFor(modifierCheckInterval);
    restorePendingClipboard();
    co_await Clipboard::handOverToClipboardManager();
}

QCoro::Task<bool> TextInputService::waitUntilActive(quint64 window)
{
    auto *windows = X11Windows::instance();
    QElapsedTimer clock;
    clock.start();
    while (windows) {
        if (windows->activeWindow() == window)
            co_return true;
        if (clock.elapsed() >= activationWait.count())
            break;
        co_await QCoro::sleepFor(modifierCheckInterval);
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> TextInputService::grabSelectedText(quint64 targetWindow)
{
    auto *windows = X11Windows::instance();
    const quint64 window = targetWindow ? targetWindow : (windows ? windows->activeWindow() : 0);
    // Only a selection of the window's own program is its selection: PRIMARY and, when the copy
    // did not take, CLIPBOARD may belong to any other program, whose text must not be sent on.
    if (TerminalEmulators::pasteKeysOf(window) != PasteKeys::ctrlV) {
        // Ctrl+C would interrupt the program in the terminal; its selection is PRIMARY already
        const auto text = co_await Clipboard::textOf(window, Clipboard::Mode::primary);
        if (text && !text->isEmpty()) {
            qCInfo(lcTextInput, "grabSelectedText: 端末の選択範囲を取得 (%lld文字)",
                   qlonglong(TextTools::characterCount(*text)));
            co_return text;
        }
        qCInfo(lcTextInput) << "grabSelectedText: テキスト未選択（クリップボードが空）";
        co_return std::nullopt;
    }

    const Clipboard::Snapshot saved = co_await Clipboard::save();
    if (!saved.isEmpty())
        holdForRestore(saved, Clipboard::Mode::clipboard, false);
    Clipboard::clear(); // whatever text turns up now comes from the copy
    if (!co_await waitForModifierRelease())
        qCCritical(lcTextInput) << "grabSelectedText: 修飾キーリリース待機タイムアウト — 続行します";
    sendCommandC();

    std::optional<QString> result;
    for (int attempt = 1; attempt <= captureAttempts; ++attempt) {
        co_await QCoro::sleepFor(captureInterval);
        const auto text = co_await Clipboard::textOf(window);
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

bool TextInputService::sendShortcut(const QList<quint32> &modifiers, quint32 keysym, const char *name)
{
    qCDebug(lcTextInput, "%s 送信開始", name);
    auto *keyboard = X11Keyboard::instance();
    // the server holds the key-up back by keyHoldMs, so no thread waits here
    if (!keyboard || !keyboard->sendChord(modifiers, keysym, keyHoldMs)) {
        qCCritical(lcTextInput, "キーイベント作成失敗 (%s)", name);
        return false;
    }
    qCDebug(lcTextInput, "%s 送信完了", name);
    return true;
}

bool TextInputService::sendPasteKeys(PasteKeys keys)
{
    switch (keys) {
    case PasteKeys::ctrlShiftV: return sendShortcut({XK_Control_L, XK_Shift_L}, XK_v, "Ctrl+Shift+V");
    case PasteKeys::shiftInsert: return sendShortcut({XK_Shift_L}, XK_Insert, "Shift+Insert");
    case PasteKeys::ctrlV: break;
    }
    return sendShortcut({XK_Control_L}, XK_v, "Ctrl+V");
}

bool TextInputService::sendCommandC()
{
    return sendShortcut({XK_Control_L}, XK_c, "Ctrl+C");
}
