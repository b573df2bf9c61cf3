#include "TankDiagnostics/Core/LibCurl.hpp"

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
    if (Ascii::equalIgnoringCase(host, "localhost") || host == "[::1]") return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (const char c : host) {
        if (c == '.') {
            ++dots;
        } else if (!Ascii::isDigit(c)) {
            return false;
        }
    }
    return dots == 3;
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
