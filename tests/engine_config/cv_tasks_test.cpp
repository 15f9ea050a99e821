/*
 * Checks the collection of configured tasks, its name rules and its form in the settings file.
 * ReadTasks parses a Tasks section and hands its root to FromDOM, WriteTasks wraps the output of
 * ToXML in the same element, and many tests send text or tasks through both to see what survives.
 * Bad entries meet one of two ends: a refused or repeated name, or a reference to no character,
 * leaves out that entry alone and keeps it for writing back, while a missing name or an unreadable
 * value throws and ends the reading. Failures are told apart by ComError number or message text.
 */
#include "engine/config/cv_tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/config/config_text.h"
#include "platform/com/com_error.h"
#include "platform/xml/dom.h"
#include "tests/engine_config/engine_test_env.h"

namespace corvalin::engine {
namespace {

using com::OleDate;

// Reads a Tasks section from text; errors of the reading reach the caller.
void ReadTasks(CVTasks& tasks, const std::string& text) {
    pugi::xml_document doc;
    // ASSERT_TRUE returns only from this helper. After a parse failure the test is marked as
    // failed but goes on with an unfilled collection, which is why callers check the count before
    // they use items.
    ASSERT_TRUE(ParseStoredXml(doc, text)) << text;
    tasks.FromDOM(doc.document_element());
}

// ToXML writes the Task elements only, so the enclosing Tasks element is opened and closed here.
// Without it the result would have no single root and ReadTasks could not parse it.
std::string WriteTasks(const CVTasks& tasks) {
    cvXMLBldr b;
    b.OpenAggregateOnly("Tasks");
    tasks.ToXML(b);
    b.EndAggregate("Tasks");
    return b.GetXML();
}

// Wraps hand-written Task elements in the one root that ReadTasks hands to FromDOM.
std::string Section(const std::string& tasksXml) {
    return "<Tasks>\r\n" + tasksXml + "</Tasks>\r\n";
}

TEST(CVTasksTest, FixtureOfEveryOperationReadsAndWritesBackByteForByte) {
    const std::string fixture = testing::Fixture("tasks.xml");
    CVTasks tasks;
    ReadTasks(tasks, fixture);
    // Stops the test here if the count is wrong, because Item throws for a position that does not
    // exist.
    ASSERT_EQ(tasks.Count(), 7);

    const auto& populate = tasks.Item("nightly populate");
    EXPECT_EQ(populate->Name, "Nightly Populate");
    EXPECT_EQ(populate->QBFile, "/srv/books/Main Company.qbw");
    EXPECT_EQ(populate->Operation, cvOperPopulate);
    EXPECT_EQ(populate->Handle, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(populate->StartTime, OleDate::FromCivil(2024, 1, 15, 2, 30, 0));
    EXPECT_EQ(populate->RepeatUnits, cvRptDaily);
    EXPECT_TRUE(populate->ChunkByDate);
    EXPECT_EQ(populate->DaysInChunk, 30);
    EXPECT_EQ(populate->DateMacro, 6);  // "Last Month"
    EXPECT_TRUE(populate->Append);
    // The order of the tables is part of the value: they come back as the file lists them.
    EXPECT_EQ(populate->Tables(), (std::vector<std::string>{"Customer", "Invoice", "Bill"}));
    EXPECT_EQ(populate->TableCount(), 3);

    const auto& refresh = tasks.Item(2);
    EXPECT_EQ(refresh->Name, "Refresh & Co");
    // This task carries its own start and end dates beside the 999, where the one above has a
    // macro number and no dates checked.
    EXPECT_EQ(refresh->DateMacro, 999);
    EXPECT_EQ(refresh->StartDate, OleDate::FromCivil(2024, 3, 1));
    EXPECT_EQ(refresh->EndDate, OleDate::FromCivil(2024, 12, 31));
    // A start time given without a time of day is midnight of that date.
    EXPECT_EQ(refresh->StartTime, OleDate::FromCivil(2024, 3, 4));
    EXPECT_TRUE(refresh->Disabled);
    EXPECT_EQ(refresh->TableCount(), 0);

    EXPECT_EQ(tasks.Item(3)->Operation, cvOperUpdateQB);
    // A task without a start time has a default OleDate, not an error.
    EXPECT_EQ(tasks.Item(3)->StartTime, OleDate());
    EXPECT_EQ(tasks.Item(4)->Operation, cvOperFullSync);

    const auto& memorized = tasks.Item("Monthly report");
    EXPECT_EQ(memorized->Operation, cvOperReport);
    EXPECT_EQ(memorized->ReportMemorizedName, "Profit & Loss");
    EXPECT_EQ(memorized->ReportTable, "pl_monthly");
    EXPECT_TRUE(memorized->ReportAppend);
    EXPECT_TRUE(memorized->ReportGenericCols);
    EXPECT_EQ(memorized->ReportChunkDays, 7);
    EXPECT_EQ(memorized->DateMacro, 9);

    const auto& custom = tasks.Item("Custom report");
    // The request is kept as XML text, not as parsed fields, and the expected string has no line
    // breaks between its elements. Parameters of the extension task below is held in the same way.
    EXPECT_EQ(custom->ReportXML,
              "<GeneralSummaryReportQueryRq><GeneralSummaryReportType>ProfitAndLossStandard"
              "</GeneralSummaryReportType></GeneralSummaryReportQueryRq>");
    EXPECT_TRUE(custom->ReportDeleteRows);

    const auto& extension = tasks.Item(7);
    EXPECT_EQ(extension->Name, "Upload to caf\xC3\xA9 @ night");
    EXPECT_EQ(extension->Operation, cvOperExtension);
    EXPECT_EQ(extension->ExtensionName, "FTP");
    EXPECT_EQ(extension->MenuCaption, "Upload \"now\"");
    EXPECT_EQ(extension->Parameters,
              "<Parameters><Host>ftp.example.com</Host><UserId>ann</UserId><Upload>True</Upload>"
              "</Parameters>");

    // A byte comparison covers what the field checks above leave open: element order, line ends,
    // escaping and the spacing in the Name attribute.
    EXPECT_EQ(WriteTasks(tasks), fixture);
}

TEST(CVTasksTest, NewTasksGetAHandleAndNoSchedule) {
    CVTasks tasks;
    auto a = tasks.Add("A");
    auto b = tasks.Add("B");
    // Add fills in the handle itself, 32 characters long, and two tasks made in a row must not
    // share one.
    EXPECT_EQ(a->Handle.size(), 32u);
    EXPECT_NE(a->Handle, b->Handle);
    EXPECT_EQ(a->Operation, 0);
    EXPECT_EQ(a->RepeatUnits, cvRptNone);
    EXPECT_EQ(a->TableCount(), 0);
}

TEST(CVTasksTest, CollectionShape) {
    CVTasks tasks;
    tasks.Add("Alpha");
    tasks.Add("Beta");
    try {
        // Names are compared without regard to case, so this is a second "Alpha". The refused Add
        // leaves the count at 2.
        tasks.Add("ALPHA");
        FAIL();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kKeyAlreadyExists);
    }
    EXPECT_EQ(tasks.Count(), 2);
    EXPECT_TRUE(tasks.ItemExists("beta"));
    // Positions count from 1, so with two tasks 2 is the last one and 3 is past the end.
    EXPECT_TRUE(tasks.ItemExists(2L));
    EXPECT_FALSE(tasks.ItemExists("Gamma"));
    EXPECT_FALSE(tasks.ItemExists(3L));
    EXPECT_FALSE(tasks.ItemExists(""));
    // Item throws for a task that is not there, unlike the status collection, which returns null.
    // Code that is not sure of a name has to ask ItemExists first.
    EXPECT_THROW(tasks.Item("Gamma"), com::ComError);
    EXPECT_THROW(tasks.Item(3L), com::ComError);
    EXPECT_THROW(tasks.Remove("Gamma"), com::ComError);
    EXPECT_THROW(tasks.Remove(""), com::ComError);
    EXPECT_THROW(tasks.Add(""), com::ComError) << "a task must have a name to be found by";
    tasks.Remove("ALPHA");
    // Removing a task closes the gap: Beta moves from position 2 to 1, so a position kept from
    // before a Remove may point to another task.
    EXPECT_EQ(tasks.Item(1)->Name, "Beta");
    tasks.Clear();
    EXPECT_EQ(tasks.Count(), 0);
}

// Names are saved without surrounding spaces, so " X " is the task "X": a file holding
// both could not be read again.
TEST(CVTasksTest, ANameDifferingOnlyInSurroundingSpacesIsTheSameTask) {
    CVTasks tasks;
    EXPECT_EQ(tasks.Add(" Nightly ")->Name, "Nightly");
    EXPECT_THROW(tasks.Add("Nightly"), com::ComError);
    // Trimming comes before the comparison, and case is ignored as well, so this is still the task
    // added first.
    EXPECT_THROW(tasks.Add("  nightly"), com::ComError);
    EXPECT_EQ(tasks.Count(), 1);
    EXPECT_TRUE(tasks.ItemExists("Nightly"));
}

TEST(CVTasksTest, EveryWayInTrimsAndRefusesBlankAndControlCharacterNames) {
    CVTasks tasks;
    tasks.Add("Nightly");
    // Added by the caller (the program adds what an editor made): kept as the file keeps it.
    auto made = std::make_shared<CVTask>();
    made->Name = " Weekly ";
    // AddExisting applies the same trimming as Add, so the task in the collection has the name it
    // will have when read back from the file.
    EXPECT_EQ(tasks.AddExisting(made)->Name, "Weekly");
    // The first name is refused because it trims to one already present, the next two because
    // nothing is left, and the rest for a control character inside, including tab and U+007F. The
    // literal "Up\x0f" is split from "d" because a hex escape takes every hex digit that follows
    // and would swallow the "d".
    for (const char* name : {" Nightly", "   ", "",
                             "Up\x0f"
                             "d",
                             "Tab\tName", "Del\x7f"}) {
        auto task = std::make_shared<CVTask>();
        task->Name = name;
        EXPECT_THROW(tasks.AddExisting(task), com::ComError) << name;
    }
    // The six refused tasks have left no trace: only Nightly and Weekly are in the collection.
    EXPECT_EQ(tasks.Count(), 2);

    // The check the editors make before adding.
    struct Case {
        const char* typed;
        NameFault fault;
        const char* name;
    };
    for (const Case& c :
         {Case{"  New one ", NameFault::None, "New one"}, Case{" ", NameFault::Blank, ""},
          Case{"WEEKLY ", NameFault::Duplicate, "WEEKLY"},
          Case{"Ctl\x01Name", NameFault::ControlCharacter, "Ctl\x01Name"}}) {
        // CheckNewName only reports and adds nothing. It returns the trimmed name even when it
        // finds a fault, so "WEEKLY " comes back as "WEEKLY" and is then found to be a duplicate.
        const CheckedName checked = tasks.CheckNewName(c.typed);
        EXPECT_EQ(checked.fault, c.fault) << c.typed;
        EXPECT_EQ(checked.name, c.name);
    }
}

// A file written by hand (or by an earlier version that dropped U+FFFE from "PopAll" + U+FFFE)
// may hold a task name the rule refuses or one name twice. That entry alone is left out, named
// visibly; the others are read, and a save writes the entry back as the file held it.
TEST(CVTasksTest, AnEntryWhoseNameIsRefusedOrTakenIsLeftOutNamedAndWrittenBack) {
    // Nine entries: A, PopAll and D are good, the other six are not. The references are decimal,
    // so 65534 is U+FFFE, 10 is U+000A and 133 is U+0085.
    const std::string section = Section(
        "<Task Name = \"A\"/><Task Name = \"PopAll\"><Operation>Populate</Operation></Task>"
        "<Task Name = \"popall \"><Operation>Refresh</Operation></Task>"
        "<Task Name = \"PopAll&#65534;\"/><Task Name = \"Ctl&#1;Name\"/>"
        "<Task Name = \"Up\x0f"
        "d\"/><Task Name = \"Line&#10;Feed\"/><Task Name = \"C1&#133;\"/><Task Name = \"D\"/>");
    CVTasks tasks;
    ReadTasks(tasks, section);
    ASSERT_EQ(tasks.Count(), 3);
    EXPECT_EQ(tasks.Item(2)->Operation, cvOperPopulate);  // the first PopAll is the one used
    EXPECT_TRUE(tasks.ItemExists("D"));
    std::vector<std::string> problems;
    // The problems come in file order, and each message shows unprintable characters as <U+XXXX>
    // so that the user can find them.
    for (const auto& entry : tasks.LeftOut()) problems.push_back(entry.problem);
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "The settings file holds a second task named \"popall\"; the first is used and "
                  "the second left out. Rename or remove one of them in the file.",
                  "The task \"PopAll<U+FFFE>\" of the settings file holds the character U+FFFE "
                  "after \"PopAll\", which a name cannot hold. Remove it. It is left out until it "
                  "is renamed in the file.",
                  "The task \"Ctl<U+0001>Name\" of the settings file holds the control character "
                  "U+0001 after \"Ctl\", which a name cannot hold. Remove it. It is left out "
                  "until it is renamed in the file.",
                  "The task \"Up<U+000F>d\" of the settings file holds the control character "
                  "U+000F after \"Up\", which a name cannot hold. Remove it. It is left out until "
                  "it is renamed in the file.",
                  "The task \"Line<U+000A>Feed\" of the settings file holds a line feed (U+000A) "
                  "after \"Line\", which a name cannot hold. Remove it. It is left out until it "
                  "is renamed in the file.",
                  "The task \"C1<U+0085>\" of the settings file holds the control character "
                  "U+0085 after \"C1\", which a name cannot hold. Remove it. It is left out until "
                  "it is renamed in the file.",
              }));
    // Written back where each stood, as a file of well-formed UTF-8: a character XML does not
    // allow as it stands is a reference, U+0085 stays as it was read. The file reads the same
    // again: nothing the user wrote is lost.
    const std::string written = WriteTasks(tasks);
    // Start of the PopAll entry. The first search below finds the run of left-out entries with D
    // right after it, the second the end tag of PopAll. They agree only if the six stand directly
    // between PopAll and D, as in the file read. Tasks that were read are written with "Name = ",
    // left-out ones with "Name=".
    const size_t popAll = written.find("<Task Name = \"PopAll\">");
    ASSERT_NE(popAll, std::string::npos) << written;
    EXPECT_EQ(written.find("</Task>\r\n"
                           "<Task Name=\"popall \"><Operation>Refresh</Operation></Task>\r\n"
                           "<Task Name=\"PopAll&#xFFFE;\"/>\r\n<Task Name=\"Ctl&#x1;Name\"/>\r\n"
                           "<Task Name=\"Up&#xF;d\"/>\r\n<Task Name=\"Line&#xA;Feed\"/>\r\n"
                           "<Task Name=\"C1\xC2\x85\"/>\r\n<Task Name = \"D\">"),
              written.find("</Task>\r\n", popAll))
        << written;
    EXPECT_TRUE(xml::IsValidUtf8(written));
    CVTasks again;
    ReadTasks(again, written);
    EXPECT_EQ(again.Count(), 3);
    EXPECT_EQ(again.LeftOut().size(), 6u);
    // Writing what was read back changes nothing more, so repeated saves do not alter the file
    // further.
    EXPECT_EQ(WriteTasks(again), written);
}

