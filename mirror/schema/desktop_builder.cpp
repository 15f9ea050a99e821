/*
 * Turns a parsed response template into the tables, fields and indexes of a desktop database file.
 * CreateDesktopMirror settles the path, refuses or replaces an existing file, creates an empty one
 * and passes it to BuildFromTemplate, which loads the template before it opens the file.
 * DesktopTableBuilder then walks the XML from message set to response to record to line; the table
 * names it notes are the only state it gathers. The passes that follow work on what the database
 * holds by then, so columns must come before indexes. Without a database the same walk yields just
 * the names.
 */
#include "mirror/schema/desktop_builder.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "mirror/schema/desktop_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/dao_database.h"
#include "platform/db/db_error.h"
#include "platform/db/desktop_file.h"
#include "platform/os/file_error.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"
#include "platform/qbxml/response_template.h"

namespace corvalin::mirror {
namespace {

using db::dao::Database;
using db::dao::TableDef;

constexpr const char* kSource = "PelorObjXDB";
constexpr int kStatusWidth = 10;

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool StartsWith(std::string_view s, std::string_view head) {
    return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// The concatenated text of a node and its descendants: a leaf's type word, a comment's
// annotation, the joined words of an aggregate.
void AppendText(const pugi::xml_node& node, std::string& out) {
    // Pieces are joined without a separator, so a comment inside an element becomes part of its
    // text, and the exact comparison in DesktopFieldType then no longer finds the type word.
    if (node.type() == pugi::node_comment || node.type() == pugi::node_pcdata ||
        node.type() == pugi::node_cdata) {
        out += node.value();
        return;
    }
    for (pugi::xml_node child : node.children()) AppendText(child, out);
}

std::string TextOf(const pugi::xml_node& node) {
    std::string out;
    AppendText(node, out);
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits of an annotation that can give a width ("max length = 41 for QBD",
// "QBD max = 41, QBOE max = 500"). The version that introduced an element ("v8.0", "v13.0")
// and the count of a repetition ("rep (1 or more)") are no lengths: read as one, a field
// without a length of its own would be made narrower than its values ("opt, v2.0" gave 21,
// "rep (1 or more)" 2).
std::string WidthDigits(std::string_view annotation) {
    // Separate numbers run together: "QBD max = 41, QBOE max = 500" gives "41500".
    // DesktopFieldSize copes with that by capping the result.
    std::string digits;
    for (std::size_t i = 0; i < annotation.size(); ++i) {
        const char c = annotation[i];
        // A "v" opens a version only at the start of a word: "v8.0" is skipped whole, while the 2
        // in "rev2" is kept as a digit.
        const bool wordStart =
            i == 0 || !std::isalnum(static_cast<unsigned char>(annotation[i - 1]));
        if ((c == 'v' || c == 'V') && wordStart && i + 1 < annotation.size() &&
            IsDigit(annotation[i + 1])) {
            // Stops on the last character of the version; the step of the outer loop then moves
            // past it.
            while (i + 1 < annotation.size() &&
                   (IsDigit(annotation[i + 1]) || annotation[i + 1] == '.')) {
                ++i;
            }
        } else if (c == '(') {
            const std::size_t close = annotation.find(')', i);
            // With no closing parenthesis the rest of the annotation is left unread, and the
            // digits found before it still count.
            if (close == std::string_view::npos) break;
            i = close;
        } else if (IsDigit(c)) {
            digits.push_back(c);
        }
    }
    return digits;
}

// Comments and text do not count, so an element that holds only its type word is reported to
// MainFieldKind as having no children.
bool HasElementChildren(const pugi::xml_node& node) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) return true;
    }
    return false;
}

// An element's name; empty for comments and text, which build nothing.
std::string_view NameOf(const pugi::xml_node& node) {
    return node.type() == pugi::node_element ? std::string_view(node.name()) : std::string_view();
}

// The name less its last three characters ("InvoiceRet" gives "Invoice"); empty when
// nothing would be left.
std::string Stem(std::string_view name) {
    // The three characters are cut whatever they are, so callers that need a "Ret" ending test for
    // it first or rely on the template. A bare "Ret" gives an empty stem, on which the callers
    // make no table.
    return name.size() > 3 ? std::string(name.substr(0, name.size() - 3)) : std::string();
}

// A width reaches CreateField for text fields only, so callers may pass DesktopFieldSize whatever
// the type turned out to be. A size of 0 leaves the width of a text field to the database builder.
void AddField(TableDef& table, const std::string& name, int type, int size = 0) {
    auto field = table.CreateField(name, type, type == db::dao::dbText ? size : 0);
    table.Fields().Append(field);
    field->SetAllowZeroLength(true);
}

bool HasField(TableDef& table, std::string_view name) {
    // Case is ignored because SQLite treats column names that differ only in case as the same
    // column.
    for (const auto& field : table.Fields()) {
        if (text::EqualsNoCase(field->Name(), name)) return true;
    }
    return false;
}

// A table name that exists already: the later definition is dropped with its fields.
bool IsTableExists(const com::ComError& e) {
    return e.number == db::daoErr::kTableExists;
}

// Names repeat when the same nested record stands in several responses: two DataExtRet elements
// both ask for DataExtDetail, and the fields of the first one met are those that stay. Any other
// error ends the build.
void AppendTable(Database& database, const std::shared_ptr<TableDef>& table) {
    try {
        database.TableDefs().Append(table);
    } catch (const com::ComError& e) {
        if (!IsTableExists(e)) throw;
    }
}

// Walks one template and makes its tables as it goes. The database is borrowed, not owned, and
// must outlive the builder. Names add up over calls of Build, so one builder serves one template.
class DesktopTableBuilder {
  public:
    // Builds into `database`; without one, only keeps the names of the tables it would make.
    explicit DesktopTableBuilder(Database* database) : database_(database) {}

