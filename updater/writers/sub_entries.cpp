#include "updater/writers/sub_entries.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <pugixml.hpp>

#include "platform/accounting/database_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/transaction_scope.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"
#include "updater/common/accounting_record.h"
#include "updater/common/company_requests.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/record_keys.h"
#include "updater/common/record_values.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/list_references.h"
#include "updater/writers/other_records.h"

namespace corvalin::updater {

namespace {

qbxml::Edition EditionOf(const accounting::QBConnection& connection) {
    return connection.IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
}

// The query that reaches every entry an entry of `entity` may have below it: items of every
// kind nest under one another, so their sub-entries are asked for through the item list.
std::string ListEntity(qbxml::Edition edition, std::string_view entity) {
    if (entity.starts_with("Item") && qbxml::Request(edition, "ItemQueryRq")) return "Item";
    return std::string(entity);
}

// Whether entries of the kind nest (its records name a parent).
bool Nests(qbxml::Edition edition, std::string_view entity) {
    const qbxml::Element* record = qbxml::Record(edition, std::string(entity) + "Ret");
    return record && record->Child("ParentRef") && record->Child("FullName");
}

// Sends one query of the list and answers its response; an error the company reports (other
// than finding nothing) raises ComError.
std::shared_ptr<pugi::xml_document> Ask(const std::shared_ptr<accounting::QBConnection>& connection,
                                        const std::string& listEntity,
                                        const std::function<void(accounting::XMLBuilder&)>& fill) {
    const std::string request = listEntity + "QueryRq";
    accounting::XMLBuilder builder(connection);
    builder.BeginRequest(request, "", "", "");
    fill(builder);
    builder.EndRequest(request);
    auto response = accounting::ParseResponse(connection->ProcessRequest(builder.RequestText()));
    CheckedResponse(*response);
    return response;
}

// The detail under which Keep puts the entries below with an intent.
constexpr const char* kKeptEntries = "cv_entries_below";

std::string KeptText(const RowValues& row, std::string_view column) {
    const com::Variant* value = row.Find(column);
    return value && !value->IsNull() ? value->ToString() : std::string();
}

// The mirror table and key of each list entry of a query response.
std::vector<std::pair<std::string, std::string>> RecordsOf(const pugi::xml_node& response) {
    std::vector<std::pair<std::string, std::string>> records;
    for (pugi::xml_node ret : response.children()) {
        const std::string name = ret.name();
        if (ret.type() != pugi::node_element || !name.ends_with("Ret")) continue;
        const std::string key = ret.child_value("ListID");
        if (!key.empty()) records.emplace_back(LowerText(qbxml::RecordStem(name)), key);
    }
    return records;
}

// The query of the entries of `keys`, as a read-back asks for them (custom fields included).
void AddKeys(accounting::XMLBuilder& builder, const qbxml::Element* definition,
             const std::vector<std::string>& keys) {
    for (const std::string& key : keys) builder.AddElement("ListID", key);
    if (definition && definition->Child("OwnerID")) builder.AddElement("OwnerID", "0");
}

}  // namespace

std::vector<SubEntries::Entry> SubEntries::Read(const pugi::xml_node& response) {
    std::vector<Entry> entries;
    for (pugi::xml_node ret : response.children()) {
        const std::string name = ret.name();
        if (ret.type() != pugi::node_element || !name.ends_with("Ret")) continue;
        Entry entry;
        entry.table = LowerText(qbxml::RecordStem(name));
        entry.key = ret.child_value("ListID");
        entry.editSequence = ret.child_value("EditSequence");
        entry.fullName = ret.child_value("FullName");
        entry.parentFullName = ret.child("ParentRef").child_value("FullName");
        entry.sublevel = ret.child_value("Sublevel");
        if (!entry.key.empty() && !entry.editSequence.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

SubEntries SubEntries::Before(const std::shared_ptr<accounting::QBConnection>& connection,
                              const AccountingRecord& record) {
    SubEntries below;
    if (!connection || record.IsNew() || record.ListID().empty()) return below;
    const qbxml::Edition edition = EditionOf(*connection);
    if (!Nests(edition, record.Entity())) return below;
    // Only a new name or another parent changes the full name.
    bool renames = false;
    for (const char* path : {"Name", "ParentRef/ListID", "ParentRef/FullName"}) {
        renames = renames || record.Value(path) != record.ReadValue(path);
    }
    const std::string fullName = record.ReadValue("FullName");
    if (!renames || fullName.empty()) return below;

    below.connection_ = connection;
    below.listEntity_ = ListEntity(edition, record.Entity());
    below.fullName_ = fullName;
    // Every level at once: a sub-entry's full name starts with its parent's and a colon.
    auto response = Ask(connection, below.listEntity_, [&](accounting::XMLBuilder& builder) {
        builder.AddElement("ActiveStatus", "All");
        builder.AddElement("NameFilter/MatchCriterion", "StartsWith");
        builder.AddElement("NameFilter/Name", fullName + ":");
    });
    below.before_ = Read(FirstResponse(*response));
    return below;
}

SubEntries SubEntries::Kept(const std::shared_ptr<accounting::QBConnection>& connection,
                            const std::string& messageSet, const AccountingRecord& record) {
    SubEntries below;
    if (!connection || record.ListID().empty()) return below;
    const qbxml::Edition edition = EditionOf(*connection);
    if (!Nests(edition, record.Entity())) return below;
    below.connection_ = connection;
    below.listEntity_ = ListEntity(edition, record.Entity());
    std::optional<RecordValues> kept;
    if (const std::optional<std::string> text = IntentSentValues(messageSet)) {
        kept = DecodeRecordValues(*text);
    }
    const RecordValues::Detail* entries = kept ? kept->FindDetail(kKeptEntries) : nullptr;
    if (!entries) {
        below.unknown_ = true;
        return below;
    }
    below.fullName_ = KeptText(kept->header, "FullName");
    for (const RowValues& row : entries->rows) {
        below.before_.push_back({KeptText(row, "Table"), KeptText(row, "ListID"),
                                 KeptText(row, "EditSequence"), KeptText(row, "FullName"),
                                 KeptText(row, "ParentRef_FullName"), KeptText(row, "Sublevel")});
    }
    return below;
}

void SubEntries::Keep(const std::string& messageSet) const {
    if (before_.empty()) return;
    // Beside what else the intent keeps.
    RecordValues kept = IntentKeptValues(messageSet);
    kept.header.columns = {{"FullName", com::Variant(fullName_)}};
    RecordValues::Detail entries{kKeptEntries, {}};
    for (const Entry& entry : before_) {
        entries.rows.push_back({{{"Table", com::Variant(entry.table)},
                                 {"ListID", com::Variant(entry.key)},
                                 {"EditSequence", com::Variant(entry.editSequence)},
                                 {"FullName", com::Variant(entry.fullName)},
                                 {"ParentRef_FullName", com::Variant(entry.parentFullName)},
                                 {"Sublevel", com::Variant(entry.sublevel)}}});
    }
    kept.PutDetail(std::move(entries));
    KeepIntentSentValues(messageSet, EncodeRecordValues(kept));
}

void SubEntries::Answered(const AccountingRecord& answer) {
    after_.clear();
    if (unknown_) {
        // Whatever the answer changed below the entry is read back; nothing to follow.
        const std::string fullName = answer.Value("FullName");
        if (fullName.empty()) return;
        auto response = Ask(connection_, listEntity_, [&](accounting::XMLBuilder& builder) {
            builder.AddElement("ActiveStatus", "All");
            builder.AddElement("NameFilter/MatchCriterion", "StartsWith");
            builder.AddElement("NameFilter/Name", fullName + ":");
        });
        after_ = Read(FirstResponse(*response));
        return;
    }
    if (Empty() || answer.Value("FullName") == fullName_) return;
    std::vector<std::string> keys;
    for (const Entry& entry : before_) keys.push_back(entry.key);
    auto response = Ask(connection_, listEntity_,
                        [&](accounting::XMLBuilder& builder) { AddKeys(builder, nullptr, keys); });
    after_ = Read(FirstResponse(*response));
}

void SubEntries::Follow() const {
    std::shared_ptr<db::Connection> database = UpdaterState().DbConnection();
    // The entries whose full names changed: the rows that name them by the names the mirror
    // knew them by (documents, time, charges, other entries' parents) follow too.
    std::vector<mirror::EntryName> renamed;
    for (const Entry& now : after_) {
        const auto was = std::find_if(before_.begin(), before_.end(),
                                      [&](const Entry& entry) { return entry.key == now.key; });
        if (was == before_.end() || was->editSequence == now.editSequence) continue;
        if (!now.fullName.empty() && now.fullName != was->fullName) {
            renamed.push_back({now.key, now.fullName, mirror::TableKind(now.table), was->fullName});
        }
        const std::string table = FormatTableName(now.table);
        // The parent's name first, while the row still holds the former edit sequence: a
        // parent the user named anew stays the user's.
        database->Execute("UPDATE " + table +
                              " SET ParentRef_FullName = ? WHERE ListID = ? AND "
                              "EditSequence = ? AND ParentRef_FullName = ?",
                          {com::Variant(now.parentFullName), com::Variant(now.key),
                           com::Variant(was->editSequence), com::Variant(was->parentFullName)});
        std::string set = "FullName = ?, EditSequence = ?";
        std::vector<com::Variant> params = {com::Variant(now.fullName),
                                            com::Variant(now.editSequence)};
        if (!now.sublevel.empty()) {
            set += ", Sublevel = ?";
            const std::string level =
                ExactDecimalText(now.sublevel, NumberKind::Integer, "Sublevel");
            params.emplace_back(static_cast<long>(std::stoll(level)));
        }
        params.emplace_back(now.key);
        params.emplace_back(was->editSequence);
        database->Execute(
            "UPDATE " + table + " SET " + set + " WHERE ListID = ? AND EditSequence = ?", params);
    }
    if (!renamed.empty()) ListReferences().Rename(renamed);
}

std::vector<std::string> SubEntries::Keys() const {
    std::vector<std::string> keys;
    for (const Entry& entry : after_) keys.push_back(entry.key);
    return keys;
}

void ReadBackSubEntries(std::string_view entity, const std::vector<std::string>& keys,
                        std::string_view table) {
    UpdaterThreadState& state = UpdaterState();
    if (!state.refreshAfterUpdate || keys.empty() || !state.qbConnection) return;
    const std::shared_ptr<accounting::QBConnection>& connection = state.qbConnection;
    try {
        const qbxml::Edition edition = EditionOf(*connection);
        const std::string listEntity = ListEntity(edition, entity);
        const qbxml::Element* definition = qbxml::Request(edition, listEntity + "QueryRq");
        auto response = Ask(connection, listEntity, [&](accounting::XMLBuilder& builder) {
            AddKeys(builder, definition, keys);
        });
        // As a refresh stores records: rows that wait to be sent keep the user's values, and
        // every other row its mark.
        ConnectionSettings restore(connection);
        connection->SetWriteMode(accounting::qbWriteRefresh);
        connection->SetDBConnection(state.DbConnection());
        db::TransactionScope scope(*state.DbConnection(), "cv_read_back_below");
        KeptMarks marks;
        for (const auto& [table, key] : RecordsOf(FirstResponse(*response))) {
            marks.Note(table, KeyListID, key);
        }
        // An entry whose full name the read-back changes (a recovery that could not follow
        // it) is carried into the rows that name it, as a load carries it.
        mirror::RenameCarry carry(/*wholeLoad=*/false);
        carry.Note(*state.DbConnection(), *response, "");
        accounting::DatabaseWriter writer(connection);
        bool cancelled = false;
        writer.Write(*response, accounting::kHandedConnectionSource, "", 0, 0, cancelled,
                     com::DefaultClock().Now());
        if (!cancelled) {
            if (!carry.Empty()) {
                carry.Carry(*state.DbConnection(), mirror::ReferenceColumns(*state.DbConnection()),
                            false);
            }
            marks.PutBack();
            scope.Commit();
        }
    } catch (const com::ComError& error) {
        LogError(table, "", "RefreshDatabaseFields", kRefreshFailedText + error.description, "");
    } catch (const std::exception& error) {
        LogError(table, "", "RefreshDatabaseFields", kRefreshFailedText + std::string(error.what()),
                 "");
    }
}

}  // namespace corvalin::updater
