// The values a writer sends, against the published request definitions and through the
// company: every field of every writer's maps is an element its requests have, of the kind
// its conversion sends; and the faults each kind of value once had stay mended.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"

namespace corvalin::updater {
namespace {

using testing::AllWriterClasses;
using testing::WritersOf;

// The request aggregate a table's values go into: the record's ("InvoiceAdd") or its line
// kind's ("InvoiceLineMod", "EmployeePayrollInfoMod/Earnings", the journal's "JournalLineMod").
const qbxml::Element* Aggregate(const std::string& entity, const std::string& kind, bool modify) {
    const std::string suffix = modify ? "Mod" : "Add";
    const qbxml::Element* record =
        qbxml::RequestAggregate(qbxml::Edition::US, entity + suffix + "Rq", entity + suffix);
    if (!record || kind.empty()) return record;
    if (modify && kind.starts_with("Journal")) return record->Child("JournalLineMod");
    const qbxml::Element* at = record;
    std::string rest = kind;
    while (at && !rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        const qbxml::Element* child = at->Child(part + suffix);
        at = child ? child : at->Child(part);
    }
    return at;
}

// An element below an aggregate by its path ("BillAddress/City", "SalesOrPurchase/Desc");
// a part the request names with its suffix ("SalesOrPurchaseMod") or keeps deeper
// ("QuantityAdjustment/QuantityDifference") is found too.
const qbxml::Element* ElementAt(const qbxml::Element* at, const std::string& path, bool modify) {
    std::string rest = path;
    while (at && !rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        const qbxml::Element* child = at->Child(part);
        if (!child) child = at->Child(part + (modify ? "Mod" : "Add"));
        if (!child) child = at->Find(part);
        at = child;
    }
    return at;
}

// The type words a conversion may send into.
std::vector<std::string> TypesOf(Conv conv) {
    switch (conv) {
        case Conv::Text:
            return {"STRTYPE", "TIMEINTERVALTYPE"};
        case Conv::Enum:
            return {"ENUMTYPE"};
        case Conv::Bool:
        case Conv::TrueOnly:
            return {"BOOLTYPE"};
        case Conv::Date:
            return {"DATETYPE"};
        case Conv::Amount:
            return {"AMTTYPE"};
        case Conv::Price:
            return {"PRICETYPE"};
        case Conv::Quantity:
            return {"QUANTYPE"};
        case Conv::Percent:
            return {"PERCENTTYPE"};
        case Conv::Integer:
            return {"INTTYPE"};
        default:
            return {};
    }
}

class WriteValuesTest : public testing::WriteBackTest {};

// Every field of every writer's maps names an element of its add or modify request, of the
// type its conversion writes (an amount as AMTTYPE, a rate as PRICETYPE, a quantity as
// QUANTYPE, ...), that the company's edition takes; every reference names a reference.
TEST_P(WriteValuesTest, EveryFieldOfEveryWriterIsAnElementOfItsKind) {
    int fields = 0;
    for (const std::string& writerClass : AllWriterClasses()) {
        auto writer = MakeWriter(writerClass);
        ASSERT_TRUE(writer) << writerClass;
        for (const WriterBase* part : WritersOf(*writer)) {
            const std::string entity = part->Settings().entity;
            const bool adds = qbxml::Request(qbxml::Edition::US, entity + "AddRq") != nullptr;
            const bool modifies =
                part->UpdateAllowed() && qbxml::Request(qbxml::Edition::US, entity + "ModRq");
            for (const FieldTable& table : part->FieldTables()) {
                for (const bool modify : {false, true}) {
                    if (modify ? !modifies : !adds) continue;
                    SCOPED_TRACE(writerClass + " " + table.table + (modify ? " Mod" : " Add"));
                    const qbxml::Element* aggregate = Aggregate(entity, table.kind, modify);
                    ASSERT_TRUE(aggregate) << table.kind;
                    for (const FieldSpec& spec : table.fields) {
                        if (modify && spec.addOnly) continue;
                        for (const FieldSpec& field : PlainFields(spec)) {
                            const qbxml::Element* element =
                                ElementAt(aggregate, field.element, modify);
                            ASSERT_TRUE(element) << field.element;
                            const std::vector<std::string> types = TypesOf(field.conv);
                            EXPECT_NE(std::find(types.begin(), types.end(), element->type),
                                      types.end())
                                << field.element << " is " << element->type;
                            EXPECT_FALSE(element->notInEdition) << field.element;
                            ++fields;
                        }
                    }
                    for (const RefSpec& ref : table.refs) {
                        if (modify && ref.addOnly) continue;
                        const qbxml::Element* element = ElementAt(aggregate, ref.element, modify);
                        ASSERT_TRUE(element) << ref.element;
                        EXPECT_TRUE(element->aggregate && element->Child("FullName"))
                            << ref.element;
                        EXPECT_FALSE(element->notInEdition) << ref.element;
                    }
                }
            }
        }
    }
    EXPECT_GT(fields, 300);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, WriteValuesTest, ::testing::Values(testing::Backend::SQLite),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
