#pragma once
// Writes a sample company file: realistic, linked records for every table the mirror
// loads, deterministic from a seed and a size.
//
// The company has a chart of accounts, classes, terms, sales reps, types, messages, ship
// and payment methods, customers with jobs and ship-to addresses, vendors, employees, other
// names, items of every kind (with sub-items, groups and assemblies), price levels and the
// other small lists, and four years of transactions of every kind with their lines, linked
// transactions (payments applied to invoices and bills, estimates and sales orders turned
// into invoices, purchase orders received), deposits of undeposited funds, and data
// extensions. Some entries are inactive, some were deleted (they are only in the deleted
// list). Transactions reference real entries by ListID and FullName and their amounts add
// up (lines to subtotal, tax, payments to balances).
//
// Same options, same file: every value comes from the seed; times are fixed, not taken
// from the clock.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::company {

struct GeneratorOptions {
    int64_t size = 400;  // about this many records in all (lists and transactions)
    uint64_t seed = 1;
    qbxml::Edition edition = qbxml::Edition::US;
    std::string companyName;  // empty: a name made from the seed
};

struct GeneratorReport {
    std::map<std::string, int64_t> counts;  // records per kind
    int64_t records = 0;
    int64_t deleted = 0;
    // Elements the generator made that the edition's definitions do not have (they were
    // left out); empty when the generator and the definitions agree.
    std::vector<std::string> dropped;
};

// The last day of the generated history; transactions fall in the four years before it.
inline constexpr int kSampleEndYear = 2024;
inline constexpr int kSampleEndMonth = 12;
inline constexpr int kSampleEndDay = 31;

// Writes a new company file at `path`. Fails with com::ComError when the file exists or
// cannot be written.
GeneratorReport GenerateCompany(const std::string& path, const GeneratorOptions& options);

}  // namespace corvalin::company
