#pragma once

#include <QString>

#include <optional>

// Status-bar texts that the search and extraction write, and the balance arithmetic of their
// end steps.

// Panel 3 during and after a search: "以搜索群数量：" and the count, then "/" and the total when
// one category is searched (every category has its own total, so none is shown for "all").
QString GroupCountText(int found, std::optional<int> total);
// Panel 4 during and after an extraction.
QString MemberCountText(int found);
// Panel 1 and panel 2.
QString GroupBalanceText(const QString& balance);
QString MemberBalanceText(const QString& balance);

// A search that ended because the service did not answer, or an extraction that lost batches,
// must not end in "状态：搜索完成" as if all went well. The status label (105 pixels) says so in
// short; a notice tells what happened and what was kept.
QString SearchInterruptedLabel();
QString SearchInterruptedNotice();
QString ExtractionIncompleteLabel();
QString ExtractionIncompleteNotice(int groupsMissed);

// The balance after `used` rows were written: `balance` read as a whole number, minus `used`, as
// decimal text; it may go below zero, since rows are counted whatever the service charged. Empty
// when `balance` is not a whole number: the end step then keeps the balance and its panel as they
// are and still carries out its other steps, so the buttons and the progress bar never stay stuck.
std::optional<QString> LowerBalance(const QString& balance, qint64 used);
