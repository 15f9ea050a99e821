#pragma once
// Small company files for the mirror engine's tests: the company record and the two
// preferences that decide whether the currency and inventory-site tables are offered.
#include <filesystem>
#include <string>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::testing {

struct CompanyOptions {
    qbxml::Edition edition = qbxml::Edition::US;  // US supports qbXML 1.0-13.0, Canada 1.0-3.0
    bool multiCurrency = true;
    bool inventorySites = false;
};

// Writes the company at `path` (which must not exist) and returns the path as text.
std::string MakeSmallCompany(const std::filesystem::path& path, const CompanyOptions& options = {});

}  // namespace corvalin::testing
