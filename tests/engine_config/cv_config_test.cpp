/*
 * Checks CVConfig by round trip: a test writes a settings file as raw bytes, has Load turn it into
 * settings and collections, changes something or nothing, calls Save and compares the bytes on
 * disk. The result of Load decides what Save may do: after a failed load Save throws and the file
 * stays as it was, while an unreadable secret or a left-out entry still counts as a successful
 * load. Several tests load and save twice, because the second round reads what the first one
 * wrote. File paths come from the shared engine state, and some options are shared between
 * CVConfig objects in one thread.
 */
#include "engine/config/cv_config.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/config/credential_scrambler.h"
#include "engine/config/engine_state.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/os/exclusive_file.h"
#include "tests/engine_config/engine_test_env.h"

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;
using com::OleDate;
using testing::EngineEnv;
using testing::ReadBytes;
using testing::WriteBytes;

// Puts a fixed mark in place of each protected value, so a saved file can be compared with a fixed
// text whatever the protected bytes are. The character class is the Base64 alphabet, so a match
// ends at the "<" of the closing tag.
std::string MaskSecrets(const std::string& text) {
    static const std::regex kProtected("cvsec1:[A-Za-z0-9+/=]+");
    return std::regex_replace(text, kProtected, "cvsec1:*");
}

// GoogleTest builds a new fixture object for each test, so env_ is set up anew each time. CVConfig
// objects are created inside the test bodies, after env_ exists and before it is destroyed.
class CVConfigTest : public ::testing::Test {
  protected:
    // Asks the engine state on each call and keeps no copy, so the tests use the same path that
    // the state holds at that moment.
    fs::path ConfigFile() const { return EngineState().gConfigPath; }
    void WriteConfig(const std::string& text) { WriteBytes(ConfigFile(), text); }
    EngineEnv env_;
};

