#include "WordDictionaryStore.h"

#include "FileSignature.h"
#include "Json.h"
#include "Log.h"
#include "WordDictionaryWrites.h"
#include "WriteProbe.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {
struct Job
{
    QString path;
    WordDictionaryStore::Entries entries;
    // the write's number; a newer write of the same file that replaces the list takes its place
    quint64 number = 0;
};

class Store
{
public:
    Store()
    {
        // Writes still queued when the application ends land before it goes.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { WordDictionaryStore::flush(); });
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable landed;
    std::deque<Job> queue;
    // the job on the writer thread, if any
    bool busy = false;
    QString busyPath;
    WordDictionaryStore::Entries busyEntries;
    bool started = false;
    quint64 writes = 0; // numbers given so far
    bool lastFailed = false;
    QString lastError;

    // The list of the file read or written last. While a write of it waits or runs, it is newer
    // than the file; afterwards `signature` is that of the file holding it.
    QString path;
    WordDictionaryStore::Read held;
    FileSignature signature;
    // What the file of `path` was last known to hold, read or written: a failed write falls back
    // to it.
    WordDictionaryStore::Read onDisk;
    FileSignature onDiskSignature;

    // Unreadable files, each told once.
    QSet<QString> toldUnreadable;
    std::optional<QString> unreadable;

    // The newest list of a write of the file still waiting or running, or null.
    WordDictionaryStore::Entries pending(const QString &file) const
    {
        for (auto it = queue.crbegin(); it != queue.crend(); ++it) {
            if (it->path == file)
                return it->entries;
        }
        return busy && busyPath == file ? busyEntries : nullptr;
    }

    void run();
};

Store &store()
{
    // Never destroyed: the writer thread may still wait on it while the process ends.
    static Store *const instance = new Store;
    return *instance;
}

QString writeFile(const Job &job)
{
    const QString folder = QFileInfo(job.path).absolutePath();
    QDir().mkpath(folder);
    const QByteArray bytes = WordDictionaryStore::encode(*job.entries);
    const QString error = AtomicFile::write(job.path, bytes);
    if (error.isEmpty())
        return {};
    // The save file often knows no more than "Unknown error" (a full disk met at the last
    // flush): the folder itself tells why, the way the user can act on it.
    const QString cause = WriteProbe::failure(folder, bytes.size());
    return cause.isEmpty() ? error : cause;
}

void Store::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return !queue.empty(); });
        Job job = std::move(queue.front());
        queue.pop_front();
        busy = true;
        busyPath = job.path;
        busyEntries = job.entries;
        lock.unlock();
        const QString error = writeFile(job);
        const FileSignature written = FileSignature::of(job.path);
        lock.lock();
        busy = false;
        busyPath.clear();
        busyEntries.reset();
        const bool newest = !pending(job.path);
        // the versions replaced here are let go with the job's, after the lock
        WordDictionaryStore::Entries replaced[2];
        if (path == job.path && error.isEmpty()) {
            replaced[0] = std::exchange(onDisk, {WordDictionaryStore::State::loaded, job.entries}).entries;
            onDiskSignature = written;
            if (held.entries == job.entries)
                signature = written;
        } else if (path == job.path && newest) {
            // Nothing newer is on its way: every reader gets what the file holds again, so that
            // what is shown and used is what is stored.
            if (FileSignature::of(job.path) == onDiskSignature && onDisk.entries) {
                replaced[1] = std::exchange(held, onDisk).entries;
                signature = onDiskSignature;
            } else {
                signature = {}; // read again
            }
        }
        lastFailed = !error.isEmpty();
        lastError = error.isEmpty() ? QString() : QStringLiteral("単語辞書を保存できません: %1 (%2)").arg(error, job.path);
        if (lastFailed)
            qCCritical(lcSettings).noquote() << QStringLiteral("単語辞書を書き込めません: %1 (%2)").arg(job.path, error);
        // told before a flush() returns; receivers live in other threads, so it reaches them
        // queued and nobody calls back into the store under its lock
        emit WordDictionaryWrites::instance()->landed(job.path, lastError, newest, job.number);
        landed.notify_all();
        // a list nobody holds any more is freed here, not under the lock readers wait for
        WordDictionaryStore::Entries done = std::move(job.entries);
        lock.unlock();
        done.reset();
        for (WordDictionaryStore::Entries &list : replaced)
            list.reset();
        lock.lock();
    }
}

void appendHex(QByteArray &out, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xf];
}

// UTF-8 with JSON's escapes; text without lone surrogates.
void appendEscaped(QByteArray &out, QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                appendHex(out, char16_t(c));
            else
                out += c;
        }
    }
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    // Half of a surrogate pair on its own (read from a hand-edited file) has no UTF-8 form: it
    // is written as the escape it was read from, so the string stays as read.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        appendEscaped(out, QStringView(text).mid(from, i - from));
        appendHex(out, c.unicode());
        from = i + 1;
    }
    appendEscaped(out, QStringView(text).mid(from));
    out += '"';
}
} // namespace

