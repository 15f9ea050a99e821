/*
 * Drives RequestProcessor through its connection, session and request calls and checks the error
 * numbers, answers and waiting times that come back. The working order is OpenConnection,
 * BeginSession for a ticket, ProcessRequest with that ticket, EndSession, CloseConnection; some
 * tests break it on purpose. Failures arrive in two ways: a thrown ComError for the call or the
 * whole document, and a status attribute inside the answer for a single request. Tests that lock a
 * company, add to it or restrict its folder work on a copy in a temporary folder, so the shared
 * company keeps its contents.
 */
#include "platform/company/request_processor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/stop_question.h"
#include "platform/company/sdk_errors.h"
#include "tests/company/company_test_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::TempDir;
using testing::Envelope;
using testing::SharedCompany;

// Turns a thrown ComError into its number, with 0 for a call that threw nothing, so comparing with
// an expected number also fails when the call succeeds. The source is checked on the way, which
// covers every error the tests provoke through here. The description is written only on an error;
// other exception types pass through to the test framework.
int ErrorOf(const std::function<void()>& f, std::string* description = nullptr) {
    try {
        f();
    } catch (const com::ComError& e) {
        if (description) *description = e.description;
        EXPECT_EQ(e.source, "RequestProcessor");
        return e.number;
    }
    return 0;
}

const char* kCustomerQuery = "<CustomerQueryRq><MaxReturned>1</MaxReturned></CustomerQueryRq>";

TEST(RequestProcessor, CallsOutOfOrderAndBadTicketsFailWithTheirNumbers) {
    RequestProcessor rp;
    EXPECT_EQ(ErrorOf([&] { rp.BeginSession(SharedCompany(), kFileOpenDoNotCare); }),
              sdk::kNoConnection);
    // Only the second argument differs from the call that succeeds next, so it is the empty second
    // string that is refused. The refusal leaves the connection closed, or the next call would
    // report it as already open.
    EXPECT_EQ(ErrorOf([&] { rp.OpenConnection("", ""); }), sdk::kInvalidArgument);
    rp.OpenConnection("", "tests");
    EXPECT_EQ(ErrorOf([&] { rp.OpenConnection("", "tests"); }), sdk::kConnectionAlreadyOpen);
    // 7 is not an accepted open mode. The connection survives the refusal, since the later
    // BeginSession succeeds on it without a new OpenConnection.
    EXPECT_EQ(ErrorOf([&] { rp.BeginSession(SharedCompany(), 7); }), sdk::kInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { rp.ProcessRequest("{nope}", Envelope(kCustomerQuery)); }),
              sdk::kInvalidTicket);
    std::string ticket = rp.BeginSession(SharedCompany(), kFileOpenDoNotCare);
    EXPECT_EQ(rp.GetCurrentCompanyFileName(ticket), SharedCompany());
    rp.EndSession(ticket);
    // A ticket dies with EndSession: ending it again, or sending a request with it, gives the same
    // number as a ticket that was never issued.
    EXPECT_EQ(ErrorOf([&] { rp.EndSession(ticket); }), sdk::kInvalidTicket);
    EXPECT_EQ(ErrorOf([&] { rp.ProcessRequest(ticket, Envelope(kCustomerQuery)); }),
              sdk::kInvalidTicket);
    rp.CloseConnection();
    rp.CloseConnection();  // twice is harmless
}

