#pragma once
// Answers the query requests of one qbXML message set from a company store.
//
// One QueryProcessor serves one session: it holds the session's iterators (a Start keeps
// the matching records' positions; each Continue hands out the next block; an iterator that
// has handed out its last record is gone). Not thread-safe: the request processor calls it
// under the session's lock.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/company/status_codes.h"
#include "platform/company/store/company_store.h"

namespace corvalin::company {

class QueryProcessor {
  public:
    // `fileMode` is the HostRet QBFileMode of the session ("SingleUser" or "MultiUser").
    QueryProcessor(CompanyStore& store, std::string fileMode);

    // Answers one request element of the message set: appends its response element to
    // `out` and returns the response's status. A request that breaks the published
    // definitions throws com::ComError(sdk::kParseError); a request that is not a query
    // the stand-in answers gets status 3250.
    Status Answer(const pugi::xml_node& request, std::string& out);

    // At most this many iterators stay open per session; the oldest is dropped first.
    static constexpr size_t kMaxIterators = 64;

  private:
    struct Iterator {
        std::string request;
        std::vector<int64_t> seqs;
        size_t pos = 0;
    };

    // Keeps the rest of a selection under `id` for the iterator's later requests.
    void KeepIterator(const std::string& id, const std::string& request, std::vector<int64_t> seqs,
                      size_t pos);

    CompanyStore& store_;
    std::string fileMode_;
    std::map<std::string, Iterator> iterators_;
    std::deque<std::string> iteratorOrder_;
};

// A new identifier in the "{8-4-4-4-12}" hexadecimal form (iterators, tickets).
std::string NewGuid();

}  // namespace corvalin::company
