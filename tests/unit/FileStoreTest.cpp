/*
 * Checks a store of compressed files by running it against real files in a temporary folder.
 * Giving an item a path loads and compresses that file; the item then holds an 8-byte
 * little-endian size followed by a zlib stream, and saving inflates this into a target the caller
 * names. The tests follow that path in both directions, then disturb it with damaged data, a write
 * that fails halfway, missing folders and blank names. Failures are expected as FileError, with
 * the former target left as it was. The last tests cover progress callbacks, the display text and
 * the persisted form of a whole list of items.
 */
#include "service/FileStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// An unopenable file and an empty one both give an empty array, so a test that expects empty
// content must check separately that the file exists.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check here returns from this helper alone: QTest records the failure, but the calling
// test runs on. Truncating matters because data rows write the same names again in one folder.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The fixed seed makes two calls with the same size return the same bytes, which the persisted
// round trip relies on when it calls this again for the expected content. In each run of 97 bytes
// the first 60 cycle through 'a' to 'm' and the other 37 are random, so the data is partly
// compressible.
QByteArray SampleBytes(int size)
{
    QRandomGenerator random(7);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 97 < 60 ? 'a' + i % 13 : random.bounded(256));
    return bytes;
}

} // namespace

// QTest runs the slots and their data rows on one object, so they share one folder and files from
// earlier tests are still there. A name that a test expects to be absent, such as blank.out, must
// not be written by another test.
class FileStoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

