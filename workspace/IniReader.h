#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An INI text in GBK, read the way the category file is written: sections and their entries
// stay in file order (QSettings would sort the keys and assume UTF-8). Section and entry names
// are matched without regard to letter case, as the platform INI functions do; names and values
// are trimmed of surrounding blanks. Lines end at CR LF, LF or a lone CR. Empty lines, comment
// lines (";"), lines without "=" or with an empty name, and lines before the first section are
// ignored. A repeated section or entry name adds nothing: the first one counts.
class GbkIniFile
{
public:
    // Empty when the file cannot be read.
    static std::optional<GbkIniFile> Load(const QString& path);
    static GbkIniFile Parse(const QByteArray& gbkText);

    bool HasSection(const QString& section) const;
    // Entry names of the section in file order; empty for a missing section.
    QStringList EntryNames(const QString& section) const;
    // Empty when the section or the entry is missing.
    std::optional<QString> Value(const QString& section, const QString& name) const;

private:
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

    const Section* Find(const QString& section) const;

    QList<Section> m_sections;
};
