// The results journal on its own: rows written and read back equal, the window's changes
// mirrored, late rows of an older search or extraction dropped, one journal per account, and a
// file that cannot be used.

#include "workspace/ResultsJournal.h"
#include "workspace/JournalDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

    // A search of one page and an extraction of one batch.
    void Fill(ResultsJournal& journal)
    {
        const quint64 search = journal.NewSearch(u"股票"_s, u"19"_s, u"0"_s, 30);
        journal.WriteGroupPage(search, 1, Rows(kGroups), 4, u"以搜索群数量：3/3"_s);
        const quint64 extraction = journal.NewExtraction(1000);
        journal.WriteMemberBatch(extraction, 1, Rows(kMembers), 4);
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
        const QList<QStringList> members = {
            {u"0"_s, u"7"_s, u"00"_s, u"0123"_s},
            {u"123456789012345678"_s, u"1234567890123456789"_s, u"18446744073709551616"_s, u"-5"_s},
            {u"１２３"_s, u"12a"_s, u" 12"_s, u"99999999999"_s},
        };
        const auto journal = Open();
        const quint64 extraction = journal->NewExtraction(1);
        journal->WriteMemberBatch(extraction, 1, Rows(members), 4);
        QCOMPARE(Cells(journal->Read()->members, 4), members);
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
        journal->NewExtraction(1000);
        QCOMPARE(journal->Read()->members.size(), size_t(0));
        QCOMPARE(journal->Read()->memberRowCount, 1000);
        journal->Discard();
        QVERIFY(!journal->Summary());
    }

    void lateRowsOfAnOlderWorkerDropped()
    {
        const auto journal = Open();
        const quint64 first = journal->NewSearch(u"a"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(first, 1, Rows({kGroups[0]}), 2, QString());
        const quint64 second = journal->NewSearch(u"b"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(first, 2, Rows({kGroups[1]}), 3, QString()); // the first one's late page
        journal->WriteGroupPage(second, 1, Rows({kGroups[0]}), 2, QString());
        QCOMPARE(Cells(journal->Read()->groups, 5), QList<QStringList>{kGroups[0]});

        // An extraction starts while the search still runs: its late page is not shown.
        const quint64 third = journal->KeepGroupRows(2);
        journal->WriteGroupPage(second, 2, Rows({kGroups[0]}), 3, QString());
        QCOMPARE(journal->Read()->groups.size(), size_t(1));
        Q_UNUSED(third);

        const quint64 extraction = journal->NewExtraction(1000);
        journal->NewExtraction(1000);
        journal->WriteMemberBatch(extraction, 1, Rows(kMembers), 4);
        QVERIFY(journal->Read()->members.empty());
    }

    // An extraction that starts in the middle of a page's way to the window: the window keeps
    // the rows before it, and so does the journal, ticks included.
    void pageCutWhereTheWindowStopped()
    {
        const auto journal = Open();
        const quint64 search = journal->NewSearch(u"a"_s, u"1"_s, u"0"_s, 30);
        journal->WriteGroupPage(search, 1, Rows(kGroups), 4, QString());
        journal->SetTick(1, u"no"_s);
        journal->SetTick(3, u"no"_s);
        journal->KeepGroupRows(3);
        const std::optional<JournalContents> contents = journal->Read();
        QList<QStringList> kept = kGroups.mid(0, 2);
        kept[0][0] = u"no"_s;
        QCOMPARE(Cells(contents->groups, 5), kept);
        QCOMPARE(journal->Summary()->groups, 2);
    }

    void oneJournalPerAccount()
    {
        Fill(*Open(u"demo"_s));
        const auto other = Open(u"trial"_s);
        QVERIFY(!other->Summary());
        other->Discard();
        other->Flush();
        const auto demo = Open(u"demo"_s);
        QCOMPARE(demo->Summary()->members, 3);
    }

    // The commits do not copy the log into the file themselves: the log is still emptied as it
    // grows, so a long extraction does not leave a log the size of everything it wrote.
    void logStaysBoundedThroughALongExtraction()
    {
        constexpr int kBatches = 40;
        constexpr int kRowsPerBatch = 1000;
        const QString nick(1000, u'x'); // about 1 MB a batch
        GridCells::Blocks batch;
        const auto journal = Open();
        const quint64 extraction = journal->NewExtraction(1);
        qint64 longestLog = 0;
        for (int b = 0; b < kBatches; ++b) {
            batch.clear();
            for (int i = 0; i < kRowsPerBatch; ++i)
                batch.push_back(Row({QString::number(10000 + b * kRowsPerBatch + i), u"男"_s, nick}));
            journal->WriteMemberBatch(extraction, 1 + b * kRowsPerBatch, batch, 1 + (b + 1) * kRowsPerBatch);
            longestLog = std::max(longestLog, QFileInfo(m_path + u"-wal"_s).size());
        }
        QVERIFY(journal->Working());
        QCOMPARE(journal->Summary()->members, kBatches * kRowsPerBatch);
        QVERIFY2(longestLog < 24 * 1024 * 1024, qPrintable(QString::number(longestLog)));
    }

    // The checkpointer's own connection copies the log into the file, so that the thread that
    // commits does not have to.
    void checkpointerCopiesTheLogIntoTheFile()
    {
        const QString nick(1000, u'x'); // about 1 MB, under the mark where the journal copies it
        GridCells::Blocks batch;
        for (int i = 0; i < 1000; ++i)
            batch.push_back(Row({QString::number(10000 + i), u"男"_s, nick}));
        const auto journal = Open();
        journal->WriteMemberBatch(journal->NewExtraction(1), 1, batch, 1001);
        QVERIFY(journal->Working());
        const qint64 before = QFileInfo(m_path).size();
        QVERIFY2(before < 1000 * 1000, qPrintable(QString::number(before)));
        JournalCheckpointer checkpointer(m_path);
        QVERIFY(checkpointer.Run());
        QVERIFY2(QFileInfo(m_path).size() > before + 1000 * 1000, qPrintable(QString::number(before)));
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