private slots:
    void loadingAPathCompressesAndWritesBack_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("zero length") << 0;
        QTest::newRow("one byte") << 1;
        QTest::newRow("several blocks") << 300 * 1024 + 5;
    }
    void loadingAPathCompressesAndWritesBack()
    {
        QFETCH(int, size);
        const QByteArray content = SampleBytes(size);
        WriteAll(Path("source.bin"), content);

        TOBFileItem item;
        item.SetFileName(Path("source.bin"));
        QCOMPARE(item.FileName(), QStringLiteral("source.bin"));
        const QByteArray& stored = item.StoredData();
        // Even empty content takes 8 bytes of size and the 2-byte zlib header.
        QVERIFY(stored.size() >= 10);
        QByteArray sizeField;
        // Lowest byte first: 307205 is 0x4B005, so the field reads 05 B0 04 and then five zero
        // bytes.
        for (int i = 0; i < 8; ++i)
            sizeField.append(static_cast<char>((quint64(size) >> (8 * i)) & 0xFF));
        QCOMPARE(stored.left(8), sizeField);
        // 78 DA is the zlib header that marks the highest compression level.
        QCOMPARE(stored.mid(8, 2), QByteArray("\x78\xDA"));

        item.SaveToFile(Path("written.bin"));
        // Without this check the zero length row would pass even if no file had been written.
        QVERIFY(QFile::exists(Path("written.bin")));
        QCOMPARE(ReadAll(Path("written.bin")), content);
    }

    void nothingWrittenWithoutDataOrName()
    {
        TOBFileItem empty;
        empty.SetFileName(QStringLiteral("Info.ini")); // a bare name loads nothing
        QVERIFY(!empty.HasData());
        empty.SaveToFile(Path("empty.out"));
        QVERIFY(!QFile::exists(Path("empty.out")));

        WriteAll(Path("named.txt"), "data");
        TOBFileItem blank;
        blank.SetFileName(Path("named.txt"));
        QVERIFY(blank.HasData());
        const QByteArray kept = blank.StoredData();
        blank.SetFileName(QStringLiteral("   "));
        QVERIFY(!blank.HasData()); // a blank name drops the data
        // Putting the data back leaves the name blank, so the save below is held back by the name
        // alone.
        blank.SetStoredData(kept);
        blank.SaveToFile(Path("blank.out"));
        QVERIFY(!QFile::exists(Path("blank.out")));
    }

    void renamingKeepsDataAndTargetIsTheCallers()
    {
        WriteAll(Path("Info.ini"), "[all]\r\n");
        TOBFileItem item;
        item.SetFileName(Path("Info.ini"));
        const QByteArray stored = item.StoredData();
        item.SetFileName(QStringLiteral("自动更新.exe"));
        QCOMPARE(item.StoredData(), stored);
        // The path passed in decides where the bytes go; the item's new name plays no part in it.
        item.SaveToFile(Path("info.ini"));
        QCOMPARE(ReadAll(Path("info.ini")), QByteArray("[all]\r\n"));
    }

    void overwritesLongerFileToExactSize()
    {
        WriteAll(Path("short.txt"), "short");
        TOBFileItem item;
        item.SetFileName(Path("short.txt"));
        // If the old file were overwritten without being shortened, 9995 bytes of 'z' would remain
        // after "short".
        WriteAll(Path("target.txt"), QByteArray(10000, 'z'));
        item.SaveToFile(Path("target.txt"));
        QCOMPARE(ReadAll(Path("target.txt")), QByteArray("short"));
    }

    void damagedDataFailsAndLeavesNoFile_data()
    {
        QTest::addColumn<QByteArray>("stored");
        TOBZipLib zip;
        QByteArray good = zip.Compress(QByteArray(5000, 'q'));
        // The copies detach on their first write, so changing one row's bytes leaves good intact
        // for the next rows. 5000 is 0x1388 and is stored as 88 13, so 89 13 reads as 5001.
        QByteArray promisesMore = good;
        promisesMore[0] = static_cast<char>(0x89); // 5001 bytes promised, 5000 in the stream
        promisesMore[1] = static_cast<char>(0x13);
        QTest::newRow("size field promises more") << promisesMore;
        QTest::newRow("stream cut short") << good.left(good.size() / 2);
        QByteArray corrupt = good;
        // Offsets 12 and 13 lie past the size field and the zlib header, so both of those still
        // look right and the damage shows up only while inflating.
        corrupt[12] = static_cast<char>(corrupt[12] ^ 0x5A);
        corrupt[13] = static_cast<char>(corrupt[13] ^ 0xFF);
        QTest::newRow("damaged stream") << corrupt;
        QTest::newRow("no size field") << QByteArray("\x01\x02\x03", 3);
        QByteArray huge = good;
        // Byte 3 holds bits 24 to 31, which makes the field 0x7F001388, or 2130711432.
        huge[3] = static_cast<char>(0x7F); // a size near 2 GB must not be allocated up front
        QTest::newRow("absurd size") << huge;
    }
    void damagedDataFailsAndLeavesNoFile()
    {
        QFETCH(QByteArray, stored);
        TOBFileItem item;
        // A bare name loads no file but is not blank, so saving gets as far as the damaged data
        // instead of stopping for want of a name.
        item.SetFileName(QStringLiteral("x.bin"));
        item.SetStoredData(stored);
        QVERIFY_THROWS_EXCEPTION(FileError, item.SaveToFile(Path("damaged.out")));
        QVERIFY(!QFile::exists(Path("damaged.out")));

        // An existing target is left unchanged too.
        WriteAll(Path("kept.out"), "before");
        QVERIFY_THROWS_EXCEPTION(FileError, item.SaveToFile(Path("kept.out")));
        QCOMPARE(ReadAll(Path("kept.out")), QByteArray("before"));
    }

    // A disk that fills up while the file is written: the former file stays whole and no part of
    // the new one is left beside it. The file size limit makes the write fail as a full disk does.
    void fullDiskKeepsTheFormerFile()
    {
        const QByteArray content = SampleBytes(64 * 1024);
        WriteAll(Path("source.bin"), content);
        TOBFileItem item;
        item.SetFileName(Path("source.bin"));
        // A folder of its own lets the listing at the end be compared exactly.
        QDir().mkpath(Path("full"));
        WriteAll(Path("full/target.bin"), "the former file");

        struct rlimit before
        {
        };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // By default SIGXFSZ ends the process; once ignored, the write past the limit returns an
        // error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // Lowering the soft limit and keeping the hard one lets the process raise it again
        // afterwards. The 64 KB content passes 4096 bytes partway through the write.
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        bool failed = false;
        try {
            item.SaveToFile(Path("full/target.bin"));
        } catch (const FileError&) {
            failed = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        // The limit and the handler are restored before the checks, because a failing check
        // returns at once and would leave later tests under the small limit.
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(failed);
        QCOMPARE(ReadAll(Path("full/target.bin")), QByteArray("the former file"));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(Path("full")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("target.bin")});
    }

    void trailingBytesAreIgnored()
    {
        TOBZipLib zip;
        const QByteArray stored = zip.Compress("hello") + QByteArray("trailing garbage");
        QCOMPARE(zip.Decompress(stored), QByteArray("hello"));
    }

    void unwritableTargetReportsThePlatformError()
    {
        WriteAll(Path("a.txt"), "a");
        TOBFileItem item;
        item.SetFileName(Path("a.txt"));
        try {
            item.SaveToFile(Path("no-such-folder/a.txt"));
            QFAIL("expected a FileError");
        } catch (const FileError& error) {
            QVERIFY(!error.Message().isEmpty());
        }
    }

    void unreadablePathKeepsDataButRenames()
    {
        WriteAll(Path("b.txt"), "b");
        TOBFileItem item;
        item.SetFileName(Path("b.txt"));
        const QByteArray stored = item.StoredData();
        // The name changes although the read throws, so a caller that catches the error holds the
        // new name with the former file's data.
        QVERIFY_THROWS_EXCEPTION(FileError, item.SetFileName(Path("missing/c.txt")));
        QCOMPARE(item.FileName(), QStringLiteral("c.txt"));
        QCOMPARE(item.StoredData(), stored);
    }

    void progressIsReported()
    {
        TOBZipLib zip;
        QList<int> compressing;
        QList<int> inflating;
        zip.CompressProgress = [&](TOBZipLib& sender, int percent) {
            QCOMPARE(&sender, &zip);
            compressing.append(percent);
        };
        zip.DeCompressProgress = [&](TOBZipLib&, int percent) {
            inflating.append(percent);
        };
        const QByteArray content = SampleBytes(200 * 1024);
        const QByteArray stored = zip.Compress(content);
        // The total is the size of the input in both directions: the plain content here, the
        // stored bytes after decompressing.
        QCOMPARE(zip.total, quint32(content.size()));
        QVERIFY(compressing.size() >= 3);
        QCOMPARE(compressing.last(), 100);
        QVERIFY(std::is_sorted(compressing.begin(), compressing.end()));
        QCOMPARE(zip.Decompress(stored), content);
        QCOMPARE(zip.total, quint32(stored.size()));
        QVERIFY(!inflating.isEmpty());
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("shown");
        // The size shown is the length of the stored bytes divided by 1024: 2560 gives 2.50 and
        // 1300000 gives 1,269.53. With its leading blanks the number fills 11 columns.
        QTest::newRow("small") << QStringLiteral("Info.ini") << 2560
                               << QStringLiteral("INFO.INI       2.50KB");
        QTest::newRow("thousands") << QStringLiteral("unrar.dll") << 1300000
                                   << QStringLiteral("UNRAR.DLL   1,269.53KB");
        QTest::newRow("only ascii letters change")
            << QStringLiteral("自动更新.exe") << 512 << QStringLiteral("自动更新.EXE       0.50KB");
        QTest::newRow("no data") << QStringLiteral("Info.ini") << 0 << QStringLiteral("没有数据...");
    }
    void displayName()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, shown);
        TOBFileItem item;
        item.SetFileName(name);
        // These bytes are no valid stream, so the display text has to come from their length
        // without inflating them.
        item.SetStoredData(QByteArray(size, 'd'));
        QCOMPARE(item.DisplayName(), shown);
    }

    void persistedFormRoundTrip()
    {
        WriteAll(Path("one.txt"), "first file");
        WriteAll(Path("two.bin"), SampleBytes(70000));
        TOBFileStore store;
        store.Files().Add().SetFileName(Path("one.txt"));
        // An item without data must keep its place in the list and come back empty.
        store.Files().Add().SetFileName(QStringLiteral("empty item"));
        TOBFileItem& third = store.Files().Add();
        third.SetFileName(Path("two.bin"));
        third.SetFileName(QStringLiteral("自动更新.exe"));

        const QByteArray persisted = store.Persist();
        const TOBFileStore back = TOBFileStore::FromPersisted(persisted);
        QCOMPARE(back.Files().Count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(back.Files()[i].FileName(), store.Files()[i].FileName());
            QCOMPARE(back.Files()[i].StoredData(), store.Files()[i].StoredData());
        }
        back.Files()[2].SaveToFile(Path("two.out"));
        QCOMPARE(ReadAll(Path("two.out")), SampleBytes(70000));

        // The Data block: a 32-bit little-endian count, then exactly that many bytes.
        const QByteArray& data = store.Files()[0].StoredData();
        const qsizetype at = persisted.indexOf(data);
        QVERIFY(at >= 4);
        const QByteArray count = persisted.mid(at - 4, 4);
        // The casts to uchar matter where char is signed: a byte of 0x80 or more would otherwise
        // extend its sign into the higher bits.
        QCOMPARE(quint32(uchar(count[0])) | quint32(uchar(count[1])) << 8 | quint32(uchar(count[2])) << 16 |
                     quint32(uchar(count[3])) << 24,
                 quint32(data.size()));

        QVERIFY_THROWS_EXCEPTION(FileError,
                                 TOBFileStore::FromPersisted(persisted.left(persisted.size() - 1)));
        // With three items the valid indexes are 0 to 2, and both neighbours of that range throw.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, back.Files()[3]);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, back.Files()[-1]);
    }
};

QTEST_GUILESS_MAIN(FileStoreTest)
#include "FileStoreTest.moc"
