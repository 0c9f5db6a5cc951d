#include "server/ChargeLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <unordered_map>

namespace {

using namespace std::chrono_literals;

// How often charges are added into the data file: the log files hold at most this much.
constexpr auto kAddInterval = 1s;
// The size of a log file, made at once and mapped into memory: a charge is a copy into the
// mapping, without a system call; a thread goes on to a new file once its file is full, so that
// done ones can go. About 6,000 charges; the mapped pages of the files in use count towards the
// server's resident memory.
constexpr qint64 kFileBytes = 256 * 1024;
// No record is longer: an account name is a few dozen characters at most.
constexpr quint32 kMaxPayload = 4096;

std::atomic<quint64> g_nextLogId{1};

// A record: payload length (4 bytes), payload (kind, 1 byte; amount, 8; the name in UTF-8),
// CRC-32 of the payload (4 bytes); numbers little-endian. The checksum tells a whole record from
// the part of one that a power cut left.
QByteArray Encode(const QString& name, BalanceKind kind, qint64 amount)
{
    QByteArray payload(1, static_cast<char>(kind == BalanceKind::Members ? 0 : 1));
    for (int i = 0; i < 8; ++i)
        payload.append(static_cast<char>((static_cast<quint64>(amount) >> (8 * i)) & 0xFF));
    payload.append(name.toUtf8());
    const auto crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(payload.constData()), static_cast<uInt>(payload.size())));
    QByteArray record;
    for (int i = 0; i < 4; ++i)
        record.append(static_cast<char>((static_cast<quint32>(payload.size()) >> (8 * i)) & 0xFF));
    record.append(payload);
    for (int i = 0; i < 4; ++i)
        record.append(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return record;
}

quint64 Little(const char* bytes, int count)
{
    quint64 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

using Totals = QHash<std::pair<QString, int>, qint64>;

// Adds up the whole records at the start of `bytes`; gives how many bytes they take.
qint64 AddUp(const QByteArray& bytes, Totals& totals)
{
    qint64 at = 0;
    while (bytes.size() - at >= 8) {
        const auto length = static_cast<quint32>(Little(bytes.constData() + at, 4));
        if (length < 9 || length > kMaxPayload || bytes.size() - at < 8 + qint64{length})
            break;
        const char* payload = bytes.constData() + at + 4;
        const auto crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(payload), length));
        if (crc != Little(payload + length, 4))
            break;
        const QString name = QString::fromUtf8(payload + 9, length - 9);
        totals[{name, payload[0] == 0 ? 0 : 1}] += static_cast<qint64>(Little(payload + 1, 8));
        at += 8 + length;
    }
    return at;
}

QByteArray ReadFrom(const QString& path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.readAll();
}

sqlite3* WithTables(Database& db)
{
    db.Exec("CREATE TABLE IF NOT EXISTS charge_logs (file TEXT PRIMARY KEY, added INTEGER NOT NULL)");
    db.Exec("PRAGMA wal_autocheckpoint=0");
    return db.Handle();
}

} // namespace

struct ChargeLog::File
{
    QString path;
    int fd = -1;
    char* map = nullptr;             // the whole file; null for one that an earlier run left
    std::atomic<qint64> written{0};  // whole records in it; set by its thread after each
    std::atomic<bool> closed{false}; // its thread writes no more to it
    qint64 added = 0;                // used by the log's own thread only

    ~File()
    {
        if (map)
            munmap(map, kFileBytes);
        if (fd >= 0)
            close(fd);
    }
};

// A thread's current file; when the thread ends, so does what it writes to the file.
struct ChargeLog::Holder
{
    std::shared_ptr<File> file;

    ~Holder()
    {
        if (file)
            file->closed = true;
    }
};

ChargeLog::ChargeLog(const QString& dataFile)
    : m_prefix(dataFile + QStringLiteral("-charges-")), m_id(g_nextLogId++), m_db(dataFile),
      m_takeMembers(WithTables(m_db),
                    "UPDATE accounts SET member_balance = max(member_balance - ?2, 0) WHERE name = ?1"),
      m_takeGroups(m_db.Handle(),
                   "UPDATE accounts SET group_balance = max(group_balance - ?2, 0) WHERE name = ?1"),
      m_setApplied(m_db.Handle(), "INSERT OR REPLACE INTO charge_logs (file, added) VALUES (?1, ?2)"),
      m_forget(m_db.Handle(), "DELETE FROM charge_logs WHERE file = ?1")
{
    AddLeftovers();
    m_adder = std::thread([this] { Run(); });
}

ChargeLog::~ChargeLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_adder.join();
    for (const std::shared_ptr<File>& file : m_files)
        file->closed = true;
    try {
        AddToDataFile();
    } catch (const DatabaseError&) {
        // The files stay, and the next start adds them.
    }
}

