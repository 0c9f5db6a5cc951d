#include "server/pages/GroupIndex.h"

#include "server/store/Store.h"

#include <QStringEncoder>

namespace {

qint64 SubKey(int category, int subcategory)
{
    return (qint64{category} << 32) | static_cast<quint32>(subcategory);
}

std::u16string Utf16(const QString& text)
{
    return text.toStdU16String();
}

bool CouldHold(const std::array<quint64, 2>& text, const std::array<quint64, 2>& keyword)
{
    return (text[0] & keyword[0]) == keyword[0] && (text[1] & keyword[1]) == keyword[1];
}

QString CacheKey(const GroupSearch& search)
{
    QString key = QString::number(search.category) + u'/' + QString::number(search.subcategory) + u'/' +
                  QString::number(static_cast<int>(search.scope)) + u'/';
    for (const QString& keyword : search.keywords)
        key += keyword + QChar(0x1F);
    return key;
}

// A kept search's bytes besides its key and its list: the cache's node and hash entry, the
// shared pointer's control block and the list's header.
constexpr qsizetype kCacheEntryBytes = 160;

qsizetype CacheCost(const QString& key, size_t matches)
{
    return kCacheEntryBytes + key.size() * static_cast<qsizetype>(sizeof(QChar)) +
           static_cast<qsizetype>(matches * sizeof(const GroupIndex::Group*));
}

} // namespace

GroupIndex::GroupIndex(qsizetype cacheBytes) : m_recent(cacheBytes) {}

GroupIndex::Characters GroupIndex::CharactersOf(const std::u16string& text)
{
    Characters characters{};
    for (const char16_t c : text) {
        const quint32 bit = (static_cast<quint32>(c) * 0x9E3779B1U) >> 25; // 0 to 127, well spread
        characters[bit / 64] |= quint64{1} << (bit % 64);
    }
    return characters;
}

void GroupIndex::Load(Store& store)
{
    // One encoder for all records: making one per text costs more than the encoding.
    QStringEncoder gbk("GBK");
    store.ForEachGroup([this, &gbk](const StoredGroup& group) {
        Add(gbk, group.number, group.category, group.subcategory, group.name, group.intro);
    });
}

void GroupIndex::Add(QStringEncoder& gbk, qint64 number, int category, int subcategory, const QString& name,
                     const QString& intro)
{
    if (category < 0 || category >= static_cast<int>(m_byCategory.size()) || m_byNumber.count(number))
        return;
    const auto at = static_cast<quint32>(m_groups.size());
    Group group;
    group.number = number;
    group.foldedName = Utf16(name.toCaseFolded());
    group.foldedIntro = Utf16(intro.toCaseFolded());
    group.record = '{' + QByteArray::number(number) + "*fgf*" + QByteArray(gbk.encode(name)) + "*fgf*" +
                   QByteArray(gbk.encode(intro)) + '}';
    const Candidate candidate{CharactersOf(group.foldedName), CharactersOf(group.foldedIntro), at};
    m_groups.push_back(std::move(group));
    m_byCategory[static_cast<size_t>(category)].push_back(candidate);
    m_bySubcategory[SubKey(category, subcategory)].push_back(candidate);
    m_byNumber.emplace(number, at);
}

QStringList GroupIndex::SplitKeywords(const QString& text)
{
    // Any white space separates, the ideographic space of Chinese input too.
    QStringList keywords;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            const QString folded = text.mid(start, i - start).toCaseFolded();
            if (!keywords.contains(folded))
                keywords.append(folded);
            start = -1;
        }
    }
    return keywords;
}

GroupIndex::Matches GroupIndex::Search(const GroupSearch& search) const
{
    const QString key = CacheKey(search);
    {
        std::lock_guard lock(m_cacheMutex);
        if (const Matches* recent = m_recent.object(key))
            return *recent;
    }
    auto found = std::make_shared<const std::vector<const Group*>>(Scan(search));
    if (found->empty())
        return found;
    std::lock_guard lock(m_cacheMutex);
    m_recent.insert(key, new Matches(found), CacheCost(key, found->size()));
    return found;
}

GroupIndex::CacheUse GroupIndex::CacheInUse() const
{
    std::lock_guard lock(m_cacheMutex);
    return {m_recent.count(), m_recent.totalCost()};
}

std::vector<const GroupIndex::Group*> GroupIndex::Scan(const GroupSearch& search) const
{
    std::vector<const Group*> found;
    if (search.category < 0 || search.category >= static_cast<int>(m_byCategory.size()) ||
        search.keywords.isEmpty())
        return found;
    const std::vector<Candidate>* pool = &m_byCategory[static_cast<size_t>(search.category)];
    if (search.subcategory != 0) {
        const auto it = m_bySubcategory.find(SubKey(search.category, search.subcategory));
        if (it == m_bySubcategory.end())
            return found;
        pool = &it->second;
    }
    std::vector<std::pair<std::u16string, Characters>> keywords;
    for (const QString& keyword : search.keywords) {
        std::u16string text = Utf16(keyword);
        const Characters characters = CharactersOf(text);
        keywords.emplace_back(std::move(text), characters);
    }
    const bool inName = search.scope != GroupSearch::Scope::Intro;
    const bool inIntro = search.scope != GroupSearch::Scope::Name;
    for (const Candidate& candidate : *pool) {
        // The standard library's find beats a general search routine on these short texts.
        for (const auto& [keyword, characters] : keywords) {
            const Group& group = m_groups[candidate.at];
            if ((inName && CouldHold(candidate.name, characters) &&
                 group.foldedName.find(keyword) != std::u16string::npos) ||
                (inIntro && CouldHold(candidate.intro, characters) &&
                 group.foldedIntro.find(keyword) != std::u16string::npos)) {
                found.push_back(&group);
                break;
            }
        }
    }
    return found;
}

const GroupIndex::Group* GroupIndex::Find(qint64 number) const
{
    const auto it = m_byNumber.find(number);
    return it == m_byNumber.end() ? nullptr : &m_groups[it->second];
}
