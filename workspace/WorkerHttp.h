#pragma once

#include <functional>
#include <memory>

class HttpClient;

// What the search and extraction workers share.

// The HTTP client that the search and extraction workers talk through: libcurl with a kept
// connection, unless a
// benchmark or test put another in place. Each worker makes its own on its own thread.
std::unique_ptr<HttpClient> MakeWorkerHttpClient();
// `factory` is called on the worker threads; an empty one restores libcurl.
void SetWorkerHttpClientFactory(std::function<std::unique_ptr<HttpClient>()> factory);
