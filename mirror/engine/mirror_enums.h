#pragma once
// Enumerations of the mirror engine's published interface, shared by the session, the
// table catalogue and the schema builder.
#include <cstdint>

namespace corvalin::mirror {

// Which templates database creation uses.
enum QBDBVersion : int32_t {
    USVersion = 0,
    CanadianVersion = 1,
};

// The kind of mirror database a session has open.
enum DatabaseType : int32_t {
    Access2000 = 0,
    MySQL = 1,
    SQLServer = 2,
    Oracle = 3,
};

// The country editions that offer a catalogued table.
enum qbEnumInternationalSupport : int32_t {
    qbNationalAll = 0,
    qbNationalUSOnly = 1,
    qbNationalCDNOnly = 2,
};

// Which writes to the company file the updater supports for a table; bits, so 3 is both.
enum qbDBUpdateSupport : int32_t {
    qbDBNone = 0,
    qbDBAdd = 1,
    qbDBUpdate = 2,
};

// The product edition a table needs; informative only.
enum qbProductType : int32_t {
    qbProductAll = 0,
    qbProductPremier = 1,
    qbProductAccountant = 2,
    qbProductEnterprise = 3,
};

}  // namespace corvalin::mirror
