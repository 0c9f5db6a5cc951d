#pragma once

#include "service/WorkerThread.h"

#include <QString>

#include <functional>

// Sends one request and hands the reply (empty when none came) to its report: the account
// windows' workers, which differ only in the address they ask.
class SingleRequestThread : public WorkerThread
{
public:
    using Report = std::function<void(const QString& reply)>;

protected:
    // `report` runs on the UI thread while `context` exists. The named worker starts the thread
    // at the end of its own constructor, once the whole object exists.
    SingleRequestThread(const QString& url, Report report, QObject* context);

    void run() final;

private:
    const QString m_url;
    const Report m_report;
};
