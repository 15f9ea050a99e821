#pragma once
// Sets (or, with nullptr, unsets) environment variables for one test and restores them.
//
//   corvalin::testing::ScopedEnv env;
//   env.Set("HOME", dir.path().c_str());
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace corvalin::testing {

class ScopedEnv {
  public:
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace corvalin::testing
