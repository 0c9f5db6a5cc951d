#pragma once

#include "service/WorkerThread.h"

#include <QPointer>

#include <functional>
#include <memory>

class HttpClient;

// What the search and extraction workers share.

// The HTTP client that the search and extraction workers talk through: libcurl, unless a
// benchmark or test put another in place. Each worker makes its own on its own thread.
std::unique_ptr<HttpClient> MakeWorkerHttpClient();
// `factory` is called on the worker threads; an empty one restores libcurl.
void SetWorkerHttpClientFactory(std::function<std::unique_ptr<HttpClient>()> factory);

// Runs `step` with the window on the UI thread while the calling worker waits; nothing when the
// window is gone.
template <typename Window, typename F> void RunWindowStep(const QPointer<Window>& window, F&& step)
{
    WorkerThread::RunOnUiThread([&] {
        if (Window* w = window)
            step(*w);
    });
}
