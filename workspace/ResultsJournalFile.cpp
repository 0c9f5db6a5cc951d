// The results journal's file: made private, opened with its setup, checked for its format, moved
// aside when damaged, and the user's words for what went wrong with it.

#include "workspace/ResultsJournal.h"

#include "service/Logging.h"
#include "workspace/JournalRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a write waits for another process that holds the file (a second copy of the program
// under another name with the same data folder) before the journal gives up.
constexpr int kLockWaitMs = 2000;

// The format of the file: a search page is one record, ticks changed since are records of their
// own, numbers are kept as their values, and a member batch is kept as its reply (`reply` 1). A
// file of any other number is not read.
constexpr int kFormatVersion = 4;

const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS accounts(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    saved INTEGER NOT NULL DEFAULT 0,
    group_rows INTEGER NOT NULL DEFAULT 1,
    group_count_text TEXT NOT NULL DEFAULT '',
    blank_tick TEXT NOT NULL DEFAULT '',
    fill_rows INTEGER NOT NULL DEFAULT 0,
    member_rows INTEGER NOT NULL DEFAULT 1,
    keywords TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    sub_category TEXT NOT NULL DEFAULT '',
    searched INTEGER NOT NULL DEFAULT 0,
    extracted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS group_pages(
    account INTEGER NOT NULL,
    first_row INTEGER NOT NULL,
    row_count INTEGER NOT NULL,
    cells BLOB NOT NULL,
    PRIMARY KEY(account, first_row));
CREATE TABLE IF NOT EXISTS group_ticks(
    account INTEGER NOT NULL,
    row INTEGER NOT NULL,
    tick TEXT NOT NULL,
    PRIMARY KEY(account, row)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS member_batches(
    account INTEGER NOT NULL,
    first_row INTEGER NOT NULL,
    row_count INTEGER NOT NULL,
    cells BLOB NOT NULL,
    reply INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(account, first_row));
)";
// `cells` of a group page: its rows as JournalRows::Append writes them; of a member batch: the
// reply its rows were read from, as JournalRows::ReplyPacker packs it (`reply` is always 1).

DatabaseSetup JournalSetup()
{
    DatabaseSetup setup;
    setup.pragmas = {
        "PRAGMA journal_mode=WAL",
        // A commit survives the program's crash without waiting for the disk; a power cut may lose
        // the last moments, never the file.
        "PRAGMA synchronous=NORMAL",
        // Rows deleted are overwritten in the file (Debian builds SQLite so; others do not): QQ
        // numbers the user threw away do not stay behind in free pages.
        "PRAGMA secure_delete=ON",
        // The log's file is cut back to this after a checkpoint has emptied it.
        "PRAGMA journal_size_limit=16777216",
    };
    setup.lockWaitMs = kLockWaitMs;
    return setup;
}

// The file holds QQ numbers: only its owner reads it, a file made readable by others included.
// SQLite gives its -wal and -shm files the mode of the database file.
void KeepPrivate(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DatabaseError("cannot create the file", errno == ENOSPC ? SQLITE_FULL : SQLITE_CANTOPEN);
    struct stat status
    {
    };
    const bool closedUp =
        ::fstat(fd, &status) == 0 && ((status.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
    ::close(fd);
    if (!closedUp)
        throw DatabaseError("cannot make the file private", SQLITE_PERM);
}

} // namespace

QString ResultsJournal::FilePath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("results.sqlite"));
}

QString ResultsJournal::Notice(const QString& reason, const QString& path)
{
    return QStringLiteral("无法保存结果记录（") + reason + QStringLiteral("）：") +
           QDir::toNativeSeparators(path) +
           QStringLiteral("\n本次搜索和提取照常进行，但列表中的结果在程序关闭后不会保留，请及时导出。");
}

bool ResultsJournal::IsDamage(int code)
{
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

QString ResultsJournal::Reason(int code, const QString& detail)
{
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘空间不足");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return QStringLiteral("文件夹或文件不可写");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("文件已损坏");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("文件正被另一个程序使用");
    default:
        return detail;
    }
}

std::optional<QString> ResultsJournal::MoveAside(const QString& path)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = info.dir().filePath(info.completeBaseName() + QStringLiteral("-damaged-") + stamp +
                                         QStringLiteral(".") + info.suffix());
    for (int n = 2; QFile::exists(target); ++n)
        target =
            info.dir().filePath(QStringLiteral("%1-damaged-%2-%3.%4")
                                    .arg(info.completeBaseName(), stamp, QString::number(n), info.suffix()));
    if (!QFile::rename(path, target)) {
        qCWarning(lcJournal) << "cannot move the damaged journal" << path << "aside";
        return std::nullopt;
    }
    for (const char* companion : {"-wal", "-shm"}) {
        const QString from = path + QLatin1StringView(companion);
        if (QFile::exists(from))
            QFile::rename(from, target + QLatin1StringView(companion));
    }
    qCWarning(lcJournal) << "the journal was damaged and is moved aside to" << target;
    return target;
}

void ResultsJournal::OpenFile()
{
    m_queue.reset();
    KeepPrivate(m_path);
    auto queue = std::make_unique<CommitQueue>(m_path, JournalSetup());
    m_account = queue->Write([this](Connection& connection) {
        Database& db = connection.Db();
        Statement version(db.Handle(), "PRAGMA user_version");
        const qint64 format = version.Step() ? version.Int(0) : 0;
        if (format != 0 && format != kFormatVersion)
            throw DatabaseError("a journal of format " + std::to_string(format), SQLITE_NOTADB);
        db.Exec(kSchema);
        if (format == 0)
            db.Exec(("PRAGMA user_version=" + std::to_string(kFormatVersion)).c_str());
        connection.Run(
            connection.Kept("INSERT OR IGNORE INTO accounts(name) VALUES(?1)").Bind(1, m_accountName));
        Statement& select = connection.Kept("SELECT id FROM accounts WHERE name=?1").Bind(1, m_accountName);
        if (!select.Step())
            throw DatabaseError("no account row", SQLITE_CORRUPT);
        return select.Int(0);
    });
    m_queue = std::move(queue);
}

void ResultsJournal::ReplaceDamaged()
{
    m_working = false;
    m_queue.reset();
    const std::optional<QString> movedTo = MoveAside(m_path);
    if (!movedTo)
        throw DatabaseError("cannot move the damaged file aside", SQLITE_CORRUPT);
    {
        std::lock_guard lock(m_problemMutex);
        m_movedAside = *movedTo;
    }
    OpenFile();
}

bool ResultsJournal::OpenOrReplace(const std::function<void()>& open)
{
    try {
        try {
            open();
        } catch (const DatabaseError& error) {
            if (!IsDamage(error.Code()))
                throw;
            qCWarning(lcJournal) << "the journal" << m_path << "is damaged:" << error.what();
            ReplaceDamaged();
        }
    } catch (const DatabaseError& error) {
        m_queue.reset();
        Fail(Notice(Reason(error.Code(), QString::fromUtf8(error.what())), m_path), error.what());
        return false;
    }
    if (!m_packer)
        m_packer = std::make_unique<JournalRows::ReplyPacker>();
    m_working = true;
    return true;
}
