#include "server/metrics/OperatorCaller.h"

#include <boost/asio/ip/address.hpp>

bool IsOperatorCaller(const HttpRequest& request)
{
    if (request.throughProxy && request.remoteAddress == request.peerAddress)
        return true;
    boost::system::error_code error;
    const boost::asio::ip::address address = boost::asio::ip::make_address(request.remoteAddress, error);
    if (error)
        return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}
