/*
 * Searches one small table of name pairs, by its first column for the company's name and by its
 * second for the way back; a US company skips the table in both directions.
 */
#include "updater/common/edition_names.h"

#include <array>
#include <utility>

#include "platform/accounting/qb_connection.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kCanadianNames = {{
    {"SalesTaxCode", "TaxCode"},
    {"SalesTaxCodeRef", "TaxCodeRef"},
}};

}  // namespace

std::string EditionName(std::string_view usName, bool usEdition) {
    if (!usEdition) {
        for (const auto& [us, canada] : kCanadianNames) {
            if (us == usName) return std::string(canada);
        }
    }
    return std::string(usName);
}

std::string UsNameOf(std::string_view editionName, bool usEdition) {
    if (!usEdition) {
        for (const auto& [us, canada] : kCanadianNames) {
            if (canada == editionName) return std::string(us);
        }
    }
    // Empty means no second name to try, whereas EditionName hands an unlisted name back
    // unchanged.
    return std::string();
}

bool ThreadCompanyIsUS() {
    const auto& connection = UpdaterState().qbConnection;
    return !connection || connection->IsUSVersion();
}

}  // namespace corvalin::updater
