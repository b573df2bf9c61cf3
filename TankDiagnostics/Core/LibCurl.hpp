#pragma once

// What both of the game's HTTP clients (the service client and the crash reporter's sender)
// need of libcurl alike: its global state started once, and a request's header fields as
// libcurl's list. The fields come only as HttpHeaderFields, which holds none that may not go on
// the wire.

#include <memory>

#include "TankDiagnostics/Core/HttpHeaderFields.hpp"

struct curl_slist;

namespace rf::LibCurl {

// Before the first handle; any thread, any number of times. libcurl stays started until the
// process ends, since a transfer on another thread may still be running then.
void start();

struct HeaderListDeleter {
    void operator()(curl_slist* list) const;
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Each field as "name: value", then "Expect:" so that libcurl adds no "100-continue" round trip
// of its own; null when libcurl could not make the list (out of memory).
HeaderList headerList(const HttpHeaderFields& fields);

}  // namespace rf::LibCurl
