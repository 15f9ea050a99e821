#pragma once
// The company's keys of added records, kept on disk until the mirror holds them.
//
// An add is committed in the company first and re-keyed in the mirror afterwards. Whatever
// stops the program or the mirror between the two (a kill, a lost server, a full disk, a
// failing trigger) would leave the row under its temporary key, marked to be added, and
// the next run would add the record a second time. So each writer run keeps a journal file
// in the updater's data folder, one folder per mirror:
//
//   <common data>/Dravenhollow/QRP/Recovery/<mirror id>/<run>.keys
//
//   KeyJournal journal(KeyJournalFolder());
//   journal.Reserve();                              // before the record is sent
//   const size_t entry = journal.Record("invoice", KeyTxnID, "TMP-1", "8A-1");  // on disk
//   ... re-key and mark the row in one mirror transaction ...
//   journal.Done(entry);
//
// The file is made of fixed slots whose room is allocated before a record is sent, so the
// key of a record the company accepted can still be written when the disk has filled up
// meanwhile; a run that cannot get room sends nothing more. A run's file is locked while
// the run lasts and removed when every key in it reached the mirror; otherwise it stays
// for Recover, which the writer of the table calls before it selects any row.
//
// Thread: one KeyJournal belongs to one thread; runs in several threads or processes each
// have a file of their own, and a file is recovered only when no live run holds it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvalin::updater {

// The journal folder of the thread's mirror connection: the mirror is named by its
// connection string (passwords left out, a desktop file by its full path).
std::filesystem::path KeyJournalFolder();
// The mirror id part of that folder for a connection string.
std::string MirrorJournalId(std::string_view connectionString);

class KeyJournal {
  public:
    struct Entry {
        std::string table;
        int32_t keyKind = 0;
        std::string oldKey;
        std::string newKey;
    };

    explicit KeyJournal(std::filesystem::path folder);
    // Closes the file, removing it when no key in it is still pending.
    ~KeyJournal();
    KeyJournal(const KeyJournal&) = delete;
    KeyJournal& operator=(const KeyJournal&) = delete;

    // Room for one more key, made before a record is sent. Raises the general updater error
    // when the file cannot be made or grown.
    void Reserve();
    // Writes one key and flushes it to disk; returns its entry. Raises when it cannot be
    // written (the texts hold a tab, a line break or a NUL, or are too long for a slot).
    size_t Record(std::string_view table, int32_t keyKind, std::string_view oldKey,
                  std::string_view newKey);
    // The entry reached the mirror.
    void Done(size_t entry);
    // True when `oldKey` and `table` can be recorded (checked before a record is sent).
    static bool Fits(std::string_view table, std::string_view oldKey);

    // Applies the pending entries of `table` left in `folder` by runs that have ended:
    // `apply` is called for each, and an entry it returns from is done. An error of `apply`
    // is raised and its entry (and the later ones) stay pending.
    static void Recover(const std::filesystem::path& folder, std::string_view table,
                        const std::function<void(const Entry&)>& apply);

  private:
    void Open();
    void Close();

    std::filesystem::path folder_;
    std::filesystem::path path_;
    int fd_ = -1;
    size_t used_ = 0;
    size_t capacity_ = 0;
    size_t pending_ = 0;
};

}  // namespace corvalin::updater