// A character reference to no character (past U+10FFFF, or a surrogate), in the name or any
// other value of an entry, leaves that entry out: no item could keep it. It is written back as
// the reference it was read from, so the file stays UTF-8 and reads the same again.
TEST(CVTasksTest, AReferenceToNoCharacterLeavesItsEntryOutAndIsWrittenBackAsRead) {
    // Past what the parser keeps of a number too: it would read "Pop&#x100000041;" as "PopA",
    // "Huge&#x1000000;" as a name holding U+0000 and "Y&#x805018;" as U+5018.
    struct Case {
        const char* entry;
        const char* name;       // as the message shows it
        const char* reference;  // as the message names it
    };
    // The bad reference may stand in the name, in a child or after many leading zeros. The decimal
    // one is 4294967361 = 4294967296 + 65, which cut to 32 bits would be 65, the letter "A". The
    // Wide entry also holds escaped markup, which has to stay escaped when written back.
    const std::vector<Case> cases = {
        {"<Task Name=\"Far&#x110000;\"/>", "Far&#x110000;", "&#x110000;"},
        {"<Task Name=\"Half\"><DatabaseName>M&#xD800;</DatabaseName></Task>", "Half", "&#xD800;"},
        {"<Task Name=\"Wide&#x3FFFFF;\"><Tables><Table>&lt;&amp;&gt;</Table></Tables></Task>",
         "Wide&#x3FFFFF;", "&#x3FFFFF;"},
        {"<Task Name=\"&#x400000;\"/>", "&#x400000;", "&#x400000;"},
        {"<Task Name=\"Huge&#x1000000;\"/>", "Huge&#x1000000;", "&#x1000000;"},
        {"<Task Name=\"Y&#x805018;\"/>", "Y&#x805018;", "&#x805018;"},
        {"<Task Name=\"Pop&#x100000041;\"/>", "Pop&#x100000041;", "&#x100000041;"},
        {"<Task Name=\"Cut&#x100000000;Short\"/>", "Cut&#x100000000;Short", "&#x100000000;"},
        {"<Task Name=\"Dec&#4294967361;\"/>", "Dec&#4294967361;", "&#4294967361;"},
        {"<Task Name=\"Kept too\"><Handle>&#x00000000000000000000110000;</Handle></Task>",
         "Kept too", "&#x00000000000000000000110000;"},
    };
    std::string entries;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // Each entry ends with a line break, as the writer sets them, so that the whole run can be
        // searched for as one string below.
        entries += std::string(c.entry) + "\r\n";
        expected.push_back("The task \"" + std::string(c.name) +
                           "\" of the settings file holds the character reference \"" +
                           c.reference +
                           "\", which names no character. It is left out until that is mended "
                           "in the file.");
    }
    CVTasks tasks;
    ReadTasks(tasks, Section("<Task Name = \"Kept\">\r\n</Task>\r\n" + entries));
    // Only "Kept" is read. "Kept too" has a good name but is left out for the reference in its
    // handle.
    ASSERT_EQ(tasks.Count(), 1);
    std::vector<std::string> problems;
    for (const auto& entry : tasks.LeftOut()) problems.push_back(entry.problem);
    EXPECT_EQ(problems, expected);
    std::string written = WriteTasks(tasks);
    // Several rounds are made because a fault that grows, such as escaping the "&" of a reference
    // again at each save, would show only when the output is read once more.
    for (int save = 1; save <= 3; ++save) {
        EXPECT_NE(written.find(entries), std::string::npos) << written;
        EXPECT_TRUE(xml::IsValidUtf8(written));
        CVTasks again;
        ReadTasks(again, written);
        EXPECT_EQ(again.Count(), 1);
        EXPECT_EQ(again.LeftOut().size(), cases.size());
        written = WriteTasks(again);
    }
}