TEST(RequestProcessor, AMissingCompanyIsAnErrorAndCreatesNothing) {
    TempDir dir;
    RequestProcessor rp;
    rp.OpenConnection("", "tests");
    std::string description;
    std::string path = dir.file("nowhere.qbc").string();
    EXPECT_EQ(ErrorOf([&] { rp.BeginSession(path, kFileOpenDoNotCare); }, &description),
              sdk::kCouldNotOpenCompany);
    EXPECT_NE(description.find("nowhere.qbc"), std::string::npos);
    // An SQLite open creates a missing file unless told otherwise, so a mistyped path could leave
    // an empty database behind; this check rules that out.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RequestProcessor, AnEmptyPathOpensTheCompanyThatIsOpen) {
    // The shared connection opens the company by path; a background worker then asks for
    // "the open company" with an empty path.
    RequestProcessor first;
    first.OpenConnection("", "tests");
    std::string t1 = first.BeginSession(SharedCompany(), kFileOpenDoNotCare);
    RequestProcessor worker;
    worker.OpenConnection("", "worker");
    // The two processors are separate objects, so the empty path has to be resolved through state
    // that lies outside both. The ticket then reports the real path, not the empty one it was
    // asked for.
    std::string t2 = worker.BeginSession("", kFileOpenDoNotCare);
    EXPECT_EQ(worker.GetCurrentCompanyFileName(t2), SharedCompany());
    EXPECT_EQ(OpenCompanyPath(), SharedCompany());
    worker.CloseConnection();
    first.CloseConnection();

    // Once the company is closed, an empty path opens none (no setting names one), and the
    // setting's company when it names one.
    corvalin::testing::ScopedEnv env;
    // Clearing the setting has to come before the empty-path checks: a value already in the
    // environment would supply a company, as the last step of this test shows.
    env.Set(kOpenCompanySetting, nullptr);
    CloseOpenCompany();
    EXPECT_EQ(OpenCompanyPath(), "");
    worker.OpenConnection("", "worker");
    EXPECT_EQ(ErrorOf([&] { worker.BeginSession("", kFileOpenDoNotCare); }), sdk::kNoCompanyOpen);
    // The setting takes effect without any new session: the next OpenCompanyPath already returns
    // it, although the BeginSession just before found no company.
    env.Set(kOpenCompanySetting, SharedCompany().c_str());
    EXPECT_EQ(OpenCompanyPath(), SharedCompany());
    worker.CloseConnection();
}

TEST(RequestProcessor, SingleUserExcludesEveryOtherSession) {
    TempDir dir;
    std::string path = testing::CopyCompany(dir.path());
    RequestProcessor a, b;
    a.OpenConnection("", "a");
    b.OpenConnection("", "b");
    std::string shared = a.BeginSession(path, kFileOpenMultiUser);
    // A single-user session needs the company to itself, so one multi-user session is enough to
    // refuse it. The kFileOpenDoNotCare opening that follows joins that session instead.
    EXPECT_EQ(ErrorOf([&] { b.BeginSession(path, kFileOpenSingleUser); }), sdk::kModeMismatch);
    std::string other = b.BeginSession(path, kFileOpenDoNotCare);
    a.EndSession(shared);
    b.EndSession(other);
    // Both sharing sessions must have ended by now; either one left open would make this opening
    // fail with kModeMismatch.
    std::string single = a.BeginSession(path, kFileOpenSingleUser);
    EXPECT_EQ(ErrorOf([&] { b.BeginSession(path, kFileOpenDoNotCare); }), sdk::kModeMismatch);
    a.EndSession(single);
    // Begins and ends a session in one statement, which shows that ending the single-user session
    // frees the company for the other processor.
    b.EndSession(b.BeginSession(path, kFileOpenDoNotCare));
}

TEST(RequestProcessor, VersionsFollowTheEdition) {
    testing::Session us(SharedCompany());
    auto v = us.processor().QBXMLVersionsForSession(us.ticket());
    ASSERT_FALSE(v.empty());
    // The list runs from the oldest version to the newest, so its last entry is the limit: 13.0
    // for the US company and 3.0 for the Canadian one.
    EXPECT_EQ(v.front(), "1.0");
    EXPECT_EQ(v.back(), "13.0");
    testing::Session ca(SharedCompany(qbxml::Edition::Canada));
    EXPECT_EQ(ca.processor().QBXMLVersionsForSession(ca.ticket()).back(), "3.0");
    // A request for a newer version than the company speaks is refused whole.
    EXPECT_EQ(ErrorOf([&] { ca.Send(Envelope(kCustomerQuery, "stopOnError", "13.0")); }),
              sdk::kUnsupportedVersion);
    // The session lists this version as plain 3.0, yet a request may also name it with the CA
    // prefix.
    EXPECT_NO_THROW(ca.Send(Envelope(kCustomerQuery, "stopOnError", "CA3.0")));
}