ChargeLog::File& ChargeLog::Local(qint64 room)
{
    thread_local std::unordered_map<quint64, Holder> holders;
    Holder& holder = holders[m_id];
    if (holder.file && holder.file->written + room > kFileBytes) {
        holder.file->closed = true;
        holder.file.reset();
    }
    if (holder.file)
        return *holder.file;
    auto file = std::make_shared<File>();
    {
        std::lock_guard lock(m_mutex);
        file->path = m_prefix + QString::number(getpid()) + u'-' +
                     QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-' +
                     QString::number(m_nextFile++);
    }
    // Its blocks are taken now: a full disk refuses a new file, never a copy into the mapping
    // (which would end the server).
    file->fd = open(QFile::encodeName(file->path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file->fd < 0 || posix_fallocate(file->fd, 0, kFileBytes) != 0) {
        QFile::remove(file->path);
        throw DatabaseError("cannot make a charge log: " + file->path.toStdString());
    }
    void* map = mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file->fd, 0);
    if (map == MAP_FAILED) {
        QFile::remove(file->path);
        throw DatabaseError("cannot map a charge log: " + file->path.toStdString());
    }
    file->map = static_cast<char*>(map);
    std::lock_guard lock(m_mutex);
    m_files.push_back(file);
    holder.file = file;
    return *file;
}

void ChargeLog::Charge(const QString& name, BalanceKind kind, qint64 amount)
{
    if (amount <= 0)
        return;
    const QByteArray record = Encode(name, kind, amount);
    File& file = Local(record.size());
    // Only this thread writes to the file; the release tells the log's thread that the record
    // is whole. The mapping's pages are the system's file cache, so the record outlives a crash.
    const qint64 at = file.written.load(std::memory_order_relaxed);
    std::memcpy(file.map + at, record.constData(), static_cast<size_t>(record.size()));
    file.written.store(at + record.size(), std::memory_order_release);
}

void ChargeLog::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, kAddInterval);
        if (m_stopping)
            break;
        lock.unlock();
        try {
            AddToDataFile();
        } catch (const DatabaseError&) {
            // Nothing was added; the next round tries again.
        }
        lock.lock();
    }
}

void ChargeLog::AddToDataFile()
{
    std::vector<std::shared_ptr<File>> files;
    {
        std::lock_guard lock(m_mutex);
        files = m_files;
    }
    Totals totals;
    std::vector<qint64> upTo;
    std::vector<bool> finished;
    for (const std::shared_ptr<File>& file : files) {
        // Read before the records, so that everything its thread wrote is there.
        finished.push_back(file->closed.load());
        const QByteArray records =
            file->map ? QByteArray(file->map + file->added,
                                   file->written.load(std::memory_order_acquire) - file->added)
                      : ReadFrom(file->path, file->added);
        upTo.push_back(file->added + AddUp(records, totals));
    }
    bool moved = false;
    for (size_t i = 0; i < files.size(); ++i)
        moved = moved || upTo[i] != files[i]->added;
    if (moved) {
        Transaction transaction(m_db);
        for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
            Statement& take = it.key().second == 0 ? m_takeMembers : m_takeGroups;
            const auto done = qScopeGuard([&take] { take.Reset(); });
            take.Bind(1, it.key().first).Bind(2, it.value());
            take.Step();
        }
        for (size_t i = 0; i < files.size(); ++i) {
            if (upTo[i] == files[i]->added)
                continue;
            const auto done = qScopeGuard([this] { m_setApplied.Reset(); });
            m_setApplied.Bind(1, QFileInfo(files[i]->path).fileName()).Bind(2, upTo[i]);
            m_setApplied.Step();
        }
        transaction.Commit();
        for (size_t i = 0; i < files.size(); ++i)
            files[i]->added = upTo[i];
    }
    // A finished file is done once its whole records are added (a part of one at its end, left
    // by a failed write, is not a charge). The file goes before its row: a row without a file
    // is harmless, a file without its row would be added again.
    for (size_t i = 0; i < files.size(); ++i) {
        if (!finished[i] || (!QFile::remove(files[i]->path) && QFileInfo::exists(files[i]->path)))
            continue;
        const auto done = qScopeGuard([this] { m_forget.Reset(); });
        m_forget.Bind(1, QFileInfo(files[i]->path).fileName());
        m_forget.Step();
        std::lock_guard lock(m_mutex);
        std::erase(m_files, files[i]);
    }
    int logFrames = 0;
    int copiedFrames = 0;
    sqlite3_wal_checkpoint_v2(m_db.Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
}

void ChargeLog::AddLeftovers()
{
    const QFileInfo prefix(m_prefix);
    const QDir folder = prefix.absoluteDir();
    // A row whose file is gone was left by a stop between the two.
    {
        Statement rows(m_db.Handle(), "SELECT file FROM charge_logs");
        QStringList gone;
        while (rows.Step()) {
            if (!folder.exists(rows.Text(0)))
                gone.append(rows.Text(0));
        }
        rows.Reset();
        for (const QString& name : std::as_const(gone)) {
            const auto done = qScopeGuard([this] { m_forget.Reset(); });
            m_forget.Bind(1, name);
            m_forget.Step();
        }
    }
    Statement added(m_db.Handle(), "SELECT added FROM charge_logs WHERE file = ?1");
    for (const QString& name : folder.entryList({prefix.fileName() + u'*'}, QDir::Files, QDir::Name)) {
        auto file = std::make_shared<File>();
        file->path = folder.filePath(name);
        file->closed = true;
        added.Bind(1, name);
        if (added.Step())
            file->added = added.Int(0);
        added.Reset();
        m_files.push_back(file);
    }
    AddToDataFile();
}
