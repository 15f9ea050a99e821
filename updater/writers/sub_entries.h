#pragma once
// The entries below a list entry follow its full name. A modification that renames an entry
// or moves it (under another parent, or to the top) makes the company give every entry below
// it, at every level and of whatever kind (an inventory item under a service item), the new
// full name, a new edit sequence and a new modification time. Left as they were, the mirror's
// rows of those entries would hold the former edit sequence, and the next change of one of
// them would be refused as made in the company after its load, though only the update itself
// changed it.
//
//   SubEntries below = SubEntries::Before(connection, record);  // before the send
//   below.Keep(messageSet);                 // with the row's intent, for a recovery
//   collection.Commit(record);
//   below.Answered(record);                 // the company asked again, outside the mirror's
//   ... in the answer's mirror transaction: below.Follow();
//   ... at the read-back: ReadBackSubEntries(entity, below.Keys(), table);
//
// Following the answer: the rows of a sub-entry that held the edit sequence the company gave
// it just before the send get the new one, the new full name and level, and their parent's
// new full name where they held the former one. That happens with the answer, whatever the
// rows' marks, so that a change the user has waiting for a sub-entry goes, checked against
// the company's edit sequence, and is not refused for the update's own rename. A row that held
// another edit sequence is left as it is: the record changed in the company since its load,
// and a change of it stays refused. The read-back then reads the sub-entries again whole, as
// a refresh stores them: a row that waits to be sent (or failed) keeps what the user wrote.
//
// A run that ends between the send and the answer's mirror transaction leaves the entries
// below as they were; the recovery works the answer again (SubEntries::Kept) and follows them
// as that transaction would have, from what Keep put with the intent before the send.
//
// One thread, on the company connection given (the writer's).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
}

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::updater {

class AccountingRecord;

class SubEntries {
  public:
    SubEntries() = default;

    // Before the send of `record`, a list entry being modified whose modification may change
    // its full name (its Name or its parent differ from the company's): the company's entries
    // below it, as they stand. Nothing (Empty) for any other record, for a kind whose entries
    // do not nest, and for an entry without sub-entries. Asks the company; its failures raise
    // ComError.
    static SubEntries Before(const std::shared_ptr<accounting::QBConnection>& connection,
                             const AccountingRecord& record);

    // In a recovery that works again the company's kept answer to the intent `messageSet`
    // for `record` (the company holds the change already): the entries below as Keep kept
    // them before the send. An intent without them (a row that went before entries below were
    // kept): the answer asks for every entry below the record's answered full name, to read
    // them back, and follows none. Nothing for a kind whose entries do not nest.
    static SubEntries Kept(const std::shared_ptr<accounting::QBConnection>& connection,
                           const std::string& messageSet, const AccountingRecord& record);

    bool Empty() const { return before_.empty() && !unknown_; }

    // Keeps the entries below with the intent `messageSet`, durably, before the send.
    // Nothing when there are none. A failing statement is raised.
    void Keep(const std::string& messageSet) const;

    // After the company accepted the modification (`answer`, the record as answered): when the
    // entry's full name changed, its sub-entries as the company now holds them. Asks the
    // company; its failures raise ComError (nothing is followed then).
    void Answered(const AccountingRecord& answer);

    // The mirror's rows of the sub-entries follow the answer (above). Statements on the
    // thread's mirror connection, in the caller's transaction; a failure is raised.
    void Follow() const;

    // The sub-entries whose full name the answer changed (after Answered).
    std::vector<std::string> Keys() const;

  private:
    struct Entry {
        std::string table;  // the mirror table of its kind, lower case ("iteminventory")
        std::string key;
        std::string editSequence;
        std::string fullName;
        std::string parentFullName;
        std::string sublevel;
    };
    // The entries of a query response that carry their edit sequence.
    static std::vector<Entry> Read(const pugi::xml_node& response);

    std::shared_ptr<accounting::QBConnection> connection_;
    std::string listEntity_;  // the query that reaches every kind of the list ("Item")
    std::string fullName_;    // the entry's full name before the send
    std::vector<Entry> before_;
    std::vector<Entry> after_;
    // The entries below before the send are not known: the answer reads them all back.
    bool unknown_ = false;
};

// Reads the list entries of `keys` (of the list of `entity`, any kind) again into the mirror
// as a refresh stores them: each into its own table, custom fields included, a row waiting
// to be sent or marked "ERROR" left as it is, every other row keeping its mark (a row this
// run sent keeps the mark the run gave it). Nothing when the thread's RefreshAfterUpdate is
// off or no key is given. A failure is one error row of `table` ("RefreshDatabaseFields").
void ReadBackSubEntries(std::string_view entity, const std::vector<std::string>& keys,
                        std::string_view table);

}  // namespace corvalin::updater