// Some settings held in memory never reach the file, because others decide whether they are
// written. The first task covers the extension and date filter rules, the next a memorized report,
// the last a table without a report.
TEST(CVTasksTest, WhatIsWrittenDependsOnTheSettings) {
    CVTasks tasks;
    auto t = tasks.Add("  Spaced  ");
    t->Handle = "H";
    t->Operation = cvOperPopulate;
    t->ExtensionName = "FTP";  // makes it an extension task in the file
    t->ReportXML = "<A/>";     // not written: no report operation, but also no memorized name
    t->StartDate = OleDate::FromCivil(2024, 3, 5);
    t->Append = true;  // not written without a date filter
    // The empty name is dropped on writing, so two names go in and one table comes out.
    t->SetTables({"", "Invoice"});
    const std::string text = WriteTasks(tasks);
    EXPECT_NE(text.find("<Task Name = \"Spaced\">\r\n"), std::string::npos);
    // The extension name takes precedence over the Populate operation set above, and the task
    // reads back as an extension.
    EXPECT_NE(text.find("<Operation>Extension</Operation>"), std::string::npos);
    EXPECT_EQ(text.find("DateFilter"), std::string::npos);
    EXPECT_EQ(text.find("<Append>"), std::string::npos);
    EXPECT_EQ(text.find("StartDate"), std::string::npos);
    EXPECT_EQ(text.find("ReportAppend"), std::string::npos);
    EXPECT_NE(text.find("<Tables>\r\n<Table>Invoice</Table>\r\n</Tables>\r\n"), std::string::npos);

    CVTasks back;
    ReadTasks(back, text);
    ASSERT_TRUE(back.ItemExists("Spaced"));
    const auto& r = back.Item("Spaced");
    EXPECT_EQ(r->Operation, cvOperExtension);
    EXPECT_FALSE(r->Append);
    // The start date was set in memory but not saved, so it comes back as a default OleDate.
    EXPECT_EQ(r->StartDate, OleDate());
    EXPECT_EQ(r->TableCount(), 1) << "an empty name writes nothing";

    // A memorized report wins over the task's own definition, which is then lost.
    CVTasks report;
    auto rep = report.Add("R");
    rep->Operation = cvOperReport;
    rep->ReportMemorizedName = "Sales";
    rep->ReportXML = "<Q/>";
    rep->ReportTable = "sales";
    // With this value the two dates below are written. The task above sets no DateMacro, and its
    // StartDate is dropped.
    rep->DateMacro = 999;
    rep->StartDate = OleDate::FromCivil(2024, 3, 5);
    rep->EndDate = OleDate::FromCivil(2024, 11, 20);
    const std::string reportText = WriteTasks(report);
    EXPECT_EQ(reportText.find("ReportXMLRq"), std::string::npos);
    // Dates are written as month, day and year with leading zeros, whatever order FromCivil takes:
    // 2024, 3, 5 becomes 03/05/2024.
    EXPECT_NE(reportText.find("<StartDate>03/05/2024</StartDate>\r\n<EndDate>11/20/2024</EndDate>"),
              std::string::npos);
    CVTasks reportBack;
    ReadTasks(reportBack, reportText);
    // ReportXML was "<Q/>" before the save and is empty after it, while the table name beside it
    // is kept.
    EXPECT_EQ(reportBack.Item(1)->ReportXML, "");
    EXPECT_EQ(reportBack.Item(1)->ReportTable, "sales");
    EXPECT_EQ(reportBack.Item(1)->EndDate, OleDate::FromCivil(2024, 11, 20));

    // A table is written only with a report.
    CVTasks noReport;
    noReport.Add("N")->ReportTable = "t";
    EXPECT_EQ(WriteTasks(noReport).find("ReportTable"), std::string::npos);
}

