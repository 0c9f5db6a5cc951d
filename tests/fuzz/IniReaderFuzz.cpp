// The GBK INI reader on any bytes. It must give what the plain reading of its rule gives: every
// line looked at in turn, and every repeated name found by comparing it with each name kept so far
// (the slow way, which the reader avoids). Names are looked up as written, in other letter cases
// and as texts taken from any line of the file.

#include "service/Gbk.h"
#include "service/IniReader.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace {

struct Entry
{
    QString name;
    QString value;
};

struct Section
{
    QString name;
    QList<Entry> entries;
};

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

template <typename T> T* FindByName(QList<T>& items, const QString& name)
{
    for (T& item : items) {
        if (SameName(item.name, name))
            return &item;
    }
    return nullptr;
}

QList<Section> PlainReading(const QString& text)
{
    QList<Section> sections;
    Section* current = nullptr;
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (const QString& raw : unified.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = nullptr;
            if (!FindByName(sections, name)) {
                sections.append(Section{name, {}});
                current = &sections.last();
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals < 0)
            continue;
        const QString name = line.left(equals).trimmed();
        if (!name.isEmpty() && !FindByName(current->entries, name))
            current->entries.append(Entry{name, line.mid(equals + 1).trimmed()});
    }
    return sections;
}

std::optional<QString> PlainValue(QList<Section>& sections, const QString& section, const QString& name)
{
    if (Section* s = FindByName(sections, section)) {
        if (const Entry* e = FindByName(s->entries, name))
            return e->value;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    const GbkIniFile ini = GbkIniFile::Parse(bytes);
    QList<Section> expected = PlainReading(FromGbk(bytes));

    for (const Section& section : expected) {
        QStringList names;
        for (const Entry& entry : section.entries)
            names.append(entry.name);
        FUZZ_REQUIRE(ini.HasSection(section.name) && ini.HasSection(section.name.toUpper()));
        FUZZ_REQUIRE(ini.EntryNames(section.name) == names);
        for (const Entry& entry : section.entries) {
            FUZZ_REQUIRE(ini.Value(section.name, entry.name) == entry.value);
            const QString lower = section.name.toLower();
            const QString upper = entry.name.toUpper();
            FUZZ_REQUIRE(ini.Value(lower, upper) == PlainValue(expected, lower, upper));
        }
    }
    // Any text of the file as a section or an entry name, a few dozen of them.
    const QStringList texts = FromGbk(bytes).split(QChar(u'\n')).mid(0, 48);
    const QString firstSection = expected.isEmpty() ? QString() : expected.first().name;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        FUZZ_REQUIRE(ini.HasSection(trimmed) == (FindByName(expected, trimmed) != nullptr));
        FUZZ_REQUIRE(ini.Value(firstSection, trimmed) == PlainValue(expected, firstSection, trimmed));
        FUZZ_REQUIRE(ini.Value(trimmed, trimmed) == PlainValue(expected, trimmed, trimmed));
    }
    return 0;
}
