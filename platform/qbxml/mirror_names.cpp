/*
 * Turns qbXML element names into the table and column names of the mirror database, and writes
 * database names for use in statements. The table and column functions share a few steps: cut the
 * record ending, shorten for Oracle, then apply the dialect's reserved-word forms. They return the
 * listed name and the statement form together. Nothing is kept between calls, so equal arguments
 * give equal names. DatabaseIdentifier stands apart: it checks its input first and quotes what is
 * not a plain identifier.
 */
#include "platform/qbxml/mirror_names.h"

#include <cctype>

#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace corvalin::qbxml {
namespace {

using text::EqualsNoCase;

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

SqlName Plain(std::string name) {
    SqlName n{name, name};
    return n;
}

}  // namespace

std::string CustomFieldColumn(int k) {
    return "CustomField" + std::to_string(k);
}

// The length is tested first, so "date" is only replaced when it fits. Past that test the name is
// longer than the limit and so not empty, which makes name[0] valid. With limit 21,
// "CustomerSalesTaxCodeRef" (23 characters) becomes "CstmrSlsTxCdRf". Capital vowels stay.
std::string ShortenName(std::string_view name, std::size_t limit, db::Dialect dialect) {
    if (dialect != db::Dialect::Oracle) return std::string(name);
    if (name.size() <= limit) {
        if (EqualsNoCase(name, "date")) return "CDATE";
        return std::string(name);
    }
    std::string out;
    out.push_back(name[0]);
    for (std::size_t i = 1; i < name.size(); ++i) {
        char c = name[i];
        if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u') continue;
        out.push_back(c);
    }
    return out;
}

std::string QuoteLowerName(std::string_view name, db::Dialect dialect) {
    std::string lower = text::Lower(name);
    if (dialect == db::Dialect::Oracle) return "\"" + lower + "\"";
    return lower;
}

bool IsAddressBlock(std::string_view name) {
    if (EqualsNoCase(name, "CreditCardAddress") || EqualsNoCase(name, "ShipToAddressRet")) {
        return false;
    }
    return text::Lower(name).find("addr") != std::string::npos;
}

// The address test must come first, since an address block is told by its content as well as its
// name. "ShipToAddressRet" also holds "addr", and its exclusion in IsAddressBlock is what lets it
// reach the "Ret" test and become a nested record.
FieldKind MainFieldKind(std::string_view name, bool hasElementChildren) {
    if (hasElementChildren && IsAddressBlock(name)) return FieldKind::Address;
    if (EndsWith(name, "Ref")) return FieldKind::Reference;
    if (EndsWith(name, "Ret")) return FieldKind::NestedRecord;
    return FieldKind::Plain;
}

// Cuts three characters without checking that they are "Ret"; a shorter name gives an empty stem.
std::string RecordStem(std::string_view recordName) {
    if (recordName.size() < 3) return std::string();
    return std::string(recordName.substr(0, recordName.size() - 3));
}

std::string MainTableText(std::string_view recordName, db::Dialect dialect) {
    std::string text = RecordStem(recordName);
    if (dialect != db::Dialect::Oracle) {
        if (EqualsNoCase(text, "CHECK")) {
            text = "[check]";
        } else if (EqualsNoCase(text, "TRANSACTION")) {
            text = dialect == db::Dialect::MySQL ? "`transaction`" : "[transaction]";
        }
    }
    return text::Lower(text);
}

// The listed name comes from the bare stem, so brackets and backticks appear in the statement form
// alone. "CheckRet" gives the name "check" with "[check]" on SQL Server, "`check`" on MySQL and
// the double-quoted word on Oracle.
SqlName MainTable(std::string_view recordName, db::Dialect dialect) {
    std::string text = MainTableText(recordName, dialect);
    if (dialect == db::Dialect::MySQL && text == "[check]") text = "`check`";
    return {text::Lower(RecordStem(recordName)), QuoteLowerName(text, dialect)};
}

SqlName FirstColumn(std::string_view fieldName, db::Dialect dialect) {
    return Plain(ShortenName(fieldName, kIdentifierLimit, dialect));
}

// Reserved words are compared after shortening, on the name that would really be used. The
// replacements have a fixed spelling whatever case came in. That matters on Oracle, where a quoted
// name keeps its letter case and statements must repeat it exactly.
SqlName MainColumn(std::string_view fieldName, db::Dialect dialect) {
    std::string name = ShortenName(fieldName, kIdentifierLimit, dialect);
    const bool mysqlOrOracle = dialect == db::Dialect::MySQL || dialect == db::Dialect::Oracle;
    if (EqualsNoCase(name, "DESC")) {
        if (mysqlOrOracle) return Plain("Description");
        return {"Desc", "[Desc]"};
    }
    if (EqualsNoCase(name, "INITIAL") && dialect == db::Dialect::Oracle) {
        return {"Initial", "\"Initial\""};
    }
    if (EqualsNoCase(name, "MEMO")) {
        if (dialect == db::Dialect::Oracle) return {"Memo", "\"Memo\""};
        if (dialect == db::Dialect::SQLServer) return {"Memo", "[Memo]"};
    }
    return Plain(name);
}

