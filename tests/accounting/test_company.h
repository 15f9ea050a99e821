#pragma once
// A small company file for the accounting library's tests: a company record, preferences
// with multiple currencies on, and a handful of customers (some inactive).
#include <filesystem>
#include <string>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::accounting::testing {

struct TestCompanyOptions {
    qbxml::Edition edition = qbxml::Edition::US;
    std::string name = "Test Company";
    int customers = 12;
    int inactiveCustomers = 3;  // the last ones
};

// Writes the company at `path` (which must not exist) and returns the path as text.
std::string MakeTestCompany(const std::filesystem::path& path,
                            const TestCompanyOptions& options = {});

}  // namespace corvalin::accounting::testing
