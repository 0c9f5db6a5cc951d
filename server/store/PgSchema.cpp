#include "server/store/PgSchema.h"

#include "server/store/PgConnection.h"

namespace {

// Held by the server that sets up the database, for as long as its transaction lasts.
const char kTakeSetUpLock[] = "SELECT pg_advisory_xact_lock(7316551004220370433)";

// Version 1.
const char kCreateSchema[] =
    "CREATE TABLE accounts ("
    " name text PRIMARY KEY,"
    " salt bytea NOT NULL,"
    " digest_hash bytea NOT NULL,"
    " question text NOT NULL,"
    " answer_hash bytea NOT NULL,"
    " member_balance bigint NOT NULL CHECK (member_balance >= 0),"
    " group_balance bigint NOT NULL CHECK (group_balance >= 0),"
    " page_size integer NOT NULL,"
    " batch_size integer NOT NULL,"
    " in_use boolean NOT NULL DEFAULT false);"
    // The ordinal keeps the order groups were stored in: search pages list them in it.
    "CREATE TABLE groups ("
    " ordinal integer PRIMARY KEY,"
    " number bigint NOT NULL UNIQUE,"
    " category integer NOT NULL,"
    " subcategory integer NOT NULL,"
    " name text NOT NULL,"
    " intro text NOT NULL);"
    // Failed checks by name over all addresses (kind 0), by address (1) and by name from one
    // address (3, key "ADDRESS/NAME"); sign-ups by address (2) and from all addresses (4, key
    // "*"), as CountKind numbers them.
    "CREATE TABLE guesses ("
    " kind smallint NOT NULL,"
    " key text NOT NULL,"
    " count integer NOT NULL,"
    " last timestamptz NOT NULL,"
    " locked_until timestamptz NOT NULL,"
    " PRIMARY KEY (kind, key))";

// The addresses that passed a check of a name, and when they last did.
const char kCreateKnownAddresses[] = "CREATE TABLE IF NOT EXISTS known_addresses ("
                                     " name text NOT NULL,"
                                     " address text NOT NULL,"
                                     " passed timestamptz NOT NULL,"
                                     " PRIMARY KEY (name, address))";

// The marks of the charges of the last minute, each a number its server drew: a server whose
// commit went unanswered looks for its mark to learn whether the charge committed.
const char kCreateChargeMarks[] = "CREATE TABLE IF NOT EXISTS charges ("
                                  " mark bigint PRIMARY KEY,"
                                  " made timestamptz NOT NULL DEFAULT now())";

const PgStatement kSetMeta{"set_meta", "INSERT INTO meta (key, value) VALUES ($1, $2)"};
const PgStatement kGroupSlice{"group_slice",
                              "SELECT ordinal, number, category, subcategory, name, intro FROM groups"
                              " WHERE ordinal > $1 ORDER BY ordinal LIMIT 10000"};

// Rows go to the database in pieces of about this size while they are made.
constexpr qsizetype kCopyPiece = 1 << 20;

// A text field of COPY's text form.
void AppendField(QByteArray& rows, const QString& text)
{
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\':
            rows += "\\\\";
            break;
        case '\t':
            rows += "\\t";
            break;
        case '\n':
            rows += "\\n";
            break;
        case '\r':
            rows += "\\r";
            break;
        default:
            rows += c;
        }
    }
}

QString Meta(PgConnection& connection, const char* sql)
{
    const PgResult value = connection.Exec(sql);
    return value.Rows() == 1 ? value.Text(0, 0) : QString();
}

} // namespace

quint64 PrepareDatabase(PgConnection& connection, const CategoryTable& categories, const DemoOptions& options,
                        const std::function<void()>& putAccounts)
{
    // A failure leaves the transaction open; the caller's connection goes, and with it the lock.
    connection.Exec("BEGIN");
    connection.Exec(kTakeSetUpLock);
    connection.Exec("CREATE TABLE IF NOT EXISTS meta (key text PRIMARY KEY, value text NOT NULL)");
    const QString version = Meta(connection, "SELECT value FROM meta WHERE key = 'schema'");
    if (version.isEmpty()) {
        connection.Exec(kCreateSchema);
        connection.Run(kSetMeta,
                       PgParams().Add(QStringLiteral("schema")).Add(QString::number(kPgSchemaVersion)));
    } else if (version.toInt() > kPgSchemaVersion || version.toInt() < 1) {
        throw PgError(
            QStringLiteral("the database holds schema version %1, which this dovetrail-server (version "
                           "%2) does not know; start a newer dovetrail-server on it")
                .arg(version)
                .arg(kPgSchemaVersion)
                .toStdString());
    }
    connection.Exec(kCreateKnownAddresses);
    connection.Exec(kCreateChargeMarks);
    const QString seed = Meta(connection, "SELECT value FROM meta WHERE key = 'seed'");
    if (!seed.isEmpty()) {
        connection.Exec("COMMIT");
        return seed.toULongLong();
    }

    putAccounts();
    connection.BeginCopy("COPY groups (ordinal, number, category, subcategory, name, intro) FROM STDIN");
    QByteArray rows;
    int ordinal = 0;
    MakeDemoGroups(categories, options, [&](const StoredGroup& group) {
        rows += QByteArray::number(++ordinal) + '\t' + QByteArray::number(group.number) + '\t' +
                QByteArray::number(group.category) + '\t' + QByteArray::number(group.subcategory) + '\t';
        AppendField(rows, group.name);
        rows += '\t';
        AppendField(rows, group.intro);
        rows += '\n';
        if (rows.size() >= kCopyPiece) {
            connection.PutCopy(rows);
            rows.clear();
        }
    });
    if (!rows.isEmpty())
        connection.PutCopy(rows);
    connection.EndCopy();
    // The seed, written last, marks the database as filled.
    connection.Run(kSetMeta, PgParams().Add(QStringLiteral("seed")).Add(QString::number(options.seed)));
    connection.Exec("COMMIT");
    return options.seed;
}

void LoadGroups(PgConnection& connection, const std::function<void(const StoredGroup&)>& add)
{
    // One snapshot for every slice, so that the groups are those of one moment.
    connection.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    qint64 after = 0;
    for (;;) {
        const PgResult slice = connection.Run(kGroupSlice, PgParams().Add(after));
        for (int row = 0; row < slice.Rows(); ++row)
            add({slice.Int(row, 1), static_cast<int>(slice.Int(row, 2)), static_cast<int>(slice.Int(row, 3)),
                 slice.Text(row, 4), slice.Text(row, 5)});
        if (slice.Rows() == 0)
            break;
        after = slice.Int(slice.Rows() - 1, 0);
    }
    connection.Exec("COMMIT");
}
