#include "server/store/LeftoverCharges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace {

// No record is longer: an account name is a few dozen characters at most. A longer length is
// the end of the records (the rest of a log file was made empty ahead of time).
constexpr quint32 kMaxPayload = 4096;
// What one log file can hold: they were made at 256 KiB and never grew.
constexpr qint64 kMaxLogBytes = 256 * 1024;

quint64 Little(const char* bytes, int count)
{
    quint64 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Account name and column to the amount to take from it.
using Totals = QHash<std::pair<QString, bool>, qint64>;

// Adds up the whole records of a log file from `from`. A record: payload length (4 bytes),
// payload (kind, 1 byte: 0 members, 1 groups; amount, 8; the name in UTF-8), CRC-32 of the
// payload (4 bytes); numbers little-endian. A record that a power cut left in part ends them.
void AddUp(const QByteArray& bytes, qint64 from, Totals& totals)
{
    qint64 at = from;
    while (bytes.size() - at >= 8) {
        const auto length = static_cast<quint32>(Little(bytes.constData() + at, 4));
        if (length < 9 || length > kMaxPayload || bytes.size() - at < 8 + qint64{length})
            break;
        const char* payload = bytes.constData() + at + 4;
        const auto crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(payload), length));
        if (crc != Little(payload + length, 4))
            break;
        const QString name = QString::fromUtf8(payload + 9, length - 9);
        totals[{name, payload[0] == 0}] += static_cast<qint64>(Little(payload + 1, 8));
        at += 8 + length;
    }
}

} // namespace

void AddLeftoverCharges(CommitQueue& writer, const QString& dataFile)
{
    const QFileInfo prefix(dataFile + QStringLiteral("-charges-"));
    const QDir folder = prefix.absoluteDir();
    const QStringList files = folder.entryList({prefix.fileName() + u'*'}, QDir::Files, QDir::Name);
    if (!files.isEmpty()) {
        // The table records how far each file was added already; it is marked added to the end
        // in the same transaction that adds the rest, so that a stop before the files are gone
        // adds nothing twice.
        writer.Write([&](CommitQueue::Connection& connection) {
            connection.Db().Exec(
                "CREATE TABLE IF NOT EXISTS charge_logs (file TEXT PRIMARY KEY, added INTEGER NOT NULL)");
            // Used this once: not kept, since the table goes.
            Statement added(connection.Db().Handle(), "SELECT added FROM charge_logs WHERE file = ?1");
            Statement mark(connection.Db().Handle(),
                           "INSERT OR REPLACE INTO charge_logs (file, added) VALUES (?1, ?2)");
            Totals totals;
            for (const QString& name : files) {
                QFile file(folder.filePath(name));
                if (!file.open(QIODevice::ReadOnly))
                    throw DatabaseError("cannot read " + file.fileName().toStdString());
                const QByteArray bytes = file.read(kMaxLogBytes);
                added.Bind(1, name);
                const qint64 from = added.Step() ? added.Int(0) : 0;
                added.Reset();
                AddUp(bytes, from, totals);
                mark.Bind(1, name).Bind(2, std::max<qint64>(from, bytes.size()));
                connection.Run(mark);
            }
            for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
                Statement& take = connection.Kept(
                    it.key().second
                        ? "UPDATE accounts SET member_balance = max(member_balance - ?2, 0) WHERE name = ?1"
                        : "UPDATE accounts SET group_balance = max(group_balance - ?2, 0) WHERE name = ?1");
                take.Bind(1, it.key().first).Bind(2, it.value());
                connection.Run(take);
            }
        });
        for (const QString& name : files) {
            if (!QFile::remove(folder.filePath(name)))
                throw DatabaseError("cannot remove " + folder.filePath(name).toStdString());
        }
    }
    // The files are gone: so is what was recorded about them.
    writer.Write([](CommitQueue::Connection& connection) {
        connection.Db().Exec("DROP TABLE IF EXISTS charge_logs");
    });
}
