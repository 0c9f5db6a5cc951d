#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <unordered_map>

// An INI text in GBK, read the way the category file is written: sections and their entries
// stay in file order (QSettings would sort the keys and assume UTF-8). Section and entry names
// are matched without regard to letter case, as the platform INI functions do; names and values
// are trimmed of surrounding blanks. Lines end at CR LF, LF or a lone CR. Empty lines, comment
// lines (";"), lines without "=" or with an empty name, and lines before the first section are
// ignored. A repeated section or entry name adds nothing: the first one counts. Reading and every
// look-up take time in proportion to the text, not to the square of the names in it.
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
    // A name in the form in which two names are the same exactly when they compare equal
    // without regard to letter case.
    using FoldedName = std::u32string;
    using NameIndex = std::unordered_map<FoldedName, qsizetype>; // folded name -> position
    struct Section
    {
        QString name;
        QList<Entry> entries;
        NameIndex entryIndex;
    };

    static FoldedName Fold(QStringView name);
    const Section* Find(const QString& section) const;

    QList<Section> m_sections;
    NameIndex m_sectionIndex;
};
