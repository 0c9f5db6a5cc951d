#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The code of "不限": the search then asks for every category in turn.
inline const QString kAnyCategoryCode = QStringLiteral("all");

// The items of the category box in order; the last one is the empty item.
const QStringList& CategoryItems();
// The code that an item's text sets: "all" for "不限", otherwise "0" to "22". Empty for the empty
// item and for any text that is no item: the code then keeps its value.
std::optional<QString> CategoryCodeFor(const QString& itemText);
// The notice shown each time "不限" is chosen.
QString AnyCategoryNotice();

struct CategoryChoice
{
    QString categoryCode;
    // Entry names of the code's section in file order; empty when the file or section is missing.
    QStringList subCategoryNames;
    // Id of the first entry, which the sub-category box selects; empty when there is none, so a
    // search is refused until a category with a section is chosen.
    QString subCategoryId;
    bool showAnyCategoryNotice = false;
};

// The category box picked `itemText`, with `currentCode` as the code before; reads the category
// file at `path` afresh. Empty when the text is no item (typed text): nothing changes then.
std::optional<CategoryChoice> ChooseCategory(const QString& path, const QString& itemText,
                                             const QString& currentCode);
// The sub-category box picked `name`: its id in the section of `categoryCode`, read afresh from
// `path`; empty when the file, the section or the entry is missing.
QString SubCategoryId(const QString& path, const QString& categoryCode, const QString& name);