// Loads a fixture whose secrets are partly scrambled and partly plain, saves it, and expects
// protected values in both places. The checks after Load sample each section, so a wrong value is
// reported by name before the comparison of whole files.
TEST_F(CVConfigTest, AWholeFileRoundTripsAndOlderCredentialsAreProtectedOnSave) {
    const std::string older = testing::Fixture("config_older.xml");
    WriteConfig(older);
    CVConfig config;
    ASSERT_EQ(config.Load(), 0) << config.LoadError();

    EXPECT_TRUE(config.TraceRefresh());
    EXPECT_FALSE(config.TraceQRP());
    EXPECT_TRUE(config.TraceReports());
    EXPECT_FALSE(config.MultiThread());
    EXPECT_EQ(config.BlockSize, 500);
    EXPECT_EQ(config.OverrideQBXMLVersion(), "12.0");
    EXPECT_TRUE(config.LogOperationsToDB);
    EXPECT_TRUE(config.SetStatusResult);
    EXPECT_TRUE(config.StartupScreenDisabled);
    EXPECT_TRUE(config.RefreshByDateOnly());
    ASSERT_EQ(config.QBFiles()->Count(), 2);
    EXPECT_FLOAT_EQ(config.QBFiles()->Item(1)->QBXmlVersion, 13.0f);
    ASSERT_EQ(config.Databases()->Count(), 4);
    const auto& server = config.Databases()->Item("Server DB");
    EXPECT_EQ(server->DBTypeNumber(), cvDBTypeMySQL);
    EXPECT_EQ(server->DBUser, "sa");
    // The password holds a semicolon and a two-byte UTF-8 character, so unscrambling has to give
    // back the exact bytes and not only plain letters.
    EXPECT_EQ(server->DBPassword, "s3cr;t \xC3\xA9");
    EXPECT_EQ(config.Databases()->Item("Reporting")->DBPassword, "plain pw");
    EXPECT_EQ(config.Databases()->Item("Custom")->DBName(), "Books");
    EXPECT_EQ(config.Extensions()->Item("FTP")->LogFileUsage, 1);
    ASSERT_EQ(config.Tasks()->Count(), 2);
    EXPECT_EQ(config.Tasks()->Item("Upload")->Operation, cvOperExtension);
    EXPECT_EQ(config.MailConfig()->Password, "mail pw");
    EXPECT_EQ(config.MailConfig()->SenderEmail, "corvalin@example.com");

    // Loading alone has not been shown to set the flag, so it is set by hand; otherwise the check
    // that Save clears it could pass without Save doing anything.
    config.Dirty = true;
    ASSERT_EQ(config.Save(), 0);
    EXPECT_FALSE(config.Dirty);
    const std::string saved = ReadBytes(ConfigFile());
    // The scrambled form of "sa" is listed with the clear texts: the old scrambling must be gone
    // from the saved file too, not only the readable passwords.
    for (const std::string& clear :
         std::vector<std::string>{"s3cr", "plain pw", "mail pw", "Password=pw",
                                  ScrambleCredential("sa", kCredentialKey, true)}) {
        EXPECT_EQ(saved.find(clear), std::string::npos) << clear;
    }
    // Apart from the secrets, now protected, the file is written as it was.
    std::string expected = older;
    // Each pair holds the text in the fixture and its masked form after the save. Plain DBUser and
    // DBPassword elements also change their names to EDBUser and EDBPassword, while the connection
    // string is replaced without its tags, so its element name has to stay the same.
    const std::pair<std::string, std::string> secrets[] = {
        {"<EDBUser>" + ScrambleCredential("sa", kCredentialKey, true) + "</EDBUser>",
         "<EDBUser>cvsec1:*</EDBUser>"},
        {"<EDBPassword>" + ScrambleCredential("s3cr;t \xC3\xA9", kCredentialKey, true) +
             "</EDBPassword>",
         "<EDBPassword>cvsec1:*</EDBPassword>"},
        {"<DBUser>report</DBUser>", "<EDBUser>cvsec1:*</EDBUser>"},
        {"<DBPassword>plain pw</DBPassword>", "<EDBPassword>cvsec1:*</EDBPassword>"},
        {"Provider=OraOLEDB.Oracle;dbq=orcl;database=Books;User Id=u;Password=pw;", "cvsec1:*"},
        {"<Password>mail pw</Password>", "<Password>cvsec1:*</Password>"},
    };
    for (const auto& [from, to] : secrets) {
        // Only the first occurrence is replaced. A text that is not found ends the test here, so a
        // changed fixture shows up as such and not as a puzzling difference in the comparison
        // below.
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    }
    // Compares the whole file, so element order, spacing and line ends count as well as values.
    EXPECT_EQ(MaskSecrets(saved), expected);

    // A second configuration reads the protected file back the same.
    CVConfig again;
    ASSERT_EQ(again.Load(), 0) << again.LoadError();
    EXPECT_EQ(again.Databases()->Item("Server DB")->DBPassword, "s3cr;t \xC3\xA9");
    EXPECT_EQ(again.Databases()->Item("Reporting")->DBUser, "report");
    EXPECT_EQ(again.Databases()->Item("Custom")->OverrideConnectionString,
              "Provider=OraOLEDB.Oracle;dbq=orcl;database=Books;User Id=u;Password=pw;");
    EXPECT_EQ(again.MailConfig()->Password, "mail pw");
    // Saves with no change made. The text must come out the same once masked, which shows that
    // reading protected values and writing them again alters nothing else.
    again.Save();
    EXPECT_EQ(MaskSecrets(ReadBytes(ConfigFile())), expected);
}

// On a machine without the key file (or after it was lost) the secrets come back empty,
// everything else loads, and a save keeps the stored secrets for when the key returns.
TEST_F(CVConfigTest, WithoutTheKeyFileTheRestLoadsAndSavingLosesNothing) {
    {
        // The inner block destroys this object before the key is moved away, so the later load can
        // take nothing from it and depends on the files alone.
        CVConfig config;
        auto d = config.Databases()->Add("Server DB");
        d->SetDBTypeNumber(cvDBTypeSQLServer);
        d->DBServer = "sql01";
        d->DBUser = "sa";
        d->DBPassword = "hunter2";
        config.MailConfig()->Server = "smtp.example.com";
        config.MailConfig()->Password = "mail pw";
        config.Tasks()->Add("Nightly")->DatabaseName = "Server DB";
        config.BlockSize = 250;
        ASSERT_EQ(config.Save(), 0);
    }
    const std::string saved = ReadBytes(ConfigFile());
    const fs::path key = ConfigFile().parent_path() / "Corvalin.key";
    const fs::path aside = env_.Root() / "Corvalin.key";
    // The key is moved and not deleted, because the last part of the test needs the very same key
    // back to read the stored secrets.
    fs::rename(key, aside);

    CVConfig config;
    ASSERT_EQ(config.Load(), 0) << config.LoadError();
    const auto& d = config.Databases()->Item("Server DB");
    // An unreadable secret reads as empty, not as its protected text, while DBServer in the same
    // entry still loads.
    EXPECT_EQ(d->DBUser, "");
    EXPECT_EQ(d->DBPassword, "");
    EXPECT_EQ(d->DBServer, "sql01");
    EXPECT_EQ(config.MailConfig()->Password, "");
    EXPECT_EQ(config.MailConfig()->Server, "smtp.example.com");
    EXPECT_EQ(config.Tasks()->Item("Nightly")->DatabaseName, "Server DB");
    EXPECT_EQ(config.BlockSize, 250);
    EXPECT_EQ(ReadBytes(EngineState().gLogPath).find("hunter2"), std::string::npos);

    ASSERT_EQ(config.Save(), 0) << "an unreadable secret is no damaged file";
    // Compared without MaskSecrets on purpose: with the key gone the protected values must be the
    // stored ones, byte for byte. Writing the empty strings held in memory would lose the
    // passwords.
    EXPECT_EQ(ReadBytes(ConfigFile()), saved);

    fs::rename(aside, key);
    CVConfig restored;
    ASSERT_EQ(restored.Load(), 0);
    EXPECT_EQ(restored.Databases()->Item("Server DB")->DBPassword, "hunter2");
    EXPECT_EQ(restored.MailConfig()->Password, "mail pw");
}