// On Oracle "CustomerSalesTaxCodeRef" gives "CstmrSlsTxCdRf_ListID" and "CstmrSlsTxCdRf_FullName".
// The ListID column is at index 0.
std::array<SqlName, 2> ReferenceColumns(std::string_view referenceName, db::Dialect dialect) {
    std::string prefix = ShortenName(referenceName, kReferenceLimit, dialect);
    return {Plain(prefix + "_ListID"), Plain(prefix + "_FullName")};
}

// Just the block name is shortened; the part name is added as it is.
SqlName AddressColumn(std::string_view blockName, std::string_view partName, db::Dialect dialect) {
    return Plain(ShortenName(blockName, kAddressLimit, dialect) + "_" + std::string(partName));
}

// "ItemLineRet" becomes "itemline", then "Txnitemline", then "txnitemlinedetail"; in an
// "ItemGroupQueryRs" response it stays "itemlinedetail". The stem is put in lower case before
// shortening, so on Oracle vowels that were capitals inside the name are dropped too.
SqlName DetailTable(std::string_view nestedRecordName, std::string_view responseName,
                    db::Dialect dialect) {
    std::string name = text::Lower(RecordStem(nestedRecordName));
    if (responseName != "ItemGroupQueryRs" && (name == "paymentline" || name == "expenseline" ||
                                               name == "itemline" || name == "itemgroupline")) {
        name = "Txn" + name;
    }
    name = text::Lower(ShortenName(name, kDetailLimit, dialect) + "Detail");
    return {name, QuoteLowerName(name, dialect)};
}

// "Memo" and "Initial" get no special form here, unlike in MainColumn.
SqlName DetailColumn(std::string_view fieldName, db::Dialect dialect) {
    std::string name = ShortenName(fieldName, kIdentifierLimit, dialect);
    if (EqualsNoCase(name, "DESC")) {
        if (dialect == db::Dialect::MySQL || dialect == db::Dialect::Oracle) {
            return Plain("Description");
        }
        return {"Desc", "[Desc]"};
    }
    return Plain(name);
}

SqlName SubDetailTable(std::string_view nestedRecordName, db::Dialect dialect) {
    std::string name = text::Lower(RecordStem(nestedRecordName)) + "detail";
    return {name, QuoteLowerName(name, dialect)};
}

SqlName SubDetailColumn(std::string_view fieldName, db::Dialect dialect) {
    return Plain(ShortenName(fieldName, kIdentifierLimit, dialect));
}

// A text that ends in a backslash gives an empty name, which DatabaseIdentifier refuses.
std::string DatabaseNameOf(std::string_view databaseName) {
    std::size_t slash = databaseName.rfind('\\');
    if (slash == std::string_view::npos) return std::string(databaseName);
    return std::string(databaseName.substr(slash + 1));
}

bool IsPlainIdentifier(std::string_view identifier) {
    if (identifier.empty()) return false;
    unsigned char first = static_cast<unsigned char>(identifier[0]);
    if (!(std::isalpha(first) || first == '_')) return false;
    for (char ch : identifier) {
        // The character tests are undefined for negative values, which a plain char can hold for
        // bytes above 127.
        unsigned char c = static_cast<unsigned char>(ch);
        if (!(std::isalnum(c) || c == '_' || c == '$')) return false;
    }
    return true;
}

std::string QuoteIdentifier(std::string_view identifier, db::Dialect dialect) {
    char open = '"';
    char close = '"';
    if (dialect == db::Dialect::MySQL) {
        open = close = '`';
    } else if (dialect == db::Dialect::SQLServer || dialect == db::Dialect::SQLite) {
        open = '[';
        close = ']';
    }
    std::string out(1, open);
    for (char c : identifier) {
        out.push_back(c);
        // Just the closing character needs doubling, since it alone could end the name early:
        // "a]b" becomes "[a]]b]" on SQL Server.
        if (c == close) out.push_back(c);
    }
    out.push_back(close);
    return out;
}

std::string DatabaseIdentifier(std::string_view databaseName, db::Dialect dialect) {
    const int32_t number = com::ObjectError(1000);
    if (databaseName.empty()) {
        com::RaiseError(number, "PelorObjXDB",
                        "Database Name no specified. Please specify a database name and then "
                        "try again.");
    }
    // Zero stands for no length limit, which is the case for SQLite.
    std::size_t limit = 0;
    switch (dialect) {
        case db::Dialect::MySQL:
            limit = 64;
            break;
        case db::Dialect::SQLServer:
            limit = 128;
            break;
        case db::Dialect::Oracle:
            limit = kIdentifierLimit;
            break;
        case db::Dialect::SQLite:
            limit = 0;
            break;
    }
    // Runs before the length check, so the message that repeats the name never carries control
    // characters.
    for (char ch : databaseName) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            com::RaiseError(number, "PelorObjXDB",
                            "The database name holds control characters and cannot be used.");
        }
    }
    if (limit != 0 && databaseName.size() > limit) {
        com::RaiseError(number, "PelorObjXDB",
                        "The database name \"" + std::string(databaseName) + "\" is longer than " +
                            std::to_string(limit) + " characters.");
    }
    if (IsPlainIdentifier(databaseName)) return std::string(databaseName);
    return QuoteIdentifier(databaseName, dialect);
}

}  // namespace corvalin::qbxml
