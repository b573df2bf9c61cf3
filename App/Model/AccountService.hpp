#pragma once

// What the app model needs of the online account: starting and stopping it with the window,
// a check-in when the scene becomes active, whether the service is reachable, and the upload
// of a diagnostics archive for the support report. The account model implements it (through
// an adapter in App/Main); under a test harness the app runs without one.

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "RavoRovurar/Core/DiagnosticReceipt.hpp"

namespace rf {

class AccountService {
public:
    // Exactly one of the two is set. Called on the main thread.
    using UploadCompletion = std::function<void(DiagnosticReceipt, std::exception_ptr)>;

    virtual ~AccountService() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void checkInSoon() = 0;
    virtual bool isOnline() const = 0;
    virtual void uploadDiagnostics(const std::filesystem::path& archive,
                                   const std::string& description, const std::string& email,
                                   UploadCompletion completion) = 0;
};

}  // namespace rf