// Pins the exact text of a file with defaults only: the order of the elements, the CRLF line ends,
// the two after the root, and empty sections written as an open and a close tag.
// OverrideQBXMLVersion, a setting other tests load, has no element here.
TEST_F(CVConfigTest, AnEmptyConfigurationWritesEverySection) {
    CVConfig config;
    ASSERT_EQ(config.Load(), 0) << "the start-up's empty file loads as the defaults";
    EXPECT_TRUE(config.MultiThread());
    EXPECT_EQ(config.Save(), 0);
    EXPECT_EQ(ReadBytes(ConfigFile()),
              "<CorvalinConfig Version = \"2.0.136\">\r\n"
              "<TraceRefresh>False</TraceRefresh>\r\n"
              "<TraceUpdate>False</TraceUpdate>\r\n"
              "<TraceReports>False</TraceReports>\r\n"
              "<TracePopulate>False</TracePopulate>\r\n"
              "<MultiThread>True</MultiThread>\r\n"
              "<BlockSize>0</BlockSize>\r\n"
              "<LogOperationsToDatabase>False</LogOperationsToDatabase>\r\n"
              "<SetStatusResult>False</SetStatusResult>\r\n"
              "<StartupScreenDisabled>False</StartupScreenDisabled>\r\n"
              "<RefreshByDateOnly>False</RefreshByDateOnly>\r\n"
              "<QBFiles>\r\n</QBFiles>\r\n"
              "<Databases>\r\n</Databases>\r\n"
              "<Extensions>\r\n</Extensions>\r\n"
              "<Tasks>\r\n</Tasks>\r\n"
              "<MailConfig>\r\n</MailConfig>\r\n"
              "</CorvalinConfig>\r\n\r\n");
    EXPECT_FALSE(fs::exists(EngineState().gConfigPath.parent_path() / "Corvalin.key"))
        << "no secret, no key file";
}

// One row of the table in SettingTexts. The three values are what the object must hold after Load
// whether or not it succeeds, so a failing row also fixes which settings were reached.
struct SettingCase {
    std::string elements;  // children of the root
    bool loads;
    // Sixteen bits wide, with a largest value of 32767, which is why the row with 40000 is a
    // failure and leaves 0.
    int16_t blockSize;
    bool multiThread;
    bool traceRefresh;
};

