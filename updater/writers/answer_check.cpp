#include "updater/writers/answer_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "platform/accounting/database_writer_layout.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/writers/row_change.h"

namespace corvalin::updater {

namespace {

// What the shape of a record kind depends on besides the kind.
struct Context {
    qbxml::Edition edition = qbxml::Edition::US;
    bool online = false;
    double version = 0;
    db::Dialect dialect = db::Dialect::SQLite;

    std::string Key(const std::string& entity) const {
        return std::to_string(static_cast<int>(edition)) + (online ? "o" : "d") +
               std::to_string(version) + "/" + std::to_string(static_cast<int>(dialect)) + "/" +
               entity;
    }
};

Context CurrentContext() {
    Context context;
    const auto& connection = UpdaterState().qbConnection;
    if (connection) {
        context.edition = connection->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
        context.online = text::EqualsNoCase(connection->CompanyPath(), "QBOE");
        context.version = connection->QBXMLVersion();
    }
    const auto& mirror = UpdaterState().dbConnection;
    if (mirror) context.dialect = mirror->dialect();
    return context;
}

// The element of a request aggregate that carries `name` (as a response names it): the
// same name, or the name with the request's ending ("SalesOrPurchaseMod"); null when the
// request has none the company takes.
const qbxml::Element* RequestChild(const qbxml::Element* at, const std::string& name,
                                   const char* ending, const Context& context) {
    if (!at) return nullptr;
    const qbxml::Element* child = at->Child(name);
    if (!child) child = at->Child(name + ending);
    if (!child || (context.online ? child->notInOnline : child->notInEdition)) return nullptr;
    if (!child->since.empty() && com::Val(child->since) > context.version + 1e-6) return nullptr;
    return child;
}

// Whether an element of a definition is one the company takes in this context.
bool Taken(const qbxml::Element& element, const Context& context) {
    if (context.online ? element.notInOnline : element.notInEdition) return false;
    return element.since.empty() || com::Val(element.since) <= context.version + 1e-6;
}

// A reference aggregate: nothing in it but a ListID and a full name.
bool IsReferenceAggregate(const qbxml::Element& element) {
    if (!element.aggregate || element.children.empty()) return false;
    for (const qbxml::Element& child : element.children) {
        if (child.name != "ListID" && child.name != "FullName") return false;
    }
    return true;
}

// The element of a request aggregate that carries `name` one level down, inside a single
// aggregate the answer does not hold itself (an item's BarCodeValue as BarCode/BarCodeValue,
// an adjustment line's LotNumber as QuantityAdjustment/LotNumber): the first such, in the
// published order, with its wrapper; null when there is none the company takes. `answer` is
// the record (or line) of the answer `name` stands in. A repeating aggregate is no wrapper:
// each of its values is one of several (a credit applied, a bill a check pays), never the
// record's own (the invoice's AppliedAmount, the check's Amount).
const qbxml::Element* WrappedChild(const qbxml::Element* at, const std::string& name,
                                   const qbxml::Element& answer, const Context& context,
                                   const qbxml::Element** wrapper = nullptr) {
    if (!at) return nullptr;
    for (const qbxml::Element& candidate : at->children) {
        if (!candidate.aggregate || candidate.repeats || IsReferenceAggregate(candidate) ||
            !Taken(candidate, context)) {
            continue;
        }
        // An aggregate the answer holds under its own name (an address, a line) is its own.
        std::string stem = candidate.name;
        for (const char* ending : {"Add", "Mod"}) {
            if (stem.ends_with(ending)) stem.resize(stem.size() - 3);
        }
        if (answer.Child(candidate.name) || answer.Child(stem) || answer.Child(stem + "Ret")) {
            continue;
        }
        const qbxml::Element* child = candidate.Child(name);
        if (!child || !Taken(*child, context)) continue;
        if (wrapper) *wrapper = &candidate;
        return child;
    }
    return nullptr;
}

// The request aggregate of a nested record ("InvoiceLineRet" is InvoiceLineAdd or
// InvoiceLineMod; "SalesOrPurchase" is itself or SalesOrPurchaseMod).
const qbxml::Element* NestedRequest(const qbxml::Element* at, const std::string& name,
                                    const char* ending, const Context& context) {
    const std::string stem = name.ends_with("Ret") ? name.substr(0, name.size() - 3) : name;
    return RequestChild(at, stem, ending, context);
}

bool Required(const qbxml::Element* element) {
    return element && !element->optional && element->orGroup == 0;
}

// The request aggregates a part of the record answers to, and whether the add needs it.
struct Requests {
    const qbxml::Element* add = nullptr;
    const qbxml::Element* mod = nullptr;
    bool addRequires = false;
};

class ShapeBuilder {
  public:
    ShapeBuilder(const Context& context, std::string responseName)
        : context_(context), responseName_(std::move(responseName)) {}

