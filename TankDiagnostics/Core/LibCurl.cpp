#include "TankDiagnostics/Core/LibCurl.hpp"

#include <mutex>

#include <curl/curl.h>

namespace rf::LibCurl {

void start() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void HeaderListDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }

HeaderList headerList(const HttpHeaderFields& fields) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : fields.fields()) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    return HeaderList(curl_slist_append(list, "Expect:"));
}

}  // namespace rf::LibCurl
