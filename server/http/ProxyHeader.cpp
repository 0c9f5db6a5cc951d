#include "server/http/ProxyHeader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace ip = boost::asio::ip;

namespace {

// Version 1: the protocol's own bound, "PROXY TCP6 " with two full IPv6 addresses, two ports and
// the line end.
constexpr std::size_t kMaxTextHeader = 107;
// Version 2: 16 bytes, the addresses and the extensions a balancer adds. HAProxy adds a few dozen
// bytes unless told to pass a client certificate's details; anything longer is not a balancer.
constexpr std::size_t kMaxBinaryHeader = 4096;
constexpr std::string_view kTextStart = "PROXY ";
constexpr std::string_view kBinaryStart{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t kBinaryFixed = 16;

ProxyHeader Bad()
{
    return {ProxyHeader::State::Bad, 0, {}};
}

std::vector<std::string_view> Split(std::string_view line)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t space = std::min(line.find(' ', at), line.size());
        parts.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    return parts;
}

bool IsPort(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && value <= 65535 &&
           (text.size() == 1 || text[0] != '0');
}

ProxyHeader ReadText(std::string_view bytes)
{
    const std::size_t end = bytes.substr(0, kMaxTextHeader).find("\r\n");
    if (end == std::string_view::npos)
        return bytes.size() < kMaxTextHeader ? ProxyHeader{} : Bad();
    const std::vector<std::string_view> parts = Split(bytes.substr(0, end));
    const ProxyHeader done{ProxyHeader::State::Done, end + 2, {}};
    if (parts.size() >= 2 && parts[1] == "UNKNOWN")
        return done; // whatever follows is to be ignored
    if (parts.size() != 6 || (parts[1] != "TCP4" && parts[1] != "TCP6") || !IsPort(parts[4]) ||
        !IsPort(parts[5]))
        return Bad();
    boost::system::error_code error;
    const ip::address source = ip::make_address(std::string(parts[2]), error);
    const ip::address destination = error ? ip::address() : ip::make_address(std::string(parts[3]), error);
    const bool v4 = parts[1] == "TCP4";
    if (error || source.is_v4() != v4 || destination.is_v4() != v4)
        return Bad();
    ProxyHeader header = done;
    header.client = AddressText(source);
    return header;
}

template <typename Bytes> Bytes Raw(std::string_view from)
{
    Bytes raw;
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(from[i]);
    return raw;
}

ProxyHeader ReadBinary(std::string_view bytes)
{
    if (bytes.size() < kBinaryFixed)
        return {};
    const auto byte = [&bytes](std::size_t at) {
        return static_cast<std::uint8_t>(bytes[at]);
    };
    const std::size_t length = kBinaryFixed + (std::size_t{byte(14)} << 8 | byte(15));
    const int version = byte(12) >> 4;
    const int command = byte(12) & 0x0f;
    if (version != 2 || command > 1 || length > kMaxBinaryHeader)
        return Bad();
    if (bytes.size() < length)
        return {};
    ProxyHeader header{ProxyHeader::State::Done, length, {}};
    if (command == 0)
        return header; // LOCAL: the balancer's own connection
    const int family = byte(13) >> 4;
    const std::string_view addresses = bytes.substr(kBinaryFixed, length - kBinaryFixed);
    // The source address comes first, then the destination's and the two ports.
    if (family == 1) {
        if (addresses.size() < 12)
            return Bad();
        header.client = AddressText(ip::address_v4(Raw<ip::address_v4::bytes_type>(addresses)));
    } else if (family == 2) {
        if (addresses.size() < 36)
            return Bad();
        header.client = AddressText(ip::address_v6(Raw<ip::address_v6::bytes_type>(addresses)));
    }
    return header; // other families (UNSPEC, UNIX) carry no address of ours
}

ip::address Plain(const ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

} // namespace

std::optional<AddressRange> AddressRange::Parse(const std::string& text)
{
    const std::size_t slash = text.find('/');
    boost::system::error_code error;
    const ip::address network = Plain(ip::make_address(text.substr(0, slash), error));
    if (error)
        return std::nullopt;
    const int most = network.is_v4() ? 32 : 128;
    int prefix = most;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (failed != std::errc() || end != digits.data() + digits.size() || digits.empty() || prefix < 0 ||
            prefix > most)
            return std::nullopt;
    }
    return AddressRange{network, prefix};
}

bool AddressRange::Contains(const ip::address& address) const
{
    const ip::address plain = Plain(address);
    if (plain.is_v4() != network.is_v4())
        return false;
    const auto same = [this](const auto& a, const auto& b) {
        for (int bit = 0; bit < prefix; ++bit) {
            const int mask = 0x80 >> (bit % 8);
            if ((a[static_cast<std::size_t>(bit / 8)] & mask) !=
                (b[static_cast<std::size_t>(bit / 8)] & mask))
                return false;
        }
        return true;
    };
    if (plain.is_v4())
        return same(plain.to_v4().to_bytes(), network.to_v4().to_bytes());
    return same(plain.to_v6().to_bytes(), network.to_v6().to_bytes());
}

std::string AddressText(const ip::address& address)
{
    return Plain(address).to_string();
}

ProxyHeader ReadProxyHeader(std::string_view bytes)
{
    if (bytes.substr(0, kTextStart.size()) == kTextStart.substr(0, bytes.size())) {
        if (bytes.size() <= kTextStart.size())
            return {};
        return ReadText(bytes);
    }
    if (bytes.substr(0, kBinaryStart.size()) == kBinaryStart.substr(0, bytes.size())) {
        if (bytes.size() < kBinaryStart.size())
            return {};
        return ReadBinary(bytes);
    }
    return Bad();
}

bool StartsLikeProxyHeader(std::string_view bytes)
{
    const std::size_t n = std::min(bytes.size(), kBinaryStart.size());
    return (bytes.size() >= kTextStart.size() && bytes.substr(0, kTextStart.size()) == kTextStart) ||
           (n >= 5 && bytes.substr(0, n) == kBinaryStart.substr(0, n));
}
