#include "server/http/FrontContext.h"

#include <boost/asio/post.hpp>

#include <algorithm>

FrontContext::FrontContext(Handler handle, Answer answers, PostFilter takesPosts, RefusalLog logRefusals,
                           std::vector<AddressRange> proxies, int workerCount, ConnectionSlots::Limits limits)
    : handler(std::move(handle)), answer(std::move(answers)), takesPost(std::move(takesPosts)),
      logRefusal(std::move(logRefusals)), trustedProxies(std::move(proxies)),
      workers(static_cast<std::size_t>(std::max(1, workerCount))), connections(limits)
{}

void FrontContext::LogRefusal(std::string path, int status, std::string why)
{
    if (!logRefusal)
        return;
    boost::asio::post(workers, [this, path = std::move(path), status, why = std::move(why)] {
        logRefusal(path, status, why);
    });
}

bool FrontContext::IsTrustedProxy(const boost::asio::ip::address& address) const
{
    return std::any_of(trustedProxies.begin(), trustedProxies.end(),
                       [&address](const AddressRange& range) { return range.Contains(address); });
}

void FrontContext::RequestAnswered()
{
    if (unanswered.fetch_sub(1) == 1)
        unanswered.notify_all();
}