// Runs each row through a new CVConfig. Element names are matched by case, so "blocksize" is
// passed over without an error, but the values True and False are accepted in other cases too.
TEST_F(CVConfigTest, SettingTexts) {
    // Halves round to the even neighbour, so 12.5 gives 12 and 13.5 gives 14, and "40abc" gives
    // its leading number, 40. In the last row TraceRefresh is read, 40000 fails, and MultiThread
    // after it keeps its default of true.
    const SettingCase cases[] = {
        {"", true, 0, true, false},
        {"<MultiThread>False</MultiThread>", true, 0, false, false},
        {"<BlockSize>12.5</BlockSize>", true, 12, true, false},
        {"<BlockSize>13.5</BlockSize>", true, 14, true, false},
        {"<BlockSize>40abc</BlockSize>", true, 40, true, false},
        {"<TraceRefresh>TRUE</TraceRefresh>", true, 0, true, true},
        {"<TraceRefresh>true</TraceRefresh>", true, 0, true, true},
        {"<TraceRefresh>1</TraceRefresh>", true, 0, true, true},
        {"<TraceRefresh>0</TraceRefresh>", true, 0, true, false},
        {"<blocksize>77</blocksize><TRACEREFRESH>True</TRACEREFRESH>", true, 0, true, false},
        // A failure keeps what was read before it, and nothing after it.
        {"<BlockSize>7</BlockSize><TraceRefresh>yes</TraceRefresh><MultiThread>False</MultiThread>",
         false, 7, true, false},
        {"<TraceRefresh>True</TraceRefresh><BlockSize>40000</BlockSize><MultiThread>False</"
         "MultiThread>",
         false, 0, true, true},
    };
    for (const auto& c : cases) {
        WriteConfig("<CorvalinConfig Version = \"2.0.136\">" + c.elements + "</CorvalinConfig>");
        CVConfig config;
        // This option is shared in the thread and outlives the object. Without the reset, the row
        // with "true" could pass on the value left by the row with "TRUE". MultiThread needs no
        // reset: the second row loads False and the third expects True from its new object.
        config.SetTraceRefresh(false);
        const int32_t result = config.Load();
        EXPECT_EQ(result == 0, c.loads) << c.elements;
        EXPECT_EQ(config.LoadError().empty(), c.loads) << c.elements;
        EXPECT_EQ(config.BlockSize, c.blockSize) << c.elements;
        EXPECT_EQ(config.MultiThread(), c.multiThread) << c.elements;
        EXPECT_EQ(config.TraceRefresh(), c.traceRefresh) << c.elements;
    }
}

// Neither the name of the root nor its Version attribute is checked, and a declaration or comment
// may stand before it. The children are read the same way in each case.
TEST_F(CVConfigTest, WhatTheRootMayLookLike) {
    const std::string bodies[] = {
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<CorvalinConfig>",
        "<!-- edited by hand -->\r\n<CorvalinConfig Version=\"1.0\">",
        "<SomethingElse>",
    };
    for (const std::string& start : bodies) {
        // The closing tag has to match the root that was opened, or the text would fail as
        // malformed XML before the root's name mattered.
        const std::string end = start.find("SomethingElse") != std::string::npos
                                    ? "</SomethingElse>"
                                    : "</CorvalinConfig>";
        WriteConfig(start + "<BlockSize>9</BlockSize><Tasks><Task Name=\"T\"/></Tasks>" + end);
        CVConfig config;
        EXPECT_EQ(config.Load(), 0) << start;
        EXPECT_EQ(config.BlockSize, 9) << start;
        EXPECT_EQ(config.Tasks()->Count(), 1) << start;
    }
}

// One object loads three files in turn, to show what a later load leaves from an earlier one. A
// missing section keeps its collection, an empty section clears it, and mail settings are
// overwritten one element at a time.
TEST_F(CVConfigTest, SectionsReplaceOrKeep) {
    CVConfig config;
    WriteConfig(
        "<C><Tasks><Task Name=\"A\"/><Task Name=\"B\"/></Tasks>"
        "<MailConfig><Server>s1</Server><Subject>x</Subject></MailConfig></C>");
    ASSERT_EQ(config.Load(), 0);
    // Kept across the later loads so that the last checks can tell a collection emptied in place
    // from a new one. Callers holding the collection see the new contents.
    auto tasks = config.Tasks();
    EXPECT_EQ(tasks->Count(), 2);

    WriteConfig("<C><MailConfig><Server>s2</Server></MailConfig></C>");  // no Tasks section
    ASSERT_EQ(config.Load(), 0);
    EXPECT_EQ(config.Tasks()->Count(), 2);
    EXPECT_EQ(config.MailConfig()->Server, "s2");
    EXPECT_EQ(config.MailConfig()->Subject, "x") << "the mail settings are not cleared first";

    WriteConfig("<C><Tasks></Tasks></C>");
    ASSERT_EQ(config.Load(), 0);
    EXPECT_EQ(config.Tasks(), tasks) << "the same collection object, emptied";
    EXPECT_EQ(tasks->Count(), 0);
}