    std::vector<TableShape> Build(const std::string& headerTable, const qbxml::Element& record,
                                  const Requests& requests) {
        tables_.push_back({headerTable, TableShape::Answer::Record, "", false, {}});
        Walk(record, Level::Main, 0, "", requests);
        return std::move(tables_);
    }

  private:
    enum class Level { Main, Detail, SubDetail };

    void Walk(const qbxml::Element& def, Level level, size_t table, const std::string& prefix,
              const Requests& requests) {
        for (const qbxml::Element& child : def.children) {
            const std::string& name = child.name;
            const std::string& templateName = child.templateName;
            // Keys and edit sequences are the company's; custom fields go their own way.
            if (templateName.empty() || templateName == "DataExtRet" || name == "EditSequence" ||
                name == "TxnLineID" || name == "ListID" ||
                (level == Level::Main && name == "TxnID")) {
                continue;
            }
            Requests at = {RequestChild(requests.add, name, "Add", context_),
                           RequestChild(requests.mod, name, "Mod", context_), requests.addRequires};
            // An element the request nests one level further down, inside an aggregate of
            // another name, is carried all the same; the add needs it only where it needs
            // that aggregate and the element in it.
            if (!at.add) {
                const qbxml::Element* wrapper = nullptr;
                at.add = WrappedChild(requests.add, name, def, context_, &wrapper);
                at.addRequires = at.add && requests.addRequires && Required(wrapper);
            }
            if (!at.mod) at.mod = WrappedChild(requests.mod, name, def, context_);
            auto needed = [&](const qbxml::Element* element) {
                return at.addRequires && Required(element);
            };
            if (templateName.ends_with("Ref") && child.aggregate) {
                const auto columns = qbxml::ReferenceColumns(templateName, context_.dialect);
                Add(table, {columns[0].name, columns[1].name, prefix + name, "", at.add != nullptr,
                            at.mod != nullptr, needed(at.add)});
                continue;
            }
            if (templateName.ends_with("Ret") && child.aggregate) {
                Nested(child, level, table, prefix, requests);
                continue;
            }
            if (level == Level::Main &&
                qbxml::MainFieldKind(templateName, child.aggregate) == qbxml::FieldKind::Address) {
                for (const qbxml::Element& part : child.children) {
                    const qbxml::Element* add = RequestChild(at.add, part.name, "Add", context_);
                    const qbxml::Element* mod = RequestChild(at.mod, part.name, "Mod", context_);
                    Add(table,
                        {qbxml::AddressColumn(templateName, part.name, context_.dialect).name, "",
                         prefix + name + "/" + part.name, part.type, add != nullptr, mod != nullptr,
                         needed(at.add) && Required(add)});
                }
                continue;
            }
            // Any other aggregate is kept whole as its XML: no value of its own.
            if (child.aggregate) continue;
            const std::string column =
                level == Level::Main ? qbxml::MainColumn(templateName, context_.dialect).name
                : level == Level::Detail
                    ? qbxml::DetailColumn(templateName, context_.dialect).name
                    : qbxml::SubDetailColumn(templateName, context_.dialect).name;
            const bool leafAdd = at.add && !at.add->aggregate;
            const bool leafMod = at.mod && !at.mod->aggregate;
            Add(table, {column, "", prefix + name, child.type, leafAdd, leafMod,
                        leafAdd && needed(at.add)});
        }
    }

