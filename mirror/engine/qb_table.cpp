/*
 * Decides whether the connected accounting program offers a catalogued table. CanSelect gathers
 * the live facts and hands them to CanSelectWith, which tests the desktop version, then the
 * national edition, then either the online version or a company preference. The first test that
 * fails answers false, and later facts are not asked for.
 */
#include "mirror/engine/qb_table.h"

#include <cstdio>
#include <cstdlib>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "platform/com/com_error.h"

namespace corvalin::mirror {

namespace {

// qbEnumTable numbers whose offer depends on a company preference.
constexpr int32_t kCurrencyTable = 65;
constexpr int32_t kInventorySiteTable = 70;
constexpr int32_t kTransferInventoryTable = 72;

// The single-precision version read back through text of seven significant digits, so that
// a supported 2.1f compares equal to a stored 2.1 rather than to 2.0999999.
double VersionAsDouble(float version) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(version));
    // Printing and parsing follow the same C locale, so a decimal comma survives the round trip.
    return std::strtod(text, nullptr);
}

}  // namespace

QBTable::QBTable() = default;
QBTable::~QBTable() = default;

std::shared_ptr<QBTables> QBTable::ChildTables() {
    if (!childTables_) childTables_ = std::make_shared<QBTables>();
    return childTables_;
}

bool QBTable::CanSelect() const {
    ThreadSelectionFacts facts;
    return CanSelectWith(facts);
}

bool QBTable::CanSelectWith(SelectionFacts& facts) const {
    // No open company is an error, not false, so callers cannot mistake it for a table that is not
    // offered.
    if (facts.CompanyPath().empty()) {
        com::RaiseError(-1, std::string(),
                        "You must be connected to QuickBooks to access this property");
    }

    const double supported = VersionAsDouble(facts.SupportedVersion());
    const double selectable = selectableVersion_.ToDouble();
    if (!(selectable > 0 && selectable <= supported)) return false;

    const bool us = facts.IsUSEdition();
    if (internationalSupport_ == qbNationalUSOnly && !us) return false;
    // Any edition other than the US one passes here, not just the Canadian.
    if (internationalSupport_ == qbNationalCDNOnly && us) return false;

    // Online tables must already have passed the desktop version test above, and this branch
    // returns before any preference is read.
    if (facts.IsOnline()) {
        const com::Currency online = com::Variant(facts.VersionText()).ToCurrency();
        return qboeVersion_.scaled != 0 && online >= qboeVersion_;
    }

    // Preferences are asked for these three tables only, so a failing preference call cannot
    // affect the others.
    switch (enumValue_) {
        case kCurrencyTable:
            return facts.CurrencyEnabled();
        case kInventorySiteTable:
        case kTransferInventoryTable:
            return facts.InventorySitesEnabled();
        default:
            return true;
    }
}

}  // namespace corvalin::mirror