// A file holding one task name twice (an earlier version wrote "PopAll" + U+FFFE as a second
// "PopAll") and one database name twice loads: the entries after them are read, the second of
// each is left out and said in the log, and a save writes it back as the file held it.
TEST_F(CVConfigTest, ADuplicateNameStopsOnlyItsOwnEntry) {
    // The two databases differ only in case, so names are matched without regard to it. BlockSize
    // stands after both duplicates and shows that reading goes on past them.
    WriteConfig(
        "<CorvalinConfig><Databases>"
        "<Database Name = \"Mirror\"><DBType>MySQL</DBType></Database>"
        "<Database Name = \"MIRROR\"><DBType>Access</DBType></Database>"
        "<Database Name = \"Other\"/></Databases><Tasks>"
        "<Task Name = \"PopAll\"><DatabaseName>Mirror</DatabaseName></Task>"
        "<Task Name = \"PopAll\"><DatabaseName>Other</DatabaseName></Task>"
        "<Task Name = \"Nightly\"><DatabaseName>Mirror</DatabaseName></Task>"
        "</Tasks><BlockSize>7</BlockSize></CorvalinConfig>");
    CVConfig config;
    ASSERT_EQ(config.Load(), 0) << config.LoadError();
    EXPECT_EQ(config.BlockSize, 7);
    EXPECT_EQ(config.Databases()->Count(), 2);
    // MySQL comes from the first entry; Access here would mean that the second had overwritten it.
    EXPECT_EQ(config.Databases()->Item("Mirror")->DBTypeNumber(), cvDBTypeMySQL);
    ASSERT_EQ(config.Tasks()->Count(), 2);
    EXPECT_EQ(config.Tasks()->Item("PopAll")->DatabaseName, "Mirror");
    EXPECT_TRUE(config.Tasks()->ItemExists("Nightly"));
    const std::vector<std::string> leftOut = config.LeftOutEntries();
    // The messages follow the order of the file, databases before tasks, and quote the name as the
    // second entry spells it, "MIRROR".
    EXPECT_EQ(leftOut, (std::vector<std::string>{
                           "The settings file holds a second database named \"MIRROR\"; the "
                           "first is used and the second left out. Rename or remove one of them "
                           "in the file.",
                           "The settings file holds a second task named \"PopAll\"; the first is "
                           "used and the second left out. Rename or remove one of them in the "
                           "file."}));
    const std::string log = ReadBytes(EngineState().gLogPath);
    for (const std::string& problem : leftOut)
        EXPECT_NE(log.find(problem), std::string::npos) << log;

    ASSERT_EQ(config.Save(), 0);
    const std::string saved = ReadBytes(ConfigFile());
    // The input had spaces round the equals sign and this text has none: what is kept is the
    // entry's content, not the spacing inside its tag.
    EXPECT_NE(saved.find("<Task Name=\"PopAll\"><DatabaseName>Other</DatabaseName></Task>"),
              std::string::npos)
        << saved;
    CVConfig again;
    ASSERT_EQ(again.Load(), 0);
    EXPECT_EQ(again.LeftOutEntries(), leftOut);
    // Loading the saved file and building the text again must give the same bytes, so repeated
    // saves neither drop nor multiply the left-out entries.
    EXPECT_EQ(again.ToFileText(), saved);
}

