/*
 * Turns GBK INI text, passed in or read from the program's embedded Qt resource, into one list per
 * category number, which lookups then index without parsing again.
 */
#include "server/CategoryTable.h"

#include "service/IniReader.h"

#include <QFile>

#include <stdexcept>

CategoryTable CategoryTable::FromIniText(const QByteArray& gbkText)
{
    CategoryTable table;
    const GbkIniFile ini = GbkIniFile::Parse(gbkText);
    for (int category = 0; category < kCategories; ++category) {
        const QString section = QString::number(category);
        for (const QString& name : ini.EntryNames(section)) {
            bool ok = false;
            const int id = ini.Value(section, name).value_or(QString()).toInt(&ok);
            // A missing or non-numeric value leaves ok false, so a bad entry is skipped without an
            // error and the rest still load.
            if (ok && id != 0)
                table.m_subs[category].append({name, id});
        }
    }
    return table;
}

CategoryTable CategoryTable::BuiltIn()
{
    QFile file(QStringLiteral(":/dovetrail/Info.ini"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the built-in category file is missing");
    return FromIniText(file.readAll());
}

const QList<SubCategory>& CategoryTable::SubCategories(int category) const
{
    // Both returns refer to lists inside this table, so the reference must not outlive it; 22 is
    // the last valid index, and -1 or 23 gives the empty list.
    if (category < 0 || category >= kCategories)
        return m_none;
    return m_subs[category];
}
