#pragma once

#include "server/http/HttpMessage.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class HttpFront;
class Metrics;
class Store;

// The operator's pages: GET /metrics (the figures of Metrics in the Prometheus text format) and
// GET /healthz (200 "ok" when the store answers within kHealthTime, else 503). Both answer only
// callers that IsOperatorCaller admits, others get 403; neither changes anything.
class OperatorPages
{
public:
    // A balancer's check usually waits 2 to 5 s in all; the store answering a trivial question
    // in 1 s is well within what a page needs to be served in time.
    static constexpr std::chrono::milliseconds kHealthTime{1000};

    // `store` is asked on a thread of its own, so that a store that hangs holds no request
    // longer than kHealthTime.
    OperatorPages(Metrics& metrics, Store& store);
    ~OperatorPages();
    OperatorPages(const OperatorPages&) = delete;
    OperatorPages& operator=(const OperatorPages&) = delete;

    // The figures of connections come from `front`.
    void ShowConnectionsOf(const HttpFront& front) { m_front = &front; }
    static bool IsOperatorPath(const std::string& path);
    HttpReply Handle(const HttpRequest& request);

private:
    // The store's locks in force, once it answers within kHealthTime; none when it did not.
    std::optional<qint64> AskStore();
    void Probe();

    Metrics& m_metrics;
    Store& m_store;
    const HttpFront* m_front = nullptr;

    // One question at a time goes to the store: callers that come while one is out wait for the
    // next, which starts as soon as the store has answered it.
    std::mutex m_mutex;
    std::condition_variable m_wake;   // the prober: a question is wanted, or the end
    std::condition_variable m_answer; // the callers: a question was answered
    quint64 m_wanted = 0;             // questions asked so far
    quint64 m_answered = 0;           // of these, answered (by the last question sent)
    std::optional<qint64> m_locks;    // the last answer
    bool m_ending = false;
    std::thread m_prober;
};