const WordDictionaryStore::Entries &WordDictionaryStore::empty()
{
    static const Entries none = std::make_shared<const QList<WordDictionaryEntry>>();
    return none;
}

WordDictionaryStore::Read WordDictionaryStore::read(const QString &path)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    // a write still to land is newer than the file, also when another file was read meanwhile
    if (WordDictionaryStore::Entries newest = s.pending(path))
        return {State::loaded, std::move(newest)};
    const FileSignature now = FileSignature::of(path);
    if (s.path == path && s.signature == now && s.held.entries)
        return s.held;
    // Decoded under the lock: another reader of the same file waits for this one's result.
    s.path = path;
    s.signature = now;
    s.held = {State::absent, empty()};
    s.onDisk = s.held;
    s.onDiskSignature = now;
    if (!now.exists)
        return s.held;
    QFile file(path);
    std::optional<QList<WordDictionaryEntry>> list;
    if (file.open(QIODevice::ReadOnly))
        list = Json::decodeList<WordDictionaryEntry>(file.readAll(), &WordDictionaryEntry::fromJson);
    if (list) {
        s.held = {State::loaded, std::make_shared<const QList<WordDictionaryEntry>>(std::move(*list))};
    } else {
        s.held.state = State::undecodable;
        if (!s.toldUnreadable.contains(path)) {
            s.toldUnreadable.insert(path);
            s.unreadable = path;
        }
    }
    s.onDisk = s.held;
    s.onDiskSignature = now;
    return s.held;
}

quint64 WordDictionaryStore::write(const QString &path, Entries entries)
{
    if (!entries)
        entries = empty();
    Store &s = store();
    // The lists put aside here may be the last of a large version (its last holder lets go right
    // after): they are freed on a worker, at once, so that an edit never waits for that and the
    // memory is soon there for the next version.
    Entries displaced[2];
    const auto freeDisplaced = qScopeGuard([&] {
        for (Entries &list : displaced)
            release(std::move(list));
    });
    std::lock_guard lock(s.mutex);
    if (s.path != path) {
        s.signature = {};
        s.onDisk = {};
        s.onDiskSignature = {};
    }
    s.path = path;
    displaced[0] = std::exchange(s.held, {State::loaded, entries}).entries;
    const quint64 number = ++s.writes;
    if (!s.queue.empty() && s.queue.back().path == path) {
        displaced[1] = std::exchange(s.queue.back().entries, std::move(entries));
        s.queue.back().number = number;
    } else {
        s.queue.push_back({path, std::move(entries), number});
    }
    if (!s.started) {
        s.started = true;
        std::thread([&s] { s.run(); }).detach();
    }
    s.wake.notify_one();
    return number;
}

bool WordDictionaryStore::flush(QString *error)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    s.landed.wait(lock, [&] { return s.queue.empty() && !s.busy; });
    if (error)
        *error = s.lastError;
    return !s.lastFailed;
}

void WordDictionaryStore::release(Entries entries)
{
    if (entries && entries.use_count() == 1 && !entries->isEmpty())
        QThreadPool::globalInstance()->start([list = std::move(entries)]() mutable { list.reset(); });
}

std::optional<QString> WordDictionaryStore::takeUnreadable()
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.unreadable, std::nullopt);
}

QString WordDictionaryStore::moveAside(const QString &path)
{
    flush();
    for (int n = 1;; ++n) {
        const QString name = path + QStringLiteral(".undecodable") + (n == 1 ? QString() : QString::number(n));
        if (QFileInfo::exists(name))
            continue;
        if (!QFile::rename(path, name))
            return {};
        qCCritical(lcSettings).noquote() << QStringLiteral("読めない単語辞書を %1 に退避しました").arg(name);
        return name;
    }
}

QByteArray WordDictionaryStore::encode(const QList<WordDictionaryEntry> &entries)
{
    QByteArray out;
    out.reserve(entries.size() * 160 + 2);
    out += '[';
    bool first = true;
    for (const WordDictionaryEntry &e : entries) {
        out += first ? "{\"id\":" : ",{\"id\":";
        first = false;
        appendString(out, e.id());
        out += ",\"display\":";
        appendString(out, e.display());
        out += ",\"reading\":";
        appendString(out, e.reading());
        out += ",\"category\":";
        appendString(out, e.category());
        out += e.useAsPrompt() ? ",\"useAsPrompt\":true" : ",\"useAsPrompt\":false";
        out += e.isEnabled() ? ",\"isEnabled\":true}" : ",\"isEnabled\":false}";
    }
    out += ']';
    return out;
}
