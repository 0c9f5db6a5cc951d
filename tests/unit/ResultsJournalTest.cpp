// The results journal on its own: rows written and read back equal, the window's changes
// mirrored, late rows of another run dropped, one journal per account, a long extraction's log
// kept short, and files that cannot be used: damaged, of another format, open to others, or in a
// folder that cannot hold them.

#include "workspace/ResultsJournal.h"
#include "workspace/JournalRows.h"
#include "workspace/ReplyRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <future>

using namespace Qt::StringLiterals;

namespace {

GridCells::Block Row(const QStringList& cells)
{
    std::vector<QStringView> views(cells.begin(), cells.end());
    return GridCells::PackRow(views.data(), static_cast<int>(views.size()));
}

GridCells::Blocks Rows(const QList<QStringList>& rows)
{
    GridCells::Blocks blocks;
    for (const QStringList& row : rows)
        blocks.push_back(Row(row));
    return blocks;
}

QList<QStringList> Cells(const GridCells::Blocks& rows, int columns)
{
    QList<QStringList> cells;
    for (const GridCells::Block& row : rows)
        cells.append(GridCells::UnpackRow(row, columns));
    return cells;
}

const QList<QStringList> kGroups = {
    {u"yes"_s, u"1"_s, u"100001"_s, u"股票交流群"_s, u"欢迎加入，每日分享"_s},
    {u"yes"_s, u"2"_s, u"100002"_s, u"Café résumé"_s, QString()}, // Latin-1 beyond ASCII, empty last
    {u"yes"_s, u"3"_s, u"100003"_s, u"emoji 😀 and a lone \xd800 half"_s, u"*fgf*"_s},
};

const QList<QStringList> kMembers = {
    {u"10001"_s, u"男"_s, u"25"_s, u"100001"_s},
    {u"99999999999"_s, u"女"_s, QString(), u"100001"_s},
    {u"12345"_s, u"女"_s, u"70"_s, u"100003"_s},
};
// The reply those rows are read from.
const QString kMemberReply = u"{10001,1,25,100001}{99999999999,2,,100001}{12345,0,70,100003}"_s;

// A member reply of `rows` records whose group cells are `cellChars` letters and digits that
// compress little, so that its batch takes about three quarters of a byte a letter in the file.
QString ScatteredReply(int rows, int cellChars, quint32 seed)
{
    static const char kSymbols[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString reply;
    reply.reserve(qsizetype(rows) * (cellChars + 20));
    for (int r = 0; r < rows; ++r) {
        reply += u'{' + QString::number(10000 + r) + u",1,20,"_s;
        for (int c = 0; c < cellChars; ++c) {
            seed = seed * 1664525u + 1013904223u;
            reply += QLatin1Char(kSymbols[(seed >> 24) % 62]);
        }
        reply += u'}';
    }
    return reply;
}

GroupPageStep Page(int firstRow, GridCells::Blocks rows, int rowCount, const QString& countText)
{
    GroupPageStep page;
    page.firstRow = firstRow;
    page.rows = std::move(rows);
    page.rowCount = rowCount;
    page.countText = countText;
    return page;
}

// The member batches of a journal file as they stand: their rows, their row counts.
void RunSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(code == SQLITE_OK, qPrintable(message));
}

} // namespace

class ResultsJournalTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

    std::shared_ptr<ResultsJournal> Open(const QString& account = u"demo"_s)
    {
        return ResultsJournal::Open(m_path, account);
    }

    // A search of one page and an extraction of one batch, as runs 1 and 2.
    void Fill(ResultsJournal& journal)
    {
        journal.NewSearch(1, u"股票"_s, u"19"_s, u"0"_s, 30);
        journal.WriteGroupPage(1, Page(1, Rows(kGroups), 4, u"以搜索群数量：3/3"_s), {});
        journal.NewExtraction(2, 1000);
        journal.WriteMemberReply(2, 1, kMemberReply, {});
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = ResultsJournal::FilePath(m_dir.path());
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(name));
    }

    void pageAndBatchReadBackEqual()
    {
        {
            const auto journal = Open();
            QVERIFY(journal->Working());
            Fill(*journal);
        }
        const auto journal = Open();
        const std::optional<JournalSummary> summary = journal->Summary();
        QVERIFY(summary);
        QCOMPARE(summary->groups, 3);
        QCOMPARE(summary->members, 3);
        QVERIFY(qAbs(summary->saved.secsTo(QDateTime::currentDateTime())) < 60);
        const std::optional<JournalContents> contents = journal->Read();
        QVERIFY(contents);
        QList<QStringList> groups = kGroups;
        groups[2][3] = u"emoji 😀 and a lone \xfffd half"_s; // as UTF-8 holds it
        QCOMPARE(Cells(contents->groups, 5), groups);
        QCOMPARE(Cells(contents->members, 4), kMembers);
        QCOMPARE(contents->groupRowCount, 4);
        QCOMPARE(contents->memberRowCount, 4);
        QCOMPARE(contents->groupCountText, u"以搜索群数量：3/3"_s);
        QCOMPARE(QFileInfo(m_path).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
    }

    // Cells that are numbers are kept as their values: only those written the usual way, and
    // every cell comes back as it was written.
    void numbersComeBackAsWritten()
    {
        const QList<QStringList> groups = {
            {u"yes"_s, u"0"_s, u"7"_s, u"00"_s, u"0123"_s},
            {u"no"_s, u"123456789012345678"_s, u"1234567890123456789"_s, u"18446744073709551616"_s, u"-5"_s},
            {u"yes"_s, u"１２３"_s, u"12a"_s, u" 12"_s, u"99999999999"_s},
        };
        const auto journal = Open();
        journal->NewSearch(1, u"a"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(1, Page(1, Rows(groups), 4, QString()), {});
        QCOMPARE(Cells(journal->Read()->groups, 5), groups);
    }

    // Texts of every size come back whole, on both sides of each length whose head takes one
    // byte more (64 and 8,192 bytes of UTF-8), in rows kept as UTF-16.
    void textsOfEveryLengthComeBack()
    {
        QList<QStringList> groups;
        for (const QString& text : {QString(), QString(22, u'a'), QString(31, u'a') + u"é"_s,
                                    QString(32, u'a'), QString(3000, u'a'), QString(2730, u'欢') + u"ab"_s,
                                    QString(2731, u'欢'), QString(5462, u'欢') + u"😀"_s})
            groups.append({u"yes"_s, QString::number(groups.size() + 1), u"100001"_s, u"群"_s, text});
        const auto journal = Open();
        journal->NewSearch(1, u"a"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(1, Page(1, Rows(groups), int(groups.size()) + 1, QString()), {});
        QCOMPARE(Cells(journal->Read()->groups, 5), groups);
    }

    // A batch is kept as the reply it was read from and read back the same way: records of any
    // shape, empty pieces dropped, text beyond ASCII.
    void batchReadBackAsItsReplyReads()
    {
        const QString reply = u"{}{1,1,20,101}{}{}{a}b,c,d,e}f}{张三,1,二十,群😀}{,,,}{}"_s;
        const auto journal = Open();
        journal->NewExtraction(1, 1);
        journal->WriteMemberReply(1, 1, reply, {});
        journal->WriteMemberReply(1, 5, ScatteredReply(3000, 40, 7), {}); // above a page
        const std::optional<JournalContents> contents = journal->Read();
        QVERIFY(contents);
        GridCells::Blocks expected = std::move(*ParseMemberRows(reply));
        QCOMPARE(expected.size(), size_t(4));
        std::optional<GridCells::Blocks> second = ParseMemberRows(ScatteredReply(3000, 40, 7));
        for (GridCells::Block& row : *second)
            expected.push_back(std::move(row));
        QCOMPARE(Cells(contents->members, 4), Cells(expected, 4));
        QCOMPARE(contents->memberRowCount, 3005);
        QCOMPARE(journal->Summary()->members, 3004);
    }

    void ticksAndClearingMirrored()
    {
        const auto journal = Open();
        Fill(*journal);
        journal->SetTick(2, u"no"_s);
        std::optional<JournalContents> contents = journal->Read();
        QCOMPARE(GridCells::UnpackRow(contents->groups[1], 5)[0], u"no"_s);
        QCOMPARE(GridCells::UnpackRow(contents->groups[0], 5)[0], u"yes"_s);

        journal->FillTicks(u"on"_s, 3); // row 3 is still on its way to the window
        contents = journal->Read();
        const QList<QStringList> rows = Cells(contents->groups, 5);
        QCOMPARE(rows[0][0], u"on"_s);
        QCOMPARE(rows[1][0], u"on"_s);
        QCOMPARE(rows[2][0], u"yes"_s);
        QCOMPARE(contents->blankTick, u"on"_s);

        journal->ClearGroups();
        journal->FillTicks(u"yes"_s, 1); // "全选" after "清空群列表": rows without a group get ticks
        journal->Flush();
        contents = journal->Read();
        QVERIFY(contents->groups.empty());
        QCOMPARE(contents->blankTick, u"yes"_s);
        QCOMPARE(contents->groupRowCount, 4);
        QCOMPARE(contents->members.size(), size_t(3)); // the member grid is not touched

        // A new extraction empties the member grid; "No" empties both.
        journal->NewExtraction(3, 1000);
        QCOMPARE(journal->Read()->members.size(), size_t(0));
        QCOMPARE(journal->Read()->memberRowCount, 1000);
        journal->Discard();
        QVERIFY(!journal->Summary());
    }

    void lateRowsOfAnotherRunDropped()
    {
        const auto journal = Open();
        journal->NewSearch(1, u"a"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(1, Page(1, Rows({kGroups[0]}), 2, QString()), {});
        journal->NewSearch(2, u"b"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(1, Page(2, Rows({kGroups[1]}), 3, QString()),
                                {}); // the first one's late page
        journal->WriteGroupPage(2, Page(1, Rows({kGroups[0]}), 2, QString()), {});
        QCOMPARE(Cells(journal->Read()->groups, 5), QList<QStringList>{kGroups[0]});

        // An extraction starts while the search still runs: its late page is not shown.
        journal->KeepGroupRows(2);
        journal->WriteGroupPage(2, Page(2, Rows({kGroups[0]}), 3, QString()), {});
        QCOMPARE(journal->Read()->groups.size(), size_t(1));

        journal->NewExtraction(3, 1000);
        journal->NewExtraction(4, 1000);
        journal->WriteMemberReply(3, 1, kMemberReply, {});
        QVERIFY(journal->Read()->members.empty());
        journal->WriteMemberReply(4, 1, kMemberReply, {});
        QCOMPARE(journal->Read()->members.size(), size_t(3));

        // "No" after the login: nothing of a run started before comes back.
        journal->Discard();
        journal->WriteGroupPage(2, Page(1, Rows({kGroups[0]}), 2, QString()), {});
        journal->WriteMemberReply(4, 4, kMemberReply, {});
        QVERIFY(!journal->Summary());
    }

    // An extraction that starts while a search's page is on its way to the window: the window
    // keeps the rows before it, and so does the journal, ticks included, whether the cut falls
    // inside a page or between two.
    void groupRowsCutWhereTheWindowStopped_data()
    {
        QTest::addColumn<int>("firstDropped");
        QTest::newRow("inside the second page") << 5;
        QTest::newRow("between the pages") << 4;
        QTest::newRow("inside the first page") << 3;
        QTest::newRow("before every row") << 1;
    }
    void groupRowsCutWhereTheWindowStopped()
    {
        QFETCH(int, firstDropped);
        QList<QStringList> rows = kGroups;
        rows[2][3] = u"no lone half"_s;
        for (int i = 0; i < 3; ++i) {
            rows.append(rows[i]);
            rows.last()[1] = QString::number(4 + i);
        }
        const auto journal = Open();
        journal->NewSearch(1, u"a"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(1, Page(1, Rows(rows.mid(0, 3)), 4, QString()), {});
        journal->WriteGroupPage(1, Page(4, Rows(rows.mid(3)), 7, QString()), {});
        journal->SetTick(1, u"no"_s);
        journal->SetTick(firstDropped, u"no"_s);
        journal->KeepGroupRows(firstDropped);
        QList<QStringList> kept = rows.mid(0, firstDropped - 1);
        if (!kept.isEmpty())
            kept[0][0] = u"no"_s;
        QCOMPARE(Cells(journal->Read()->groups, 5), kept);
        // A row written again later in the same place has no tick left over from the cut.
        journal->NewSearch(2, u"b"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(2, Page(1, Rows(rows), 7, QString()), {});
        QCOMPARE(Cells(journal->Read()->groups, 5), rows);
    }

    // Each account names its own rows: another's search, ticks, batches and "No" touch none of them.
    void oneJournalPerAccount()
    {
        Fill(*Open(u"demo"_s));
        {
            const auto other = Open(u"trial"_s);
            QVERIFY(!other->Summary());
            QVERIFY(other->Read()->groups.empty());
            other->NewSearch(1, u"b"_s, u"1"_s, u"0"_s, 30);
            other->WriteGroupPage(1, Page(1, Rows({kGroups[1]}), 2, u"以搜索群数量：1/1"_s), {});
            other->SetTick(1, u"no"_s);
            other->NewExtraction(2, 10);
            other->WriteMemberReply(2, 1, u"{5,1,30,100002}"_s, {});
        }
        const auto demo = Open(u"demo"_s);
        std::optional<JournalContents> contents = demo->Read();
        QList<QStringList> groups = kGroups;
        groups[2][3] = u"emoji 😀 and a lone \xfffd half"_s;
        QCOMPARE(Cells(contents->groups, 5), groups);
        QCOMPARE(Cells(contents->members, 4), kMembers);
        QCOMPARE(contents->groupCountText, u"以搜索群数量：3/3"_s);
        demo->Discard();
        demo->Flush();
        contents = Open(u"trial"_s)->Read();
        QList<QStringList> trialGroups{kGroups[1]};
        trialGroups[0][0] = u"no"_s;
        QCOMPARE(Cells(contents->groups, 5), trialGroups);
        QCOMPARE(Cells(contents->members, 4), (QList<QStringList>{{u"5"_s, u"男"_s, u"30"_s, u"100002"_s}}));
        QVERIFY(!Open(u"demo"_s)->Summary());
    }

    // The log is copied into the file and emptied as it grows, so a long extraction does not leave
    // a log the size of everything it wrote.
    void logStaysBoundedThroughALongExtraction()
    {
        constexpr int kBatches = 40;
        constexpr int kRowsPerBatch = 1000;
        const auto journal = Open();
        journal->NewExtraction(1, 1);
        qint64 longestLog = 0;
        for (int b = 0; b < kBatches; ++b) {
            // About 1 MB a batch in the file.
            std::promise<void> kept;
            journal->WriteMemberReply(1, 1 + b * kRowsPerBatch, ScatteredReply(kRowsPerBatch, 1400, b),
                                      [&kept] { kept.set_value(); });
            kept.get_future().wait();
            longestLog = std::max(longestLog, QFileInfo(m_path + u"-wal"_s).size());
        }
        QVERIFY(journal->Working());
        QCOMPARE(journal->Summary()->members, kBatches * kRowsPerBatch);
        QVERIFY2(longestLog < 24 * 1024 * 1024, qPrintable(QString::number(longestLog)));
    }

    // Nothing of another format is read: a file of an older (or a later) format number is moved
    // aside whole, as a damaged one is, and a new journal takes its place.
    void fileOfAnotherFormatMovedAside_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("the format before") << 3;
        QTest::newRow("the first") << 1;
        QTest::newRow("a later one") << 5;
    }
    void fileOfAnotherFormatMovedAside()
    {
        QFETCH(int, format);
        Fill(*Open());
        RunSql(m_path, QByteArray("PRAGMA user_version=" + QByteArray::number(format)).constData());
        const auto journal = Open();
        QVERIFY(journal->Working());
        const QString moved = journal->TakeMovedAside();
        QVERIFY2(QFileInfo(moved).fileName().startsWith(u"results-damaged-"_s), qPrintable(moved));
        QVERIFY(!journal->Summary());
        Fill(*journal);
        QCOMPARE(journal->Summary()->members, 3);
        // The file moved aside holds what it held.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(moved).constData(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db,
                                    "SELECT (SELECT user_version FROM pragma_user_version()), "
                                    "(SELECT sum(row_count) FROM member_batches)",
                                    -1, &s, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(s), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(s, 0), format);
        QCOMPARE(sqlite3_column_int(s, 1), 3);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

    // The journal holds QQ numbers: a file that others may read is closed up to its owner, and so
    // are the log files made beside it.
    void fileOpenToOthersClosedUp()
    {
        Fill(*Open());
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                  QFile::ReadOther));
        const auto journal = Open();
        QVERIFY(journal->Working());
        Fill(*journal);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther;
        for (const QString& path : {m_path, m_path + u"-wal"_s, m_path + u"-shm"_s}) {
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            QCOMPARE(QFileInfo(path).permissions() & others, QFile::Permissions());
        }
        QCOMPARE(journal->Summary()->members, 3);
    }

    // A batch whose record does not read back as written marks the file as damaged.
    void damagedBatchMovesTheFileAside_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::newRow("not compressed") << QByteArray("UPDATE member_batches SET cells=X'00112233'");
        QTest::newRow("cut short") << QByteArray(
            "UPDATE member_batches SET cells=substr(cells, 1, length(cells) - 3)");
        QTest::newRow("another row count") << QByteArray("UPDATE member_batches SET row_count=row_count+1");
    }
    void damagedBatchMovesTheFileAside()
    {
        QFETCH(QByteArray, damage);
        Fill(*Open());
        RunSql(m_path, damage.constData());
        const auto journal = Open();
        QVERIFY(journal->Summary());
        QVERIFY(!journal->Read());
        QVERIFY(QFileInfo(journal->TakeMovedAside()).fileName().startsWith(u"results-damaged-"_s));
        QVERIFY(journal->Working());
        QVERIFY(!journal->Summary());
    }

    void damagedFileMovedAsideWithItsDate()
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
        file.close();
        const auto journal = Open();
        QVERIFY(journal->Working());
        const QString moved = journal->TakeMovedAside();
        QVERIFY2(moved.contains(QDateTime::currentDateTime().toString(u"yyyyMMdd"_s)), qPrintable(moved));
        QVERIFY(QFileInfo(moved).fileName().startsWith(u"results-damaged-"_s));
        QFile aside(moved);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray(8192, 'x'));
        QVERIFY(journal->TakeMovedAside().isEmpty());
        Fill(*journal);
        QCOMPARE(journal->Summary()->groups, 3);
    }

    void fileThatCannotBeMadeSaysSoOnce()
    {
        // A file where the folder should be: nobody, root included, can make the journal there.
        const QString notAFolder = m_dir.filePath(u"not-a-folder"_s);
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto journal = ResultsJournal::Open(ResultsJournal::FilePath(notAFolder), u"demo"_s);
        QVERIFY(!journal->Working());
        const QString problem = journal->TakeProblem();
        QVERIFY2(problem.contains(u"不可写"_s) && problem.contains(u"not-a-folder"_s), qPrintable(problem));
        QVERIFY(journal->TakeProblem().isEmpty());
        Fill(*journal); // does nothing, throws nothing
        journal->Flush();
        QVERIFY(!journal->Summary());
        QVERIFY(!journal->Read());
    }
};

QTEST_GUILESS_MAIN(ResultsJournalTest)
#include "ResultsJournalTest.moc"
