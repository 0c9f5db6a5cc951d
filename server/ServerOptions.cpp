#include "server/ServerOptions.h"

#include "server/pages/Faults.h"
#include "service/ProgramInfo.h"

#include <QCommandLineParser>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace {

// A null value name makes a plain switch that takes no argument. A null initial leaves the option
// without a default, so value() is empty until the user sets it, which is why the readers test
// isSet() on options such as --db.
QCommandLineOption Option(const char* name, const char* help, const char* value = nullptr,
                          const char* initial = nullptr)
{
    QCommandLineOption option(QString::fromLatin1(name), QString::fromLatin1(help));
    if (value)
        option.setValueName(QString::fromLatin1(value));
    if (initial)
        option.setDefaultValue(QString::fromLatin1(initial));
    return option;
}

// A start-up field must survive the reply's split on "*": not empty, no star, no line break,
// no quote (a quote would join the fields after it).
bool IsStartupText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c == u'*' || c == u'\r' || c == u'\n' || c == u'"' || c == u'\'')
            return false;
    }
    return true;
}

// Reads four fields starting at `from`; the caller must have checked that from + 3 is inside the
// list. Balances may be 0, while page and batch size must be at least 1. The limits are written
// even when the result is false, so they must not be used then.
bool ParseLimits(const QStringList& parts, qsizetype from, AccountLimits& limits)
{
    // The conversions give 0 for text they cannot read, and 0 is a valid balance, so these flags
    // are what tells "x:100:20:5" from "0:100:20:5".
    bool ok[4] = {};
    limits.memberBalance = parts[from].toLongLong(&ok[0]);
    limits.groupBalance = parts[from + 1].toLongLong(&ok[1]);
    limits.pageSize = parts[from + 2].toInt(&ok[2]);
    limits.batchSize = parts[from + 3].toInt(&ok[3]);
    return ok[0] && ok[1] && ok[2] && ok[3] && limits.memberBalance >= 0 && limits.groupBalance >= 0 &&
           limits.pageSize > 0 && limits.batchSize > 0;
}

// NAME:PASSWORD:MEMBERS:GROUPS:PAGE:BATCH; the password may hold ":" itself.
std::optional<AccountSpec> ParseAccount(const QString& text)
{
    const QStringList parts = text.split(u':');
    AccountSpec parsed;
    // The limits are counted from the end, since colons in the password shift their position from
    // the front. The size test comes first and keeps the index in range.
    if (parts.size() < 6 || !ParseLimits(parts, parts.size() - 4, parsed.limits))
        return std::nullopt;
    parsed.name = parts.front();
    // With "ann:a:b:1000:100:20:5" the split gives 7 parts: the limits start at index 3, and the
    // password is the 2 parts from index 1, joined back to "a:b". The name ends at the first colon
    // and so cannot hold one.
    parsed.password = parts.mid(1, parts.size() - 5).join(u':');
    if (parsed.name.isEmpty() || parsed.password.isEmpty())
        return std::nullopt;
    return parsed;
}

// An accounts file is a few lines; anything larger is not one.
constexpr qint64 kMaxAccountsBytes = 1024 * 1024;

// The accounts of a file, or of standard input for "-": one NAME:PASSWORD:M:G:P:B a line (UTF-8),
// blank lines and lines that start with "#" passed over. A message never quotes a line: it
// holds a password.
bool ReadAccounts(const QString& source, QList<AccountSpec>& accounts, QString* error)
{
    QFile file(source);
    const bool opened =
        source == u"-" ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!opened) {
        *error = QStringLiteral("--accounts-from: cannot read %1").arg(source);
        return false;
    }
    // One byte beyond the limit is asked for, so that a file of exactly 1 MiB passes and a longer
    // one shows itself without being read whole. This works for standard input too, where the size
    // is not known beforehand.
    const QByteArray bytes = file.read(kMaxAccountsBytes + 1);
    if (bytes.size() > kMaxAccountsBytes) {
        *error = QStringLiteral("--accounts-from: %1 is over 1 MiB").arg(source);
        return false;
    }
    int number = 0;
    for (QByteArray line : bytes.split('\n')) {
        // Counted before a line can be passed over, so the number in a message is the one an
        // editor shows.
        ++number;
        // The split on LF leaves the CR of a CRLF file at the end of the line, where it is no part
        // of the last field.
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromUtf8(line);
        // The trimmed copy serves this test alone. The account is parsed from the untrimmed text,
        // so a space before the name or inside the password belongs to it.
        if (text.trimmed().isEmpty() || text.trimmed().startsWith(u'#'))
            continue;
        const std::optional<AccountSpec> account = ParseAccount(text);
        if (!account) {
            *error = QStringLiteral(
                         "--accounts-from: line %1 of %2 is not NAME:PASSWORD:MEMBERS:GROUPS:PAGE:BATCH")
                         .arg(number)
                         .arg(source);
            return false;
        }
        accounts.append(*account);
    }
    return true;
}

} // namespace

