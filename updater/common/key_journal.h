#pragma once
// The writers' recovery journal: every add, modification and deletion is written down, and
// synced to disk, before its request is sent, so that a run that ends before the mirror has
// the company's answer (a kill, a lost server, a full disk, a failing trigger) never makes
// the next run send it a second time, nor lose it.
//
// Each such request goes as a message set named by an id of the journal (newMessageSetID),
// and the company keeps the answer of a set it commits under that id, in the transaction of
// the set's changes, per application name. An intent in the journal says: the row of this
// table with this key and identity may have been sent as that set, under that application.
// Before a task of any kind uses the mirror, the recovery (updater/writers/intent_recovery.h)
// asks the company about every intent left pending (oldMessageSetID): the answer of a set the
// company committed is applied exactly as if it had just arrived; a set it never committed
// leaves the row pending, and the row is sent again as a new set.
//
// One row, in order: (1) the intent is written and synced; (2) the set is sent; (3) the
// company commits the changes and the answer together; (4) the answer goes into the mirror in
// one mirror transaction (re-key, mark); (5) the intent is marked done (not synced: an intent
// found pending again is asked about again and finds its row no longer waiting); (6) the
// record is read back at the end of the table. A recovery settles (4)-(6) of a row killed
// anywhere after (1), before the next task reads or writes the mirror.
//
//   <common data>/Dravenhollow/QRP/Recovery/<mirror identity>/<run>.intents
//
// The mirror identity is a random id kept inside the mirror (kMirrorIdentityTable), so any
// path or server name of the mirror finds its journal.
//
//   KeyJournal journal(KeyJournalFolder());
//   const size_t entry = journal.Intend({KeyJournal::kAdd, "invoice", KeyTxnID, "TMP-1",
//                                        RowIdentity(rows), journal.NewMessageSetID(), "",
//                                        "Corvalin"});
//   ... send the set, put its answer into the mirror ...
//   journal.Done(entry);
//
// The file is made of fixed slots whose room is allocated ahead, 64 at a time, so a run
// that cannot get room sends nothing more: a header slot, the intents, each with a checksum
// of its text, and an end slot written with each intent (so a file cut short is told from
// one whose run wrote no more). A run's file is locked while the run lasts and removed when
// every intent in it is done; otherwise it stays for Recover. A file (or the folder) that
// cannot be read, or whose slots, checksums or end are not what a journal writes (a zeroed
// slot, a file cut or emptied), is damaged: Recover raises, naming it, and is never passed
// over, since it may stand for a record the company took. Files of earlier builds (".keys",
// slots without checksums) are still read.
//
// Thread: one KeyJournal belongs to one thread; runs in several threads or processes each
// have a file of their own, and a file is recovered only when no live run holds it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "mirror/schema/mirror_tables.h"

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

// Source of the errors of a damaged journal.
inline constexpr const char* kJournalSource = "RecoveryJournal";

// The table inside a mirror that holds its identity: one row (Slot 1) with a random id made
// the first time a journal is needed for the mirror. The journal is found by it, whatever
// path or server name reaches the mirror. A mirror table: no report may replace it.
inline constexpr const char* kMirrorIdentityTable = mirror::kMirrorIdentityTable;
// The identity of the thread's mirror, made when it has none yet (kept per connection).
// Raises ComError (source kJournalSource) when it can be neither read nor made.
std::string MirrorIdentity();
// The folder of every mirror's journal folder.
std::filesystem::path KeyJournalRoot();
// Whether a file is a run's journal (of this build or an earlier one), by its name.
bool IsJournalFile(const std::filesystem::path& file);
// The journal folder of the thread's mirror: KeyJournalRoot() / MirrorIdentity().
std::filesystem::path KeyJournalFolder();
// The folder earlier builds named a mirror's journal by: its connection string (passwords
// left out, a desktop file by its full path). Read, and moved to the identity's folder.
std::string MirrorJournalId(std::string_view connectionString);

// What tells the current row of a header recordset from another row under the same key: a
// digest of its values, leaving out those an update itself rewrites in rows it does not send
// (Status, and the list references a re-key points to a new key).
std::string RowIdentity(db::Recordset& rows);

class KeyJournal {
  public:
    // The operation an intent stands for.
    enum Operation : char { kAdd = 'A', kModify = 'M', kDelete = 'X' };

    struct Entry {
        Operation operation = kAdd;
        std::string table;
        int32_t keyKind = 0;
        std::string key;  // the row's key when it was sent (a temporary one for an add)
        std::string identity;
        std::string messageSet;
        // Files of earlier builds hold keys the company gave, instead of intents: `newKey`
        // set and no message set.
        std::string newKey;
        // The application name the set was sent under: the company keeps sets per
        // application. Empty in files of earlier builds (the current name then).
        std::string appName;
    };

    explicit KeyJournal(std::filesystem::path folder);
    // Closes the file, removing it when no intent in it is still pending.
    ~KeyJournal();
    KeyJournal(const KeyJournal&) = delete;
    KeyJournal& operator=(const KeyJournal&) = delete;

    // A message set id no other run uses (letters, digits and "-", at most 24 characters).
    std::string NewMessageSetID();
    // Writes an intent and syncs it to disk; returns its entry. Raises the general updater
    // error when it cannot be written (the file cannot be made or grown; a text holds a tab,
    // a line break or a NUL, or does not fit).
    size_t Intend(const Entry& entry);
    // The intent's answer is in the mirror.
    void Done(size_t entry);
    // True when an intent for `table` and `key` can be written (checked before sending).
    static bool Fits(std::string_view table, std::string_view key);

    // Calls `apply` for each pending intent left in `folder` by runs that have ended, file
    // by file in the order they were written; an intent for which it answers true is done.
    // A file or folder that cannot be read, or whose content a journal does not write (a
    // checksum or the file's end that does not check out, an emptied file), raises ComError
    // (source kJournalSource) naming it, before any intent of it is applied. An error of
    // `apply` is raised and its intent (and the later ones) stay pending.
    static void Recover(const std::filesystem::path& folder,
                        const std::function<bool(const Entry&)>& apply);

  private:
    void Open();
    void Reserve();
    void Close();

    std::filesystem::path folder_;
    std::filesystem::path path_;
    int fd_ = -1;
    size_t used_ = 0;
    size_t capacity_ = 0;
    size_t pending_ = 0;
    std::string runId_;
    uint32_t sets_ = 0;
};

}  // namespace corvalin::updater
