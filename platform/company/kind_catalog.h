#pragma once
// The kinds of records a company holds and the queries that answer them.
//
// A kind is a qbXML record name without "Ret" ("Customer", "ItemService", "Invoice"); it is
// also the ListDelType / TxnDelType value of its deleted entries and, for transactions, the
// TxnType of its TransactionRet summary.
#include <string>
#include <string_view>
#include <vector>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::company {

enum class QueryFamily {
    Records,      // list or transaction records of one kind or an aggregate of kinds
    Transaction,  // TransactionQueryRq: summaries of every transaction kind
    ListDeleted,
    TxnDeleted,
    Host,
    Company,
    Preferences,
    DataExtDef,
    Unsupported,  // a query the stand-in does not answer (reports, subscriptions, ...)
};

struct QueryTarget {
    QueryFamily family = QueryFamily::Unsupported;
    std::vector<std::string> kinds;  // record kinds answered, in answer order of kinds
};

// What answers a query request ("CustomerQueryRq", "ItemQueryRq", ...).
QueryTarget TargetOfQuery(qbxml::Edition edition, std::string_view requestName);

// True when the kind's records are transactions (their record starts with TxnID).
bool IsTxnKind(qbxml::Edition edition, std::string_view kind);

// Every kind of the edition that the stand-in stores, lists and transactions.
const std::vector<std::string>& ItemKinds();
const std::vector<std::string>& EntityKinds();
// Transaction kinds that TransactionQueryRq reports (TxnTypeFilter values other than "All").
const std::vector<std::string>& SummaryTxnKinds();
// Non-posting transaction kinds.
bool IsNonPostingKind(std::string_view kind);

}  // namespace corvalin::company
