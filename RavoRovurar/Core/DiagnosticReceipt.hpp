#pragma once

// What the service answers when it has taken a diagnostics archive. A value of its own, apart
// from the other records, so that what only hands a receipt on (the app's account service)
// needs no JSON; its JSON form is `DiagnosticReceiptJson` in BackendRecords.hpp.

#include <string>

namespace rf {

struct DiagnosticReceipt {
    std::string id;
    std::string reference;
    std::string receivedAt;  // the service's text, never parsed

    bool operator==(const DiagnosticReceipt&) const = default;
};

}  // namespace rf
