#include "TankDiagnostics/Core/LibCurl.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <mutex>
#include <string>

#include <curl/curl.h>

#include "Logging/AsciiCharacters.hpp"

namespace rf::LibCurl {

void start() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isLoopbackHost(std::string_view host) {
    // An IPv6 address, which libcurl leaves as it was written more often than not: read in any
    // spelling, it is ::1, or an IPv4 loopback address mapped into IPv6, which a socket reaches
    // over IPv4.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const std::string inside(host.substr(1, host.size() - 2));
        in6_addr address{};
        if (inet_pton(AF_INET6, inside.c_str(), &address) != 1) return false;
        if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
        return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
    }
    // An IPv4 address, which libcurl writes as a dotted quad however it was written (127.1,
    // 0x7f000001, 2130706433, 0177.0.0.1): 127.0.0.0/8. Anything else that looks like one
    // ("127.0.0.1.", "127.256.0.1") is a name libcurl asks the resolver for.
    in_addr v4{};
    if (inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    // The names libcurl answers with the loopback itself, never asking the resolver: localhost
    // and every name under it. With a trailing dot ("localhost.") a name goes to the resolver,
    // whose answer, off the machine, could be anything.
    constexpr std::string_view localhost = "localhost";
    constexpr std::string_view underLocalhost = ".localhost";
    return Ascii::equalIgnoringCase(host, localhost) ||
           (host.size() >= underLocalhost.size() &&
            Ascii::equalIgnoringCase(host.substr(host.size() - underLocalhost.size()),
                                     underLocalhost));
}

std::variant<Destination, Destination::Refusal> Destination::of(std::string address) {
    start();
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
        return Refusal::unreadable;
    }
    const auto part = [&url](CURLUPart which) {
        char* text = nullptr;
        if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || text == nullptr) {
            return std::string();
        }
        std::string copy(text);
        curl_free(text);
        return copy;
    };
    const std::string scheme = part(CURLUPART_SCHEME);
    const std::string host = part(CURLUPART_HOST);
    if (scheme.empty() || host.empty()) return Refusal::unreadable;
    const bool loopback = isLoopbackHost(host);
    if (scheme != "https" && !(scheme == "http" && loopback)) return Refusal::insecure;
    return Destination(std::move(address), loopback);
}

void Destination::aim(CURL* handle) const {
    curl_easy_setopt(handle, CURLOPT_URL, address_.c_str());
    // An empty proxy is none, whatever the environment names.
    if (loopback_) curl_easy_setopt(handle, CURLOPT_PROXY, "");
}

void HeaderListDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }

HeaderList headerList(const HttpHeaderFields& fields) {
    HeaderList list;
    const auto append = [&list](const std::string& line) {
        // A failed append leaves the list as it was; the caller is told by an empty one, and a
        // request without some of its fields is never made.
        curl_slist* head = curl_slist_append(list.get(), line.c_str());
        if (head == nullptr) return false;
        // The head changes only when the list was empty.
        if (!list) list.reset(head);
        return true;
    };
    for (const auto& [name, value] : fields.fields()) {
        if (!append(name + ": " + value)) return nullptr;
    }
    if (!append("Expect:")) return nullptr;
    return list;
}

}  // namespace rf::LibCurl