    void Nested(const qbxml::Element& child, Level level, size_t table, const std::string& prefix,
                const Requests& requests) {
        const std::string& name = child.name;
        const std::string& templateName = child.templateName;
        TableShape nested;
        Level inner = Level::Detail;
        if (level == Level::Main) {
            nested.table = qbxml::DetailTable(templateName, responseName_, context_.dialect).name;
        } else if (level == Level::Detail &&
                   tables_[table].table == std::string(qbxml::kPayrollDetailTable)) {
            nested.table = qbxml::SubDetailTable(templateName, context_.dialect).name;
            inner = Level::SubDetail;
        } else {
            return;  // a line inside a line group: a row of the record's own line table
        }
        nested.table = text::Lower(nested.table);
        if (level == Level::Main && name.ends_with("Ret")) {
            nested.answer = TableShape::Answer::Lines;
            nested.kind = name.substr(0, name.size() - 3);
        } else if (level == Level::Main && child.Child("TxnLineID")) {
            nested.answer = TableShape::Answer::Lines;  // JournalDebitLine
            nested.kind = name;
        } else if (tables_[table].answer != TableShape::Answer::Lines) {
            nested.kind = tables_[table].kind + prefix + name;
            nested.repeats = child.repeats;
            nested.answer =
                child.repeats ? TableShape::Answer::Lines : TableShape::Answer::Aggregate;
            if (!child.repeats) nested.kind += "/";
        } else {
            return;
        }
        Requests at = {NestedRequest(requests.add, name, "Add", context_),
                       NestedRequest(requests.mod, name, "Mod", context_), false};
        at.addRequires = requests.addRequires && Required(at.add) && !child.repeats;
        // A modification that takes the lines of several kinds as one kind (an entry's debit
        // and credit lines as JournalLineMod): the one repeating aggregate of the request
        // that no nested record of the answer names.
        if (!at.mod && at.add && requests.mod && level == Level::Main)
            at.mod = OnlyOtherLines(requests);
        const size_t index = tables_.size();
        tables_.push_back(std::move(nested));
        Walk(child, inner, index, "", at);
    }

    const qbxml::Element* OnlyOtherLines(const Requests& requests) const {
        const qbxml::Element* found = nullptr;
        for (const qbxml::Element& candidate : requests.mod->children) {
            if (!candidate.aggregate || !candidate.repeats || !candidate.name.ends_with("Mod") ||
                (context_.online ? candidate.notInOnline : candidate.notInEdition)) {
                continue;
            }
            if (requests.add &&
                requests.add->Child(candidate.name.substr(0, candidate.name.size() - 3) + "Add")) {
                continue;  // the modification of lines of a kind the answer names itself
            }
            if (found) return nullptr;
            found = &candidate;
        }
        return found;
    }

    void Add(size_t table, ColumnShape column) {
        column.column = text::Lower(column.column);
        column.fullNameColumn = text::Lower(column.fullNameColumn);
        tables_[table].columns.push_back(std::move(column));
    }

    const Context& context_;
    std::string responseName_;
    std::vector<TableShape> tables_;
};

std::vector<TableShape> BuildShape(const std::string& entity, const Context& context) {
    const std::string recordName = entity + "Ret";
    const qbxml::Element* record = qbxml::Record(context.edition, recordName);
    if (!record) return {};
    const accounting::TemplateRecord* layout = accounting::MirrorLayout::Get().Record(recordName);
    const std::string responseName = layout ? layout->responseName : entity + "QueryRs";
    Requests requests;
    requests.add = qbxml::RequestAggregate(context.edition, entity + "AddRq", entity + "Add");
    requests.mod = qbxml::RequestAggregate(context.edition, entity + "ModRq", entity + "Mod");
    requests.addRequires = true;
    return ShapeBuilder(context, responseName)
        .Build(qbxml::MainTable(recordName, context.dialect).name, *record, requests);
}

// ---------------------------------------------------------------------------------------
// Values as values.

enum class Kind { Text, Number, Date, Bool, Enum, Duration, Id, Guid };

Kind KindOf(const std::string& type) {
    if (type == "AMTTYPE" || type == "PRICETYPE" || type == "QUANTYPE" || type == "PERCENTTYPE" ||
        type == "INTTYPE" || type == "FLOATTYPE") {
        return Kind::Number;
    }
    if (type == "DATETYPE") return Kind::Date;
    if (type == "BOOLTYPE") return Kind::Bool;
    if (type == "ENUMTYPE") return Kind::Enum;
    if (type == "DURATIONTYPE" || type == "TIMEINTERVALTYPE") return Kind::Duration;
    if (type == "IDTYPE") return Kind::Id;
    if (type == "GUIDTYPE") return Kind::Guid;
    return Kind::Text;
}

ValueForm FormOfKind(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return ValueForm::Text;
        case Kind::Number:
            return ValueForm::Number;
        case Kind::Date:
            return ValueForm::Date;
        case Kind::Bool:
            return ValueForm::Bool;
        case Kind::Enum:
            return ValueForm::Enum;
        default:
            return ValueForm::Other;
    }
}

NumberKind NumberKindOf(const std::string& type) {
    if (type == "AMTTYPE") return NumberKind::Amount;
    // The company keeps a floating-point value as it keeps a quantity.
    if (type == "QUANTYPE" || type == "FLOATTYPE") return NumberKind::Quantity;
    if (type == "PERCENTTYPE") return NumberKind::Percent;
    if (type == "INTTYPE") return NumberKind::Integer;
    return NumberKind::Price;
}

// A duration's seconds ("PT8H15M"); nothing for another text.
std::optional<int64_t> DurationSeconds(std::string_view value) {
    std::string text = text::Upper(text::Trim(value));
    if (!text.starts_with("PT")) return std::nullopt;
    int64_t seconds = 0;
    int64_t number = -1;
    for (size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            number = (number < 0 ? 0 : number) * 10 + (c - '0');
            if (number > 100000000) return std::nullopt;
        } else if (number >= 0 && (c == 'H' || c == 'M' || c == 'S')) {
            seconds += number * (c == 'H' ? 3600 : c == 'M' ? 60 : 1);
            number = -1;
        } else {
            return std::nullopt;
        }
    }
    return number < 0 ? std::optional<int64_t>(seconds) : std::nullopt;
}