// One child element and what both fields must hold after reading it. The field that the element
// does not set stays at its default, 0 or false.
struct FieldCase {
    std::string element;  // the child written into a task
    int32_t operation;
    bool disabled;
};

// Operation takes a name in any case or the number itself, so "SYNC" gives 4 and "3" gives 3.
// Disabled is set by "true" in either spelling, while "1" and "yes" leave the task enabled and
// raise no error.
TEST(CVTasksTest, OperationAndDisabledTexts) {
    const FieldCase cases[] = {
        {"<Operation>populate</Operation>", 1, false},
        {"<Operation>Populate</Operation>", 1, false},
        {"<Operation>SYNC</Operation>", 4, false},
        {"<Operation>3</Operation>", 3, false},
        {"<Operation>extension</Operation>", 6, false},
        {"<Disabled>True</Disabled>", 0, true},
        {"<Disabled>true</Disabled>", 0, true},
        {"<Disabled>1</Disabled>", 0, false},
        {"<Disabled>yes</Disabled>", 0, false},
    };
    for (const auto& c : cases) {
        // A new collection for each case, since they all use the task name "T".
        CVTasks tasks;
        ReadTasks(tasks, Section("<Task Name = \"T\">" + c.element + "</Task>"));
        EXPECT_EQ(tasks.Item("T")->Operation, c.operation) << c.element;
        EXPECT_EQ(tasks.Item("T")->Disabled, c.disabled) << c.element;
    }
}

