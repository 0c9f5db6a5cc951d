#pragma once

#include <QAnyStringView>
#include <QString>

#include <optional>

// The three texts of the member filter as the window holds them when an export starts.
struct MemberFilterTexts
{
    QString sex;     // the sex box's text
    QString lowest;  // the lowest age, as typed
    QString highest; // the highest age, as typed
};

// The sex and age-range test that both member exports apply to a grid row.
class MemberFilter
{
public:
    // The sex text loses its leading and trailing blanks and control characters; the two ages
    // are read by AgeBound.
    explicit MemberFilter(const MemberFilterTexts& texts);

    // Whether the sex text is one of "所有", "男" and "女": any other matches no member, so an
    // export with it would save an empty file.
    bool KnownSex() const;
    const QString& Sex() const { return m_sex; }

    enum class Verdict
    {
        Pass,
        Fail,
        // The row reached the age comparison with an age that is not a whole decimal number.
        BadAge,
        // The row reached the age comparison and a bound is not a whole decimal number.
        BadBound,
    };
    // "所有" passes any sex, otherwise the cell must equal the sex text exactly; only a row that
    // passes the sex condition has its age converted, and both bounds are inclusive. A bad bound
    // is reported before a bad age.
    Verdict Test(QAnyStringView sex, QAnyStringView age) const;

    // The two bounds as typed.
    const QString& LowestText() const { return m_lowestText; }
    const QString& HighestText() const { return m_highestText; }

private:
    QString m_sex;
    bool m_anySex;
    QString m_lowestText;
    QString m_highestText;
    std::optional<qint32> m_lowest;
    std::optional<qint32> m_highest;
};

// A whole decimal number: an optional sign and at least one digit 0-9, nothing else, within the
// range of a 32-bit signed integer.
std::optional<qint32> WholeNumber(QAnyStringView text);
// The text without leading and trailing characters up to U+0020 (blanks and control characters).
QString TrimBlanks(const QString& text);
// An age bound as typed: a whole number as WholeNumber reads it, with blanks and tabs around it
// accepted (as the split count accepts them before it).
std::optional<qint32> AgeBound(const QString& text);
