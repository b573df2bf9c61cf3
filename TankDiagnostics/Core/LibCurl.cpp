#include "TankDiagnostics/Core/LibCurl.hpp"

#include <mutex>
#include <string>

#include <curl/curl.h>

namespace rf::LibCurl {

void start() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
