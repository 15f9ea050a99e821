// The log model on lines written by the project's own writers (engine and mirror logs by the
// log writer, extension logs by cvLog) and on accounting SDK lines as that SDK writes them.
#include "config_app/shell/logs.h"

#include <fstream>

#include <gtest/gtest.h>

#include "engine/config/cv_config.h"
#include "engine/run/cv_log.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/com_error.h"
#include "tests/service/service_test_env.h"

namespace corvalin::config_app {
namespace {

// One fixed instant serves as both the time written and the time expected. It has a whole number
// of seconds because the log formats read here carry nothing finer, so a value that went through
// text can still compare equal.
com::OleDate When() {
    return com::OleDate::FromCivil(2010, 3, 15, 14, 25, 30);
}

// Gives one line without its line end, so a caller chooses CRLF or a bare LF and can join several
// lines into one text.
std::string EngineLine(int32_t level, const std::string& source, const std::string& text) {
    return accounting::LogWriter::FormatLine(When(), level, source, text);
}

// Parses from memory, with no path and no file. The name has to be set before LoadText because it
// selects the format the text is read in.
Log Read(const std::string& name, const std::string& text) {
    Log log;
    log.Name = name;
    log.LoadText(text);
    return log;
}

TEST(Logs, EngineLogLinesGiveDatePrioritySourceAndText) {
    // The written level maps to a priority by range, not one to one: 0 is information, 1 a
    // warning, and both -1 and the large 3265 are errors.
    const struct {
        int32_t level;
        int32_t priority;
    } cases[] = {
        {0, kPriorityInfo}, {1, kPriorityWarning}, {-1, kPriorityError}, {3265, kPriorityError}};
    for (const auto& c : cases) {
        // The closing CRLF must not produce a second, empty entry, so exactly one is expected.
        Log log = Read("Corvalin", EngineLine(c.level, "BackWorker", "Table loaded") + "\r\n");
        ASSERT_EQ(log.Entries.size(), 1u);
        const LogEntry& e = log.Entries[0];
        EXPECT_EQ(e.DateTime, When());
        EXPECT_EQ(e.Priority, c.priority) << c.level;
        EXPECT_EQ(e.Source, "BackWorker");
        EXPECT_EQ(e.Desc, "Table loaded");
    }
}

// The upper-case name still selects the engine format, since names match without regard to case. A
// piece without four readable fields is not dropped: its full text becomes the description, with
// no priority and no source, and reading goes on with the next line.
TEST(Logs, EngineLogKeepsUnreadablePiecesWholeAndReadsOn) {
    Log log = Read("CORVALIN",
                   "2010-03-15 14:25:30\t0\tonly three\r\n"
                   "not a date\t0\tx\ty\r\n" +
                       EngineLine(0, "Poller", "next") + "\r\n");
    ASSERT_EQ(log.Entries.size(), 3u);
    // The date is read on its own, so a line with three fields keeps its time although the rest of
    // it could not be split.
    EXPECT_EQ(log.Entries[0].DateTime, When());
    EXPECT_EQ(log.Entries[0].Desc, "2010-03-15 14:25:30\t0\tonly three");
    EXPECT_EQ(log.Entries[0].Priority, kPriorityNone);
    EXPECT_EQ(log.Entries[0].Source, "");
    EXPECT_FALSE(log.Entries[1].DateTime.IsSet());
    EXPECT_EQ(log.Entries[1].Desc, "not a date\t0\tx\ty");
    EXPECT_EQ(log.Entries[2].Desc, "next");
}

TEST(Logs, EmptyFilesBlankLinesAndLineFeedOnlyFiles) {
    EXPECT_TRUE(Read("Corvalin", "").Entries.empty());
    // Empty pieces between CRLFs are skipped here, unlike the empty piece left after a final bare
    // LF below.
    EXPECT_TRUE(Read("Corvalin", "\r\n\r\n\r\n").Entries.empty());
    // LF-only line ends: one line of pieces, the text after the final LF an empty entry.
    Log lf = Read("Corvalin", EngineLine(0, "A", "one") + "\n" + EngineLine(1, "B", "two") + "\n");
    ASSERT_EQ(lf.Entries.size(), 3u);
    EXPECT_EQ(lf.Entries[1].Desc, "two");
    EXPECT_EQ(lf.Entries[2].Desc, "");
    EXPECT_FALSE(lf.Entries[2].DateTime.IsSet());
}

// Reading differs from the engine log in two ways. Code 3265 counts as a warning here, where the
// engine log makes it an error, and a piece that cannot be read ends the reading.
TEST(Logs, MirrorEngineLogStopsAtTheFirstPieceItCannotRead) {
    std::string text;
    for (int i = 0; i < 4; ++i)
        text +=
            EngineLine(i == 2 ? 3265 : 0, "PopulateTable", "line " + std::to_string(i)) + "\r\n";
    // This line has only two fields. Its date is read before the missing text is noticed, so it
    // leaves a fifth entry with a time and an empty description, and the well-formed line after it
    // adds nothing: 4 + 1 = 5.
    text += "2010-03-15 14:25:30\t0\r\n" + EngineLine(0, "PopulateTable", "never read") + "\r\n";
    Log log = Read("PelorObjXDB", text);
    ASSERT_EQ(log.Entries.size(), 5u);
    EXPECT_EQ(log.Entries[2].Priority, kPriorityWarning);
    EXPECT_EQ(log.Entries[3].Desc, "line 3");
    EXPECT_EQ(log.Entries[4].DateTime, When());
    EXPECT_EQ(log.Entries[4].Desc, "");
}

// For type E the code decides the priority: 9052 is lowered to a warning, 0 gives none and 3100 is
// an error.
TEST(Logs, AccountingSdkLogTypesCodesAndShortLines) {
    Log log = Read("QuickBooks",
                   "20100315.142530\tI\t0\tQBSDKProcessRequest\tstarting\r\n"
                   "20100315.142531\tE\t9052\tQBSDKProcessRequest\tskipped\r\n"
                   "20100315.142532\tE\t0\tQBSDKProcessRequest\tblank\r\n"
                   "20100315.142533\tE\t3100\tQBSDKProcessRequest\tfailed\r\n"
                   "a continuation line\r\n"
                   "20101315.000000\tI\t0\tX\tmonth thirteen\r\n"
                   "201003xx.000000\tI\t0\tX\tday not numeric\r\n"
                   "20100315.000000\tI\t0\tX\tnever read\r\n");
    // Eight lines give seven entries. The date that is not numeric still leaves its entry, the
    // seventh, and then stops the reading, so the last line is missing.
    ASSERT_EQ(log.Entries.size(), 7u);
    EXPECT_EQ(log.Entries[0].DateTime, When());
    EXPECT_EQ(log.Entries[0].Priority, kPriorityInfo);
    EXPECT_EQ(log.Entries[0].Source, "QBSDKProcessRequest");
    EXPECT_EQ(log.Entries[1].Priority, kPriorityWarning);
    EXPECT_EQ(log.Entries[2].Priority, kPriorityNone);
    EXPECT_EQ(log.Entries[3].Priority, kPriorityError);
    // A line without the expected fields holds its place as a blank entry. Its text is not kept,
    // unlike in the engine log.
    EXPECT_FALSE(log.Entries[4].DateTime.IsSet());
    EXPECT_EQ(log.Entries[4].Desc, "");
    // Month thirteen is numeric, so it does not stop the reading. It rolls over into the next
    // year: month 13 of 2010, day 15, becomes 15 January 2011.
    EXPECT_EQ(log.Entries[5].DateTime, com::OleDate::FromCivil(2011, 1, 15));
}

// The line break inside the message is written as " | ", which keeps one entry on one line.
// Priority 7 is outside the known range and reads as none.
TEST(Logs, ExtensionLogLinesAsCvLogWritesThem) {
    auto line = [](int32_t priority) {
        return engine::cvLog::FormatLine(When(), priority, 17, "Uploaded\n3 files",
                                         "Upload Reports");
    };
    Log log =
        Read("Upload Reports", line(0) + "\r\n" + line(1) + "\r\n" + line(2) + "\r\n" + line(7) +
                                   "\r\n2010-03-15 14:25:30\t0\t0\tfour fields\r\n");
    ASSERT_EQ(log.Entries.size(), 5u);
    EXPECT_EQ(log.Entries[0].Priority, kPriorityInfo);
    EXPECT_EQ(log.Entries[1].Priority, kPriorityWarning);
    EXPECT_EQ(log.Entries[2].Priority, kPriorityError);
    EXPECT_EQ(log.Entries[3].Priority, kPriorityNone);
    EXPECT_EQ(log.Entries[0].Source, "Upload Reports");
    EXPECT_EQ(log.Entries[0].Desc, "Uploaded | 3 files");
    // A line one field short is kept whole as the description, as in the engine log.
    EXPECT_EQ(log.Entries[4].Desc, "2010-03-15 14:25:30\t0\t0\tfour fields");
    // A task log named like a standard log is read in that log's format.
    EXPECT_EQ(Read("quickbooks", "20100315.142530\tI\t0\tS\td\r\n").Entries[0].Priority,
              kPriorityInfo);
}

TEST(Logs, FilesWrittenByTheWritersAndTheStandardLogs) {
    service::testing::ServiceEnv env;
    engine::CVConfig config;
    Logs logs;
    logs.Init(config);
    // Init registers the three standard logs, and Item counts them from 1.
    ASSERT_EQ(logs.Count(), 3);
    EXPECT_EQ(logs.Item(1)->Name, "QuickBooks");
    EXPECT_EQ(logs.Item(2)->Path, config.LogPath());
    EXPECT_EQ(logs.Item(2)->OldPath, config.LogPath() + "-old");
    // The mirror log has no separate old file, so both paths are the same, while the engine log's
    // old path adds "-old".
    EXPECT_EQ(logs.Item(3)->OldPath, logs.Item(3)->Path);
    // Names are unique without regard to case, so "corvalin" collides with the registered
    // "Corvalin".
    EXPECT_THROW(logs.Add("corvalin", "x", ""), com::ComError);

    accounting::LogWriter writer;
    writer.SetFilePath(config.LogPath());
    writer.SetSource("CVRunner");
    writer.Write(0, "Startup");
    // A tab separates fields in the file, so one inside the text has to be replaced on writing. It
    // comes back as " | " below.
    writer.Write(-1, "Failed\ttwice");
    engine::cvLog ext;
    ext.SetName("Upload Reports");
    ext.LogEntry(engine::cvLogEntryWarning, 5, "Slow server", "Upload Reports");
    auto extension = logs.Add("Upload Reports", ext.Path(), "");

    auto engineLog = logs.Item("Corvalin");
    // The log was registered before anything was written. Load reads the file as it is now and
    // finds both entries.
    engineLog->Load();
    ASSERT_EQ(engineLog->Entries.size(), 2u);
    EXPECT_EQ(engineLog->Entries[0].Source, "CVRunner");
    EXPECT_EQ(engineLog->Entries[1].Priority, kPriorityError);
    EXPECT_EQ(engineLog->Entries[1].Desc, "Failed | twice");
    extension->Load();
    ASSERT_EQ(extension->Entries.size(), 1u);
    EXPECT_EQ(extension->Entries[0].Priority, kPriorityWarning);
    EXPECT_EQ(extension->Entries[0].Desc, "Slow server");
    // A missing file gives no entries.
    logs.Item("PelorObjXDB")->Load();
    EXPECT_TRUE(logs.Item("PelorObjXDB")->Entries.empty());
}

}  // namespace
}  // namespace corvalin::config_app
