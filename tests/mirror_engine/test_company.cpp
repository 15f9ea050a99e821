/*
 * Builds a company file that holds its descriptive data, its preferences and a single Company
 * record, with no lists or documents. The edition chooses the supported versions, product name and
 * country together, and the two option flags go into the preferences as XML text.
 */
#include "tests/mirror_engine/test_company.h"

#include "platform/company/store/company_store.h"

namespace corvalin::testing {

namespace {

// The preferences are assembled by joining strings, so the flags are needed as words.
const char* Bool(bool v) {
    return v ? "true" : "false";
}

}  // namespace

std::string MakeSmallCompany(const std::filesystem::path& path, const CompanyOptions& options) {
    const bool us = options.edition == qbxml::Edition::US;
    company::CompanyInfo info;
    info.name = "Mirror Test Company";
    info.edition = options.edition;
    // The US edition lists "1.0" to "13.0"; the other branch stops at "3.0".
    for (int major = 1; major <= (us ? 13 : 3); ++major) {
        info.versions.push_back(std::to_string(major) + ".0");
    }
    info.productName = us ? "Enterprise Solutions 13.0" : "Premier Edition 2006";
    info.majorVersion = us ? 23 : 16;
    info.country = us ? "US" : "CA";
    info.utcOffset = "-08:00";
    info.preferencesXml =
        std::string("<PreferencesRet><MultiCurrencyPreferences><IsMultiCurrencyOn>") +
        Bool(options.multiCurrency) +
        "</IsMultiCurrencyOn></MultiCurrencyPreferences>"
        "<MultiLocationInventoryPreferences><IsMultiLocationInventoryEnabled>" +
        Bool(options.inventorySites) +
        "</IsMultiLocationInventoryEnabled></MultiLocationInventoryPreferences>"
        "</PreferencesRet>";

    auto store = company::CompanyStore::Create(path.string(), info);
    company::CompanyStore::Transaction tx(*store, true);
    company::RecordRow row;
    row.kind = "Company";
    row.id = "COMPANY";
    row.xml = "<CompanyRet><IsSampleCompany>false</IsSampleCompany><CompanyName>" + info.name +
              "</CompanyName></CompanyRet>";
    // The record is inserted inside the transaction opened above and committed before the path is
    // returned.
    store->InsertRecord(row);
    tx.Commit();
    return path.string();
}

}  // namespace corvalin::testing