// The company's text of a value in the form values compare in. A number, flag or
// enumeration the company leaves out is its zero, false or nothing.
std::string CompanyForm(const std::string& value, Kind kind) {
    switch (kind) {
        case Kind::Number:
            return PlainNumber(value.empty() ? "0" : value);
        case Kind::Date:
            return value.substr(0, 10);
        case Kind::Bool:
            return text::Lower(text::Trim(value)) == "true" ? "true" : "false";
        case Kind::Enum: {
            std::string form;
            for (const char c : value) {
                if (c != ' ')
                    form.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
            return form;
        }
        case Kind::Duration: {
            const std::optional<int64_t> seconds = DurationSeconds(value);
            return seconds ? std::to_string(*seconds) : value;
        }
        case Kind::Id:
            return std::string(text::Trim(value));
        case Kind::Guid:
            return text::Lower(text::Trim(value));
        case Kind::Text:
            break;
    }
    return value;
}

// The user's value of a column in the form values compare in; nothing for a blank column
// that is no answer (any but a text). Raises for a value no request could carry.
std::optional<std::string> UserForm(const db::Field& field, Kind kind, const std::string& type) {
    if (kind == Kind::Text) return ExactText(field);
    if (IsBlankField(field)) return std::nullopt;
    switch (kind) {
        case Kind::Number:
            return PlainNumber(ExactDecimal(field, NumberKindOf(type)).value_or("0"));
        case Kind::Date:
            return ExactDate(field)->ToIsoDate();
        case Kind::Bool:
            return *ExactBool(field) ? "true" : "false";
        case Kind::Duration: {
            const std::string text = FieldText(field);
            if (!DurationSeconds(text)) com::RaiseError(com::err::kTypeMismatch, field.Name());
            return CompanyForm(text, kind);
        }
        default:
            return CompanyForm(FieldText(field), kind);
    }
}

std::string Shown(const std::string& value) {
    if (value.empty()) return "nothing";
    constexpr size_t kLongest = 60;
    const std::string cut = Utf8Prefix(value, kLongest);
    return "\"" + cut + (cut.size() < value.size() ? "...\"" : "\"");
}

// Whether a full name that differs from the company's, beside a record's reference `at`
// (which `before` held before the modification), is stale rather than the user's change:
// the user's change names another entry. The writer's look-up of the reference has told
// (what it set there names the entry it took); a reference the writer does not send is
// looked up here, as the writer would.
bool StaleName(const std::string& entity, const AccountingRecord* before, const std::string& at,
               const std::string& listId, const std::string& fullName) {
    const std::string path = at + "/FullName";
    if (before && before->IsChanged(path)) {
        const std::string sent = before->Value(path);
        return !sent.empty() && !SameFullName(sent, fullName);
    }
    const std::optional<bool> stale =
        StaleFullName(entity, at.substr(at.rfind('/') + 1), listId, fullName);
    return stale && *stale;
}

// The plain field of the writer's maps that reads a column of a table, if any.
std::optional<FieldRule> MappedField(const std::vector<FieldTable>& tables,
                                     const std::string& table, const std::string& column) {
    for (const FieldTable& fieldTable : tables) {
        if (!text::EqualsNoCase(fieldTable.table, table)) continue;
        for (const FieldRule& entry : fieldTable.fields) {
            for (const FieldRule& field : PlainFields(entry)) {
                if (text::EqualsNoCase(field.column, column)) return field;
            }
        }
    }
    return std::nullopt;
}

const RefRule* MappedRef(const std::vector<FieldTable>& tables, const std::string& table,
                         const std::string& listIdColumn) {
    for (const FieldTable& fieldTable : tables) {
        if (!text::EqualsNoCase(fieldTable.table, table)) continue;
        for (const RefRule& ref : fieldTable.refs) {
            const std::string prefix = ref.prefix;
            const bool refSuffix =
                ref.kind == RefKind::List && (prefix.ends_with("Ref") || prefix.ends_with("Rf"));
            if (text::EqualsNoCase((refSuffix ? prefix + "_" : prefix + "Ref_") + "ListID",
                                   listIdColumn)) {
                return &ref;
            }
        }
    }
    return nullptr;
}

// The reference the writer tells a line of a table by (its first), if any.
const RefRule* LineReference(const std::vector<FieldTable>& tables, const std::string& table) {
    for (const FieldTable& fieldTable : tables) {
        if (text::EqualsNoCase(fieldTable.table, table) && !fieldTable.refs.empty()) {
            return &fieldTable.refs.front();
        }
    }
    return nullptr;
}

// Whether both columns of a reference are blank in the row (or the row has neither).
bool RefColumnsBlank(db::Recordset& rs, const RefRule& ref) {
    const auto [idColumn, nameColumn] = RefColumns(ref);
    return text::Trim(FieldTextByName(rs, idColumn)).empty() &&
           text::Trim(FieldTextByName(rs, nameColumn)).empty();
}

// A column as the mirror spells it ("JobTitle").
std::string ColumnName(db::Recordset& rs, const std::string& column) {
    return rs.HasField(column) ? rs.Fields(column).Name() : column;
}

// A number the company answered, 0 when it is none.
double AnswerNumber(const std::string& value) {
    double number = 0;
    const std::string_view trimmed = text::Trim(value);
    std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    return number;
}

// Whether the company's line (or record) makes its amount from its quantity (none counts
// one) and its rate or cost at `ratePath`: the rate it works out from an amount it was given,
// to the cent and what the rate's five decimals leave.
bool MakesItsAmount(const AccountingRecord& at, const std::string& in,
                    const std::string& ratePath) {
    const std::string rate = at.Value(in + ratePath);
    const std::string amount = at.Value(in + "Amount");
    if (rate.empty() || amount.empty()) return false;
    const std::string quantity = at.Value(in + "Quantity");
    const double times = quantity.empty() ? 1.0 : AnswerNumber(quantity);
    return std::fabs(times * AnswerNumber(rate) - AnswerNumber(amount)) <=
           0.005 + std::fabs(times) * 0.000005 + 1e-9;
}

}  // namespace

