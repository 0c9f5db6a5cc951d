#pragma once

#include <QString>

#include <cstdio>
#include <mutex>

// One line per request: time, page, account, HTTP status, outcome, duration. Callers pass only
// those; digests, answers and passwords never reach it. Every text is written as printable
// characters only (others become "?") and cut short, since pages, names and outcomes can hold
// what a client sent: a log line stays one line and cannot drive the terminal that shows it.
class RequestLog
{
public:
    // A null stream logs nothing.
    explicit RequestLog(std::FILE* out) : m_out(out) {}

    // False when it logs nothing.
    bool Enabled() const { return m_out != nullptr; }
    void Write(const QString& page, const QString& account, int status, const QString& result,
               double milliseconds);

private:
    std::FILE* m_out;
    std::mutex m_mutex;
};
