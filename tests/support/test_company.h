#pragma once
// Small company files made by hand for tests that need a few chosen records rather than a
// generated sample company: the company record, the preferences that decide which tables
// are offered, and numbered customers or accounts.
//
//   const std::string path = corvalin::testing::TestCompany(qbxml::Edition::US)
//                                .Named("Test Company")
//                                .Customers(12, 3)
//                                .Write(dir.file("test.qbc"));
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::testing {

class TestCompany {
  public:
    // US companies support qbXML 1.0-13.0, Canadian ones 1.0-3.0.
    explicit TestCompany(qbxml::Edition edition = qbxml::Edition::US);

    TestCompany& Named(std::string name);
    // The multi-currency preference (on unless set).
    TestCompany& MultiCurrency(bool on);
    // The multi-location inventory preference (left out unless set).
    TestCompany& InventorySites(bool on);
    // `count` customers "Customer 01".., the last `inactive` of them inactive.
    TestCompany& Customers(int count, int inactive = 0);
    // `count` expense accounts "Account 1"...
    TestCompany& Accounts(int count);

    // Writes the company at `path` (which must not exist) and returns the path as text.
    std::string Write(const std::filesystem::path& path) const;

  private:
    qbxml::Edition edition_;
    std::string name_ = "Test Company";
    bool multiCurrency_ = true;
    std::optional<bool> inventorySites_;
    int customers_ = 0;
    int inactiveCustomers_ = 0;
    int accounts_ = 0;
};

// A field of a company's first entry of a list ("VendorQueryRq", "Name"); with an account
// type, of the first account of that type.
std::string FirstField(const std::shared_ptr<accounting::QBConnection>& company,
                       const char* request, const char* element, const char* accountType = nullptr);

// The company's records of a query, each in a document of its own; `filters` are elements
// added to the request in their order ({"MaxReturned", "20"}).
std::vector<pugi::xml_document> CompanyRecords(
    const std::shared_ptr<accounting::QBConnection>& company, const std::string& request,
    const std::vector<std::pair<std::string, std::string>>& filters = {});

// Opens `company` in single-user mode in a session of its own, as another program would
// hold it; the answer ends that session.
std::function<void()> HoldInSingleUserMode(const std::string& company);

}  // namespace corvalin::testing
