/*
 * Builds the accounts and groups for filling a new store. MakeDemoGroups splits the word tables
 * into lists, picks words for each group, joins them into a name and an introduction, and hands
 * the result to the caller's function. The picks share one seeded generator, so adding, removing
 * or reordering a draw changes the groups that follow, even for the same seed.
 */
#include "server/DemoData.h"

#include "server/CategoryTable.h"
#include "server/SeededRandom.h"

#include <QSet>
#include <QStringList>

namespace {

// Topics per category 0..22: trades and interests that group names and introductions are built from.
const char16_t* const kTopics[CategoryTable::kCategories] = {
    u"交友 聊天 兴趣 闲聊 娱乐 互助 分享 同好",
    u"电脑 手机 茶叶 服装 化妆品 珠宝 玩具 家电 数码 团购",
    u"明星 粉丝 偶像 歌迷 影迷 后援会",
    u"电影 电视剧 音乐 摇滚 古典音乐 流行音乐 影视",
    u"网络游戏 单机游戏 手机游戏 魔兽 电竞 棋牌 游戏",
    u"房产 装修 租房 二手房 楼盘 家居 物业",
    u"汽车 自驾 车友 二手车 改装 驾校",
    u"星座 占卜 血型 缘分 塔罗",
    u"动漫 漫画 cosplay 动画 手办",
    u"考研 四六级 公务员 高考 留学 雅思 会计 司法考试",
    u"篮球 足球 羽毛球 乒乓球 健身 跑步 游泳 户外",
    u"求职 招聘 销售 教师 律师 程序员 会计 打工",
    u"编程 网络技术 硬件 软件 网页制作 数码 Linux 安全",
    u"同事 公司 单位 老同事 工友",
    u"老乡 同乡 家乡 乡亲",
    u"旅游 自助游 自驾游 驴友 徒步 摄影",
    u"同城 交友 聚会 本地 生活 美食",
    u"读书 小说 文学 武侠 言情 科幻 诗歌",
    u"美食 宠物 摄影 美容 购物 育儿 茶叶 钓鱼",
    u"股票 基金 期货 理财 投资 外汇 保险 创业 营销 房地产",
    u"杂谈 闲聊 互助 公益 问答 其他",
    u"原创 写作 设计 视频 文学原创 音乐原创",
    u"同学 校友 同学会 高中 大学 初中",
};

// Words splits at every single space: the space that ends the first piece keeps "厦门" and "福州"
// apart, and a doubled one would add an empty region.
const char16_t kRegions[] =
    u"北京 上海 广州 深圳 杭州 南京 成都 重庆 武汉 西安 天津 长沙 郑州 济南 青岛 厦门 "
    u"福州 昆明 沈阳 哈尔滨 大连 苏州 合肥 南宁 石家庄 太原 兰州 贵阳 南昌 海口 全国";
const char16_t kSuffixes[] = u"交流群 俱乐部 联盟 爱好者 之家 论坛 互助群 资源群 总群 学习群";

// Every introduction holds "欢迎", so one keyword reaches every group of a category.
const char16_t* const kIntros[] = {
    u"欢迎%1喜欢%2的朋友加入，一起交流%3。",
    u"%1%2交流，分享%3经验，欢迎新朋友。",
    u"本群专注%2与%3，欢迎%1的朋友，禁止广告。",
    u"%2爱好者之家，%1本地群，欢迎交流%3心得。",
};

// In these categories a sub-category's name serves as the group's region; in the others it can
// serve as the topic.
constexpr int kProvinceCategories[] = {5, 13, 14, 16, 22};

QStringList Words(const char16_t* text)
{
    return QString::fromUtf16(text).split(u' ');
}

// "北京市" -> "北京", "广西壮族自治区" -> "广西".
QString ShortRegion(QString name)
{
    // Longer endings come before "自治区", which also ends them: tried first, it would turn "广西壮族自治区"
    // into "广西壮族".
    static const char16_t* const kEndings[] = {
        u"特别行政区", u"维吾尔族自治区", u"维吾尔自治区", u"壮族自治区",
        u"回族自治区", u"自治区",         u"省",           u"市"};
    for (const char16_t* ending : kEndings) {
        const QString e = QString::fromUtf16(ending);
        // The size test keeps a name that is nothing but an ending from becoming empty.
        if (name.endsWith(e) && name.size() > e.size()) {
            name.chop(e.size());
            break;
        }
    }
    return name;
}

// The list must not be empty, and it must outlive the reference returned.
template <typename List> const auto& Pick(SeededRandom& random, const List& list)
{
    return list[static_cast<qsizetype>(random.Between(0, list.size() - 1))];
}

} // namespace

QList<DemoAccount> DemoAccounts()
{
    return {{QStringLiteral("demo"), QStringLiteral("demo123"), {50'000'000, 5'000'000, 30, 5}},
            {QStringLiteral("trial"), QStringLiteral("trial123"), {300, 25, 10, 2}}};
}

void MakeDemoGroups(const CategoryTable& categories, const DemoOptions& options,
                    const std::function<void(const StoredGroup&)>& add)
{
    SeededRandom random(options.seed);
    const QStringList regions = Words(kRegions);
    const QStringList suffixes = Words(kSuffixes);
    QList<QStringList> topics;
    for (const char16_t* list : kTopics)
        topics.append(Words(list));

    QSet<qint64> used;
    for (int i = 0; i < options.groups; ++i) {
        // Round robin over categories and, within each, over its sub-categories, so every
        // sub-category holds groups.
        const int category = i % CategoryTable::kCategories;
        const QList<SubCategory>& subs = categories.SubCategories(category);
        // With 23 categories, group 50 falls in category 4 (50 % 23) and takes sub-category index
        // 2 (50 / 23), wrapped to the list's size.
        const SubCategory* sub =
            subs.isEmpty() ? nullptr : &subs[(i / CategoryTable::kCategories) % subs.size()];
        const bool province = std::find(std::begin(kProvinceCategories), std::end(kProvinceCategories),
                                        category) != std::end(kProvinceCategories);

        QString region = Pick(random, regions);
        QString topic = Pick(random, topics[category]);
        // Outside the province categories, one of three drawn values puts the sub-category's name
        // in place of the topic. Without a sub-category both drawn words stay.
        if (sub && province)
            region = ShortRegion(sub->name);
        else if (sub && random.Between(0, 2) == 0)
            topic = sub->name;
        const QString other = Pick(random, topics[category]);
        const QString name = region + topic + Pick(random, suffixes);
        // One arg call with three strings fills the markers in a single pass, so a "%" inside a
        // word is not taken for a marker.
        const QString intro =
            QString::fromUtf16(kIntros[random.Between(0, std::size(kIntros) - 1)]).arg(region, topic, other);

        qint64 number = 0;
        do {
            // The length is drawn first, so short numbers are not crowded out by the far more
            // numerous long ones. For 8 digits low grows twice, to 10,000,000, and the range ends
            // at 99,999,999. A number already used draws its length again too.
            qint64 low = 100000;
            for (qint64 digits = random.Between(6, 10); digits > 6; --digits)
                low *= 10;
            number = random.Between(low, low * 10 - 1);
        } while (used.contains(number));
        used.insert(number);

        add({number, category, sub ? sub->id : 0, name, intro});
    }
}
