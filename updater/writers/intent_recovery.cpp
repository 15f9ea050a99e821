#include "updater/writers/intent_recovery.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/company_requests.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/key_journal.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_keys.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/writer_base.h"

namespace corvalin::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kField = "Recovery journal";
// A journal folder's note of where its mirror was last reached (the connection's own id).
constexpr const char* kLocationFile = "mirror";

void LogLine(int32_t level, const std::string& text) {
    if (const auto& master = UpdaterState().currentMaster) master->LogLine.RaiseValues(level, text);
}

// The rows of a table under a key, whose mark (as ReadMark reads it) is one of `marks`, or
// any mark when `marks` is empty; updatable, on the first row.
std::shared_ptr<db::Recordset> KeyedRows(std::string_view table, int32_t keyKind,
                                         const std::string& key,
                                         const std::vector<const char*>& marks) {
    std::vector<com::Variant> params = {com::Variant(key)};
    std::string sql =
        "SELECT * FROM " + FormatTableName(table) + " WHERE " + KeyColumn(keyKind) + " = ?";
    if (!marks.empty()) {
        sql += std::string(" AND ") + MarkExpression() + " IN (";
        for (size_t i = 0; i < marks.size(); ++i) {
            sql += i == 0 ? "?" : ", ?";
            params.emplace_back(std::string(marks[i]));
        }
        sql += ")";
    }
    auto rows = UpdaterState().DbConnection()->OpenRecordset(sql, params, db::adOpenStatic,
                                                             db::adLockOptimistic);
    if (!rows->Eof()) rows->MoveFirst();
    return rows;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

class Recovery {
  public:
    bool Settle(const KeyJournal::Entry& entry);
    // Reads back, table by table, what was settled.
    void ReadBack();

  private:
    WriterBase* WriterFor(const std::string& table);
    std::shared_ptr<accounting::QBConnection> CompanyFor(const std::string& appName);
    // An intent whose row is not settled: one error row; no writer sends the row in this task.
    void Refuse(const KeyJournal::Entry& entry, const std::string& table, const std::string& why);
    // The pending row of an add whose record the mirror holds already, with its lines.
    void RemoveRows(const WriterSettings& settings, const std::string& key);

    std::vector<std::shared_ptr<EntityWriter>> owners_;
    std::map<std::string, WriterBase*> writers_;
    std::map<std::string, std::shared_ptr<accounting::QBConnection>> companies_;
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
    // Files of earlier builds name no application: the sets went under the current one.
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

void Recovery::Refuse(const KeyJournal::Entry& entry, const std::string& table,
                      const std::string& why) {
    UpdaterState().RefuseRow(table, entry.key);
    const char* change = entry.operation == KeyJournal::kAdd      ? "added"
                         : entry.operation == KeyJournal::kModify ? "modified"
                                                                  : "deleted";
    LogError(table, UpdaterErrorText(code::kGeneral), KeyColumn(entry.keyKind),
             "An earlier update sent this row to be " + std::string(change) +
                 " and ended before the mirror had the company's answer (message set " +
                 entry.messageSet + "); it is not settled because " + why +
                 ". The row is not sent again until the company's record and the mirror "
                 "are brought in line by hand.",
             entry.key);
}

void Recovery::RemoveRows(const WriterSettings& settings, const std::string& key) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    db::Transaction transaction(connection);
    const std::vector<com::Variant> params = {com::Variant(key)};
    connection->Execute("DELETE FROM " + FormatTableName(settings.table) + " WHERE " +
                            KeyColumn(settings.keyKind) + " = ?",
                        params);
    if (settings.keyKind != KeyListID) DeleteLineRows(key, settings.table);
    if (settings.lineTable != nullptr) {
        connection->Execute(
            "DELETE FROM " + FormatTableName(settings.lineTable) + " WHERE IDKEY = ?", params);
    }
    transaction.Commit();
}

bool Recovery::Settle(const KeyJournal::Entry& entry) {
    WriterBase* writer = WriterFor(entry.table);
    if (!writer) {
        Refuse(entry, entry.table, "no writer of this program updates its table");
        return false;
    }
    const WriterSettings& settings = writer->Settings();
    const std::string table = settings.table;
    const int32_t keyKind = entry.keyKind;
    if (!entry.newKey.empty()) {
        // A key the company gave, kept by an earlier build: put in place when the one row to
        // add under the old key is still waiting for it.
        auto rows = KeyedRows(table, keyKind, entry.key, {kStatusAdd});
        if (rows->Eof()) return true;
        if (rows->RecordCount() > 1) {
            Refuse(entry, table, "more than one row holds it");
            return false;
        }
        rows.reset();
        writer->ApplyKeptKey(entry);
        return true;
    }
    const EntityCollection::KeptSet kept =
        EntityCollection(settings.entity, CompanyFor(entry.appName))
            .AskMessageSet(entry.messageSet);
    // Never taken: the row, still waiting, is sent again as a new set.
    if (kept.state == EntityCollection::KeptSet::NotCommitted) return true;

    // What the company answered, when it keeps it: an accepted add gave a key of its own.
    bool accepted = false;
    std::string companyKey;
    if (kept.state == EntityCollection::KeptSet::Committed) {
        auto answer = accounting::ParseResponse(kept.answer);
        const pugi::xml_node response = FirstResponse(*answer);
        accepted = StatusOf(response).severity != "Error";
        for (pugi::xml_node ret : response.children()) {
            if (ret.type() == pugi::node_element && std::string_view(ret.name()).ends_with("Ret")) {
                companyKey = ret.child_value(KeyColumn(keyKind));
                break;
            }
        }
    }
    std::shared_ptr<db::Recordset> rows;
    if (entry.operation == KeyJournal::kAdd && accepted) {
        // Whatever its mark: a row the recovery could not settle before may carry "ERROR".
        rows = KeyedRows(table, keyKind, entry.key, {});
        if (!companyKey.empty() && CountKeyRows(table, keyKind, companyKey) > 0) {
            // A load came between the send and now: the mirror holds the company's record.
            // The row under the temporary key is that record: it goes, lines and all, and
            // is never sent again.
            if (!rows->Eof()) {
                if (rows->RecordCount() > 1 || RowIdentity(*rows) != entry.identity) {
                    Refuse(entry, table,
                           "the mirror holds the company's record already, and the row under "
                           "the key sent is not the row that was sent");
                    return false;
                }
                rows.reset();
                RemoveRows(settings, entry.key);
            }
            writer->ReadBackLater(companyKey);
            return true;
        }
    } else {
        std::vector<const char*> marks = {kStatusAdd};
        if (entry.operation == KeyJournal::kModify)
            marks = {kStatusUpdate, kStatusUpdateHeaderOnly};
        if (entry.operation == KeyJournal::kDelete) marks = {kStatusDelete};
        // A change the company took whose answer was lost on the way may have been marked
        // failed by the run that sent it.
        if (accepted && entry.operation != KeyJournal::kAdd) marks.push_back(kStatusError);
        rows = KeyedRows(table, keyKind, entry.key, marks);
    }
    // No row waits for the answer any more: the mirror has it.
    if (rows->Eof()) return true;
    if (kept.state == EntityCollection::KeptSet::CommittedNotKept) {
        Refuse(entry, table, "the company took what was sent, but no longer keeps its answer");
        return false;
    }
    const bool sameRow = rows->RecordCount() == 1 && RowIdentity(*rows) == entry.identity;
    if (entry.operation == KeyJournal::kAdd && accepted && !sameRow) {
        // The company's key belongs to the row that was sent, and to no other.
        Refuse(entry, table,
               rows->RecordCount() > 1 ? "more than one row holds the key now"
                                       : "the row holding the key now is not the row that was "
                                         "sent");
        return false;
    }
    // A modification changed again since it was sent goes as it stands now.
    if (entry.operation == KeyJournal::kModify && !sameRow) return true;
    if (writer->ReplayIntent(*rows, entry, kept.answer)) return true;
    // A step failed before the answer could be applied; its error row says why.
    Refuse(entry, table, "the row could not be worked again to take the answer");
    return false;
}

void Recovery::ReadBack() {
    for (const auto& [table, writer] : writers_) {
        if (!writer) continue;
        try {
            writer->ReadBackRecovered();
        } catch (const com::ComError& error) {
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

// Journals earlier builds kept under the mirror's connection string come to the identity's
// folder; the folder notes where its mirror was reached; a journal whose mirror is no longer
// where it was (another mirror stands there now) is reported, never dropped.
void AdoptJournals(const fs::path& root, const fs::path& folder) {
    const std::string location = MirrorJournalId(UpdaterState().DbConnection()->ConnectionString());
    std::error_code error;
    const fs::path old = root / location;
    if (old != folder && fs::is_directory(old, error)) {
        fs::create_directories(folder, error);
        for (fs::directory_iterator it(old, error), end; !error && it != end; it.increment(error)) {
            if (!IsJournalFile(it->path())) continue;
            std::error_code moved;
            fs::rename(it->path(), folder / it->path().filename(), moved);
            if (moved) {
                com::RaiseError(UpdaterErrorNumber(code::kGeneral), kJournalSource,
                                "The recovery journal \"" + it->path().string() +
                                    "\" cannot be moved to \"" + folder.string() +
                                    "\": " + moved.message());
            }
        }
        fs::remove(old, error);  // only when emptied
    }
    if (fs::is_directory(folder, error) && ReadText(folder / kLocationFile) != location) {
        std::ofstream(folder / kLocationFile) << location << "\n";
    }
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory() || it->path() == folder) continue;
        if (ReadText(it->path() / kLocationFile) != location) continue;
        bool holdsJournal = false;
        std::error_code listed;
        for (fs::directory_iterator file(it->path(), listed), last; !listed && file != last;
             file.increment(listed)) {
            holdsJournal = holdsJournal || IsJournalFile(file->path());
        }
        if (!holdsJournal) continue;
        const std::string text =
            "The recovery journal \"" + it->path().string() +
            "\" belongs to a mirror that was reached here before and is no longer found here "
            "(another mirror is in its place). It may stand for records the company took "
            "whose answers that mirror does not have: run a task on that mirror, or compare "
            "the company's records of its last update with it, then remove the folder.";
        LogError("", UpdaterErrorText(code::kGeneral), kField, text, "");
        LogLine(2, text);
    }
}

}  // namespace

bool AnyIntentJournalLeft() {
    std::error_code error;
    const fs::path root = KeyJournalRoot();
    if (!fs::exists(root, error)) return error.operator bool();
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        if (IsJournalFile(it->path())) return true;
    }
    // A folder that cannot be listed may hold one.
    return error.operator bool();
}