TEST(RequestProcessor, MalformedDocumentsAreParseErrorsNotCrashes) {
    testing::Session s(SharedCompany());
    // The first three entries are not well-formed XML. The rest are, and each breaks one rule of
    // the request format: a wrong root, a missing or unknown attribute value, an unknown element,
    // a value of the wrong type or range, a repeated element, or two alternatives of one choice.
    // One session takes them all, so each refusal must leave it usable for the next.
    const char* bad[] = {
        "",
        "<QBXML>",
        "not xml at all",
        "<QBXML><QBXMLMsgsRq><CustomerQueryRq/></QBXMLMsgsRq></QBXML>",  // no onError
        "<QBXML><QBXMLMsgsRq onError=\"sometimes\"/></QBXML>",
        "<Other><QBXMLMsgsRq onError=\"stopOnError\"/></Other>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><NoSuchQueryRq/></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><Bogus/>"
        "</CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><ActiveStatus>Maybe"
        "</ActiveStatus></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><MaxReturned>0"
        "</MaxReturned></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><MaxReturned>ten"
        "</MaxReturned></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><MaxReturned>1"
        "</MaxReturned><MaxReturned>2</MaxReturned></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><ListID>1-1</ListID>"
        "<FullName>x</FullName></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq iterator=\"Sideways\"/>"
        "</QBXMLMsgsRq></QBXML>",
    };
    for (const char* doc : bad) {
        std::string description;
        EXPECT_EQ(ErrorOf([&] { s.Send(doc); }, &description), sdk::kParseError) << doc;
        EXPECT_FALSE(description.empty());
    }
    // The session still works afterwards.
    EXPECT_EQ(s.Ask(kCustomerQuery).attribute("statusCode").as_int(), 0);
}

// Bytes that are not UTF-8 never reach the store as some other text: the request is refused
// with the byte's offset.
TEST(RequestProcessor, MalformedUtf8IsAParseErrorNamingItsOffset) {
    testing::Session s(SharedCompany());
    const std::string head =
        "<?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq onError=\"stopOnError\">"
        "<CustomerQueryRq><FullName>Bad ";
    const std::string tail = "</FullName></CustomerQueryRq></QBXMLMsgsRq></QBXML>";
    // Each sequence breaks UTF-8 in its own way. C3 starts a two-byte character but is followed by
    // the x; FF never occurs in UTF-8; C0 AF is an overlong form of the slash; ED A0 80 encodes
    // the surrogate D800; F4 90 80 80 would be 110000 hexadecimal, just past the last code point
    // 10FFFF.
    for (const std::string bytes :
         {"\xC3", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        for (const bool bom : {false, true}) {
            const std::string doc = (bom ? "\xEF\xBB\xBF" : "") + head + bytes + "x" + tail;
            std::string description;
            EXPECT_EQ(ErrorOf([&] { s.Send(doc); }, &description), sdk::kParseError);
            // The bad bytes follow head directly, so the length of head is the offset of the first
            // of them. A byte-order mark counts as well and moves the offset by its three bytes.
            const size_t offset = head.size() + (bom ? 3 : 0);
            EXPECT_NE(description.find("at offset " + std::to_string(offset) + "."),
                      std::string::npos)
                << description;
        }
    }
    // Well-formed characters of two and four bytes must pass, so the check cannot simply refuse
    // everything beyond ASCII.
    const std::string good = head + "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80" + tail;
    EXPECT_NO_THROW(s.Send(good));
}

// Makes a folder impossible to write in while it lives: the immutable attribute for root
// (whom permissions do not stop), else the permissions.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (::geteuid() == 0) {
            fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            // The present flags are read first and written back with one bit added, so the folder
            // keeps its other attributes.
            int flags = 0;
            if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                // Setting the flag fails on a file system that lacks it or in a process without
                // the needed capability. The result is kept so that the destructor clears only a
                // flag that was set here.
                immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
            }
        } else {
            ::chmod(folder_.c_str(), 0555);
        }
    }
    // An immutable attribute outlives the process, and with it the folder could be neither emptied
    // nor removed. The lock must therefore be undone before the surrounding temporary folder is
    // cleaned up.
    ~UnwritableFolder() {
        if (fd_ >= 0) {
            int flags = 0;
            if (immutable_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd_);
        } else {
            ::chmod(folder_.c_str(), 0755);
        }
    }
    // Whether the folder really refuses new files here.
    bool Holds() const { return ::access(folder_.c_str(), W_OK) != 0; }

  private:
    std::filesystem::path folder_;
    // Opened only in the root case, because the attribute calls need a descriptor. While it is -1
    // the destructor restores the permissions instead.
    int fd_ = -1;
    bool immutable_ = false;
};

