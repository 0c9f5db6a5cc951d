// The server's category table from any category file text: the sub-categories of 0 to 22 are the
// entries of those sections with a whole, non-zero id, in file order, and nothing else.

#include "server/CategoryTable.h"
#include "service/IniReader.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    const CategoryTable table = CategoryTable::FromIniText(bytes);
    const GbkIniFile ini = GbkIniFile::Parse(bytes);
    FUZZ_REQUIRE(table.SubCategories(-1).isEmpty());
    FUZZ_REQUIRE(table.SubCategories(CategoryTable::kCategories).isEmpty());
    for (int category = 0; category < CategoryTable::kCategories; ++category) {
        const QString section = QString::number(category);
        const QList<SubCategory>& subs = table.SubCategories(category);
        qsizetype next = 0;
        for (const QString& name : ini.EntryNames(section)) {
            bool whole = false;
            const int id = ini.Value(section, name).value_or(QString()).toInt(&whole);
            if (!whole || id == 0)
                continue;
            FUZZ_REQUIRE(next < subs.size());
            FUZZ_REQUIRE(subs[next].name == name && subs[next].id == id);
            ++next;
        }
        FUZZ_REQUIRE(next == subs.size());
    }
    return 0;
}
