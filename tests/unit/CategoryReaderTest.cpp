/*
 * Checks how categories and their subcategories are looked up, from the fixed list of items down
 * to the id stored in a GBK-encoded ini file. An item's text gives a category code, the code names
 * a section of the file, and that section's entries give the subcategory names and ids. GbkIniFile
 * is tested directly, on the shipped file, a deliberately odd fixture and text built in memory.
 * ChooseCategory and SubCategoryId are tested through file paths, so their rows also cover a
 * missing file or section. The tests only read files and share no state.
 */
#include "service/Gbk.h"
#include "service/IniReader.h"
#include "workspace/GroupCategories.h"

#include <QTest>

namespace {

// MIRROWBY_SOURCE_DIR has to be defined by the build as a string literal, because it is joined to
// the rest of the path at compile time.
const QString kShipped = QStringLiteral(MIRROWBY_SOURCE_DIR "/data/Info.ini");
const QString kOdd = QStringLiteral(MIRROWBY_SOURCE_DIR "/tests/fixtures/categories-odd.ini");
// This path must stay without a file; the missing-file rows below depend on that.
const QString kMissing = QStringLiteral(MIRROWBY_SOURCE_DIR "/tests/fixtures/no-such-file.ini");

} // namespace

class CategoryReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void categoryItems()
    {
        // Position and code go together: item 0 is "all", items 1 to 22 have their own number as
        // code, item 23 has code 0 and the empty item 24 has none.
        const QStringList items = CategoryItems();
        QCOMPARE(items.size(), 25);
        QCOMPARE(items.first(), QStringLiteral("不限"));
        QCOMPARE(items[23], QStringLiteral("无分类"));
        QCOMPARE(items.last(), QString());
        QStringList codes;
        for (const QString& item : items)
            codes.append(CategoryCodeFor(item).value_or(QStringLiteral("-")));
        // One joined string checks every code and its order at once; "-" stands for the item
        // without a code.
        QCOMPARE(codes.join(u' '),
                 QStringLiteral("all 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 0 -"));
        // A text that is not one of the items gives no code rather than a default.
        QVERIFY(!CategoryCodeFor(QStringLiteral("股票")));
    }

    // Every section of the shipped file, read in file order.
    void shippedSections()
    {
        const auto ini = GbkIniFile::Load(kShipped);
        QVERIFY(ini);
        // The index is the section's code, so counts[6] = 96 belongs to section "6". When entries
        // are added to the shipped file, this table and the total below have to change with it.
        const int counts[] = {1,  20, 7,  12, 12, 35, 96, 17, 7, 12, 13, 13,
                              10, 35, 35, 7,  35, 8,  14, 13, 6, 7,  35};
        QCOMPARE(ini->EntryNames(QStringLiteral("all")), QStringList{QStringLiteral("不限")});
        // Starts at 1 for the single entry of section "all", which the loop over the numeric codes
        // does not visit. The 23 counts add up to 450, which makes 451.
        int total = 1;
        for (int code = 0; code < 23; ++code) {
            const QStringList names = ini->EntryNames(QString::number(code));
            QCOMPARE(names.size(), counts[code]);
            // Each numeric section opens with 不限 and id 0, which is why picking a category from
            // the shipped file gives subcategory id "0" in the rows further down.
            QCOMPARE(names.first(), QStringLiteral("不限"));
            QCOMPARE(ini->Value(QString::number(code), names.first()), QStringLiteral("0"));
            total += int(names.size());
        }
        QCOMPARE(total, 451);
        const QStringList cars = ini->EntryNames(QStringLiteral("6"));
        QCOMPARE(cars.mid(0, 3),
                 (QStringList{QStringLiteral("不限"), QStringLiteral("奥迪"), QStringLiteral("别克")}));
        QCOMPARE(cars.last(), QStringLiteral("地方车友会"));
        // File order, not sorted: 吉林省 and 河南省 close the classmates' list.
        QCOMPARE(ini->EntryNames(QStringLiteral("22")).mid(33),
                 (QStringList{QStringLiteral("河南省"), QStringLiteral("吉林省")}));
    }

    void chooseCategory_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("names");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("notice");
        // The notice column is true only where 不限 itself is picked, including when "all" was
        // already the code before.
        QTest::newRow("不限") << kShipped << QStringLiteral("不限") << QString() << QStringLiteral("all") << 1
                              << QStringLiteral("0") << true;
        QTest::newRow("不限 again") << kShipped << QStringLiteral("不限") << QStringLiteral("all")
                                    << QStringLiteral("all") << 1 << QStringLiteral("0") << true;
        // 无分类 has code 0 and its own one-entry section. It looks like 不限 in count and id, but
        // shows no notice.
        QTest::newRow("无分类") << kShipped << QStringLiteral("无分类") << QString() << QStringLiteral("0")
                                << 1 << QStringLiteral("0") << false;
        // The earlier code 19 is simply replaced; it matters only when the item is empty.
        QTest::newRow("车行天下") << kShipped << QStringLiteral("车行天下") << QStringLiteral("19")
                                  << QStringLiteral("6") << 96 << QStringLiteral("0") << false;
        QTest::newRow("商业金融") << kShipped << QStringLiteral("商业金融") << QString()
                                  << QStringLiteral("19") << 13 << QStringLiteral("0") << false;
        // An empty item keeps the earlier code, and the names and id are read again for it: code
        // 15 gives its 7 names.
        QTest::newRow("empty item after 旅游") << kShipped << QString() << QStringLiteral("15")
                                               << QStringLiteral("15") << 7 << QStringLiteral("0") << false;
        QTest::newRow("empty item before any category")
            << kShipped << QString() << QString() << QString() << 0 << QString() << false;
        // The code is "all" here as well, yet no notice is due: that follows the picked item, not
        // the resulting code.
        QTest::newRow("empty item after 不限") << kShipped << QString() << QStringLiteral("all")
                                               << QStringLiteral("all") << 1 << QStringLiteral("0") << false;
        // The code comes from the item and not from the file, so it is set even when the file
        // cannot be read; only the names and the id stay empty.
        QTest::newRow("missing file") << kMissing << QStringLiteral("购物") << QString()
                                      << QStringLiteral("1") << 0 << QString() << false;
        QTest::newRow("section missing from the file") << kOdd << QStringLiteral("商业金融") << QString()
                                                       << QStringLiteral("19") << 0 << QString() << false;
        // Code 2 has two names in the odd file, but its first entry has an empty value, so the id
        // is empty instead of "0".
        QTest::newRow("first entry without an id") << kOdd << QStringLiteral("追星族") << QString()
                                                   << QStringLiteral("2") << 2 << QString() << false;
    }
    void chooseCategory()
    {
        QFETCH(QString, file);
        QFETCH(QString, item);
        QFETCH(QString, before);
        QFETCH(QString, code);
        QFETCH(int, names);
        QFETCH(QString, id);
        QFETCH(bool, notice);
        const auto choice = ChooseCategory(file, item, before);
        // No result means "leave everything as it is", a case tested on its own below. An empty
        // item does give a result.
        QVERIFY(choice);
        QCOMPARE(choice->categoryCode, code);
        QCOMPARE(choice->subCategoryNames.size(), names);
        QCOMPARE(choice->subCategoryId, id);
        QCOMPARE(choice->showAnyCategoryNotice, notice);
    }

    void typedTextChangesNothing()
    {
        // The text is only the beginning of the item 购物. A partial match must not count, or
        // half-typed text would switch the category.
        QVERIFY(!ChooseCategory(kShipped, QStringLiteral("购"), QStringLiteral("6")));
    }

    void subCategoryId_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("宝马") << kShipped << QStringLiteral("6") << QStringLiteral("宝马")
                              << QStringLiteral("368");
        // The same name has a different id in each section, 4262 here and 79 under code 5, so a
        // name means something only together with its code.
        QTest::newRow("北京市 of classmates")
            << kShipped << QStringLiteral("22") << QStringLiteral("北京市") << QStringLiteral("4262");
        QTest::newRow("北京市 of home and property")
            << kShipped << QStringLiteral("5") << QStringLiteral("北京市") << QStringLiteral("79");
        // The search stays within the given section and does not fall back to another one that has
        // the name.
        QTest::newRow("name of another section")
            << kShipped << QStringLiteral("6") << QStringLiteral("北京市") << QString();
        QTest::newRow("unknown name")
            << kShipped << QStringLiteral("19") << QStringLiteral("股票") << QString();
        // Numeric codes end at 22, so 23 has no section and the answer is an empty id, the same as
        // for an unknown name.
        QTest::newRow("unknown section")
            << kShipped << QStringLiteral("23") << QStringLiteral("不限") << QString();
        QTest::newRow("empty code") << kShipped << QString() << QStringLiteral("不限") << QString();
        QTest::newRow("missing file")
            << kMissing << QStringLiteral("6") << QStringLiteral("宝马") << QString();
    }
    void subCategoryId()
    {
        QFETCH(QString, file);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QCOMPARE(SubCategoryId(file, code, name), id);
    }

    // Comments, stray lines, blanks, repeated names and all three line ends.
    void oddFile()
    {
        const auto ini = GbkIniFile::Load(kOdd);
        QVERIFY(ini);
        QCOMPARE(ini->EntryNames(QStringLiteral("all")), QStringList{QStringLiteral("不限")});
        QCOMPARE(ini->EntryNames(QStringLiteral("1")),
                 (QStringList{QStringLiteral("不限"), QStringLiteral("电脑"), QStringLiteral("其它")}));
        QCOMPARE(ini->Value(QStringLiteral("1"), QStringLiteral("不限")), QStringLiteral("0"));
        QCOMPARE(ini->Value(QStringLiteral("1"), QStringLiteral("电脑")), QStringLiteral("369"));
        // 后来 is not found in section "1", and it is missing from the section's names above as
        // well.
        QCOMPARE(ini->Value(QStringLiteral("1"), QStringLiteral("后来")), std::nullopt);
        // An entry with an empty value is still found. That differs from std::nullopt, which
        // stands for an entry that is not there.
        QCOMPARE(ini->Value(QStringLiteral("2"), QStringLiteral("不限")), QString());
        QCOMPARE(ini->Value(QStringLiteral("6"), QStringLiteral("宝马")), QStringLiteral("368"));
        QVERIFY(!ini->HasSection(QStringLiteral("19")));
        QVERIFY(ini->EntryNames(QStringLiteral("19")).isEmpty());
        // A line ahead of the first section header belongs to no section, so an empty section name
        // does not reach it either.
        QCOMPARE(ini->Value(QString(), QStringLiteral("stray")), std::nullopt);
    }

    // Letter case is ignored for every letter GBK holds, not only for ASCII: Greek, Cyrillic,
    // full-width and Roman-numeral names repeat their other case.
    void namesInAnyLetterCase()
    {
        // Parse takes GBK bytes, hence the conversion. Each repeated name has a different value,
        // so the lookups below show which of the two was kept.
        const GbkIniFile ini = GbkIniFile::Parse(ToGbk(
            QStringLiteral("[Abc]\r\nΣΑΒ=1\r\nσαβ=2\r\nＭＷ=3\r\nｍｗ=4\r\nЖук=5\r\nжУК=6\r\nⅣ=7\r\nⅳ=8\r\n"
                           "[aBC]\r\nx=9\r\n[ＭＷ]\r\nｍｗ=10\r\n")));
        // The first spelling of a repeated name is the one listed. The x of the second [aBC] is
        // absent, because a repeated section is not merged into the first.
        QCOMPARE(ini.EntryNames(QStringLiteral("ABC")),
                 (QStringList{QStringLiteral("ΣΑΒ"), QStringLiteral("ＭＷ"), QStringLiteral("Жук"),
                              QStringLiteral("Ⅳ")}));
        QCOMPARE(ini.Value(QStringLiteral("abc"), QStringLiteral("σαβ")), QStringLiteral("1"));
        QCOMPARE(ini.Value(QStringLiteral("abc"), QStringLiteral("ｍｗ")), QStringLiteral("3"));
        // This spelling is neither of the two in the text, Жук and жУК; it still finds the first
        // one's value, 5.
        QCOMPARE(ini.Value(QStringLiteral("abc"), QStringLiteral("ЖУК")), QStringLiteral("5"));
        QCOMPARE(ini.Value(QStringLiteral("abc"), QStringLiteral("ⅳ")), QStringLiteral("7"));
        QCOMPARE(ini.Value(QStringLiteral("abc"), QStringLiteral("x")), std::nullopt);
        QCOMPARE(ini.Value(QStringLiteral("ｍｗ"), QStringLiteral("ＭＷ")), QStringLiteral("10"));
        // Ignoring case does not loosen the match otherwise: the beginning of a section name is
        // not enough.
        QVERIFY(!ini.HasSection(QStringLiteral("ab")));
    }

    void missingFile() { QVERIFY(!GbkIniFile::Load(kMissing)); }
};

QTEST_GUILESS_MAIN(CategoryReaderTest)
#include "CategoryReaderTest.moc"
