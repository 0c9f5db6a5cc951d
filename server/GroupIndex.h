#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <unordered_map>
#include <vector>

class Database;

struct GroupSearch
{
    enum class Scope { NameOrIntro = 0, Name = 1, Intro = 2 };

    QStringList keywords; // a group matches when any of them is found
    Scope scope = Scope::NameOrIntro;
    int category = 0;    // 0 to 22
    int subcategory = 0; // 0 = any
};

// All groups, held in memory after start: groups never change while the server runs, so
// searching is a scan of one category (or one sub-category) with case-folded text, and a reply
// record is ready-made GBK bytes.
class GroupIndex
{
public:
    struct Group
    {
        qint64 number = 0;
        QString foldedName;
        QString foldedIntro;
        QByteArray record; // "{number*fgf*name*fgf*intro}" in GBK
    };

    void Load(Database& db);
    size_t Size() const { return m_groups.size(); }

    // Keywords split on white space, case-folded, without repeats.
    static QStringList SplitKeywords(const QString& text);
    // Every match in one stable order, so pages of one search never overlap.
    std::vector<const Group*> Search(const GroupSearch& search) const;
    // Nothing for an unknown number.
    const Group* Find(qint64 number) const;

private:
    void Add(qint64 number, int category, int subcategory, const QString& name, const QString& intro);

    std::vector<Group> m_groups;
    std::array<std::vector<quint32>, 23> m_byCategory;
    std::unordered_map<qint64, std::vector<quint32>> m_bySubcategory; // key: category << 32 | subcategory
    std::unordered_map<qint64, quint32> m_byNumber;
};