const std::vector<TableShape>& RecordShape(const std::string& entity) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<TableShape>> shapes;
    const Context context = CurrentContext();
    const std::string key = context.Key(entity);
    std::lock_guard<std::mutex> lock(mutex);
    auto found = shapes.find(key);
    if (found == shapes.end()) found = shapes.emplace(key, BuildShape(entity, context)).first;
    return found->second;
}

bool ColumnCarried(const std::vector<FieldTable>& tables, const std::string& table,
                   const ColumnShape& column, bool modify) {
    if (modify ? column.modCarries : column.addCarries) return true;
    if (column.IsReference()) return false;
    // A column the writer sends as an element of another name (a customer's Balance as the
    // opening balance of a new one, an applied amount as PaymentAmount): the company
    // answers it under the column's own.
    const std::optional<FieldRule> field = MappedField(tables, table, column.column);
    if (!field || field->element.empty()) return false;
    const std::string element = field->element.substr(field->element.rfind('/') + 1);
    const std::string own = column.path.substr(column.path.rfind('/') + 1);
    return element != own && !(modify ? field->addOnly : field->modifyOnly);
}

bool CompanyWorksOut(const std::string& entity, const std::string& column) {
    const std::vector<TableShape>& shape = RecordShape(entity);
    if (shape.empty()) return false;
    for (const ColumnShape& held : shape.front().columns) {
        if (!text::EqualsNoCase(held.column, column) || held.IsReference()) continue;
        const Kind kind = KindOf(held.type);
        return !held.modCarries && kind == Kind::Number;
    }
    return false;
}

// ---------------------------------------------------------------------------------------

// One value the user wrote, and where the answer holds it.
struct AnswerCheck::Written {
    size_t rows = 0;  // the table's rows (rows_), 0 being the record's own row
    size_t line = 0;  // the line row's place among them
    std::string column;
    std::string path;  // in the answer's record, line or aggregate
    Kind kind = Kind::Text;
    bool reference = false;
    // A reference: what the user changed of it (both blank: emptied).
    bool byListId = false;
    bool byFullName = false;
    std::string listId;
    std::string fullName;
    std::optional<std::string> form;  // the compared form; nothing: unreadable
    std::string shown;                // the user's value as the column holds it
};

