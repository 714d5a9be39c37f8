#include "WordDictionaryStore.h"

#include "Json.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {
// What identifies one version of a file: a replacement made by an atomic save is a new inode,
// an edit in place changes the size or the modification time.
struct Signature
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long seconds = 0;
    long nanoseconds = 0;

    bool operator==(const Signature &) const = default;
};

Signature signatureOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

struct Job
{
    QString path;
    WordDictionaryStore::Entries entries;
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
    bool lastFailed = false;
    QString lastError;

    // The list of the file read or written last. While a write of it waits or runs, it is newer
    // than the file; afterwards `signature` is that of the file holding it.
    QString path;
    WordDictionaryStore::Read held;
    Signature signature;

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
    QDir().mkpath(QFileInfo(job.path).absolutePath());
    QSaveFile file(job.path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = WordDictionaryStore::encode(*job.entries);
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // commit() syncs the data before it renames the file over the old one
    if (!file.commit())
        return file.errorString();
    return {};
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
        const Signature written = signatureOf(job.path);
        lock.lock();
        busy = false;
        busyPath.clear();
        busyEntries.reset();
        if (error.isEmpty() && path == job.path && held.entries == job.entries)
            signature = written;
        lastFailed = !error.isEmpty();
        lastError = error.isEmpty() ? QString() : QStringLiteral("単語辞書を保存できません: %1").arg(error);
        if (lastFailed)
            qCCritical(lcSettings).noquote() << QStringLiteral("単語辞書を書き込めません: %1 (%2)").arg(job.path, error);
        landed.notify_all();
        // a list nobody holds any more is freed here, not under the lock readers wait for
        WordDictionaryStore::Entries done = std::move(job.entries);
        lock.unlock();
        done.reset();
        lock.lock();
    }
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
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
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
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
    const Signature now = signatureOf(path);
    if (s.path == path && s.signature == now && s.held.entries)
        return s.held;
    // Decoded under the lock: another reader of the same file waits for this one's result.
    s.path = path;
    s.signature = now;
    s.held = {State::absent, empty()};
    if (!now.exists)
        return s.held;
    QFile file(path);
    std::optional<QList<WordDictionaryEntry>> list;
    if (file.open(QIODevice::ReadOnly))
        list = Json::decodeList<WordDictionaryEntry>(file.readAll(), &WordDictionaryEntry::fromJson);
    if (list)
        s.held = {State::loaded, std::make_shared<const QList<WordDictionaryEntry>>(std::move(*list))};
    else
        s.held.state = State::undecodable;
    return s.held;
}

void WordDictionaryStore::write(const QString &path, Entries entries)
{
    if (!entries)
        entries = empty();
    Store &s = store();
    std::lock_guard lock(s.mutex);
    if (s.path != path)
        s.signature = {};
    s.path = path;
    s.held = {State::loaded, entries};
    if (!s.queue.empty() && s.queue.back().path == path)
        s.queue.back().entries = std::move(entries);
    else
        s.queue.push_back({path, std::move(entries)});
    if (!s.started) {
        s.started = true;
        std::thread([&s] { s.run(); }).detach();
    }
    s.wake.notify_one();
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
        appendString(out, e.id);
        out += ",\"display\":";
        appendString(out, e.display);
        out += ",\"reading\":";
        appendString(out, e.reading);
        out += ",\"category\":";
        appendString(out, e.category);
        out += e.useAsPrompt ? ",\"useAsPrompt\":true" : ",\"useAsPrompt\":false";
        out += e.isEnabled ? ",\"isEnabled\":true}" : ",\"isEnabled\":false}";
    }
    out += ']';
    return out;
}
