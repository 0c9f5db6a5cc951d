/*
 * Parses a whole INI text in one pass into sections and entries, then answers look-ups from the
 * result. Lists keep the file order, while hash indexes map each case-folded name to its position
 * in the list. Parsing and look-ups share the same folding, which is what makes names match
 * regardless of case. The indexes hold positions rather than pointers, so they stay valid when the
 * object is copied or a list grows.
 */
#include "service/IniReader.h"

#include "service/Gbk.h"

#include <QFile>

std::optional<GbkIniFile> GbkIniFile::Load(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives nullopt, whereas an empty one gives an object without
    // sections.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Parse(file.readAll());
}

GbkIniFile GbkIniFile::Parse(const QByteArray& gbkText)
{
    GbkIniFile ini;
    Section* current = nullptr; // null before the first section and inside a repeated one
    const QString text = FromGbk(gbkText);
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QString line = QStringView(text).mid(pos, end - pos).trimmed().toString();
        pos = end;
        // Taking an optional CR and then an optional LF makes CR LF a single line end.
        if (pos < text.size() && text[pos] == u'\r')
            ++pos;
        if (pos < text.size() && text[pos] == u'\n')
            ++pos;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // Tested before the search for "=", so "[a=b]" is a section header, not an entry.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = nullptr;
            // The current list size is the position the new section will get, so the index entry
            // must be made before the append. With [A], [B], [a] the third insertion fails and
            // `current` stays null, which drops the entries below it.
            if (ini.m_sectionIndex.try_emplace(Fold(name), ini.m_sections.size()).second) {
                ini.m_sections.append(Section{name, {}, {}});
                // Valid until the next append to m_sections, and `current` is reset before that
                // happens.
                current = &ini.m_sections.last();
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (current == nullptr || equals < 0)
            continue;
        // Split at the first "=": "a=b=c" has the name "a" and the value "b=c".
        Entry entry{line.left(equals).trimmed(), line.mid(equals + 1).trimmed()};
        if (entry.name.isEmpty())
            continue;
        if (current->entryIndex.try_emplace(Fold(entry.name), current->entries.size()).second)
            current->entries.append(std::move(entry));
    }
    return ini;
}

// QString::compare without regard to case folds code unit by code unit, a low surrogate after a
// high one as the whole character, and finds two names equal when the folded units are: the
// same folding gives the key.
GbkIniFile::FoldedName GbkIniFile::Fold(QStringView name)
{
    FoldedName folded;
    folded.reserve(static_cast<size_t>(name.size()));
    char16_t last = 0;
    for (const QChar c : name) {
        // Each code unit gives one element. For U+10400 the high surrogate D801 is stored first,
        // then the low one is replaced by the folded whole character, 10428.
        char32_t unit = c.unicode();
        if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last))
            unit = QChar::surrogateToUcs4(last, c.unicode());
        last = c.unicode();
        folded.push_back(QChar::toCaseFolded(unit));
    }
    return folded;
}

const GbkIniFile::Section* GbkIniFile::Find(const QString& section) const
{
    const auto at = m_sectionIndex.find(Fold(section));
    return at == m_sectionIndex.end() ? nullptr : &m_sections[at->second];
}

bool GbkIniFile::HasSection(const QString& section) const
{
    return Find(section) != nullptr;
}

QStringList GbkIniFile::EntryNames(const QString& section) const
{
    QStringList names;
    if (const Section* s = Find(section)) {
        names.reserve(s->entries.size());
        // Returns the spelling from the file, not the folded form.
        for (const Entry& e : s->entries)
            names.append(e.name);
    }
    return names;
}

std::optional<QString> GbkIniFile::Value(const QString& section, const QString& name) const
{
    if (const Section* s = Find(section)) {
        const auto at = s->entryIndex.find(Fold(name));
        // An entry written as "name=" returns an empty string, which differs from nullopt for a
        // missing one.
        if (at != s->entryIndex.end())
            return s->entries[at->second].value;
    }
    return std::nullopt;
}