// The rows of one table of the record as they were sent.
struct AnswerCheck::Rows {
    const TableShape* shape = nullptr;
    std::string label;                 // the table of the error rows
    std::vector<std::string> lineIds;  // each row's TxnLineID
    std::set<std::string> heldBefore;  // the line ids the company held before
    bool ids = true;                   // the rows name their lines by id
};

AnswerCheck::~AnswerCheck() = default;

AnswerCheck::AnswerCheck(const WriterSettings& settings, const std::vector<FieldTable>& tables,
                         db::Recordset& row, const AccountingRecord& sent, const std::string& key,
                         bool modify)
    : table_(settings.table) {
    try {
        const std::vector<TableShape>& shape = RecordShape(settings.entity);
        if (shape.empty()) return;
        auto take = [&](db::Recordset& rs, const TableShape& table, size_t rowsIndex, size_t line,
                        const AccountingRecord* before, const std::string& in) {
            const std::string mapped = rowsIndex == 0 ? std::string(settings.table) : table.table;
            for (const ColumnShape& column : table.columns) {
                if (!ColumnCarried(tables, mapped, column, modify)) continue;
                Written written;
                written.rows = rowsIndex;
                written.line = line;
                written.path = column.path;
                if (column.IsReference()) {
                    if (!rs.HasField(column.column) && !rs.HasField(column.fullNameColumn)) {
                        continue;
                    }
                    written.reference = true;
                    written.listId = std::string(text::Trim(FieldTextByName(rs, column.column)));
                    written.fullName =
                        std::string(text::Trim(FieldTextByName(rs, column.fullNameColumn)));
                    const std::string heldId =
                        before ? before->ReadValue(in + column.path + "/ListID") : "";
                    const std::string heldName =
                        before ? before->ReadValue(in + column.path + "/FullName") : "";
                    if (written.listId.empty() && written.fullName.empty()) {
                        const RefRule* ref = MappedRef(tables, mapped, column.column);
                        if (column.addRequires || (ref && (ref->required || ref->blankKeeps)) ||
                            (heldId.empty() && heldName.empty())) {
                            continue;
                        }
                        written.column = ColumnName(rs, column.fullNameColumn);
                    } else {
                        written.byListId = !written.listId.empty() && written.listId != heldId;
                        written.byFullName =
                            !written.fullName.empty() && !SameFullName(written.fullName, heldName);
                        // A stale name beside the ListID the record held, or beside the
                        // row's own ListID where the line has none held (a new line), is
                        // not the user's: the look-up took the ListID.
                        const std::string standing = heldId.empty() ? written.listId : heldId;
                        if (written.byFullName && !standing.empty() &&
                            StaleName(settings.entity, before, in + column.path, standing,
                                      written.fullName)) {
                            written.byFullName = false;
                        }
                        if (!written.byListId && !written.byFullName) continue;
                        written.column = ColumnName(
                            rs, written.byFullName ? column.fullNameColumn : column.column);
                    }
                    written_.push_back(std::move(written));
                    continue;
                }
                if (!rs.HasField(column.column)) continue;
                db::Field& field = rs.Fields(column.column);
                written.column = field.Name();
                written.kind = KindOf(column.type);
                written.shown = FieldText(field);
                // An emptied text is a change like any other (the writers send it emptied, gate
                // or none), unless the request cannot be without it.
                if (written.kind == Kind::Text && IsBlankField(field) && column.addRequires) {
                    continue;
                }
                try {
                    written.form = UserForm(field, written.kind, column.type);
                    if (!written.form) continue;  // blank: no answer
                } catch (const com::ComError&) {
                    // A value no request could carry: it cannot be in the answer.
                }
                if (written.form) {
                    const std::string held = before ? before->ReadValue(in + column.path) : "";
                    const bool heldBlank = held.empty() && written.kind != Kind::Text;
                    if (!heldBlank && CompanyForm(held, written.kind) == *written.form) continue;
                    // What the row holds as the load stored the company's value is not the
                    // user's: the writer does not send it, and the company keeps its own.
                    if (before && HoldsCompanyValue(field, held, FormOfKind(written.kind),
                                                    NumberKindOf(column.type))) {
                        continue;
                    }
                }
                written_.push_back(std::move(written));
            }
        };
        rows_.push_back({&shape.front(), settings.table, {}, {}});
        take(row, shape.front(), 0, 0, modify ? &sent : nullptr, "");

        auto connection = UpdaterState().DbConnection();
        for (size_t t = 1; t < shape.size(); ++t) {
            const TableShape& table = shape[t];
            bool carried = false;
            for (const ColumnShape& column : table.columns) {
                carried = carried || ColumnCarried(tables, table.table, column, modify);
            }
            if (!carried || key.empty()) continue;
            std::shared_ptr<db::Recordset> lines;
            try {
                lines = connection->OpenRecordset(
                    "SELECT * FROM " + FormatTableName(table.table) + " WHERE IDKEY = ?",
                    {com::Variant(key)});
            } catch (const com::ComError&) {
                continue;  // a mirror without the table: nothing written there
            }
            Rows rows{&table,
                      std::string(settings.table) + ":" + table.table,
                      {},
                      {},
                      lines->HasField("TxnLineID")};
            if (table.answer == TableShape::Answer::Lines && modify) {
                for (const auto& line : sent.Lines(table.kind)) {
                    if (!line->IsNew() && !line->TxnLineID().empty()) {
                        rows.heldBefore.insert(line->TxnLineID());
                    }
                }
            }
            const size_t index = rows_.size();
            size_t line = 0;
            for (; !lines->Eof(); lines->MoveNext()) {
                // Lines inside a line group are the group's, not the record's.
                if (lines->HasField("GroupIDKEY") && !IsBlankField(lines->Fields("GroupIDKEY"))) {
                    continue;
                }
                const std::string lineId =
                    rows.ids ? std::string(text::Trim(FieldText(lines->Fields("TxnLineID"))))
                             : std::string();
                rows.lineIds.push_back(lineId);
                const AccountingRecord* before = nullptr;
                std::string in;
                if (modify && table.answer == TableShape::Answer::Lines && !rows.ids) {
                    // Lines without ids (ship-to addresses, notes, an assembly's components):
                    // lines kept as the company holds them stand at their places; lines sent
                    // anew are the company's lines the writer matched them to by their
                    // reference, or, with none to tell by, the company's in their order (or
                    // its one aggregate).
                    const auto& held = sent.Lines(table.kind);
                    const std::vector<const AccountingRecord*> read = sent.LinesAsRead(table.kind);
                    const RefRule* ref = LineReference(tables, table.table);
                    if (line < held.size() && !held[line]->IsNew()) {
                        before = held[line].get();
                    } else if (ref && !RefColumnsBlank(*lines, *ref)) {
                        const HeldLine matched =
                            MatchHeldLine(sent, table.kind, line, *lines, *ref);
                        before = matched.line;
                        in = matched.in;
                    } else if (line < read.size()) {
                        before = read[line];
                    } else if (read.empty() && line == 0 && table.repeats &&
                               sent.HasValuesUnder(table.kind)) {
                        before = &sent;
                        in = table.kind + "/";
                    }
                } else if (modify && table.answer == TableShape::Answer::Lines) {
                    before = sent.ReadLine(table.kind, lineId);
                    if (before) rows.heldBefore.insert(lineId);
                } else if (table.answer == TableShape::Answer::Aggregate) {
                    // Of several rows of one aggregate (an item's details) the first is its.
                    if (line > 0) break;
                    if (modify) before = &sent;
                    in = table.kind;
                }
                take(*lines, table, index, line++, before, in);
            }
            rows_.push_back(std::move(rows));
        }
    } catch (const std::exception& error) {
        failure_ = error.what();
        if (const auto* comError = dynamic_cast<const com::ComError*>(&error)) {
            failure_ = comError->description;
        }
    }
}