// A faulty third entry and the state it must leave behind, with two good tasks before it and one
// after.
struct LoadStopCase {
    std::string third;  // the third Task element
    int32_t number;     // the error that ends the reading
    bool thirdAdded;    // the failing task was added before the error
};

TEST(CVTasksTest, AnErrorEndsTheReadingAndKeepsWhatWasRead) {
    // A task joins the collection as soon as its name is read, before its children are, so a bad
    // child leaves C in it, only partly filled. The entry without a Name attribute fails earlier
    // and adds nothing. A number that is too large, 40000, gives an overflow, while text that is
    // no number gives a type mismatch.
    const LoadStopCase cases[] = {
        {"<Task Name = \"C\"><Operation>Export</Operation></Task>", com::vbObjectError, true},
        {"<Task><Operation>Populate</Operation></Task>", com::err::kObjectNotSet, false},
        {"<Task Name = \"C\"><RepeatInterval>often</RepeatInterval></Task>",
         com::err::kTypeMismatch, true},
        {"<Task Name = \"C\"><StartTime>someday</StartTime></Task>", com::err::kTypeMismatch, true},
        {"<Task Name = \"C\"><ChunkByDate>maybe</ChunkByDate></Task>", com::err::kTypeMismatch,
         true},
        {"<Task Name = \"C\"><DaysInChunk>40000</DaysInChunk></Task>", com::err::kOverflow, true},
    };
    for (const auto& c : cases) {
        CVTasks tasks;
        try {
            ReadTasks(tasks, Section("<Task Name = \"A\"/><Task Name = \"B\"/>" + c.third +
                                     "<Task Name = \"D\"/>"));
            ADD_FAILURE() << "no error for " << c.third;
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, c.number) << c.third;
            // Only this general number needs its text checked, since the other numbers already say
            // what went wrong.
            if (e.number == com::vbObjectError) {
                EXPECT_EQ(e.description, "Bad operation value in config file");
            }
        }
        // What was read before the error stays: A and B, and C where it had been added. D stands
        // after the fault and is not reached.
        EXPECT_EQ(tasks.Count(), c.thirdAdded ? 3 : 2) << c.third;
        EXPECT_FALSE(tasks.ItemExists("D"));
    }
}

