#include "workspace/WorkerHttp.h"

#include "service/HttpClient.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::function<std::unique_ptr<HttpClient>()> g_factory;

} // namespace

std::unique_ptr<HttpClient> MakeWorkerHttpClient()
{
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (g_factory)
            return g_factory();
    }
    // A worker sends its requests one after another to one host: one connection carries them all.
    return std::make_unique<CurlSessionHttpClient>();
}

void SetWorkerHttpClientFactory(std::function<std::unique_ptr<HttpClient>()> factory)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    g_factory = std::move(factory);
}
