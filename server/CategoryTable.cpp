#include "server/CategoryTable.h"

#include "service/Gbk.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>

CategoryTable CategoryTable::FromIniText(const QByteArray& gbkText)
{
    CategoryTable table;
    int section = -1;
    const QStringList lines = FromGbk(gbkText).split(QRegularExpression(QStringLiteral("[\r\n]+")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            bool ok = false;
            section = line.mid(1, line.size() - 2).toInt(&ok);
            if (!ok || section < 0 || section >= kCategories)
                section = -1;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (section < 0 || eq <= 0)
            continue;
        bool ok = false;
        const int id = line.mid(eq + 1).toInt(&ok);
        if (ok && id != 0)
            table.m_subs[section].append({line.left(eq), id});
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
    if (category < 0 || category >= kCategories)
        return m_none;
    return m_subs[category];
}
