#pragma once

#include <QString>

#include <cstdio>
#include <mutex>

// One line per request: time, page, account, HTTP status, outcome, duration. Callers pass only
// those; digests, answers and passwords never reach it.
class RequestLog
{
public:
    // A null stream logs nothing.
    explicit RequestLog(std::FILE* out) : m_out(out) {}

    void Write(const QString& page, const QString& account, int status, const QString& result,
               double milliseconds);

private:
    std::FILE* m_out;
    std::mutex m_mutex;
};
