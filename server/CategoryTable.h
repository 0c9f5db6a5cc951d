#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The sub-categories of the 23 group categories (0 to 22), read from the category file that the
// program ships (GBK INI text; section names are category numbers, entries are name=id).
struct SubCategory
{
    QString name;
    int id = 0;
};

class CategoryTable
{
public:
    static constexpr int kCategories = 23;

    // Sections other than 0..22 ("all") are skipped; the "any" entry (id 0) is not kept.
    static CategoryTable FromIniText(const QByteArray& gbkText);
    // The copy built into the server.
    static CategoryTable BuiltIn();

    // Empty for a category without sub-categories (0) or out of range.
    const QList<SubCategory>& SubCategories(int category) const;

private:
    QList<SubCategory> m_subs[kCategories];
    QList<SubCategory> m_none;
};