// Another program holds the company file locked. An opening waits for it for the time-out of
// the com clock, once, and asks the thread's stop question at least every quarter of a second
// of it: the question that says stop ends the wait, and the opening fails at once with the
// stop's error, so that the one who stopped tells it from a failure. A free file opens. A
// write while another program holds the file for writing waits the same way, and a stop
// ends it the same way, the company unchanged.
TEST(RequestProcessor, AnOpeningWaitsForAHeldFileAndAStopEndsTheWait) {
    using std::chrono::milliseconds;
    TempDir dir;
    const std::string path = testing::CopyCompany(dir.path());
    // Waiting is measured on this clock, which lets the test demand exactly 30000 ms where real
    // time would need a tolerance.
    auto clock = std::make_shared<com::ManualClock>();
    com::SetDefaultClock(clock);
    // The destructor runs on every way out of the test, including the early return of a failed
    // ASSERT, so later tests do not inherit the manual clock.
    struct RealClockAgain {
        ~RealClockAgain() { com::SetDefaultClock(nullptr); }
    } realClockAgain;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once, and the locking mode makes this connection keep it
    // between transactions. Other connections cannot even read the file, so the opening itself has
    // to wait.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    RequestProcessor rp;
    rp.OpenConnection("", "Held");

    auto start = clock->Steady();
    EXPECT_EQ(ErrorOf([&] { rp.BeginSession(path, kFileOpenDoNotCare); }),
              sdk::kCouldNotOpenCompany);
    // One full time-out and no more: a second round of waiting inside the same call would show
    // 60000 ms.
    EXPECT_EQ(clock->Steady() - start, milliseconds(30000));

    std::vector<std::chrono::steady_clock::time_point> asked;
    {
        com::ScopedStopQuestion question([&] {
            asked.push_back(clock->Steady());
            // Says stop at the twentieth ask. With at most a quarter of a second between asks that
            // comes within 5 seconds, far short of the 30-second time-out, so the error must come
            // from the stop.
            return asked.size() == 20;
        });
        start = clock->Steady();
        EXPECT_EQ(ErrorOf([&] { rp.BeginSession(path, kFileOpenDoNotCare); }),
                  com::err::kUserInterrupt);
    }
    ASSERT_EQ(asked.size(), 20u);
    // The clock has not moved since the last ask, so nothing slept again after the answer that
    // said stop.
    EXPECT_EQ(clock->Steady(), asked.back());
    for (const auto& at : asked) {
        // The start moves along with each ask, so every gap is measured from the ask before, and
        // the first one from the beginning of the opening.
        EXPECT_LE(at - start, com::kStopPoll);
        start = at;
    }

    // Closing the connection rolls back its open transaction and gives up the lock. The
    // BeginSession that follows would otherwise wait out the time-out again.
    ASSERT_EQ(sqlite3_close(other), SQLITE_OK);
    const std::string ticket = rp.BeginSession(path, kFileOpenDoNotCare);
    const std::string add = Envelope(
        "<CustomerAddRq><CustomerAdd><Name>Held back</Name></CustomerAdd></CustomerAddRq>");
    // Held for writing only: the company is still read.
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock without changing anything, so readers go on and only
    // the add has to wait.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    start = clock->Steady();
    // A write that runs out of time is answered with an error status inside the response, whereas
    // a stop, tested next, makes ProcessRequest throw.
    EXPECT_NE(rp.ProcessRequest(ticket, add).find("statusSeverity=\"Error\""), std::string::npos);
    EXPECT_EQ(clock->Steady() - start, milliseconds(30000));
    {
        int asks = 0;
        com::ScopedStopQuestion question([&] { return ++asks == 3; });
        std::string description;
        EXPECT_EQ(ErrorOf([&] { rp.ProcessRequest(ticket, add); }, &description),
                  com::err::kUserInterrupt);
        EXPECT_NE(description.find("Stopped while another program held the company file"),
                  std::string::npos)
            << description;
        // Exactly three asks: the stop is obeyed at the third, and the question is not put again
        // while the error is on its way out.
        EXPECT_EQ(asks, 3);
    }
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(other), SQLITE_OK);
    const std::string query =
        Envelope("<CustomerQueryRq><FullName>Held back</FullName></CustomerQueryRq>");
    // Two adds of this name have failed by now, one by time-out and one by the stop. With the lock
    // gone, a record left by either would show up here.
    EXPECT_EQ(rp.ProcessRequest(ticket, query).find("<CustomerRet>"), std::string::npos)
        << "nothing of the stopped write reached the company";
    // The same request on the same ticket now succeeds, so neither the time-out nor the stop had
    // ended the session.
    EXPECT_NE(rp.ProcessRequest(ticket, add).find("<CustomerRet>"), std::string::npos);
    rp.EndSession(ticket);
    rp.CloseConnection();
}