// GenericDataLocation carries no application name, so the server's own folder is spelled out here,
// and the path does not depend on that name being set.
QString DefaultDataFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/dovetrail-server/dovetrail.sqlite");
}

namespace {

// The options, by group; declared once for parsing and for the help text.
struct OptionSet
{
    // Where and how the server listens.
    QCommandLineOption port =
        Option("port", "TCP port; 0 picks a free one (default 18360).", "PORT", "18360");
    QCommandLineOption bind =
        Option("bind", "Address to listen on (default 127.0.0.1).", "ADDRESS", "127.0.0.1");
    QCommandLineOption threads =
        Option("threads", "Worker threads that run the pages (default 32).", "N", "32");
    QCommandLineOption maxConnections =
        Option("max-connections", "Open connections in all (default 4096).", "N", "4096");
    QCommandLineOption trustedProxy =
        Option("trusted-proxy",
               "A balancer (or a network of them, ADDRESS/PREFIX) whose connections begin with a PROXY "
               "protocol header, version 1 or 2, naming the client; every limit and lock then counts that "
               "client (repeatable).",
               "ADDRESS[/PREFIX]");
    // The data file and what a new one is filled with.
    QCommandLineOption db =
        Option("db",
               "SQLite data file, or a PostgreSQL connection URI (postgresql://USER@HOST:PORT/DBNAME) that "
               "several servers may share; created and filled on first start.",
               "FILE|URI");
    QCommandLineOption dbConnections = Option(
        "db-connections", "Connections to a PostgreSQL database (default: --threads, at most 16).", "N");
    QCommandLineOption cache = Option(
        "search-cache-bytes", "Memory for recent searches' matches (default 32 MiB).", "BYTES", "33554432");
    QCommandLineOption groups =
        Option("demo-groups", "Groups in a new data file (default 20000).", "N", "20000");
    QCommandLineOption seed = Option("seed", "Seed of a new data file's demo data.", "N", "20110309");
    // The start-up reply.
    QCommandLineOption title = Option("title", "Start-up title (default \"Mirrowby V2.0\").", "TEXT");
    QCommandLineOption subtitle = Option("subtitle", "Start-up subtitle.", "TEXT");
    QCommandLineOption news = Option("news", "News text; \"-\" means none (default).", "TEXT");
    QCommandLineOption site = Option("site", "Web site address.", "URL");
    QCommandLineOption video = Option("video", "Video help address.", "URL");
    QCommandLineOption update = Option("update", "Update locator handed to the updater.", "TEXT");
    // Accounts and their limits.
    QCommandLineOption signUp =
        Option("signup-limits",
               "Member balance, group balance, page size and batch size of new accounts "
               "(default 1000:100:20:5).",
               "M:G:P:B");
    QCommandLineOption guess = Option("guess-limits",
                                      "Failed checks of one account name from one address, and of any names "
                                      "from one address, before a lock, and "
                                      "sign-ups from one address a day (default 5:30:5).",
                                      "A:B:S");
    QCommandLineOption signUpRate =
        Option("signup-rate", "Sign-ups from all addresses together in an hour (default 100).", "N");
    QCommandLineOption account =
        Option("account", "Create or reset an account at start (repeatable).", "NAME:PASSWORD:M:G:P:B");
    QCommandLineOption accountsFrom =
        Option("accounts-from",
               "Create or reset the accounts listed in FILE, one NAME:PASSWORD:M:G:P:B a line; \"-\" reads "
               "them from standard input (repeatable).",
               "FILE");
    QCommandLineOption inUse = Option("in-use", "Mark an account as in use (repeatable).", "NAME");
    // For the developer.
    QCommandLineOption fault = Option("fault", "Fault switch, see docs/server.md (repeatable).", "RULE");
    QCommandLineOption control = Option(
        "control", "Serve the control page /control/: POST from loopback with the token printed at start.");
    QCommandLineOption quiet = Option("quiet", "Write no request log.");
    // Answered before the options are parsed; listed for the help text.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Print this help and exit.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Print the version and exit.")};

