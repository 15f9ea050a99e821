/*
 * Checks the helpers that treat a record as XML text: walking an element's direct children,
 * reading a value by path, escaping and unescaping, and working out which trimmable parts a record
 * has. One invoice constant feeds the first three tests, so a change to it shifts the expected
 * names, values and part flags together. The tests change no shared state and can run in any
 * order.
 */
#include "platform/company/store/record_xml.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvalin::company {
namespace {

// TxnID occurs at two depths, so a walk that went below the direct children would list it twice.
// The two DataExtRet entries differ in OwnerID, 0 against {AB}, and together they must raise both
// the public and the private flag.
const char* kInvoice =
    "<InvoiceRet><TxnID>1-1</TxnID><Memo>A &amp; B &lt;x&gt;</Memo>"
    "<LinkedTxn><TxnID>2-1</TxnID></LinkedTxn>"
    "<InvoiceLineRet><TxnLineID>3-1</TxnLineID><ItemRef><ListID>8-1</ListID></ItemRef>"
    "</InvoiceLineRet><Empty/>"
    "<DataExtRet><OwnerID>0</OwnerID><DataExtName>Region</DataExtName></DataExtRet>"
    "<DataExtRet><OwnerID>{AB}</OwnerID><DataExtName>Sync</DataExtName></DataExtRet>"
    "</InvoiceRet>";

TEST(RecordXml, WalksDirectChildrenIncludingNestedAndEmptyElements) {
    std::vector<std::string> names;
    EXPECT_TRUE(ForEachChild(kInvoice, [&](const ChildElement& c) { names.emplace_back(c.name); }));
    EXPECT_EQ(names, (std::vector<std::string>{"TxnID", "Memo", "LinkedTxn", "InvoiceLineRet",
                                               "Empty", "DataExtRet", "DataExtRet"}));
    EXPECT_EQ(FindChild(kInvoice, "LinkedTxn"), "<LinkedTxn><TxnID>2-1</TxnID></LinkedTxn>");
}

TEST(RecordXml, ReadsTextByPathAndUnescapes) {
    EXPECT_EQ(ChildText(kInvoice, "Memo"), "A & B <x>");
    EXPECT_EQ(ChildText(kInvoice, "InvoiceLineRet/ItemRef/ListID"), "8-1");
    EXPECT_EQ(ChildText(kInvoice, "Missing/ListID"), "");
    EXPECT_EQ(Unescape("&#65;&#x42;&quot;&apos;"), "AB\"'");
    // Code point 233 lies above 127, so it must become the two UTF-8 bytes C3 A9, not the single
    // byte E9.
    EXPECT_EQ(Unescape("caf&#233;"), "caf\xC3\xA9");
    EXPECT_EQ(Escape("a<b>&\"c"), "a&lt;b&gt;&amp;&quot;c");
}

TEST(RecordXml, ComputesTheTrimmableParts) {
    EXPECT_EQ(ComputeParts(kInvoice),
              kPartLines | kPartLinkedTxns | kPartPublicDataExt | kPartPrivateDataExt);
    EXPECT_EQ(ComputeParts("<CustomerRet><ListID>1-1</ListID></CustomerRet>"), 0);
    // List records' own detail lines are not line items of a transaction.
    EXPECT_EQ(ComputeParts("<ItemGroupRet><ItemGroupLine><Quantity>1</Quantity></ItemGroupLine>"
                           "</ItemGroupRet>"),
              0);
    for (const char* n : {"InvoiceLineRet", "InvoiceLineGroupRet", "ExpenseLineRet",
                          "JournalDebitLine", "JournalCreditLine", "AppliedToTxnRet",
                          "RefundAppliedToTxnRet", "ComponentItemLineRet"}) {
        EXPECT_TRUE(IsLineElement(n)) << n;
    }
    EXPECT_FALSE(IsLineElement("LinkedTxn"));
    EXPECT_FALSE(IsLineElement("ItemGroupLine"));
}

TEST(RecordXml, RefusesTextThatIsNotAnElement) {
    EXPECT_FALSE(ForEachChild("plain text", [](const ChildElement&) {}));
    EXPECT_FALSE(ForEachChild("<A><B>unclosed", [](const ChildElement&) {}));
}

}  // namespace
}  // namespace corvalin::company