bool SettleMirrorIntents(std::string& failure) {
    UpdaterThreadState& state = UpdaterState();
    state.refusedRows.clear();
    fs::path folder;
    std::string number = UpdaterErrorText(code::kGeneral);
    try {
        const fs::path root = KeyJournalRoot();
        folder = root / MirrorIdentity();
        AdoptJournals(root, folder);
        Recovery recovery;
        try {
            KeyJournal::Recover(
                folder, [&](const KeyJournal::Entry& entry) { return recovery.Settle(entry); });
        } catch (...) {
            recovery.ReadBack();
            throw;
        }
        recovery.ReadBack();
        return true;
    } catch (const com::ComError& error) {
        // Never passed over: the journal may stand for records the company took.
        failure = error.source == kJournalSource
                      ? error.description
                      : "The changes an earlier update sent (recovery journal \"" +
                            folder.string() + "\") cannot be settled: " + error.description +
                            ". The mirror is not used until they are.";
        number = ErrorNumberText(error.number);
    } catch (const std::exception& error) {
        failure = "The changes an earlier update sent (recovery journal \"" + folder.string() +
                  "\") cannot be settled: " + error.what() +
                  ". The mirror is not used until they are.";
    }
    try {
        LogError("", number, kField, failure, "");
    } catch (const std::exception&) {
        // A mirror that cannot take the row: the log line and the task's outcome say it.
    }
    LogLine(2, "Stopped before using the mirror: " + failure);
    return false;
}

}  // namespace corvalin::updater