TEST_F(CVConfigTest, ADamagedFileLoadsWhatItCanAndIsNeverSavedOver) {
    // "Export" is the bad operation, in the third task. BlockSize and the first two tasks come
    // before it and must load; the fourth task and TraceRefresh come after it and must not.
    // Nothing is asserted about the third task itself.
    const std::string damaged =
        "<CorvalinConfig><BlockSize>5</BlockSize><Tasks>"
        "<Task Name=\"One\"><Operation>Populate</Operation></Task>"
        "<Task Name=\"Two\"><Operation>Refresh</Operation></Task>"
        "<Task Name=\"Three\"><Operation>Export</Operation></Task>"
        "<Task Name=\"Four\"/></Tasks><TraceRefresh>True</TraceRefresh></CorvalinConfig>";
    WriteConfig(damaged);
    CVConfig config;
    const int32_t result = config.Load();
    EXPECT_NE(result, 0);
    EXPECT_EQ(config.LoadError(), "Bad operation value in config file");
    EXPECT_EQ(config.BlockSize, 5);
    EXPECT_TRUE(config.Tasks()->ItemExists("One"));
    EXPECT_TRUE(config.Tasks()->ItemExists("Two"));
    EXPECT_FALSE(config.Tasks()->ItemExists("Four"));
    EXPECT_FALSE(config.TraceRefresh());
    EXPECT_NE(ReadBytes(EngineState().gLogPath).find("Bad operation value in config file"),
              std::string::npos);

    // Written as try and catch because the text of the error is checked: it has to carry the
    // reason the load failed, so the user learns why saving is refused.
    try {
        config.Save();
        FAIL() << "saved over a damaged file";
    } catch (const com::ComError& e) {
        EXPECT_NE(e.description.find("Bad operation value in config file"), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(ConfigFile()), damaged);

    // Not XML at all: the same.
    WriteConfig("<CorvalinConfig><Tasks>");
    // The same object is loaded again, so the refusal to save follows from the latest Load.
    EXPECT_NE(config.Load(), 0);
    EXPECT_THROW(config.Save(), com::ComError);
    EXPECT_EQ(ReadBytes(ConfigFile()), "<CorvalinConfig><Tasks>");

    // Once repaired and loaded, saving works again.
    WriteConfig("<CorvalinConfig/>");
    EXPECT_EQ(config.Load(), 0);
    EXPECT_EQ(config.Save(), 0);
}

// A report name written into the file by hand: a control character, as a character or a
// reference, comes through as it stands (the report storage refuses it, naming it); a
// reference to U+0000, which the parser would give as the end of the name ("Sales&#x0;Q" read
// as "Sales", another report's name), leaves its task out naming it, and a save writes it
// back as the file held it.
TEST_F(CVConfigTest, AReportNameWrittenByHandIsReadAsItStandsOrLeftOut) {
    struct Case {
        std::string written;
        std::string read;  // the task's ReportTable when the task is read, else empty
    };
    // The first two rows give the same name, once through a reference and once as the raw byte.
    // The last two spell zero in hexadecimal and in decimal, with and without text after it.
    const Case cases[] = {
        {"Sales&#1;", "Sales\x01"},
        {"Sales\x01", "Sales\x01"},
        {"Sales&#x0;Q", ""},
        {"Sales&#00;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string task =
            "<Task Name=\"R\"><ReportTable>" + c.written + "</ReportTable></Task>";
        WriteConfig("<CorvalinConfig><Tasks>" + task + "</Tasks></CorvalinConfig>");
        CVConfig config;
        ASSERT_EQ(config.Load(), 0) << config.LoadError();
        if (!c.read.empty()) {
            EXPECT_EQ(config.Tasks()->Item("R")->ReportTable, c.read);
            continue;
        }
        EXPECT_FALSE(config.Tasks()->ItemExists("R"));
        // In both left-out rows the "&" is at index 5 and the reference is five characters long,
        // "&#x0;" and "&#00;". The cut at the semicolon in the message below would matter only for
        // a shorter reference with text behind it.
        const std::string reference = c.written.substr(c.written.find('&'), 5);
        EXPECT_EQ(config.LeftOutEntries(),
                  std::vector<std::string>{
                      "The task \"R\" of the settings file holds the character reference \"" +
                      reference.substr(0, reference.find(';') + 1) +
                      "\", which names no character. It is left out until that is mended in "
                      "the file."});
        ASSERT_EQ(config.Save(), 0);
        EXPECT_NE(ReadBytes(ConfigFile()).find(task), std::string::npos);
    }
}

// A settings file read as XML reads it, whatever its document type declaration holds (a
// comment or processing instruction with a lone quote, quoted texts holding "]" and ">", a
// "[" left open that the parser takes): every entry holding a reference to no character
// after it is left out naming the reference as written, and written back so through saves; a
// reference to U+0000 in a comment or CDATA is text and refuses nothing. A declaration the
// parser refuses refuses the file, with the parser's message, and the file is kept.
TEST_F(CVConfigTest, EveryWellFormedFileKeepsItsEntriesWhateverItsDeclarations) {
    const char* const declarations[] = {
        "",
        "<!DOCTYPE CorvalinConfig [ <!-- it's mine --> ]>",
        "<!DOCTYPE CorvalinConfig [ <?note don't ?> ]>",
        "<!DOCTYPE CorvalinConfig [ <!ATTLIST Task Name CDATA \"]>'\"> ]>",
        "<!DOCTYPE CorvalinConfig SYSTEM \"a]>'b.dtd\">",
        "<!DOCTYPE CorvalinConfig [ <!ELEMENT CorvalinConfig ANY> >",
    };
    // The numbers are chosen to catch overflow. Hex 100000041 cut to 32 bits is 41, the letter A,
    // and 18446744073709551681 is 2 to the 64th plus 65, again A. Hex 110000 is the first value
    // past the Unicode range. The second text is what must follow a quotation mark in the message;
    // for "Y" that is the task's name, reference included.
    const std::vector<std::pair<std::string, std::string>> farEntries = {
        {"<Task Name=\"Wrap&#x100000041;\"/>", "&#x100000041;"},
        {"<Task Name=\"Dec&#18446744073709551681;\"/>", "&#18446744073709551681;"},
        {"<Task Name=\"Y&#x805018;\"/>", "Y&#x805018;"},
        {"<Task Name=\"Far&#x110000;\"/>", "&#x110000;"},
        {"<Task Name=\"Nul&#0;\"/>", "&#0;"},
    };
    // Joined with line breaks into one block, which is later searched for as a whole, so the saved
    // entries must keep their order and the breaks between them.
    std::string entries;
    for (const auto& [entry, reference] : farEntries) entries += entry + "\r\n";
    for (const char* declaration : declarations) {
        SCOPED_TRACE(declaration);
        WriteConfig(
            std::string("<?xml version=\"1.0\"?>\r\n") + declaration +
            "\r\n<CorvalinConfig><!-- no &#0; here --><Tasks>"
            "<Task Name=\"Kept\"><DatabaseName><![CDATA[M&#0;]]></DatabaseName></Task>\r\n" +
            entries +
            "</Tasks><MailConfig><Server>mail&#x110000;</Server></MailConfig>"
            "</CorvalinConfig>");
        // The file is written once, before this loop. The second round therefore loads what the
        // first one saved, and a reference that changed on the way out would show up here.
        for (int save = 1; save <= 2; ++save) {
            CVConfig config;
            ASSERT_EQ(config.Load(), 0) << config.LoadError();
            ASSERT_EQ(config.Tasks()->Count(), 1);
            EXPECT_EQ(config.Tasks()->Item("Kept")->DatabaseName, "M&#0;");
            const std::vector<std::string> leftOut = config.LeftOutEntries();
            // The mail server also holds a bad reference but adds no message, so the count equals
            // the number of bad tasks: only entries are left out, while a setting is kept and
            // written back.
            ASSERT_EQ(leftOut.size(), farEntries.size());
            for (size_t i = 0; i < leftOut.size(); ++i)
                EXPECT_NE(leftOut[i].find("\"" + farEntries[i].second), std::string::npos)
                    << leftOut[i];
            ASSERT_EQ(config.Save(), 0);
            const std::string saved = ReadBytes(ConfigFile());
            EXPECT_NE(saved.find(entries), std::string::npos) << saved;
            EXPECT_NE(saved.find("<Server>mail&#x110000;</Server>"), std::string::npos) << saved;
        }
    }
    // The first declaration opens a comment that is never closed. The second differs from the
    // accepted one in the list above only by a missing final ">", so the two together mark where
    // the parser's tolerance ends.
    for (const char* declaration : {"<!DOCTYPE CorvalinConfig [ <!-- it's mine ]>",
                                    "<!DOCTYPE CorvalinConfig [ <!ELEMENT CorvalinConfig ANY> "}) {
        SCOPED_TRACE(declaration);
        const std::string text = std::string(declaration) + "<CorvalinConfig><Tasks>" + entries +
                                 "</Tasks></CorvalinConfig>";
        WriteConfig(text);
        CVConfig config;
        EXPECT_NE(config.Load(), 0);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the parser free to add details after it.
        EXPECT_EQ(
            config.LoadError().rfind(
                "The file is not well-formed XML: Error parsing document type declaration", 0),
            0u)
            << config.LoadError();
        EXPECT_THROW(config.Save(), com::ComError);
        EXPECT_EQ(ReadBytes(ConfigFile()), text);
    }
}

// The whole text has to be built before the file is opened for writing. Were it written piece by
// piece, the error would leave a cut-off file in place of the old settings.
TEST_F(CVConfigTest, ASaveThatCannotBuildItsTextLeavesTheFile) {
    WriteConfig("<CorvalinConfig><BlockSize>3</BlockSize></CorvalinConfig>");
    CVConfig config;
    ASSERT_EQ(config.Load(), 0);
    auto task = config.Tasks()->Add("Ext");
    task->ExtensionName = "FTP";
    // The Host element is never closed, so these parameters cannot be placed in the file as XML.
    task->Parameters = "<Parameters><Host>x</Parameters>";
    EXPECT_THROW(config.Save(), com::ComError);
    EXPECT_EQ(ReadBytes(ConfigFile()), "<CorvalinConfig><BlockSize>3</BlockSize></CorvalinConfig>");
}

// A forked child holds the file while the parent tries to save and load. Two pipes set the order:
// the child reports that it has the file, then waits until the parent lets it go.
TEST_F(CVConfigTest, AFileHeldByAnotherProcess) {
    WriteConfig("<CorvalinConfig><BlockSize>3</BlockSize></CorvalinConfig>");
    const std::string before = ReadBytes(ConfigFile());
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const fs::path path = ConfigFile();
    pid_t pid = ::fork();
    if (pid == 0) {
        char c = 0;
        {
            // Declared in an inner block so that its destructor runs before the child ends; _exit
            // runs no destructors of local objects.
            auto held = os::ExclusiveFile::Open(path, os::AccessMode::Write);
            if (::write(toParent[1], "L", 1) != 1) ::_exit(2);
            // The child waits here with the file still held until the parent writes its byte.
            if (::read(toChild[0], &c, 1) != 1) ::_exit(3);
        }
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has the file. Without this wait Save could run first and succeed.
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);

    com::SetDefaultClock(std::make_shared<com::ManualClock>());  // the retries pass at once
    CVConfig config;
    config.BlockSize = 8;
    try {
        config.Save();
        ADD_FAILURE() << "saved while held";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kPermissionDenied);
    }
    // Load reports the failure as its return value, where Save throws the same number.
    EXPECT_EQ(config.Load(), com::err::kPermissionDenied);
    EXPECT_THROW(config.Save(), com::ComError) << "nothing was read, so nothing is written";
    // Puts the default clock back, so that code running after this point does not go on using the
    // manual one.
    com::SetDefaultClock(nullptr);

    // Lets the child go and waits for it to end before the file is read, so the load further down
    // finds it free.
    EXPECT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    EXPECT_EQ(ReadBytes(ConfigFile()), before);
    EXPECT_EQ(config.Load(), 0);
    // The value 8 set in memory never reached the file, and a successful load replaces it with the
    // stored 3.
    EXPECT_EQ(config.BlockSize, 3);
}

// Only the second object loads the file, yet the first one shows the new values. Code that loads a
// second configuration in a thread therefore changes these options for the first as well.
TEST_F(CVConfigTest, PerThreadOptionsAreSharedInTheThread) {
    WriteConfig(
        "<C><TraceRefresh>True</TraceRefresh><OverrideQBXMLVersion>8.0</OverrideQBXMLVersion></C>");
    CVConfig first;
    CVConfig second;
    // Checked before the load, so that the True seen afterwards is known to come from the second
    // object.
    EXPECT_FALSE(first.TraceRefresh());
    second.Load();
    EXPECT_TRUE(first.TraceRefresh());
    EXPECT_EQ(first.OverrideQBXMLVersion(), "8.0");
    EXPECT_EQ(first.ConfigPath(), (env_.DefaultDataFolder() / "CVConfig.xml").string());
}

TEST_F(CVConfigTest, AValueWithALineBreakKeepsIt) {
    CVConfig config;
    config.MailConfig()->Subject = "Logs\r\nfrom the runner";
    config.Save();
    CVConfig back;
    ASSERT_EQ(back.Load(), 0);
    // An XML parser turns CRLF into a single LF, so the break survives but the carriage return
    // does not.
    EXPECT_EQ(back.MailConfig()->Subject, "Logs\nfrom the runner");
}

// A setting that is no entry (the mail server) holding a reference to no character: a save
// writes it back as the file held it, never as other characters.
TEST_F(CVConfigTest, AReferenceToNoCharacterInASettingIsWrittenBackAsRead) {
    // Hex 100000041 would become the letter A if cut to 32 bits, and D800 is a surrogate, which
    // XML does not allow as a character. Neither may be replaced by something else on saving.
    WriteConfig(
        "<CorvalinConfig><MailConfig><Server>mail&#x100000041;.example</Server>"
        "<Subject>S&#xD800;</Subject></MailConfig></CorvalinConfig>");
    // The second round starts from the file saved by the first, so the references must survive
    // being read from the program's own output too.
    for (int save = 1; save <= 2; ++save) {
        CVConfig config;
        ASSERT_EQ(config.Load(), 0) << config.LoadError();
        ASSERT_EQ(config.Save(), 0);
        const std::string saved = ReadBytes(ConfigFile());
        EXPECT_NE(saved.find("<Server>mail&#x100000041;.example</Server>"), std::string::npos)
            << saved;
        EXPECT_NE(saved.find("<Subject>S&#xD800;</Subject>"), std::string::npos) << saved;
    }
}

}  // namespace
}  // namespace corvalin::engine