    const std::vector<std::string>& Names() const { return names_; }

    void Build(const pugi::xml_document& templateDocument) {
        for (pugi::xml_node node : templateDocument.document_element().children()) {
            // A message set without children is passed over whole, the follow-up steps included.
            if (NameOf(node) == "QBXMLMsgsRs" && node.first_child()) BuildMessageSet(node);
        }
    }

  private:
    void BuildMessageSet(const pugi::xml_node& messageSet) {
        for (pugi::xml_node response : messageSet.children()) BuildResponse(response);
        if (!database_) return;

        // The follow-up steps; a table that exists lets the next step run.
        CreateDesktopHistoryTable(*database_);
        FollowUp([&] { CreateDesktopSystemTables(*database_); });
        // Must run before the indexes: it gives detail tables the IDKEY column that
        // CreateAccessIndexes looks for, and without it a detail table lacking ListID and TxnID
        // would get no index. It runs after the system tables so that these take part in both
        // passes.
        AddAccessDetailColumns(*database_);
        FollowUp([&] { CreateAccessIndexes(*database_); });
    }

    template <class Step>
    void FollowUp(Step&& step) {
        try {
            step();
        } catch (const com::ComError& e) {
            if (!IsTableExists(e)) throw;
        }
    }

    void BuildResponse(const pugi::xml_node& response) {
        const std::string_view name = NameOf(response);
        // entity, items and terms are system tables; additions, changes, deletions and voids
        // describe no records.
        if (name.empty() || name == "EntityQueryRs" || name == "TermsQueryRs" ||
            name == "ItemQueryRs" || EndsWith(name, "AddRs") || EndsWith(name, "ModRs") ||
            EndsWith(name, "DelRs") || EndsWith(name, "VoidRs")) {
            return;
        }
        // A response whose first node is a comment is a record kept out of the build.
        const pugi::xml_node record = response.first_child();
        // Only the first child is looked at, so a response yields at most one main table; a
        // response with no child at all is skipped here too.
        if (!record || record.type() != pugi::node_element) return;
        const std::string tableName = Stem(record.name());
        if (tableName.empty()) return;

        auto table = NewTable(tableName);
        for (pugi::xml_node child : record.children()) {
            const std::string_view childName = NameOf(child);
            if (childName.empty()) continue;
            const std::string column(childName);
            switch (qbxml::MainFieldKind(childName, HasElementChildren(child))) {
                case qbxml::FieldKind::Address:
                    for (pugi::xml_node part : child.children()) {
                        const std::string_view partName = NameOf(part);
                        if (partName.empty()) continue;
                        AddField(*table, column + "_" + std::string(partName), db::dao::dbText,
                                 DesktopFieldSize(part));
                    }
                    break;
                case qbxml::FieldKind::Reference:
                    AddField(*table, column + "_ListID", db::dao::dbText);
                    AddField(*table, column + "_FullName", db::dao::dbText);
                    break;
                case qbxml::FieldKind::NestedRecord:
                    // The nested record adds no field to the main table. Its detail table is kept
                    // before the main table is, so Names lists the details of a record ahead of
                    // the record itself.
                    BuildLineDetail(NameOf(response), child);
                    break;
                case qbxml::FieldKind::Plain: {
                    int type = DesktopFieldType(TextOf(child));
                    if (column == "ListID" || column == "TxnID") type = db::dao::dbText;
                    // DesktopFieldType gives a date for DATETYPE alone, so without this a time
                    // stamp with another type word would not become a date field.
                    if (column == "TimeCreated" || column == "TimeModified") {
                        type = db::dao::dbDate;
                    }
                    AddField(*table, column, type, DesktopFieldSize(child));
                    break;
                }
            }
        }
        // The updater selects and marks rows by Status.
        if (!HasField(*table, qbxml::kStatusColumn)) {
            // Reached only when the record has no Status element of its own; one from the template
            // keeps its type and width.
            AddField(*table, std::string(qbxml::kStatusColumn), db::dao::dbText, kStatusWidth);
        }
        Keep(table);
    }