// Spaces before the number and text after it are ignored, so " 12.5 days" is 12.5. Halves go to
// the even neighbour: 12.5 gives 12, 13.5 gives 14 and 2.5 gives 2. Text with no number at the
// front, such as "often" in the test above, is an error instead.
TEST(CVTasksTest, NumbersTakeTheLeadingNumberRoundedHalfToEven) {
    CVTasks tasks;
    ReadTasks(tasks, Section("<Task Name = \"T\"><DaysInChunk> 12.5 days</DaysInChunk>"
                             "<ReportChunkDays>13.5</ReportChunkDays>"
                             "<RepeatInterval>2.5</RepeatInterval></Task>"));
    EXPECT_EQ(tasks.Item("T")->DaysInChunk, 12);
    EXPECT_EQ(tasks.Item("T")->ReportChunkDays, 14);
    EXPECT_EQ(tasks.Item("T")->RepeatInterval, 2);
}

// Text placed unescaped into the file must not break it: the save fails instead.
TEST(CVTasksTest, ParametersAndReportXmlMustBeOneElement) {
    // In turn: an element that is not closed, two roots, a root of another name, a declaration
    // before the root, and plain text. Any of these placed in the file as it stands could make the
    // settings unreadable or lose data.
    const std::string badParameters[] = {
        "<Parameters><Host>x</Parameters>",
        "<Parameters/><Parameters/>",
        "<Other><Host>x</Host></Other>",
        "<?xml version=\"1.0\"?><Parameters/>",
        "Host=x",
    };
    for (const auto& p : badParameters) {
        CVTasks tasks;
        auto t = tasks.Add("Ext");
        // The extension name makes this an extension task, so its parameters belong in the output.
        t->ExtensionName = "FTP";
        t->Parameters = p;
        cvXMLBldr b;
        try {
            tasks.ToXML(b);
            ADD_FAILURE() << "accepted " << p;
        } catch (const com::ComError& e) {
            // The message has to contain the task name, so that the user can tell which task
            // stopped the save.
            EXPECT_NE(e.description.find("Ext"), std::string::npos) << e.description;
        }
    }
    CVTasks good;
    good.Add("Ext")->Parameters = "\r\n<Parameters a=\"1\">\r\n<Host>x</Host>\r\n</Parameters>\r\n";
    EXPECT_NO_THROW(WriteTasks(good));

    // The report definition has to be a single element too, and even a comment before it is
    // refused. The root name is not what fails here: "<A/>" alone is used as a definition in an
    // earlier test.
    for (const std::string xml : {"<A/><B/>", "<A>", "<!-- c --><A/>", "text"}) {
        CVTasks tasks;
        auto t = tasks.Add("Rep");
        // A report operation without a memorized name, because a memorized report would be written
        // in place of ReportXML.
        t->Operation = cvOperReport;
        t->ReportXML = xml;
        cvXMLBldr b;
        EXPECT_THROW(tasks.ToXML(b), com::ComError) << xml;
    }
}

}  // namespace
}  // namespace corvalin::engine
