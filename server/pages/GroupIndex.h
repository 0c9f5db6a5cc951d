#pragma once

#include <QByteArray>
#include <QCache>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class Store;
class QStringEncoder;

struct GroupSearch
{
    enum class Scope
    {
        NameOrIntro = 0,
        Name = 1,
        Intro = 2
    };

    QStringList keywords; // a group matches when any of them is found
    Scope scope = Scope::NameOrIntro;
    int category = 0;    // 0 to 22
    int subcategory = 0; // 0 = any
};

// All groups, held in memory after start: groups never change while the server runs, so
// searching is a scan of one category (or one sub-category) with case-folded text, a reply
// record is ready-made GBK bytes, and the matches of recent searches are kept, since the
// program asks for the same search again for every page. The kept searches are bounded by the
// bytes they hold, their keys included; a search without matches is not kept (it is answered
// before anything is charged, so keeping it would let anyone fill the memory for free).
class GroupIndex
{
public:
    // What the kept searches may hold unless the command line says otherwise.
    static constexpr qsizetype kDefaultCacheBytes = 32 * 1024 * 1024;

    explicit GroupIndex(qsizetype cacheBytes = kDefaultCacheBytes);

    struct Group
    {
        qint64 number = 0;
        std::u16string foldedName;
        std::u16string foldedIntro;
        QByteArray record; // "{number*fgf*name*fgf*intro}" in GBK
    };
    using Matches = std::shared_ptr<const std::vector<const Group*>>;

    void Load(Store& store);
    size_t Size() const { return m_groups.size(); }

    // Keywords split on white space, case-folded, without repeats.
    static QStringList SplitKeywords(const QString& text);
    // Every match in one stable order, so pages of one search never overlap. Never null.
    Matches Search(const GroupSearch& search) const;
    // Nothing for an unknown number.
    const Group* Find(qint64 number) const;

    struct CacheUse
    {
        qsizetype searches = 0;
        qsizetype bytes = 0;
    };
    CacheUse CacheInUse() const;

private:
    // The characters of a text, each marking one of 128 bits: a keyword with a character that
    // the text lacks cannot be in it. For most groups that is so, and a search that finds
    // nothing is never kept, so it is scanned again each time it is asked for.
    using Characters = std::array<quint64, 2>;
    // A group of a category or sub-category, with the characters of its texts beside it: a scan
    // reads them in one sweep and looks at the group itself only where a keyword could match.
    struct Candidate
    {
        Characters name;
        Characters intro;
        quint32 at;
    };

    static Characters CharactersOf(const std::u16string& text);
    void Add(QStringEncoder& gbk, qint64 number, int category, int subcategory, const QString& name,
             const QString& intro);
    std::vector<const Group*> Scan(const GroupSearch& search) const;

    std::vector<Group> m_groups;
    std::array<std::vector<Candidate>, 23> m_byCategory;
    std::unordered_map<qint64, std::vector<Candidate>> m_bySubcategory; // key: category << 32 | subcategory
    std::unordered_map<qint64, quint32> m_byNumber;

    mutable std::mutex m_cacheMutex;
    mutable QCache<QString, Matches> m_recent; // cost: bytes held
};
