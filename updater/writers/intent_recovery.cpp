#include "updater/writers/intent_recovery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "mirror/engine/list_renames.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/company_requests.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/legacy_journal.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_keys.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/sub_entries.h"
#include "updater/writers/writer_base.h"

namespace corvalin::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kField = "Recovery journal";
// A journal folder's note, written by earlier builds, of where its mirror was last reached.
constexpr const char* kLocationFile = "mirror";

void LogLine(int32_t level, const std::string& text) {
    if (const auto& master = UpdaterState().currentMaster) master->LogLine.RaiseValues(level, text);
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

class Recovery {
  public:
    // Takes the journals of earlier builds that belong to the mirror into it.
    void AdoptJournals();
    // Settles every open intent whose owner has ended.
    void SettleAll();
    // Reads back, table by table, what was settled.
    void ReadBack();
    int32_t Unsettled() const { return unsettled_; }
    // The intent table is not what claims need, which a load does without: an error row and
    // a log line saying what is wrong. Its shape, not a change left unsettled.
    void ReportTable(const std::string& text);
    const std::string& TableFault() const { return tableFault_; }

  private:
    void Settle(const Intent& intent);
    WriterBase* WriterFor(const std::string& table);
    std::shared_ptr<accounting::QBConnection> CompanyFor(const std::string& appName);
    // An intent whose row is not settled: one error row. The intent stays, and with it the
    // row's claim: no update sends the row until the user has dealt with it.
    void Refuse(const Intent& intent, const std::string& table, const std::string& why);
    // The pending row of an add whose record the mirror holds already, with its lines.
    void RemoveRows(WriterBase& writer, const std::string& key);
    // A journal that stays where it is: an error row and a log line naming it.
    void Report(const std::string& text);

    std::vector<std::shared_ptr<EntityWriter>> owners_;
    std::map<std::string, WriterBase*> writers_;
    std::map<std::string, std::shared_ptr<accounting::QBConnection>> companies_;
    int32_t unsettled_ = 0;
    std::string tableFault_;
};

WriterBase* Recovery::WriterFor(const std::string& table) {
    const std::string key = LowerText(table);
    if (const auto it = writers_.find(key); it != writers_.end()) return it->second;
    std::vector<const char*> classes = MasterWriterClasses();
    for (const char* name : ItemCountOrder()) classes.push_back(name);
    WriterBase* found = nullptr;
    for (const char* name : classes) {
        std::shared_ptr<EntityWriter> writer = WriterRegistry::Instance().Create(name);
        if (!writer) continue;
        found = dynamic_cast<WriterBase*>(writer->WriterOfTable(table));
        if (found) {
            owners_.push_back(std::move(writer));
            found->BeginRecovery();
            break;
        }
    }
    writers_[key] = found;
    return found;
}

std::shared_ptr<accounting::QBConnection> Recovery::CompanyFor(const std::string& appName) {
    std::shared_ptr<accounting::QBConnection> current = UpdaterState().qbConnection;
    if (!current) {
        com::RaiseError(UpdaterErrorNumber(code::kGeneral), kUpdaterSource,
                        "No company file is open to ask about what was sent");
    }
    // Journals of older builds name no application: the sets went under the current one.
    if (appName.empty() || appName == current->AppName()) return current;
    auto& company = companies_[appName];
    if (!company) {
        // The company keeps message sets per application: asked under the name they went
        // under, in a session of its own.
        auto connection = std::make_shared<accounting::QBConnection>();
        connection->SetRequestProcessorProgID(current->RequestProcessorProgID());
        connection->Open("", appName, 2, current->CompanyPath());
        company = std::move(connection);
    }
    return company;
}

void Recovery::Refuse(const Intent& intent, const std::string& table, const std::string& why) {
    ++unsettled_;
    const char* change = intent.kind == Intent::kModify   ? "change"
                         : intent.kind == Intent::kDelete ? "deletion"
                                                          : "add";
    // What to do within the row's 200 characters; the message set only in the log.
    const std::string text = "Not settled: an update sent this row's " + std::string(change) +
                             " and ended before its answer; " + why +
                             ". Remove the row and load the table, or give the row a key of its "
                             "own.";
    LogError(table, UpdaterErrorText(code::kGeneral), KeyColumn(intent.keyKind), text, intent.key);
    LogLine(2, LowerText(table) + " " + intent.key + " is not sent again: " + text +
                   " (message set " + intent.messageSet + ")");
}

void Recovery::Report(const std::string& text) {
    ++unsettled_;
    LogError("", UpdaterErrorText(code::kGeneral), kField, text, "");
    LogLine(2, text);
}

void Recovery::ReportTable(const std::string& text) {
    tableFault_ = text;
    LogError(kIntentTable, UpdaterErrorText(code::kGeneral), "", text, "");
    LogLine(2, text);
}

void Recovery::RemoveRows(WriterBase& writer, const std::string& key) {
    const WriterSettings& settings = writer.Settings();
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    db::Transaction transaction(connection);
    connection->Execute("DELETE FROM " + FormatTableName(settings.table) + " WHERE " +
                            KeyColumn(settings.keyKind) + " = ?",
                        {com::Variant(key)});
    writer.DeleteRecordLineRows(key);
    transaction.Commit();
}

void Recovery::Settle(const Intent& intent) {
    WriterBase* writer = WriterFor(intent.table);
    if (!writer) {
        Refuse(intent, intent.table, "no writer of this program updates its table");
        return;
    }
    const WriterSettings& settings = writer->Settings();
    const std::string table = settings.table;
    const int32_t keyKind = intent.keyKind;
    // The answer is in the mirror already: only the read-back is left.
    if (intent.stage == Intent::kReadBack) {
        writer->ReadBackKeptWith(intent);
        writer->ReadBackLater(intent.key, intent.messageSet);
        return;
    }
    if (intent.kind == Intent::kKeptKey) {
        // A key the company gave, kept by an earlier build: put in place when the one row to
        // add under the old key is still waiting for it.
        auto rows = KeyedRows(table, keyKind, intent.key, {kStatusAdd});
        if (rows->Eof()) {
            if (CountKeyRows(table, keyKind, intent.keptKey) > 0) {
                writer->ReadBackLater(intent.keptKey, intent.messageSet);
            } else {
                CloseIntents({intent.messageSet});
            }
            return;
        }
        if (rows->RecordCount() > 1) {
            Refuse(intent, table, "more than one row holds it");
            return;
        }
        rows.reset();
        writer->ApplyKeptKey(intent);
        return;
    }
    const EntityCollection::KeptSet kept =
        EntityCollection(settings.entity, CompanyFor(intent.appName))
            .AskMessageSet(intent.messageSet);
    // Never taken: the row, still waiting, is sent again as a new set.
    if (kept.state == EntityCollection::KeptSet::NotCommitted) {
        CloseIntents({intent.messageSet});
        return;
    }

    // What the company answered, when it keeps it: an accepted add gave a key of its own.
    bool accepted = false;
    std::string companyKey;
    std::string sequence;
    if (kept.state == EntityCollection::KeptSet::Committed) {
        auto answer = accounting::ParseResponse(kept.answer);
        const pugi::xml_node response = FirstResponse(*answer);
        accepted = StatusOf(response).severity != "Error";
        for (pugi::xml_node ret : response.children()) {
            if (ret.type() == pugi::node_element && std::string_view(ret.name()).ends_with("Ret")) {
                companyKey = ret.child_value(KeyColumn(keyKind));
                sequence = ret.child_value("EditSequence");
                break;
            }
        }
    }
    // A change the company took changed the records its intent keeps (the orders an add
    // links, what a change released): whatever becomes of the row, they are read back with
    // its record, as the answer's transaction would have had them.
    if (accepted && intent.kind != Intent::kAdd) writer->ReadBackKeptWith(intent);
    if (accepted && intent.kind == Intent::kAdd && !companyKey.empty()) {
        writer->ReadBackKeptWith(intent, companyKey);
    }
    std::shared_ptr<db::Recordset> rows;
    if (intent.kind == Intent::kAdd && accepted) {
        // Whatever its mark: a row a recovery could not settle before may carry "ERROR".
        rows = KeyedRows(table, keyKind, intent.key, {});
        if (!companyKey.empty() && CountKeyRows(table, keyKind, companyKey) > 0) {
            // A load came between the send and now: the mirror holds the company's record.
            // The row under the temporary key is that record: it goes, lines and all, and
            // is never sent again.
            if (!rows->Eof()) {
                if (rows->RecordCount() > 1 || RowIdentity(*rows) != intent.identity) {
                    Refuse(intent, table, "a load brought its record and the row changed since");
                    return;
                }
                rows.reset();
                RemoveRows(*writer, intent.key);
            }
            writer->ReadBackLater(companyKey, intent.messageSet);
            return;
        }
    } else {
        std::vector<std::string> marks = {kStatusAdd};
        if (intent.kind == Intent::kModify) marks = {kStatusUpdate, kStatusUpdateHeaderOnly};
        if (intent.kind == Intent::kDelete) marks = {kStatusDelete};
        // A change the company took whose answer was lost on the way may have been marked
        // failed by the run that sent it.
        if (accepted && intent.kind != Intent::kAdd) marks.emplace_back(kStatusError);
        rows = KeyedRows(table, keyKind, intent.key, marks);
    }
    if (rows->Eof()) {
        // No row waits for the answer any more: the mirror has it, or the user removed the
        // row. A record the company took is read back, so that the mirror holds it as it is;
        // a deleted one is found gone, and what it paid is read in the transaction that
        // closes its intent.
        const std::string taken = intent.kind == Intent::kAdd ? companyKey : intent.key;
        if (accepted && !taken.empty()) {
            writer->ReadBackLater(taken, intent.messageSet);
        } else {
            CloseIntents({intent.messageSet});
        }
        return;
    }
    if (kept.state == EntityCollection::KeptSet::CommittedNotKept) {
        Refuse(intent, table, "the company took it but no longer keeps its answer");
        return;
    }
    const bool sameRow = rows->RecordCount() == 1 && RowIdentity(*rows) == intent.identity;
    if (intent.kind == Intent::kAdd && accepted && !sameRow) {
        // The company's key belongs to the row that was sent, and to no other.
        Refuse(intent, table,
               rows->RecordCount() > 1 ? "more than one row holds the key now"
                                       : "the row changed after it was sent");
        return;
    }
    if (intent.kind == Intent::kModify && !sameRow) {
        // Changed again since it was sent: it goes as it stands now, checked against the
        // edit sequence the company gave the change it took.
        if (accepted && !sequence.empty() && rows->HasField("EditSequence")) {
            rows.reset();
            SetEditSequence(table, keyKind, intent.key, sequence);
        }
        if (accepted) writer->FollowEntriesBelow(intent, kept.answer);
        CloseIntents({intent.messageSet});
        return;
    }
    if (writer->ReplayIntent(*rows, intent, kept.answer)) return;
    // A step failed before the answer could be applied; its error row says why.
    Refuse(intent, table, "the row could not be worked again for the answer");
}

void Recovery::SettleAll() {
    for (Intent& intent : OpenIntents()) {
        // Another run's, still going: it settles its own. One taken by another task first
        // is that task's.
        if (intent.owner != CurrentOwner() && !OwnerEnded(intent.owner)) continue;
        if (!TakeOver(intent)) continue;
        Settle(intent);
    }
}

void Recovery::ReadBack() {
    for (const auto& [table, writer] : writers_) {
        if (!writer) continue;
        try {
            // A row whose change could not be put back on the company's record fails the
            // task, as an intent left unsettled does.
            unsettled_ += writer->ReadBackRecovered();
        } catch (const com::ComError& error) {
            // A stop: the intents stay, for the next task to read their records back.
            if (error.number == com::err::kUserInterrupt) break;
            LogError(writer->Settings().table, ErrorNumberText(error.number), "Critical",
                     error.description, "");
        }
    }
    for (auto& [name, company] : companies_) {
        try {
            company->Close();
        } catch (const com::ComError&) {
            // Only asked: nothing of it is left to lose.
        }
    }
}

void Recovery::AdoptJournals() {
    const std::vector<fs::path> roots = JournalRoots();
    std::error_code error;
    if (std::none_of(roots.begin(), roots.end(),
                     [&](const fs::path& root) { return fs::exists(root, error); })) {
        return;
    }
    const std::string location = MirrorJournalId(UpdaterState().DbConnection()->ConnectionString());
    const std::string identity = ReadMirrorIdentity();
    // The build before kept no end mark: what its run sent after its last entry is asked of
    // the company, under the current application (it named none).
    const SetTaken taken = [&](const std::string& set) {
        return EntityCollection("Invoice", CompanyFor("")).AskMessageSet(set).state !=
               EntityCollection::KeptSet::NotCommitted;
    };
    auto holdsJournal = [](const fs::path& folder) {
        std::error_code listed;
        for (fs::directory_iterator file(folder, listed), last; !listed && file != last;
             file.increment(listed)) {
            if (IsJournalFile(file->path())) return true;
        }
        return false;
    };
    // The journal files of a folder, in the order their runs wrote them.
    auto journalFiles = [](const fs::path& folder) {
        std::error_code listed;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(folder, listed), end; !listed && it != end;
             it.increment(listed)) {
            if (IsJournalFile(it->path())) files.push_back(it->path());
        }
        if (listed) {
            com::RaiseError(UpdaterErrorNumber(code::kGeneral), kIntentSource,
                            "The recovery journals of an earlier version in \"" + folder.string() +
                                "\" cannot be listed: " + listed.message());
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    for (const fs::path& root : roots) {
        if (!fs::is_directory(root, error)) continue;
        std::vector<fs::path> own = {root / location};
        // A folder named by the identity is this mirror's only when it notes this place: a
        // copy of the mirror, or the mirror at another place, carries the identity too, and
        // a journal taken there would leave the mirror it was written for to send its
        // records again. Its files are read all the same: one that cannot be read may be
        // this mirror's, and stops the task as any does.
        const fs::path byIdentity = identity.empty() ? fs::path() : root / identity;
        if (!byIdentity.empty() && fs::is_directory(byIdentity, error)) {
            if (ReadText(byIdentity / kLocationFile) == location) {
                own.push_back(byIdentity);
            } else {
                bool pending = false;
                for (const fs::path& file : journalFiles(byIdentity)) {
                    bool held = false;
                    pending = !ReadJournalFile(file, held, taken).empty() || held || pending;
                }
                if (pending) {
                    // Written for the mirror this one was copied from, or for this one
                    // before it was moved: the mirror at that place takes it at its next task.
                    Report(
                        "An earlier version's recovery journal is left to this mirror's copy "
                        "or original at another place. If this mirror was moved here, "
                        "compare the company's last update with it, then remove the folder "
                        "\"" +
                        byIdentity.string() + "\".");
                }
            }
        }
        for (const fs::path& folder : own) {
            if (!fs::is_directory(folder, error)) continue;
            const std::vector<fs::path> files = journalFiles(folder);
            bool left = false;
            for (const fs::path& file : files) {
                bool held = false;
                const std::vector<Intent> intents = ReadJournalFile(file, held, taken);
                if (held) {
                    left = true;
                    continue;
                }
                if (!intents.empty() && !IntentTableExists()) MakeIntentTable();
                for (const Intent& intent : intents) AdoptIntent(intent);
                // Taken: the mirror holds its intents now.
                fs::remove(file, error);
            }
            if (!left) {
                fs::remove(folder / kLocationFile, error);
                fs::remove(folder, error);  // only when emptied
            }
        }
        // A journal left where this mirror is reached by a mirror that is no longer here
        // (another mirror in its place, or this one without the identity it had): it cannot
        // be told to be this mirror's, and is reported, never dropped.
        for (fs::directory_iterator it(root, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->is_directory() || std::find(own.begin(), own.end(), it->path()) != own.end()) {
                continue;
            }
            if (ReadText(it->path() / kLocationFile) != location) continue;
            if (!holdsJournal(it->path())) continue;
            // Another mirror is in its place, or this one lost the identity it had; the
            // journal may stand for records the company took whose answers that mirror lacks.
            Report(
                "An earlier version's recovery journal belongs to a mirror once reached "
                "here, perhaps not this one: run a task on that one, or compare the "
                "company's last update with this one, then remove the folder \"" +
                it->path().string() + "\".");
        }
    }
}

}  // namespace

bool SettleMirrorIntents(std::string& failure, bool forUpdate, int32_t* unsettled,
                         std::string* tableFault) {
    if (unsettled) *unsettled = 0;
    if (tableFault) tableFault->clear();
    std::string number = UpdaterErrorText(code::kGeneral);
    // What the recovery settles is read back at once, whatever the task does after it: a full
    // synchronisation's refresh reads back only its own tables.
    struct ReadingBack {
        bool was = UpdaterState().refreshAfterUpdate;
        ReadingBack() { UpdaterState().refreshAfterUpdate = true; }
        ~ReadingBack() { UpdaterState().refreshAfterUpdate = was; }
    } readingBack;
    // The intent table is not what it must be.
    auto refuseTable = [](const std::string& text) {
        com::RaiseError(UpdaterErrorNumber(code::kGeneral), kIntentTableSource, text);
    };
    // Said under the table's name, or under the journals'.
    const char* table = "";
    const char* field = kField;
    try {
        Recovery recovery;
        // What holds the intents first: a table that is not this program's is never read
        // as one, and never takes a journal's intents.
        IntentTableCheck intents = CheckIntentTable();
        if (intents.state == IntentTableCheck::kLost) {
            // Told once: the task that tells it uses nothing of the mirror, and makes the
            // table again where it is missing, so that the tasks after it can run.
            if (!IntentTableExists()) {
                try {
                    MakeIntentTable(true);
                    intents.fault +=
                        " The table was made again; this task used nothing of the "
                        "mirror.";
                } catch (const com::ComError& error) {
                    intents.fault += " " + error.description;
                }
            }
            refuseTable(intents.fault);
        }
        // The names the mirror has known entries by are kept from before a task's first load
        // or write: on a server the table cannot be made inside a load's transaction.
        try {
            const auto connection = UpdaterState().DbConnection();
            if (connection && connection->State() == db::adStateOpen) {
                mirror::EnsureKnownNames(*connection);
                // Before an update judges a row's names: those no waiting row holds now.
                if (forUpdate) mirror::ForgetSettledUnsureNames(*connection);
            }
        } catch (const com::ComError&) {
            // An account that may not create tables: the names are not kept.
        }
        // A table that is not this program's, or lacks the keys claims rely on: an update
        // cannot claim a row; a load has nothing of it to settle, or settles without claims.
        if (intents.state == IntentTableCheck::kForeign ||
            intents.state == IntentTableCheck::kKeyless) {
            if (forUpdate) refuseTable(intents.fault);
            recovery.ReportTable(intents.fault);
        }
        // A table not this program's holds nothing of it to settle.
        if (intents.state != IntentTableCheck::kForeign) {
            recovery.AdoptJournals();
            if (!IntentTableExists()) {
                // A mirror made before the table: nothing to settle; an update makes it.
                if (forUpdate) MakeIntentTable();
            } else {
                // An intent table of an earlier version: an update keeps what it sends there.
                // A load needs no room for it, so an account that may not add it still loads.
                try {
                    AddIntentSentValues();
                } catch (const com::ComError&) {
                    if (forUpdate) throw;
                }
                try {
                    recovery.SettleAll();
                } catch (...) {
                    recovery.ReadBack();
                    throw;
                }
                recovery.ReadBack();
            }
        }
        if (unsettled) *unsettled = recovery.Unsettled();
        if (tableFault) *tableFault = recovery.TableFault();
        return true;
    } catch (const com::ComError& error) {
        // A stop ends the task before it uses the mirror; the intents stay as they were.
        if (error.number == com::err::kUserInterrupt) throw;
        // Never passed over: an intent may stand for a record the company took.
        if (error.source == kIntentTableSource) {
            table = kIntentTable;
            field = "";
        }
        failure =
            error.source == kIntentSource || error.source == kIntentTableSource
                ? error.description
                : "The changes an earlier update sent cannot be settled: " + error.description +
                      ". The mirror is not used until they are.";
        number = ErrorNumberText(error.number);
    } catch (const std::exception& error) {
        failure =
            "The changes an earlier update sent cannot be settled: " + std::string(error.what()) +
            ". The mirror is not used until they are.";
    }
    try {
        LogError(table, number, field, failure, "");
    } catch (const std::exception&) {
        // A mirror that cannot take the row: the log line and the task's outcome say it.
    }
    LogLine(2, "Stopped before using the mirror: " + failure);
    return false;
}

// --- WriterBase's hooks for the recovery (writer_base.h). ---

void WriterBase::BeginRecovery() {
    processedKeys_.clear();
    readBackSets_.clear();
    subEntryKeys_.clear();
    othersWith_.clear();
    keyHolders_ = KeyHolders();
    collection_ = std::make_unique<EntityCollection>(settings_.entity, UpdaterState().qbConnection);
}

bool WriterBase::ReplayIntent(db::Recordset& rows, const Intent& intent,
                              const std::string& answer) {
    if (!collection_) BeginRecovery();
    RowContext row;
    row.rows = &rows;
    row.txnId = intent.key;
    currentKey_ = intent.key;
    intent_ = intent;
    collection_->SetNextMessageSet(intent.messageSet, answer);
    replaying_ = true;
    struct Restore {
        WriterBase& writer;
        ~Restore() {
            writer.replaying_ = false;
            writer.intent_.reset();
            writer.collection_->ClearNextMessageSet();
            writer.currentKey_.clear();
        }
    } restore{*this};
    WorkRow(row, intent.kind);
    return !collection_->KeptAnswerWaiting();
}

void WriterBase::ApplyKeptKey(const Intent& intent) {
    if (!collection_) BeginRecovery();
    intent_ = intent;
    struct Restore {
        WriterBase& writer;
        ~Restore() { writer.intent_.reset(); }
    } restore{*this};
    CommitKeyAndMark(intent.key, intent.keptKey, "", [&] {
        SetRecordStatus(intent.keptKey, settings_.table, intent.keyKind, false);
    });
    ReadBackLater(intent.keptKey, intent.messageSet);
}

void WriterBase::FollowEntriesBelow(const Intent& intent, const std::string& answer) {
    if (settings_.keyKind != KeyListID || intent.kind != Intent::kModify) return;
    if (!collection_) BeginRecovery();
    auto response = accounting::ParseResponse(answer);
    for (pugi::xml_node ret : FirstResponse(*response).children()) {
        if (ret.type() != pugi::node_element || !std::string_view(ret.name()).ends_with("Ret")) {
            continue;
        }
        const std::shared_ptr<AccountingRecord> record =
            AccountingRecord::FromResponse(settings_.entity, ret);
        try {
            SubEntries below =
                SubEntries::Kept(collection_->Connection(), intent.messageSet, *record);
            if (below.Empty()) return;
            below.Answered(*record);
            db::Transaction transaction(UpdaterState().DbConnection());
            below.Follow();
            transaction.Commit();
            for (std::string& key : below.Keys()) subEntryKeys_.insert(std::move(key));
        } catch (const com::ComError& error) {
            // The entry's own change stands; the entries below stay as the mirror holds them.
            LogError(settings_.table, ErrorNumberText(error.number), "RefreshDatabaseFields",
                     kRefreshFailedText + error.description, intent.key);
        }
        return;
    }
}

void WriterBase::ReadBackKeptWith(const Intent& intent, const std::string& key) {
    for (OtherRecord& other : KeptOthers(intent.messageSet)) {
        ReadBackWith(key.empty() ? intent.key : key, std::move(other));
    }
}

void WriterBase::ReadBackLater(const std::string& key, const std::string& messageSet) {
    if (!collection_) BeginRecovery();
    if (readBackSets_.count(key) == 0) AddProcessedId(processedKeys_, key);
    readBackSets_[key].push_back(messageSet);
}

int32_t WriterBase::ReadBackRecovered() {
    if (readBackSets_.empty() && subEntryKeys_.empty() && othersWith_.empty()) return 0;
    return ReadBack();
}

}  // namespace corvalin::updater
