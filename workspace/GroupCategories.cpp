/*
 * Maps the texts of the category box to codes through one table and looks up sub-categories in an
 * INI file whose sections are named by those codes. ChooseCategory settles the code first, then
 * reads its section. The file is loaded on each call and nothing of it is kept, so edits to it
 * show at the next choice.
 */
#include "workspace/GroupCategories.h"

#include "service/IniReader.h"

namespace {

struct Category
{
    const char16_t* item;
    const char* code; // null for the empty item, which keeps the code
};

// Box order; the code goes with the text, not with the position.
constexpr Category kCategories[] = {
    {u"不限", "all"},    {u"购物", "1"},      {u"追星族", "2"},    {u"影视音乐", "3"},  {u"游戏", "4"},
    {u"置业安居", "5"},  {u"车行天下", "6"},  {u"星座缘分", "7"},  {u"动漫", "8"},      {u"考试/培训", "9"},
    {u"体育联盟", "10"}, {u"职业交流", "11"}, {u"技术联盟", "12"}, {u"同事录", "13"},   {u"老乡会", "14"},
    {u"旅游", "15"},     {u"同城对碰", "16"}, {u"读书会", "17"},   {u"生活休闲", "18"}, {u"商业金融", "19"},
    {u"其他", "20"},     {u"原创空间", "21"}, {u"同学", "22"},     {u"无分类", "0"},    {u"", nullptr},
};

const Category* FindCategory(const QString& itemText)
{
    for (const Category& c : kCategories) {
        if (itemText == QStringView(c.item))
            return &c;
    }
    return nullptr;
}

} // namespace

const QStringList& CategoryItems()
{
    // Built on the first call and kept, so the returned reference stays valid until the program
    // ends.
    static const QStringList items = [] {
        QStringList list;
        for (const Category& c : kCategories)
            list.append(QString::fromUtf16(c.item));
        return list;
    }();
    return items;
}

std::optional<QString> CategoryCodeFor(const QString& itemText)
{
    const Category* c = FindCategory(itemText);
    if (c == nullptr || c->code == nullptr)
        return std::nullopt;
    return QString::fromLatin1(c->code);
}

QString AnyCategoryNotice()
{
    return QStringLiteral("您选择的群分类为不限，搜索速度有可能较慢，请耐心等待。");
}

std::optional<CategoryChoice> ChooseCategory(const QString& path, const QString& itemText,
                                             const QString& currentCode)
{
    // CategoryCodeFor gives nothing both for unknown text and for the empty item, so this check
    // has to tell them apart first.
    if (FindCategory(itemText) == nullptr)
        return std::nullopt;
    const std::optional<QString> code = CategoryCodeFor(itemText);
    CategoryChoice choice;
    // The empty item keeps the code: with "5" before, section 5 is read again.
    choice.categoryCode = code.value_or(currentCode);
    // An empty optional equals no string, so the empty item brings no notice even when the kept
    // code is "all".
    choice.showAnyCategoryNotice = code == kAnyCategoryCode;
    // If the file cannot be loaded, the choice still carries the new code, with no sub-categories.
    if (const auto ini = GbkIniFile::Load(path)) {
        choice.subCategoryNames = ini->EntryNames(choice.categoryCode);
        if (!choice.subCategoryNames.isEmpty())
            choice.subCategoryId =
                ini->Value(choice.categoryCode, choice.subCategoryNames.first()).value_or(QString());
    }
    return choice;
}

QString SubCategoryId(const QString& path, const QString& categoryCode, const QString& name)
{
    const auto ini = GbkIniFile::Load(path);
    if (!ini)
        return {};
    return ini->Value(categoryCode, name).value_or(QString());
}