bool AnswerCheck::Holds(const Written& written, const AccountingRecord* at, const std::string& in,
                        std::string* company, std::string* user) {
    if (written.reference) {
        const std::string id = at ? at->Value(in + written.path + "/ListID") : "";
        const std::string name = at ? at->Value(in + written.path + "/FullName") : "";
        if (!written.byListId && !written.byFullName) {  // emptied
            if (company) *company = name.empty() ? id : name;
            return at && id.empty() && name.empty();
        }
        if (company) *company = written.byFullName ? name : id;
        if (user) *user = written.byFullName ? written.fullName : written.listId;
        return at && (!written.byListId || id == written.listId) &&
               (!written.byFullName || SameFullName(name, written.fullName));
    }
    const std::string held = at ? at->Value(in + written.path) : "";
    if (company) *company = held;
    if (user) *user = written.shown;
    return at && written.form && CompanyForm(held, written.kind) == *written.form;
}

void AnswerCheck::Hold(const AccountingRecord& answer, const std::string& key) const {
    if (failure_) {
        LogError(table_, UpdaterErrorText(code::kGeneral), "Answer",
                 "The company took the row, but what it holds could not be checked against "
                 "the row: " +
                     *failure_,
                 key);
        return;
    }
    // The values written in each row of each table.
    std::vector<std::vector<std::vector<const Written*>>> byRow(rows_.size());
    for (size_t r = 0; r < rows_.size(); ++r) byRow[r].resize(rows_[r].lineIds.size() + 1);
    for (const Written& written : written_) byRow[written.rows][written.line].push_back(&written);

    for (size_t r = 0; r < rows_.size(); ++r) {
        const Rows& rows = rows_[r];
        const TableShape& shape = *rows.shape;
        // Each row's place in the answer, and the aggregate holding its values.
        std::vector<const AccountingRecord*> at(std::max<size_t>(rows.lineIds.size(), 1));
        std::string in;
        if (shape.answer == TableShape::Answer::Record) {
            at[0] = &answer;
        } else if (shape.answer == TableShape::Answer::Aggregate) {
            std::fill(at.begin(), at.end(), &answer);
            in = shape.kind;
        } else if (shape.repeats && answer.Lines(shape.kind).empty() &&
                   answer.HasValuesUnder(shape.kind)) {
            at[0] = &answer;  // a single one: the record's values
            in = shape.kind + "/";
        } else {
            PlaceLines(rows, byRow[r], answer.Lines(shape.kind), at);
        }
        for (size_t line = 0; line < byRow[r].size(); ++line) {
            for (const Written* written : byRow[r][line]) {
                const AccountingRecord* place = line < at.size() ? at[line] : nullptr;
                std::string company, user;
                if (Holds(*written, place, in, &company, &user)) continue;
                // A rate (or cost) written with an amount the company took: the amount stands,
                // and the company works the rate out from it.
                if (place && !written->reference &&
                    (written->path == "Rate" || written->path == "Cost") &&
                    std::any_of(byRow[r][line].begin(), byRow[r][line].end(),
                                [&](const Written* other) {
                                    return other->path == "Amount" &&
                                           Holds(*other, place, in, nullptr, nullptr);
                                }) &&
                    MakesItsAmount(*place, in, written->path)) {
                    continue;
                }
                LogError(rows.label, UpdaterErrorText(code::kInvalidValue), written->column,
                         written->column + " was not taken: the company file holds " +
                             (place ? Shown(company) : "no such line") + " where the row has " +
                             Shown(user) + ". The row's other changes were sent.",
                         r == 0 ? key : key + ":" + rows.lineIds[line]);
            }
        }
    }
}