    void BuildLineDetail(std::string_view responseName, const pugi::xml_node& line) {
        std::string stem = Stem(line.name());
        if (stem.empty()) return;
        // Keeps transaction lines apart from the lines of an item group: ItemLineRet gives
        // TxnItemLineDetail, but ItemLineDetail under ItemGroupQueryRs. With one name for both,
        // the later table would be dropped in AppendTable.
        if (responseName != "ItemGroupQueryRs" && (stem == "PaymentLine" || stem == "ExpenseLine" ||
                                                   stem == "ItemLine" || stem == "ItemGroupLine")) {
            stem = "Txn" + stem;
        }
        auto table = NewTable(stem + "Detail");
        for (pugi::xml_node child : line.children()) {
            const std::string_view childName = NameOf(child);
            if (childName.empty()) continue;
            const std::string column(childName);
            if (EndsWith(childName, "Ref")) {
                AddField(*table, column + "_ListID", db::dao::dbText);
                AddField(*table, column + "_FullName", db::dao::dbText);
            } else if (EndsWith(childName, "Ret")) {
                BuildNestedDetail(child);
            } else {
                // An aggregate here (an address block among them) stays one text field.
                AddField(*table, column, DesktopFieldType(TextOf(child)), DesktopFieldSize(child));
            }
        }
        Keep(table);
    }

    // The walk ends at this depth: a record nested still deeper becomes one text field. Types and
    // annotations are not read, and no "Txn" is put before the name, so an ItemLineRet inside a
    // line gives ItemLineDetail.
    void BuildNestedDetail(const pugi::xml_node& nested) {
        const std::string stem = Stem(nested.name());
        if (stem.empty()) return;
        auto table = NewTable(stem + "Detail");
        for (pugi::xml_node child : nested.children()) {
            const std::string_view childName = NameOf(child);
            if (childName.empty()) continue;
            const std::string column(childName);
            if (EndsWith(childName, "Ref")) {
                AddField(*table, column + "_ListID", db::dao::dbText, 255);
                AddField(*table, column + "_FullName", db::dao::dbText, 255);
            } else {
                AddField(*table, column, db::dao::dbText, 255);
            }
        }
        Keep(table);
    }

    // Without a database a free-standing TableDef takes the fields, so the walk runs the same code
    // in both modes and the names cannot drift from the tables.
    std::shared_ptr<TableDef> NewTable(std::string name) {
        return database_ ? database_->CreateTableDef(std::move(name))
                         : std::make_shared<TableDef>(std::move(name));
    }

