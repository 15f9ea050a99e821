#pragma once
// The error rows of the mirror's error_table as objects: qrpError is one row, qrpErrors the
// rows loaded by GetAll (in the order the database returns them). DatabaseMaster hands the
// collection out through Errors.
//
// Works on the thread's mirror connection; one thread.
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/keyed_collection.h"

namespace corvalin::updater {

class qrpError {
  public:
    std::string ErrNumber;  // error_num
    std::string ErrField;   // error_field
    std::string ErrDesc;    // error_desc
    std::string ErrTable;   // error_table
    std::string TimeDate;   // time_date, as text
    std::string ErrID;      // IDKEY
};

class qrpErrors {
  public:
    qrpErrors();

    // The entry at a 1-based position (ComError 9 outside), or under a key (entries are
    // added without keys, so a key fails with ComError 5).
    std::shared_ptr<qrpError> Item(long index) const;
    std::shared_ptr<qrpError> Item(std::string_view key) const;
    long Count() const;
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    void Remove(long index);

    // Deletes every row of error_table; the entries stay. Raises the general updater error
    // "Not connected to database." when the thread's connection is not open.
    void ClearTable();
    // Replaces the entries by every row of error_table (a Null column gives the empty
    // text). Without an open connection the collection is left empty.
    void GetAll();

  private:
    com::KeyedCollection<qrpError> entries_;
};

}  // namespace corvalin::updater