void AnswerCheck::PlaceLines(const Rows& rows,
                             const std::vector<std::vector<const Written*>>& written,
                             const std::vector<std::shared_ptr<AccountingRecord>>& lines,
                             std::vector<const AccountingRecord*>& at) {
    // Lines without ids (ship-to addresses, an assembly's lines) stand in their order.
    if (!rows.ids) {
        for (size_t i = 0; i < at.size() && i < lines.size(); ++i) at[i] = lines[i].get();
        return;
    }
    std::vector<bool> taken(lines.size(), false);
    // A line the company held keeps its id; an id it did not hold is the user's own for a
    // new line.
    for (size_t i = 0; i < rows.lineIds.size(); ++i) {
        if (!rows.heldBefore.count(rows.lineIds[i])) continue;
        for (size_t l = 0; l < lines.size(); ++l) {
            if (!taken[l] && lines[l]->TxnLineID() == rows.lineIds[i]) {
                at[i] = lines[l].get();
                taken[l] = true;
                break;
            }
        }
    }
    // The other rows went as new lines, in whatever order the writer read them: each takes
    // the new line that holds most of what it wrote (the first such, on a tie); rows that
    // wrote something choose first.
    for (const bool wrote : {true, false}) {
        for (size_t i = 0; i < rows.lineIds.size(); ++i) {
            if (at[i] || written[i].empty() == wrote) continue;
            size_t best = lines.size();
            size_t bestMisses = 0;
            for (size_t l = 0; l < lines.size(); ++l) {
                if (taken[l] || rows.heldBefore.count(lines[l]->TxnLineID())) continue;
                size_t misses = 0;
                for (const Written* value : written[i]) {
                    if (!Holds(*value, lines[l].get(), "", nullptr, nullptr)) ++misses;
                }
                if (best == lines.size() || misses < bestMisses) {
                    best = l;
                    bestMisses = misses;
                }
            }
            if (best == lines.size()) continue;
            at[i] = lines[best].get();
            taken[best] = true;
        }
    }
}

}  // namespace corvalin::updater
