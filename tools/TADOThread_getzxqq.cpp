#include "tools/TADOThread_getzxqq.h"

#include "service/HttpClient.h"
#include "service/Logging.h"

// Carries each progress step over to the UI thread.
class TADOThread_getzxqq::StepReport final : public OnlineCheckReport
{
public:
    explicit StepReport(TADOThread_getzxqq& worker) : m_worker(worker) {}

    void Checked(const QString& line, Presence presence) override
    {
        // The lambda refers to the caller's `line` and `presence`, so it must not run after Step
        // has returned.
        m_worker.Step([&] { m_worker.m_report->Checked(line, presence); });
    }

private:
    TADOThread_getzxqq& m_worker;
};

TADOThread_getzxqq::TADOThread_getzxqq(const QString& urlPrefix, std::shared_ptr<const QStringList> lines,
                                       OnlineSlice slice, std::shared_ptr<std::atomic<qint64>> processed,
                                       std::shared_ptr<OnlineCheckReport> report, QObject* context)
    : WorkerThread(context), m_urlPrefix(urlPrefix), m_lines(std::move(lines)), m_slice(slice),
      m_processed(std::move(processed)), m_report(std::move(report))
{
    // Comes last because run reads the members set above.
    start();
}

void TADOThread_getzxqq::run()
{
    try {
        CurlSessionHttpClient http(PresenceHttpLimits());
        StepReport report(*this);
        RunOnlineCheckSlice(http, m_urlPrefix, *m_lines, m_slice, *m_processed, report);
    } catch (const std::exception& error) {
        // Ends this worker quietly; the others go on.
        qCWarning(lcTools, "an online check worker ended early: %s", error.what());
    } catch (...) {
        qCWarning(lcTools, "an online check worker ended early");
    }
}
