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
// deposits of undeposited payments change the records they name too. An invoice, bill or item
// receipt that links whole orders (LinkToTxnID) and gives no lines of its own takes their
// open lines (item, description, quantity, rate or cost, amount, tax code ...); a sales order
// counts each line's Invoiced, a purchase order its ReceivedQuantity, and is fully invoiced
// or received once every line not closed is; an order with nothing open is refused (3180).
// One that gives lines of its own marks the order filled. A line linked to an order line
// counts its quantity on it. An estimate counts nothing: each invoice takes it whole. Deletions
// list the record as deleted; a list entry still in use is not deleted.
//
// The response carries the record as stored, as a query would now answer it.
//
// Failures are statuses of the request (status_codes.h), and a failed request changes
// nothing: each request runs in its own savepoint of the store.
//   3000  an id that is not of the company's id form (ListID, TxnID, TxnLineID ...)
//   3020  a date that does not read as one
//   3070  a text longer than the request definition allows for its field (counted in
//         characters); the value is refused, never cut
//   3100  a list entry's name already used in its name list (customers, vendors,
//         employees and other names share one; so do all items, and both kinds of terms)
//   3120  the record to modify or delete, a line id, a transaction to pay, link or
//         deposit, or a data extension that the company does not hold
//   3140  a reference to a list entry that the company does not hold
//   3150  a required element missing
//   3170  a list entry still in use (named by another record, or with sub-entries), or a
//         parent change that would make a loop
//   3180  a record that cannot be saved: a journal entry out of balance, more applied than
//         is open, a payment already deposited, too few components for a build, a data
//         extension value already there; also every request undone by rollbackOnError
//   3200  an EditSequence that is not the record's current one
//   3250  a request the stand-in does not offer (voids, special accounts and items)
//
// What a change touches besides its record: applied payments, credits and links change
// the transactions they name (TimeModified and EditSequence move on); a renamed list entry
// renames its sub-entries (which move on) and the references other records keep (which do
// not, as a reference is not a change of the record); a new date or number of a
// transaction reaches the copies its linked transactions keep, likewise. Data extension
// values belong to their record without changing its TimeModified or EditSequence (so a
// writer that just stored the record keeps a valid sequence); a DataExtMod of a value that
// is not there yet adds it. Balances of customers, vendors and accounts and the quantities
// on hand of items are not moved by transactions.
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/company/status_codes.h"
#include "platform/company/store/company_store.h"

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
