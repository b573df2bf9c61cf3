#pragma once

// The proxy variables libcurl reads, set to one proxy for as long as it lives and put back
// after, with none of the machine's own (its exceptions included) in the way.

#include <cstdlib>
#include <map>
#include <string>

namespace rf::test {

class ProxyEnvironment final {
public:
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "https_proxy",
                                 "all_proxy", "no_proxy", "NO_PROXY"}) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            ::unsetenv(name);
        }
        for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
            ::setenv(name, proxy.c_str(), 1);
        }
    }
    ~ProxyEnvironment() {
        for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::map<std::string, std::string> saved_;
};

}  // namespace rf::test