// A company whose folder cannot be written (a read-only file system, say) is still read; a
// write names the folder as the cause.
TEST(RequestProcessor, ACompanyInAnUnwritableFolderIsOpenForQueries) {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "readonly";
    std::filesystem::create_directories(folder);
    const std::string path = testing::CopyCompany(folder);
    // The copy has to be in place before the folder is locked. Declared after the temporary
    // folder, this object is destroyed before it and unlocks the folder in time for the removal.
    UnwritableFolder locked(folder);
    // Without a working lock the rest would run against an ordinary writable folder and the add
    // would not fail as expected, so the test is skipped.
    if (!locked.Holds()) GTEST_SKIP() << "this file system cannot refuse writes to the folder";
    testing::Session s(path);
    pugi::xml_node rs = s.Ask(kCustomerQuery);
    EXPECT_EQ(rs.attribute("statusCode").as_int(), 0);
    EXPECT_EQ(testing::Records(rs).size(), 1u);
    // The add is answered with an error status that says why.
    pugi::xml_node added =
        s.Ask("<CustomerAddRq><CustomerAdd><Name>New one</Name></CustomerAdd></CustomerAddRq>");
    EXPECT_NE(added.attribute("statusCode").as_int(), 0);
    const std::string description = added.attribute("statusMessage").value();
    EXPECT_NE(description.find("open for reading only"), std::string::npos) << description;
    EXPECT_NE(description.find("cannot be written"), std::string::npos) << description;
}

TEST(RequestProcessor, AcceptsWhatRealClientsSend) {
    testing::Session s(SharedCompany());
    // Declaration with a single-byte encoding, the qbxml instruction, comments, requestIDs
    // and a name with a non-ASCII character in that encoding.
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<?qbxml version=\"13.0\"?>\n<!-- sent by a client -->\n"
        "<QBXML>\n  <QBXMLMsgsRq onError=\"continueOnError\">\n"
        "    <!-- first -->\n"
        "    <CustomerQueryRq requestID=\"42\"><FullName>Caf\xE9</FullName></CustomerQueryRq>\n"
        "  </QBXMLMsgsRq>\n</QBXML>\n";
    std::string response = s.Send(doc);
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(response.c_str()));
    pugi::xml_node rs = parsed.child("QBXML").child("QBXMLMsgsRs").child("CustomerQueryRs");
    EXPECT_STREQ(rs.attribute("requestID").value(), "42");
    // 500 is a status inside the answer to one request, which means that the document as a whole
    // was accepted.
    EXPECT_EQ(rs.attribute("statusCode").as_int(), 500);
    // The request held the single byte E9; the message has C3 A9, so the name was converted from
    // the declared encoding to UTF-8.
    EXPECT_NE(std::string(rs.attribute("statusMessage").value()).find("Caf\xC3\xA9"),
              std::string::npos);
    // UTF-8 with a byte-order mark.
    std::string bom = "\xEF\xBB\xBF" + Envelope(
                                           "<CustomerQueryRq requestID=\"7\">"
                                           "<MaxReturned>1</MaxReturned></CustomerQueryRq>");
    // Loading again discards the earlier tree, so the node rs must not be used from here on.
    parsed.load_string(s.Send(bom).c_str());
    EXPECT_EQ(parsed.child("QBXML")
                  .child("QBXMLMsgsRs")
                  .child("CustomerQueryRs")
                  .attribute("statusCode")
                  .as_int(),
              0);
}

