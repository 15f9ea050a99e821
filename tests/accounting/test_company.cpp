/*
 * Writes a small, repeatable company file for tests. The edition picks the versions, product name
 * and country; then one transaction takes the company record and the numbered customers, and is
 * committed before the path is returned. Names, ids and timestamps are fixed or derived from the
 * loop counter, so the same options give the same records.
 */
#include "tests/accounting/test_company.h"

#include <cstdio>

#include "platform/company/store/company_store.h"

namespace corvalin::accounting::testing {

namespace {

// Joins the prefix, the number as at least four hex digits and a fixed suffix: prefix "80000" with
// 10 gives "80000000A-1200000000".
std::string Id(const char* prefix, int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%04X-1200000000", prefix, n);
    return buf;
}

}  // namespace

std::string MakeTestCompany(const std::filesystem::path& path, const TestCompanyOptions& options) {
    const bool us = options.edition == qbxml::Edition::US;
    company::CompanyInfo info;
    info.name = options.name;
    info.edition = options.edition;
    // The loop lists every major version up to this one, so the US file gets "1.0" to "13.0" and
    // the other gets "1.0" to "3.0".
    const int top = us ? 13 : 3;
    for (int major = 1; major <= top; ++major)
        info.versions.push_back(std::to_string(major) + ".0");
    info.productName =
        us ? "QuickBooks Enterprise Solutions 13.0" : "QuickBooks Premier Edition 2006";
    info.majorVersion = us ? 23 : 16;
    info.country = us ? "US" : "CA";
    info.utcOffset = "-08:00";
    info.preferencesXml =
        "<PreferencesRet><MultiCurrencyPreferences><IsMultiCurrencyOn>true</IsMultiCurrencyOn>"
        "</MultiCurrencyPreferences></PreferencesRet>";

    auto store = company::CompanyStore::Create(path.string(), info);
    company::CompanyStore::Transaction tx(*store, true);

    company::RecordRow companyRow;
    companyRow.kind = "Company";
    companyRow.id = "COMPANY";
    companyRow.xml = "<CompanyRet><IsSampleCompany>false</IsSampleCompany><CompanyName>" +
                     options.name + "</CompanyName></CompanyRet>";
    store->InsertRecord(companyRow);

    for (int i = 1; i <= options.customers; ++i) {
        company::RecordRow row;
        row.kind = "Customer";
        row.id = Id("80000", i);
        char name[32];
        std::snprintf(name, sizeof name, "Customer %02d", i);
        row.name = name;
        // The inactive customers come last: with 12 customers and 3 inactive, 1 to 9 are active
        // and 10 to 12 are not.
        row.isActive = i <= options.customers - options.inactiveCustomers;
        row.editSequence = "1200000000";
        row.timeCreated = "2024-01-02T09:00:00";
        row.timeModified = "2024-01-02T09:00:00";
        // Repeats the row's own columns as XML, so a change to one must be made in the other. The
        // XML times carry the company's -08:00 offset, which the columns leave out.
        row.xml = "<CustomerRet><ListID>" + row.id +
                  "</ListID><TimeCreated>2024-01-02T09:00:00-08:00</TimeCreated>"
                  "<TimeModified>2024-01-02T09:00:00-08:00</TimeModified>"
                  "<EditSequence>1200000000</EditSequence><Name>" +
                  row.name + "</Name><FullName>" + row.name + "</FullName><IsActive>" +
                  (row.isActive ? "true" : "false") + "</IsActive><Sublevel>0</Sublevel>" +
                  "</CustomerRet>";
        store->InsertRecord(row);
    }
    tx.Commit();
    return path.string();
}

}  // namespace corvalin::accounting::testing
