/*
 * Checks a collection of named report definitions that is saved to and loaded from an XML file,
 * and the per-thread start-up of the library around it. Most tests save or write a file in a
 * temporary folder, then load it into a collection and compare, or try a save that must leave the
 * file as it was. A load that fails has a lasting effect: saving to that path is refused until the
 * file has been read whole. The last tests use new threads, because the start-up runs once for
 * each thread.
 */
#include "controls/accounting/memorized_reports.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <cstdlib>

#include "controls/accounting/memorized_reports_object.h"
#include "controls/accounting/pl_globals.h"
#include "platform/com/com_error.h"
#include "platform/com/module_state.h"
#include "platform/com/object_registry.h"
#include "platform/xml/dom.h"
#include "tests/support/com_errors.h"
#include "tests/support/temp_dir.h"

namespace corvalin::controls {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each carriage return and line feed, which the exact comparisons depend on. A
// file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream closes on return, so the text is on disk before the
// caller loads it.
void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The same element, attributes, children and text, however the markup is spelled.
std::string Canonical(const std::string& xml) {
    // Both sides of a comparison are parsed and written again, so an attribute in single quotes
    // equals the same one in double quotes. Comparing the raw strings would fail on such
    // differences.
    pugi::xml_document doc;
    xml::LoadXml(doc, xml);
    return xml::OuterXml(doc.document_element());
}

// Mixes both quote styles, an escaped ampersand and an empty element, so tests compare it through
// Canonical() after a load.
constexpr const char* kDefinition =
    "<QBReport Version=\"2\" Kind='GeneralSummary'><Name>Profit &amp; Loss</Name>"
    "<Filter><DateMacro>ThisMonth</DateMacro><Accounts/></Filter></QBReport>";

TEST(MemorizedReportsTest, EmptyCollectionWritesOnlyTheRootLines) {
    testing::TempDir dir;
    const fs::path file = dir.file("MemorizedReports.xml");
    MemorizedReports reports;
    reports.SaveDefinitions(file.string());
    EXPECT_EQ(ReadAll(file), "<MemorizedReports>\r\n</MemorizedReports>\r\n");

    MemorizedReports loaded;
    // This entry has to be gone after the load, which shows that loading replaces the content and
    // does not add to it.
    loaded.Add("left over", "<R/>");
    loaded.LoadDefinitions(file.string());
    EXPECT_EQ(loaded.Count(), 0);
    // A damaged file also leaves a count of 0; the empty error text is what tells a good empty
    // file from a bad one.
    EXPECT_TRUE(loaded.LastLoadError().empty());
}

TEST(MemorizedReportsTest, OneEntryIsWrittenInEightLines) {
    MemorizedReports reports;
    // The name is text and gets escaped, while the definition goes in unescaped as markup of its
    // own. That is why a definition has to be well formed to be saved.
    reports.Add("A & <B>", "<R a=\"1\"/>");
    EXPECT_EQ(reports.ToFileText(),
              "<MemorizedReports>\r\n<Report>\r\n<ReportName>\r\nA &amp; &lt;B&gt;\r\n"
              "</ReportName>\r\n<XML>\r\n<R a=\"1\"/>\r\n</XML>\r\n</Report>\r\n"
              "</MemorizedReports>\r\n");
}

TEST(MemorizedReportsTest, NamesAndDefinitionsSurviveASaveAndALoad) {
    testing::TempDir dir;
    const fs::path file = dir.file("MemorizedReports.xml");
    MemorizedReports reports;
    reports.Add("Sales & <Margins>", kDefinition);
    // The file puts line breaks around each name, and loading trims the ends. Blanks at either end
    // of a name are therefore lost.
    reports.Add("  Padded name  ", "<QBReport/>");
    reports.Add("Übersicht März – naïve", "<QBReport><Title>Ä</Title></QBReport>");
    // Only the ends are trimmed: the line break inside this name comes back.
    reports.Add("Multi\nline", "<QBReport>\r\n  <A>x</A>\r\n</QBReport>");
    reports.SaveDefinitions(file.string());

    MemorizedReports loaded;
    loaded.LoadDefinitions(file.string());
    ASSERT_EQ(loaded.Count(), 4);
    // Items are found by position, counted from 1, or by name without regard to letter case.
    EXPECT_EQ(loaded.Item(1)->Name(), "Sales & <Margins>");
    EXPECT_EQ(Canonical(loaded.Item("sales & <MARGINS>")->XML()), Canonical(kDefinition));
    EXPECT_EQ(loaded.Item(2)->Name(), "Padded name");
    EXPECT_EQ(loaded.Item(3)->Name(), "Übersicht März – naïve");
    EXPECT_EQ(Canonical(loaded.Item(3)->XML()), Canonical("<QBReport><Title>Ä</Title></QBReport>"));
    EXPECT_EQ(loaded.Item(4)->Name(), "Multi\nline");
    // The saved entry holds only a name and a definition, so a loaded report has no base report
    // name.
    EXPECT_TRUE(loaded.Item(4)->BaseReportName().empty());
}

TEST(MemorizedReportsTest, KeysIgnoreCaseButRemoveComparesExactly) {
    MemorizedReports reports;
    reports.Add("Monthly Sales", "<A/>");
    reports.Add("Aging", "<B/>");
    EXPECT_EQ(reports.Item("MONTHLY sales")->XML(), "<A/>");
    // The key differs only in letter case from one in use, so the add is refused and the count
    // stays at 2.
    EXPECT_EQ(testing::ErrorNumberOf([&] { reports.Add("monthly SALES", "<C/>"); }),
              com::err::kKeyAlreadyExists);
    EXPECT_EQ(reports.Count(), 2);
    EXPECT_EQ(testing::ErrorNumberOf([&] { reports.Item("Nothing"); }),
              com::err::kInvalidProcedureCall);
    // With two reports the valid positions are 1 and 2, so 3 and 0 both fail. A bad position
    // raises a different error from an unknown name.
    EXPECT_EQ(testing::ErrorNumberOf([&] { reports.Item(3L); }), com::err::kSubscriptOutOfRange);
    EXPECT_EQ(testing::ErrorNumberOf([&] { reports.Item(0L); }), com::err::kSubscriptOutOfRange);

    // Item() would find this spelling, but Remove() does not. A name without an exact match is
    // passed over without an error.
    reports.Remove("monthly sales");
    EXPECT_EQ(reports.Count(), 2);
    reports.Remove("not there");
    EXPECT_EQ(reports.Count(), 2);
    reports.Remove("Monthly Sales");
    ASSERT_EQ(reports.Count(), 1);
    // Positions close up after a removal: "Aging" moves from 2 to 1.
    EXPECT_EQ(reports.Item(1L)->Name(), "Aging");
    reports.Add("Monthly Sales", "<A/>");  // the key is free again
    EXPECT_EQ(reports.Count(), 2);
}

TEST(MemorizedReportsTest, ReadsFilesWrittenByHandOrByOtherWriters) {
    testing::TempDir dir;
    const fs::path file = dir.file("MemorizedReports.xml");
    // A declaration and comment first, indentation, an empty XML element, an unknown child,
    // a repeated ReportName (the later wins) and an entry with no XML at all.
    WriteAll(file,
             "<?xml version=\"1.0\"?>\n<!-- saved by hand -->\n<MemorizedReports>\n"
             "  <Report><ReportName>Empty</ReportName><XML></XML></Report>\n"
             "  <Report><Note>x</Note><ReportName>first</ReportName>"
             "<ReportName> Second </ReportName><XML><Q a='1'><B/></Q></XML></Report>\n"
             "  <Report><ReportName>No definition</ReportName></Report>\n"
             "</MemorizedReports>\n");
    MemorizedReports reports;
    reports.LoadDefinitions(file.string());
    ASSERT_EQ(reports.Count(), 3);
    // An empty XML element and a missing one both load as an empty definition, so the two cannot
    // be told apart afterwards.
    EXPECT_EQ(reports.Item("Empty")->XML(), "");
    // Found under "Second": the blanks around the later name were trimmed, and "first" was
    // dropped.
    EXPECT_EQ(Canonical(reports.Item("Second")->XML()), Canonical("<Q a=\"1\"><B/></Q>"));
    EXPECT_EQ(reports.Item("No definition")->XML(), "");
    EXPECT_TRUE(reports.LastLoadError().empty());
}

TEST(MemorizedReportsTest, MissingFileEmptiesTheCollectionAndCanBeSaved) {
    testing::TempDir dir;
    const fs::path file = dir.file("MemorizedReports.xml");
    MemorizedReports reports;
    reports.Add("Old", "<A/>");
    reports.LoadDefinitions(file.string());
    EXPECT_EQ(reports.Count(), 0);
    // A missing file counts as an empty list and not as damage, so the save below is allowed.
    EXPECT_TRUE(reports.LastLoadError().empty());
    reports.Add("New", "<A/>");
    reports.SaveDefinitions(file.string());
    EXPECT_TRUE(fs::exists(file));
}

TEST(MemorizedReportsTest, DamagedFileLoadsEmptyAndIsNeverSavedOver) {
    testing::TempDir dir;
    const fs::path file = dir.file("MemorizedReports.xml");
    // Ends inside the first name, with none of its elements closed, so it cannot be parsed.
    const std::string damaged = "<MemorizedReports>\r\n<Report>\r\n<ReportName>\r\nA\r\n";
    WriteAll(file, damaged);

    MemorizedReports reports;
    reports.Add("Held", "<A/>");
    // A parse failure does not throw. It empties the collection, "Held" included, and is told only
    // through LastLoadError().
    EXPECT_NO_THROW(reports.LoadDefinitions(file.string()));
    EXPECT_EQ(reports.Count(), 0);
    EXPECT_FALSE(reports.LastLoadError().empty());

    reports.Add("New", "<A/>");
    EXPECT_EQ(testing::ErrorNumberOf([&] { reports.SaveDefinitions(file.string()); }),
              com::err::kInvalidProcedureCall);
    // The refusal has to come before the file is opened for writing, since opening it would
    // already have cut off its content.
    EXPECT_EQ(ReadAll(file), damaged);
    // Another file is fine, and so is the same file once it has been read whole.
    reports.SaveDefinitions(dir.file("Other.xml").string());
    WriteAll(file, "<MemorizedReports></MemorizedReports>");
    // A complete read of the same path lifts the block on saving to it.
    reports.LoadDefinitions(file.string());
    reports.Add("New", "<A/>");
    EXPECT_NO_THROW(reports.SaveDefinitions(file.string()));
}

TEST(MemorizedReportsTest, DuplicateNamesInTheFileStopTheLoadAndProtectTheFile) {
    testing::TempDir dir;
    const fs::path file = dir.file("MemorizedReports.xml");
    const std::string text =
        "<MemorizedReports><Report><ReportName>A</ReportName><XML><X/></XML></Report>"
        "<Report><ReportName>B</ReportName><XML><X/></XML></Report>"
        "<Report><ReportName>a</ReportName><XML><Y/></XML></Report>"
        "<Report><ReportName>C</ReportName><XML><X/></XML></Report></MemorizedReports>";
    WriteAll(file, text);
    MemorizedReports reports;
    // Here the load throws, unlike for a damaged file. The third name, "a", has the same key as
    // the first, "A".
    EXPECT_EQ(testing::ErrorNumberOf([&] { reports.LoadDefinitions(file.string()); }),
              com::err::kKeyAlreadyExists);
    // A and B were added before the clash and stay, while C was never reached. Saving these two
    // would lose the rest of the file, so that path is blocked.
    EXPECT_EQ(reports.Count(), 2);
    EXPECT_EQ(testing::ErrorNumberOf([&] { reports.SaveDefinitions(file.string()); }),
              com::err::kInvalidProcedureCall);
    EXPECT_EQ(ReadAll(file), text);
}

TEST(MemorizedReportsTest, DefinitionsThatWouldBreakTheFileAreRefused) {
    testing::TempDir dir;
    const fs::path file = dir.file("MemorizedReports.xml");
    MemorizedReports good;
    good.Add("Kept", "<A/>");
    good.SaveDefinitions(file.string());
    const std::string before = ReadAll(file);

    // The cases are bare text, two elements side by side, an XML declaration inside the file, an
    // element left open, and a closing tag that would end the surrounding XML element early.
    for (const char* bad :
         {"plain text & more", "<A/><B/>", "<?xml version=\"1.0\"?><A/>", "<A>", "</XML><X/>"}) {
        MemorizedReports reports;
        reports.Add("Kept", "<A/>");
        // Add() takes any definition as it is; the check is made when the collection is saved.
        reports.Add("Bad", bad);
        EXPECT_EQ(testing::ErrorNumberOf([&] { reports.SaveDefinitions(file.string()); }),
                  com::err::kInvalidProcedureCall)
            << bad;
        // One bad definition stops the whole save. The valid "Kept" entry before it must not reach
        // the file either.
        EXPECT_EQ(ReadAll(file), before) << bad;
    }
}

TEST(MemorizedReportsTest, SavingIntoAMissingFolderFailsWithoutCreatingIt) {
    testing::TempDir dir;
    const fs::path folder = dir.file("Dravenhollow");
    MemorizedReports reports;
    EXPECT_THROW(reports.SaveDefinitions((folder / "MemorizedReports.xml").string()),
                 com::ComError);
    EXPECT_FALSE(fs::exists(folder));
}

// The task engine's use: made by ProgID on its own worker thread, loads the file and hands
// out a definition by name; making it runs the library's start-up on that thread.
TEST(MemorizedReportsObjectTest, EngineCreatesItByProgIdOnAFreshThread) {
    testing::TempDir dir;
    const fs::path file = dir.file("MemorizedReports.xml");
    MemorizedReports saved;
    saved.Add("Open Invoices", kDefinition);
    saved.SaveDefinitions(file.string());

    // The class has to be registered before CreateObject() can find it by its ProgID.
    RegisterAccountingControlsClasses();
    std::string xml;
    int missing = 0;
    long descriptors = 0;
    // Starts as true so that the check after the join passes only if the worker really looked.
    bool stateBefore = true;
    // Results leave the thread through locals captured by reference and are read only after the
    // join. A failed ASSERT inside returns from the lambda alone, and the checks below still run.
    std::thread worker([&] {
        // Peek() looks at the thread's state without creating it. It has to come before
        // CreateObject(), which runs the start-up.
        stateBefore = com::ModuleState<PlGlobals>::Peek() != nullptr;
        auto object = com::CreateObject(engine::kMemorizedReportsProgID);
        auto reports = std::dynamic_pointer_cast<engine::MemorizedReportsInterface>(object);
        ASSERT_TRUE(reports);
        auto* state = com::ModuleState<PlGlobals>::Peek();
        ASSERT_NE(state, nullptr);
        descriptors = state->gPropertyDescriptors.Count();
        EXPECT_TRUE(state->gConn);
        reports->LoadDefinitions(file.string());
        xml = reports->Item("OPEN invoices")->XML();
        missing = testing::ErrorNumberOf([&] { reports->Item("Closed Invoices"); });
    });
    worker.join();
    EXPECT_FALSE(stateBefore);
    EXPECT_EQ(descriptors, 89);
    EXPECT_EQ(Canonical(xml), Canonical(kDefinition));
    EXPECT_EQ(missing, com::err::kInvalidProcedureCall);
}

// A templates file that cannot be used (names that differ only in letter case) leaves the
// engine's memorized reports working: the start-up falls back to the built-in templates.
TEST(MemorizedReportsObjectTest, ABadTemplatesFileDoesNotStopTheEngine) {
    testing::TempDir dir;
    const char* old = std::getenv("CORVALIN_COMMON_DATA");
    // Copied because the pointer from getenv() may not survive the setenv() below. Later the
    // pointer is only tested for null.
    const std::string oldData = old ? old : "";
    // Set before the worker starts, because the start-up on that thread looks for its templates
    // under this folder.
    setenv("CORVALIN_COMMON_DATA", dir.path().c_str(), 1);
    fs::create_directories(dir.path() / "Dravenhollow");
    {
        // The enclosing block closes the stream, so the whole text is on disk before the worker
        // reads it.
        std::ofstream out(dir.path() / "Dravenhollow" / "Templates.xml");
        out << "<FormTemplates><QBForm><Name>Intuit Product Invoice</Name></QBForm>"
               "<QBForm><Name>INTUIT PRODUCT INVOICE</Name></QBForm></FormTemplates>\r\n";
    }
    const fs::path file = dir.file("memorizedReports.xml");
    MemorizedReports saved;
    saved.Add("Open Invoices", kDefinition);
    saved.SaveDefinitions(file.string());

    RegisterAccountingControlsClasses();
    std::string xml;
    long templates = 0;
    std::thread worker([&] {
        auto reports = std::dynamic_pointer_cast<engine::MemorizedReportsInterface>(
            com::CreateObject(engine::kMemorizedReportsProgID));
        ASSERT_TRUE(reports);
        templates = com::ModuleState<PlGlobals>::Peek()->gFormTemplates.Count();
        reports->LoadDefinitions(file.string());
        xml = reports->Item("Open Invoices")->XML();
    });
    worker.join();
    // The variable is removed again if it was not set before, since an empty value is not the same
    // as none.
    if (old)
        setenv("CORVALIN_COMMON_DATA", oldData.c_str(), 1);
    else
        unsetenv("CORVALIN_COMMON_DATA");
    // The bad file names two forms, so a count of 3 can only come from the built-in templates.
    EXPECT_EQ(templates, 3);
    EXPECT_EQ(Canonical(xml), Canonical(kDefinition));
}

TEST(PlGlobalsTest, OneStartUpPerThreadAndSeparateStateAcrossThreads) {
    PlGlobals& first = Globals();
    PlGlobals& again = Globals();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(&first.gMemorizedReports(), &again.gMemorizedReports());
    std::shared_ptr<accounting::QBConnection> other;
    // Holding the pointer in other keeps that thread's connection alive, so the comparison below
    // is between two existing objects.
    std::thread([&] {
        other = Globals().gConn;
        // Changes the label only in the other thread's table; this thread's table must still say
        // "Custom1".
        Globals().gPropertyDescriptors.Item("CustCustom1")->ShortName = "Region";
    }).join();
    EXPECT_NE(other, first.gConn);
    EXPECT_EQ(first.gPropertyDescriptors.Item("CustCustom1")->ShortName, "Custom1");
}

}  // namespace
}  // namespace corvalin::controls
