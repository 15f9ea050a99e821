#pragma once
// The names that a Canadian company spells otherwise than the US edition, in one place.
//
// Writers, their field maps and the reference routines name things as the US edition does
// ("SalesTaxCode" list, "SalesTaxCodeRef" element, "SalesTaxCodeRef_ListID" column). The
// routines that meet the company or the mirror translate: CompanyLists::List (list
// names), FetchListRef (column prefixes: a Canadian mirror is built from the Canadian
// definitions) and the request writer of EntityCollection (elements).
//
//   US                   Canada
//   SalesTaxCode         TaxCode        (list, column prefix)
//   SalesTaxCodeRef      TaxCodeRef     (line element, column prefix)
#include <string>
#include <string_view>

namespace corvalin::updater {

// The edition's name for a US name; the US name itself where the editions agree.
std::string EditionName(std::string_view usName, bool usEdition);
// The US name of an edition's name; empty where the editions agree.
std::string UsNameOf(std::string_view editionName, bool usEdition);
// Whether the thread's company connection speaks the US edition (true without one).
bool ThreadCompanyIsUS();

}  // namespace corvalin::updater
