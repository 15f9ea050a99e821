#pragma once
// The database a parameterised suite runs against. PrintTo makes GoogleTest show the name
// in messages rather than the value's bytes; BackendParamName names the instances
// (".../SQLite", ".../MariaDB"):
//
//   INSTANTIATE_TEST_SUITE_P(Mirrors, MyTest,
//                            ::testing::Values(Backend::SQLite, Backend::MariaDB),
//                            corvalin::testing::BackendParamName);
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace corvalin::testing {

enum class Backend { SQLite, MariaDB };

inline std::string BackendName(Backend backend) {
    return backend == Backend::SQLite ? "SQLite" : "MariaDB";
}

inline void PrintTo(Backend backend, std::ostream* out) {
    *out << BackendName(backend);
}

inline std::string BackendParamName(const ::testing::TestParamInfo<Backend>& info) {
    return BackendName(info.param);
}

}  // namespace corvalin::testing