    void AddTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription(
            QStringLiteral("dovetrail-server: the service that Mirrowby talks to."));
        parser.addOptions({port,  bind,   threads, maxConnections, trustedProxy, db,      dbConnections,
                           cache, groups, seed,    title,          subtitle,     news,    site,
                           video, update, signUp,  guess,          signUpRate,   account, accountsFrom,
                           inUse, fault,  control, quiet,          help,         version});
    }
};

bool ReadNetwork(const QCommandLineParser& parser, const OptionSet& set, ServerOptions& options,
                 QString* error)
{
    bool ok[3] = {};
    options.port = parser.value(set.port).toInt(&ok[0]);
    options.threads = parser.value(set.threads).toInt(&ok[1]);
    options.maxConnections = parser.value(set.maxConnections).toInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || options.port < 0 || options.port > 65535 || options.threads < 1 ||
        options.threads > 1024 || options.maxConnections < 1 || options.maxConnections > kMostConnections) {
        *error = QStringLiteral("--port, --threads and --max-connections take whole numbers in range");
        return false;
    }
    options.bindAddress = parser.value(set.bind);
    for (const QString& proxy : parser.values(set.trustedProxy)) {
        const std::optional<AddressRange> range = AddressRange::Parse(proxy.toStdString());
        if (!range) {
            *error =
                QStringLiteral("--trusted-proxy takes an address, or an address/prefix: \"%1\"").arg(proxy);
            return false;
        }
        options.trustedProxies.push_back(*range);
    }
    return true;
}

bool ReadData(const QCommandLineParser& parser, const OptionSet& set, ServerOptions& options, QString* error)
{
    bool ok[3] = {};
    options.demo.groups = parser.value(set.groups).toInt(&ok[0]);
    options.demo.seed = parser.value(set.seed).toULongLong(&ok[1]);
    options.searchCacheBytes = parser.value(set.cache).toLongLong(&ok[2]);
    // Zero groups and a cache of zero bytes are accepted. The upper ends are 10 million groups and
    // 2^40 bytes, which is 1 TiB; the seed may be any unsigned 64-bit number.
    if (!ok[0] || !ok[1] || !ok[2] || options.demo.groups < 0 || options.demo.groups > 10'000'000 ||
        options.searchCacheBytes < 0 || options.searchCacheBytes > (qint64{1} << 40)) {
        *error = QStringLiteral("--search-cache-bytes, --demo-groups and --seed take whole numbers in range");
        return false;
    }
    options.dataFile = parser.isSet(set.db) ? parser.value(set.db) : DefaultDataFile();
    // The pool follows the worker count up to the cap: 8 threads give 8 connections, the default
    // 32 give 16. An explicit --db-connections replaces this and may go above the thread count.
    options.dbConnections = std::min(options.threads, ServerOptions::kDefaultDbConnections);
    if (parser.isSet(set.dbConnections)) {
        bool read = false;
        options.dbConnections = parser.value(set.dbConnections).toInt(&read);
        if (!read || options.dbConnections < 1 || options.dbConnections > 1024) {
            *error = QStringLiteral("--db-connections takes a whole number from 1 to 1024");
            return false;
        }
    }
    return true;
}

// The start-up fields; the addresses default to the server's own origin.
bool ReadStartup(const QCommandLineParser& parser, const OptionSet& set, ServerOptions& options,
                 QString* error)
{
    StartupInfo& startup = options.service.startup;
    const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(options.port);
    // The defaults go in first, and the loop below overwrites those that were given on the command
    // line.
    startup.webSite = origin;
    startup.videoHelp = origin + QStringLiteral("video");
    startup.updateLocator = origin + QStringLiteral("update/Mirrowby.rar");
    // Pairs a switch with the field it fills, so that one loop can read and check them. A new
    // start-up text needs an entry here besides its OptionSet member. A field whose switch is
    // absent keeps the value it has and is not checked.
    const std::pair<const QCommandLineOption*, QString*> texts[] = {
        {&set.title, &startup.title},     {&set.subtitle, &startup.subtitle},
        {&set.news, &startup.news},       {&set.site, &startup.webSite},
        {&set.video, &startup.videoHelp}, {&set.update, &startup.updateLocator}};
    for (const auto& [option, field] : texts) {
        if (!parser.isSet(*option))
            continue;
        *field = parser.value(*option);
        if (!IsStartupText(*field)) {
            *error = QStringLiteral("--%1 must be non-empty text without * \" ' or line breaks")
                         .arg(option->names().front());
            return false;
        }
    }
    return true;
}