    void Keep(const std::shared_ptr<TableDef>& table) {
        // Noted before the append and even when the table exists already, so the list can hold a
        // name twice; a caller that wants distinct names must remove repeats.
        names_.push_back(table->Name());
        if (database_) AppendTable(*database_, table);
    }

    Database* database_;
    std::vector<std::string> names_;
};

// Raises `e` again with the source of this library.
[[noreturn]] void RaiseAsEngine(const com::ComError& e) {
    com::RaiseError(e.number, kSource, e.description);
}

// Expects the database file to exist. A template that fails to load is reported before the file is
// opened, which leaves the new database empty.
void BuildFromTemplate(const std::filesystem::path& path, qbxml::Edition edition) {
    pugi::xml_document document;
    std::string tempPath;
    try {
        qbxml::LoadResponseTemplate(edition, document, tempPath);
    } catch (const com::ComError& e) {
        // The error_code form of remove does not throw on a failed deletion, so the template's own
        // error is the one that reaches the caller.
        std::error_code ignored;
        if (!tempPath.empty()) std::filesystem::remove(tempPath, ignored);
        // The temporary file is gone: a template that does not parse is reported by the
        // parser's reason alone.
        const std::string suffix = " File Read: " + tempPath;
        // With tempPath "/tmp/a.xml", "Bad tag File Read: /tmp/a.xml" becomes "Bad tag". The
        // strict size test leaves a description that is nothing but the suffix as it is, so the
        // text never becomes empty.
        if (!tempPath.empty() && e.description.size() > suffix.size() &&
            e.description.compare(e.description.size() - suffix.size(), suffix.size(), suffix) ==
                0) {
            com::RaiseError(e.number, e.source,
                            e.description.substr(0, e.description.size() - suffix.size()));
        }
        throw;
    } catch (...) {
        std::error_code ignored;
        if (!tempPath.empty()) std::filesystem::remove(tempPath, ignored);
        throw;
    }
    std::error_code ignored;
    if (!tempPath.empty()) std::filesystem::remove(tempPath, ignored);

    auto database = db::dao::OpenDatabase(path, true, false);
    try {
        BuildDesktopTables(*database, document);
    } catch (...) {
        // What was made so far stays in the file.
        try {
            // A second failure while closing is swallowed, so that the rethrow below carries the
            // error that stopped the build.
            database->Close();
        } catch (const com::ComError&) {
        }
        throw;
    }
    // Outside the handler on purpose of the control flow: a failure to close after a complete
    // build is raised to the caller.
    database->Close();
}

}  // namespace

// "max length = 41 for QBD" gives 4, then 41, and a width of 42. "41500" gives 4, 41, 415, stops
// there and ends as 255. Leading zeros are lost, because a size of 0 is replaced by the next
// digit.
int DesktopFieldSize(const pugi::xml_node& element) {
    int size = 0;
    if (pugi::xml_node next = element.next_sibling()) {
        for (char c : WidthDigits(TextOf(next))) {
            const int digit = c - '0';
            if (size == 0) {
                size = digit;
            } else if (size > 255) {
                // Stopping once the value is past 255 also bounds it: the largest that can arise
                // is 255 * 10 + 9 = 2559, so a long run of digits cannot overflow.
                break;
            } else {
                size = size * 10 + digit;
            }
        }
    }
    if (size == 0) size = 255;
    size += 1;
    return size > 255 ? 255 : size;
}

int DesktopFieldType(std::string_view typeWord) {
    if (typeWord == "AMTTYPE") return db::dao::dbCurrency;
    if (typeWord == "DATETYPE") return db::dao::dbDate;
    if (typeWord == "INTTYPE") return db::dao::dbLong;
    if (typeWord == "BOOLTYPE") return db::dao::dbBoolean;
    return db::dao::dbText;
}

void BuildDesktopTables(Database& database, const pugi::xml_document& templateDocument) {
    DesktopTableBuilder(&database).Build(templateDocument);
}

std::vector<std::string> DesktopTableNames(const pugi::xml_document& templateDocument) {
    DesktopTableBuilder builder(nullptr);
    builder.Build(templateDocument);
    return builder.Names();
}

void AddAccessDetailColumns(Database& database) {
    auto append = [](TableDef& table, const std::string& name) {
        try {
            table.Fields().Append(table.CreateField(name, db::dao::dbText));
        } catch (const com::ComError&) {
            // A column of that name exists: it keeps its type and width.
        }
        // A separate try, so that a column that was there before is also set to accept empty text.
        try {
            table.Fields().Item(std::string_view(name))->SetAllowZeroLength(true);
        } catch (const com::ComError&) {
        }
    };
    const long count = database.TableDefs().Count();
    for (long i = 0; i < count; ++i) {
        std::shared_ptr<TableDef> table;
        try {
            // The shared pointer keeps the table alive for the whole pass, which the name
            // reference taken from it below depends on.
            table = database.TableDefs().Item(i);
        } catch (const com::ComError&) {
            continue;
        }
        const std::string& name = table->Name();
        if (name.empty() || StartsWith(name, "MSys")) continue;
        if (EndsWith(name, "Detail")) {
            append(*table, std::string(qbxml::kIdKeyColumn));
            append(*table, std::string(qbxml::kGroupIdKeyColumn));
            // InvoiceLineGroupRet, for example, makes InvoiceLineGroupDetail, which gets all three
            // columns.
            if (EndsWith(name, "LineGroupDetail")) append(*table, "TxnLineID");
        } else if (name == "JournalEntry") {
            append(*table, "Name");
            append(*table, "TxnType");
        }
        if (name == "DataExtDetail") append(*table, std::string(qbxml::kOwnerTypeColumn));
        for (int k = 1; k <= qbxml::kCustomFieldCount; ++k) {
            append(*table, qbxml::CustomFieldColumn(k));
        }
    }
}

void CreateAccessIndexes(Database& database) {
    const long count = database.TableDefs().Count();
    for (long i = 0; i < count; ++i) {
        auto table = database.TableDefs().Item(i);
        const std::string& name = table->Name();
        if (name.empty() || StartsWith(name, "MSys")) continue;
        std::string key;
        // The order of the fields decides, not the order of the three names: a table with TxnID
        // before ListID is indexed on TxnID.
        for (const auto& field : table->Fields()) {
            const std::string& f = field->Name();
            if (f == "ListID" || f == "TxnID" || f == "IDKEY") {
                key = f;
                break;
            }
        }
        // Tables without a key field, such as History, stay without an index.
        if (key.empty()) continue;
        auto index = table->CreateIndex(key);
        index->Fields().Append(index->CreateField(key));
        table->Indexes().Append(index);
    }
}

int32_t CreateDesktopMirror(DesktopBuildSession& session, const std::string& mdbPath,
                            bool overwrite) {
    namespace fs = std::filesystem;
    try {
        // The session remembers the path before anything is checked, so it names this file even
        // when the call returns 1 or fails.
        if (!mdbPath.empty()) session.databaseSource = mdbPath;
        const fs::path path = session.databaseSource;
        if (path.empty()) {
            com::RaiseError(db::daoErr::kInvalidPath, kSource,
                            "No database path was given: name the desktop database file.");
        }
        std::error_code ec;
        if (fs::exists(path, ec)) {
            if (!overwrite) return 1;
            db::ClearDesktopFileForReplacement(path, kSource);
            // remove also returns false when there was nothing to delete; only a set error code
            // means failure, so a file that vanished in the meantime is accepted.
            if (!fs::remove(path, ec) && ec) os::RaiseFileError(ec.value(), path, kSource);
        } else {
            // A journal left without its file would be applied to the new one.
            db::ClearDesktopFileForReplacement(path, kSource);
        }
        // Closed at once, because BuildFromTemplate opens the file again by its path.
        db::dao::CreateDatabase(path)->Close();
        BuildFromTemplate(path, qbxml::EditionOfDBVersion(session.dbVersion));
        return 0;
    } catch (const com::ComError& e) {
        // Number and description pass through and the source is replaced, whichever layer raised
        // the error. As the call does not return, the handler needs no return value.
        RaiseAsEngine(e);
    }
}

}  // namespace corvalin::mirror
