#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

// Switches that make the server misbehave on purpose, for tests of the program.
struct Fault
{
    enum class Kind
    {
        None,        // reply normally (after the delay, if any)
        ServerError, // HTTP 500 with a short body
        EmptyError,  // HTTP 500 without a body
        Garbage,     // HTTP 200 with bytes that are neither a status word nor records
        Drop,        // close the connection without sending anything
    };
    Kind kind = Kind::None;
    int delayMs = 0;
    int times = -1; // requests left to affect; -1 = until changed
};

// One switch per page (by lower-case page name, "getonline" for the presence page) and one
// for all pages; a page's own switch wins. Safe to use from many threads.
class Faults
{
public:
    // "PAGE:ITEM[:ITEM...]" with PAGE a page name or "all" and ITEM one of delay=MS, 500,
    // 500-empty, garbage, drop, none, times=N. Gives the lower-case page and the switch, or
    // nothing with `error` set.
    static std::optional<std::pair<QString, Fault>> Parse(const QString& rule, QString* error);

    void Set(const QString& page, const Fault& fault);
    void Clear();
    // The switch in force for one request to `page`, counted down.
    Fault Take(const QString& page);
    // One line per switch, for the control page.
    QString Describe() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, Fault> m_faults; // "all" for every page
    std::atomic<bool> m_any{false}; // lets requests pass without the lock while no switch is set
};