bool ReadGuessLimits(const QString& text, GuessPolicy& policy, QString* error)
{
    const QStringList parts = text.split(u':');
    // The flags stay false unless there are exactly three parts, so the test below rejects a wrong
    // count and unreadable numbers alike. "5:30:5" gives 5 failures for an account name, 30 for an
    // address and 5 sign-ups; "5:30" converts nothing and is refused.
    bool read[3] = {};
    if (parts.size() == 3) {
        policy.accountFailures = parts[0].toInt(&read[0]);
        policy.addressFailures = parts[1].toInt(&read[1]);
        policy.signUpsPerAddress = parts[2].toInt(&read[2]);
    }
    if (!read[0] || !read[1] || !read[2] || policy.accountFailures < 1 || policy.addressFailures < 1 ||
        policy.signUpsPerAddress < 0) {
        *error = QStringLiteral("--guess-limits takes ACCOUNT:ADDRESS:SIGNUPS, whole numbers, the first two "
                                "at least 1");
        return false;
    }
    return true;
}

bool ReadAccountOptions(const QCommandLineParser& parser, const OptionSet& set, ServerOptions& options,
                        QString* error)
{
    if (parser.isSet(set.signUp)) {
        const QStringList parts = parser.value(set.signUp).split(u':');
        if (parts.size() != 4 || !ParseLimits(parts, 0, options.service.signUp)) {
            *error = QStringLiteral("--signup-limits takes MEMBERS:GROUPS:PAGE:BATCH");
            return false;
        }
    }
    if (parser.isSet(set.guess) && !ReadGuessLimits(parser.value(set.guess), options.guess, error))
        return false;
    if (parser.isSet(set.signUpRate)) {
        bool read = false;
        options.guess.signUpsPerHour = parser.value(set.signUpRate).toInt(&read);
        if (!read || options.guess.signUpsPerHour < 0) {
            *error = QStringLiteral("--signup-rate takes a whole number, 0 or more");
            return false;
        }
    }
    for (const QString& rule : parser.values(set.account)) {
        const std::optional<AccountSpec> parsed = ParseAccount(rule);
        if (!parsed) {
            *error = QStringLiteral("--account takes NAME:PASSWORD:MEMBERS:GROUPS:PAGE:BATCH");
            return false;
        }
        options.accounts.append(*parsed);
    }
    for (const QString& source : parser.values(set.accountsFrom)) {
        if (!ReadAccounts(source, options.accounts, error))
            return false;
    }
    options.inUse = parser.values(set.inUse);
    return true;
}

bool ReadDeveloperOptions(const QCommandLineParser& parser, const OptionSet& set, ServerOptions& options,
                          QString* error)
{
    // Parse is called here for its verdict, so that a bad rule fails the command line with its own
    // message; what is kept is the text of the rule.
    for (const QString& rule : parser.values(set.fault)) {
        if (!Faults::Parse(rule, error))
            return false;
        options.faults.append(rule);
    }
    options.controlPage = parser.isSet(set.control);
    options.quiet = parser.isSet(set.quiet);
    return true;
}

} // namespace

// A parser made for this call formats the text, so help can be printed before any arguments are
// parsed. The result is in the local 8-bit encoding; a caller that needs a QString must decode it
// with fromLocal8Bit, as ParseOptions does.
QByteArray ServerHelpText()
{
    QCommandLineParser parser;
    OptionSet().AddTo(parser);
    // Without an application object the parser cannot name the program itself.
    return parser.helpText()
        .replace(QStringLiteral("<executable_name>"), QStringLiteral("dovetrail-server"))
        .toLocal8Bit();
}

std::optional<ServerOptions> ParseOptions(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    // The readers look values up through these option objects, so the set that was added to the
    // parser is also the one handed on to them.
    const OptionSet set;
    set.AddTo(parser);
    // parse() reports an unknown switch or a missing value through its result, where process()
    // would print the message and end the program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("dovetrail-server takes options only\n") +
                 QString::fromLocal8Bit(ServerHelpText());
        return std::nullopt;
    }
    ServerOptions options;
    if (!ReadNetwork(parser, set, options, error) || !ReadData(parser, set, options, error) ||
        !ReadStartup(parser, set, options, error) || !ReadAccountOptions(parser, set, options, error) ||
        !ReadDeveloperOptions(parser, set, options, error))
        return std::nullopt;
    return options;
}
