#pragma once
// Answers the requests of a message set that change the company: adds and modifications
// of list entries and transactions, list and transaction deletions, and data extension
// values.
//
// An add makes the record as the company would keep it: new ListID or TxnID, TimeCreated
// and TimeModified, EditSequence, transaction number, references resolved to the entries
// they name (ListID and FullName), defaults from the named customer or vendor and the
// company's accounts, line ids, line amounts, subtotals, tax, totals and balances. A
// modification checks the EditSequence, replaces the values it gives (an empty value
// clears one), and replaces a kind of lines by exactly the lines it sends. Payments applied
// to invoices and bills, credits, links to estimates, sales and purchase orders, and
// deposits of undeposited payments change the records they name too. Deletions list the
// record as deleted; a list entry still in use is not deleted.
//
// The response carries the record as stored, as a query would now answer it.
//
// Failures are statuses of the request (status_codes.h), and a failed request changes
// nothing: each request runs in its own savepoint of the store.
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/company/company_store.h"
#include "platform/company/status_codes.h"

namespace corvalin::company {

class WriteProcessor {
  public:
    explicit WriteProcessor(CompanyStore& store);

    // True for the requests answered here ("CustomerAddRq", "InvoiceModRq", "ListDelRq",
    // "TxnDelRq", "DataExtAddRq", ...).
    static bool Handles(std::string_view requestName);

    // Answers one request element: appends its response element to `out` and returns its
    // status. A request that breaks the published definitions throws
    // com::ComError(sdk::kParseError), like a query.
    Status Answer(const pugi::xml_node& request, std::string& out);

  private:
    CompanyStore& store_;
};

}  // namespace corvalin::company
