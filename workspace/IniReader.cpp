/*
 * Turns GBK bytes into an in-memory list of sections and answers look-ups from it. Load reads the
 * whole file and hands its bytes to Parse, which decodes them once and then walks the text line by
 * line, filling the section that `current` points to. Look-ups scan the lists in order with
 * SameName, the same comparison that drops duplicates during parsing, so a name matches at most
 * one stored item.
 */
#include "workspace/IniReader.h"

#include "service/Gbk.h"

#include <QFile>

#include <algorithm>

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<GbkIniFile> GbkIniFile::Load(const QString& path)
{
    QFile file(path);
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
        if (pos < text.size() && text[pos] == u'\r')
            ++pos;
        if (pos < text.size() && text[pos] == u'\n')
            ++pos;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // The pointer into m_sections is taken only after the append, which may move the
            // sections already stored. For a repeated name it stays null, so the entries below
            // that header are dropped, not merged into the first section.
            current = nullptr;
            if (ini.Find(name) == nullptr) {
                ini.m_sections.append(Section{name, {}});
                current = &ini.m_sections.last();
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (current == nullptr || equals < 0)
            continue;
        // Splits at the first "=", so "a = b=c" gives the name "a" and the value "b=c".
        Entry entry{line.left(equals).trimmed(), line.mid(equals + 1).trimmed()};
        if (entry.name.isEmpty())
            continue;
        const bool known = std::any_of(current->entries.cbegin(), current->entries.cend(),
                                       [&](const Entry& e) { return SameName(e.name, entry.name); });
        if (!known)
            current->entries.append(std::move(entry));
    }
    return ini;
}

const GbkIniFile::Section* GbkIniFile::Find(const QString& section) const
{
    for (const Section& s : m_sections) {
        if (SameName(s.name, section))
            return &s;
    }
    return nullptr;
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
        for (const Entry& e : s->entries)
            names.append(e.name);
    }
    return names;
}

std::optional<QString> GbkIniFile::Value(const QString& section, const QString& name) const
{
    if (const Section* s = Find(section)) {
        for (const Entry& e : s->entries) {
            // An entry written as "a=" yields an empty string here, distinct from the nullopt of a
            // missing one.
            if (SameName(e.name, name))
                return e.value;
        }
    }
    return std::nullopt;
}
