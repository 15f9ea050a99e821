/*
 * Checks how invoice and bill form templates are built in, saved to XML, loaded again and edited.
 * Loading resolves the property names in the file against a set of descriptors, so the fixture
 * fills these before a test starts. InitFormTemplates takes what the file holds or falls back to
 * the built-in templates, while LoadFormTemplates reports whether the file could be read. The
 * remaining tests work on field lists and forms in memory, covering positions, default widths,
 * duplicate names, copying and the placing of a dialog.
 */
#include "controls/accounting/form_templates.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "tests/support/com_errors.h"
#include "tests/support/temp_dir.h"

namespace corvalin::controls {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk; in text mode Windows would turn "\r\n" into
// "\n" and the check of the file's last two bytes would fail.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the subfolder first, since opening a stream does not create directories. An existing
// file is replaced, and the stream is closed on return, so the text can be read back at once.
void WriteAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class FormTemplatesTest : public ::testing::Test {
  protected:
    void SetUp() override { BuildPropertyDescriptors(descriptors); }
    // The functions under test are given Folder(), and the file is expected in this subfolder of
    // it. The path here must match the one they build, or the written files would go unnoticed.
    fs::path TemplatesFile() const { return dir.path() / "Dravenhollow" / "Templates.xml"; }
    std::string Folder() const { return dir.path().string(); }

    testing::TempDir dir;
    PropertyDescriptors descriptors;
};

TEST_F(FormTemplatesTest, NoFileGivesTheBuiltInTemplatesAndWritesNothing) {
    qbForms forms;
    InitFormTemplates(forms, descriptors, Folder());
    ASSERT_EQ(forms.Count(), 3);
    struct Expect {
        const char* name;
        plEnumFormType type;
        long header, other, columns;
    };
    const Expect expected[] = {{"Intuit Product Invoice", plSalesFormInvoice, 5, 6, 6},
                               {"Intuit Service Invoice", plSalesFormInvoice, 4, 2, 7},
                               {"APTxn", plSalesFormBill, 0, 0, 7}};
    for (long i = 0; i < 3; ++i) {
        // Items are numbered from 1, while the array of expected values starts at 0.
        auto form = forms.Item(i + 1);
        EXPECT_EQ(form->Name, expected[i].name);
        EXPECT_EQ(form->FormType, expected[i].type);
        EXPECT_EQ(form->HeaderFields().Count(), expected[i].header);
        EXPECT_EQ(form->OtherFields().Count(), expected[i].other);
        EXPECT_EQ(form->Columns().Count(), expected[i].columns);
    }
    // Lookup by name ignores letter case, for forms as well as for fields.
    auto product = forms.Item("intuit product invoice");
    EXPECT_EQ(product->HeaderFields().Item("Date")->Width, 10);
    EXPECT_EQ(product->HeaderFields().Item("invoice number")->Width, 13);
    EXPECT_EQ(product->HeaderFields().Item("Title")->Width, 0);
    // A field's own name and the name of its property are separate: the field "Sales Rep" refers
    // to the property "REP".
    EXPECT_EQ(product->OtherFields().Item("Sales Rep")->PropertyRef->Name, "REP");
    EXPECT_EQ(product->Columns().Item(1L)->Name, "Quantity");
    // Falling back to the built-in templates must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(TemplatesFile()));

    // An empty file reads as no file.
    WriteAll(TemplatesFile(), "");
    qbForms again;
    InitFormTemplates(again, descriptors, Folder());
    EXPECT_EQ(again.Count(), 3);
}

TEST_F(FormTemplatesTest, SaveAndLoadKeepTemplatesFieldsAndFlags) {
    qbForms forms;
    InitFormTemplates(forms, descriptors, Folder());
    // The name combines a letter outside ASCII with characters that XML must escape, so one form
    // tests both the encoding and the escaping. Type 7 is cast because it stands for a value
    // without a type name.
    auto custom = forms.Add("Büro <&> Form", static_cast<plEnumFormType>(7));
    custom->QBTemplate = "Custom Invoice";
    custom->RPTFile = "inv.rpt";
    // The width of 9 is given together with the hidden flag, which wins: the width is 0 when the
    // field is read back.
    custom->Columns().Add("Hidden one", "H", 9, true, descriptors.Item("Markup"), -1, true);
    // A width of 0 asks for the descriptor's display width, which is 7 for this property and is
    // what the loaded field shows.
    auto printed = custom->Columns().Add("Printed", "P", 0, false, descriptors.Item("Other1"));
    printed->ToPrint = true;
    fs::create_directories(TemplatesFile().parent_path());
    forms.Save(TemplatesFile().string());

    const std::string bytes = ReadAll(TemplatesFile());
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. It also shows that no XML declaration is written before the root element.
    EXPECT_EQ(bytes.rfind("<FormTemplates><QBForm><Name>Intuit Product Invoice</Name>", 0), 0u);
    // The first newline found is the last byte, so the whole document is a single line.
    EXPECT_EQ(bytes.find('\n'), bytes.size() - 1);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // The letter ü takes the single byte FC here, where UTF-8 would need two, C3 BC.
    EXPECT_NE(bytes.find("B\xFCro &lt;&amp;&gt; Form"), std::string::npos);  // Windows-1252

    qbForms loaded;
    ASSERT_TRUE(LoadFormTemplates(loaded, descriptors, Folder()));
    // The three built-in templates plus the added one.
    ASSERT_EQ(loaded.Count(), 4);
    for (long i = 1; i <= 4; ++i) {
        auto a = forms.Item(i);
        auto b = loaded.Item(i);
        EXPECT_EQ(a->Name, b->Name);
        // Putting the three lists of each form into parallel arrays lets one loop compare them.
        // The counts must agree before the fields are read by position.
        const FormFields* listsA[] = {&a->HeaderFields(), &a->OtherFields(), &a->Columns()};
        const FormFields* listsB[] = {&b->HeaderFields(), &b->OtherFields(), &b->Columns()};
        for (int l = 0; l < 3; ++l) {
            ASSERT_EQ(listsA[l]->Count(), listsB[l]->Count());
            for (long f = 1; f <= listsA[l]->Count(); ++f) {
                auto x = listsA[l]->Item(f);
                auto y = listsB[l]->Item(f);
                EXPECT_EQ(x->Name, y->Name);
                EXPECT_EQ(x->Caption, y->Caption);
                EXPECT_EQ(x->Width, y->Width);
                EXPECT_EQ(x->Fixed, y->Fixed);
                EXPECT_EQ(x->Hidden, y->Hidden);
                EXPECT_EQ(x->ToPrint, y->ToPrint);
                // Compares the references themselves and not just the property names. This holds
                // because saving and loading use the same descriptors object.
                EXPECT_EQ(x->PropertyRef, y->PropertyRef);
            }
        }
    }
    auto back = loaded.Item("Büro <&> Form");
    EXPECT_EQ(back->FormType, plSalesFormNone);  // an unknown type is written empty
    EXPECT_EQ(back->QBTemplate, "Custom Invoice");
    EXPECT_EQ(back->RPTFile, "inv.rpt");
    EXPECT_EQ(back->Columns().Item("Hidden one")->Width, 0);
    EXPECT_TRUE(back->Columns().Item("Printed")->ToPrint);
    EXPECT_EQ(back->Columns().Item("Printed")->Width, 7);
}

TEST_F(FormTemplatesTest, FieldWidthsFlagsAndTextsFromTheFile) {
    // Unlike a saved file, this text has a declaration, line breaks and indentation, all of which
    // the loader has to accept. The three fields differ in how their width is written and in which
    // elements they leave out.
    WriteAll(
        TemplatesFile(),
        "<?xml version=\"1.0\"?>\n<FormTemplates>\n <QBForm><Name>T</Name>"
        "<FormType>invoice</FormType><Columns>"
        "<Field><Name>A</Name><Caption>a</Caption><Width>12.5</Width><Fixed>1</Fixed>"
        "<Hidden>false</Hidden><ToPrint>TRUE</ToPrint><PropertyRefName>rate</PropertyRefName></"
        "Field>"
        "<Field><Name>B</Name><Width>wide</Width><PropertyRefName>TxnDate</PropertyRefName></Field>"
        "<Field><Name>C</Name><Width> 1 3 </Width><PropertyRefName>Item</PropertyRefName></Field>"
        "</Columns></QBForm>\n</FormTemplates>\n");
    qbForms forms;
    ASSERT_TRUE(LoadFormTemplates(forms, descriptors, Folder()));
    auto form = forms.Item("T");
    EXPECT_EQ(form->FormType, plSalesFormNone);  // type names compare exactly
    auto a = form->Columns().Item("A");
    // The width 12.5 becomes 12, so a half is not rounded up here.
    EXPECT_EQ(a->Width, 12);
    EXPECT_TRUE(a->Fixed);
    // Flags are accepted as "1", "false" and "TRUE", so both digits and words work and capitals do
    // not matter. The property name "rate" likewise finds "Rate".
    EXPECT_TRUE(a->ToPrint);
    EXPECT_EQ(a->PropertyRef->Name, "Rate");
    auto b = form->Columns().Item("B");
    EXPECT_EQ(b->Width, 10);  // no number: the descriptor's display width
    EXPECT_FALSE(b->Fixed);
    // Blanks inside the number are ignored, so " 1 3 " reads as 13 and not as 1.
    EXPECT_EQ(form->Columns().Item("C")->Width, 13);
}

TEST_F(FormTemplatesTest, BrokenFilesFallBackToTheBuiltInTemplates) {
    struct Case {
        const char* text;
        long count;
    };
    const Case cases[] = {
        // Not well-formed: nothing is read, the built-in templates are used.
        {"<FormTemplates><QBForm><Name>X", 3},
        // A failure inside a template drops what was read before it.
        {"<FormTemplates><QBForm><Name>A</Name></QBForm><QBForm><Name>a</Name></QBForm>"
         "</FormTemplates>",
         3},
        {"<FormTemplates><QBForm><Name>A</Name></QBForm><QBForm><Name>B</Name><Columns><Field>"
         "<Name>F</Name><PropertyRefName>Nope</PropertyRefName></Field></Columns></QBForm>"
         "</FormTemplates>",
         3},
        {"<FormTemplates><QBForm><Name>A</Name><Columns><Field><Name>F</Name><Fixed>maybe</Fixed>"
         "<PropertyRefName>Item</PropertyRefName></Field></Columns></QBForm></FormTemplates>",
         3},
        // Names that differ only in letter case, one of them a built-in name.
        {"<FormTemplates><QBForm><Name>APTxn</Name></QBForm><QBForm><Name>aptxn</Name>"
         "</QBForm></FormTemplates>",
         3},
    };
    // Every pass overwrites the file and starts with an empty collection. A count of 3 proves that
    // the template "A", read before the failure, was dropped: had it stayed beside the built-in
    // ones, there would be 4.
    for (const auto& c : cases) {
        WriteAll(TemplatesFile(), c.text);
        qbForms forms;
        InitFormTemplates(forms, descriptors, Folder());
        EXPECT_EQ(forms.Count(), c.count) << c.text;
        EXPECT_TRUE(forms.ItemExists("APTxn")) << c.text;
        EXPECT_TRUE(forms.ItemExists("Intuit Product Invoice")) << c.text;
    }
}

TEST_F(FormTemplatesTest, AddingFieldsAtPositions) {
    FormFields fields;
    auto date = descriptors.Item("TxnDate");
    fields.Add("Date", "Date", 0, true, date);
    fields.Add("Last", "L", 5, false, date);
    EXPECT_EQ(fields.Item("Date")->Width, 10);
    EXPECT_EQ(fields.Item("Last")->Width, 5);
    // The last argument is the position to insert after. Date, Last becomes Date, Second, Last
    // with 1, and then 3 puts End behind Last, at place 4.
    fields.Add("Second", "S", 0, false, date, 1);
    fields.Add("End", "E", 0, false, date, 3);
    ASSERT_EQ(fields.Count(), 4);
    EXPECT_EQ(fields.Item(2L)->Name, "Second");
    EXPECT_EQ(fields.Item(4L)->Name, "End");
    EXPECT_EQ(fields.Item("second")->Name, "Second");
    // With four fields, positions 1 to 4 are valid, so 0 and 5 are the nearest values that must
    // fail.
    EXPECT_EQ(testing::ErrorNumberOf([&] { fields.Add("X", "", 0, false, date, 0); }),
              com::err::kSubscriptOutOfRange);
    EXPECT_EQ(testing::ErrorNumberOf([&] { fields.Add("X", "", 0, false, date, 5); }),
              com::err::kSubscriptOutOfRange);
    // Names are unique regardless of letter case, whether or not a position is given.
    EXPECT_EQ(testing::ErrorNumberOf([&] { fields.Add("DATE", "", 0, false, date); }),
              com::err::kKeyAlreadyExists);
    EXPECT_EQ(testing::ErrorNumberOf([&] { fields.Add("DATE", "", 0, false, date, 1); }),
              com::err::kKeyAlreadyExists);
    // The four failed calls must leave the list unchanged.
    EXPECT_EQ(fields.Count(), 4);
    EXPECT_EQ(fields.Add("Hidden", "", 7, false, date, -1, true)->Width, 0);
    // With a width of 0 the final argument supplies the width, cut from 42.5 to 42, in place of
    // the descriptor's 10.
    EXPECT_EQ(fields.Add("Ctl", "", 0, false, date, -1, false, 42.5)->Width, 42);
}

TEST_F(FormTemplatesTest, CopyTypeNamesAndPlacement) {
    qbForms forms;
    InitFormTemplates(forms, descriptors, Folder());
    qbForm copy;
    // This column must disappear: CopyFrom replaces the lists, so 7 columns are expected
    // afterwards and not 8.
    copy.Columns().Add("Old", "", 1, false, descriptors.Item("Item"));
    copy.CopyFrom(*forms.Item("APTxn"), descriptors);
    EXPECT_EQ(copy.Name, "APTxn");
    EXPECT_EQ(copy.FormType, plSalesFormBill);
    ASSERT_EQ(copy.Columns().Count(), 7);
    // The copy has field objects of its own, so changing one of them leaves the source form's
    // field alone.
    EXPECT_NE(copy.Columns().Item(1L), forms.Item("APTxn")->Columns().Item(1L));
    EXPECT_EQ(copy.Columns().Item("Customer")->Caption, "Customer:Job");

    qbForm broken;
    // A field may be added without a property, but saving needs the property's name and therefore
    // fails.
    broken.Columns().Add("NoRef", "", 1, false);
    EXPECT_EQ(testing::ErrorNumberOf([&] { broken.SaveToXML(); }), com::err::kObjectNotSet);

    EXPECT_EQ(qbForm::GetFormType("invoice"), plSalesFormNone);
    EXPECT_EQ(qbForm::GetFormType("SalesReceipt"), plSalesFormSalesReceipt);
    EXPECT_EQ(qbForm::FormTypeName(0), "");
    EXPECT_EQ(qbForm::FormTypeName(3), "Bill");
    // Asking for an absent name or for position 0 gives false and raises no error.
    EXPECT_FALSE(forms.ItemExists("nothing"));
    EXPECT_FALSE(forms.ItemExists(0L));

    FormRect dialog{0, 0, 3000, 2000};
    CenterOverMainForm(dialog, {1000, 500, 9000, 6500});
    // Left is 1000 + (9000 - 3000) / 2 = 4000. With 9001 below, the result would be 4000.5, and it
    // is stored as 4000.
    EXPECT_EQ(dialog.Left, 4000);
    EXPECT_EQ(dialog.Top, 2500);
    FormRect wide{0, 0, 3000, 2000};
    CenterOverMainForm(wide, {1000, 500, 9001, 6500});
    EXPECT_EQ(wide.Left, 4000);
}

}  // namespace
}  // namespace corvalin::controls
