#pragma once
// FOR TESTS ONLY: changes a company file between loads the way a user of the company would
// (edit a record, make it inactive, delete it) and moves the company's clock, so refresh
// tests can see changes. Production code never links against this on purpose; adds and
// modifications through qbXML requests are the request processor's business.
//
// Every change sets the record's TimeModified to the company's Now() and a new
// EditSequence, in one write transaction, and is seen at once by every other session and
// process that has the file open.
//
// Errors: com::ComError(sdk::kUnexpectedError) when the record does not exist or the store
// fails; Open errors as CompanyStore::Open.
#include <memory>
#include <optional>
#include <string>

#include "platform/com/ole_date.h"

namespace corvalin::company {

class CompanyStore;

class StoreTestChanger {
  public:
    explicit StoreTestChanger(const std::string& companyPath);
    ~StoreTestChanger();

    // Sets a field of the record (a path such as "Memo" or "BillAddress/City"), adding it in
    // its published place when missing. Returns the new TimeModified ("YYYY-MM-DDTHH:MM:SS").
    std::string ModifyRecord(const std::string& kind, const std::string& id,
                             const std::string& fieldPath, const std::string& value);
    // Only marks the record modified now.
    std::string TouchRecord(const std::string& kind, const std::string& id);
    // Sets IsActive (lists).
    std::string SetActive(const std::string& kind, const std::string& id, bool active);
    // Removes the record and lists it as deleted now (ListDeleted/TxnDeleted).
    void DeleteRecord(const std::string& kind, const std::string& id);

    // The company clock: moved by `seconds` from where it is; set to a fixed time; back to
    // the process clock (offset and fixed time cleared).
    void MoveClock(double seconds);
    void SetClock(com::OleDate now);
    void ResetClock();
    com::OleDate Now();

  private:
    std::unique_ptr<CompanyStore> store_;
};

}  // namespace corvalin::company