TEST(RequestProcessor, StopOnErrorEndsTheMessageSetContinueOnErrorDoesNot) {
    testing::Session s(SharedCompany());
    // The TxnID with a blank in it makes the second request fail on its own without spoiling the
    // document, so its neighbours show which requests were still run.
    std::string requests =
        "<CustomerQueryRq requestID=\"1\"><MaxReturned>1</MaxReturned></CustomerQueryRq>"
        "<InvoiceQueryRq requestID=\"2\"><TxnID>bad id</TxnID></InvoiceQueryRq>"
        "<VendorQueryRq requestID=\"3\"><MaxReturned>1</MaxReturned></VendorQueryRq>";
    for (const char* mode : {"stopOnError", "continueOnError", "rollbackOnError"}) {
        pugi::xml_document d;
        std::string response = s.Send(Envelope(requests, mode));
        ASSERT_TRUE(d.load_string(response.c_str()));
        std::vector<std::string> ids;
        for (pugi::xml_node r : d.child("QBXML").child("QBXMLMsgsRs").children()) {
            ids.push_back(r.attribute("requestID").value());
        }
        // The failing request is itself answered in each mode, hence 1 and 2 at least. Only
        // continueOnError goes on to 3; rollbackOnError stops at the same place as stopOnError.
        if (std::string(mode) == "continueOnError") {
            EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
        } else {
            EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"})) << mode;
        }
    }
}

TEST(RequestProcessor, ResponsesReadByPositionFindTheQueryElement) {
    // The loads count records as the children of the first child of the second top node
    // (the first is the declaration), with whitespace dropped.
    testing::Session s(SharedCompany());
    std::string response =
        s.Send(Envelope("<VendorQueryRq><MaxReturned>3</MaxReturned>"
                        "</VendorQueryRq>"));
    // Searching backwards from position 0 can match only at the very start, so nothing may come
    // before the declaration. The blank before its closing mark is part of the expected text.
    EXPECT_EQ(response.rfind("<?xml version=\"1.0\" ?>", 0), 0u);
    pugi::xml_document d;
    // pugixml drops the declaration by default. Without the extra option QBXML would be the first
    // top node and the step to the second would miss it.
    ASSERT_TRUE(d.load_string(response.c_str(), pugi::parse_default | pugi::parse_declaration));
    pugi::xml_node second = d.first_child().next_sibling();
    EXPECT_STREQ(second.name(), "QBXML");
    pugi::xml_node query = second.first_child().first_child();
    EXPECT_STREQ(query.name(), "VendorQueryRs");
    // Each child is one record, and the count equals MaxReturned only because the shared company
    // has at least three vendors.
    EXPECT_EQ(std::distance(query.children().begin(), query.children().end()), 3);
}

TEST(RequestProcessor, RequestsTheStandInDoesNotAnswerGet3250) {
    testing::Session s(SharedCompany());
    pugi::xml_node r = s.Ask(
        "<TxnVoidRq requestID=\"9\"><TxnVoidType>Invoice</TxnVoidType><TxnID>1-1</TxnID>"
        "</TxnVoidRq>");
    // The answer element still takes its name from the request, with Rs for Rq, so a client finds
    // the error where it looks for the result.
    EXPECT_STREQ(r.name(), "TxnVoidRs");
    EXPECT_EQ(r.attribute("statusCode").as_int(), 3250);
    EXPECT_STREQ(r.attribute("statusSeverity").value(), "Error");
    // A US-only query to a Canadian company.
    testing::Session ca(SharedCompany(qbxml::Edition::Canada));
    pugi::xml_document d;
    // Version 3.0 is one the Canadian company speaks, so the 3250 is about the request itself. A
    // version that was too new would have thrown before any answer.
    d.load_string(ca.Send(Envelope("<PriceLevelQueryRq/>", "stopOnError", "3.0")).c_str());
    EXPECT_EQ(d.child("QBXML").child("QBXMLMsgsRs").first_child().attribute("statusCode").as_int(),
              3250);
}

}  // namespace
}  // namespace corvalin::company
