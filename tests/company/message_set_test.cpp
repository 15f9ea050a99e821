// Message sets: the company keeps the answer of a set named by newMessageSetID together with
// the set's changes, and answers it again by oldMessageSetID, also after the process that
// sent it died; an id it never committed is reported as such.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/com/com_error.h"
#include "platform/company/request_processor.h"
#include "platform/company/sdk_errors.h"
#include "platform/company/status_codes.h"
#include "platform/company/store/company_store.h"
#include "tests/company/company_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::TempDir;

std::string Document(const std::string& attributes, const std::string& requests) {
    return "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
           "onError=\"stopOnError\" " +
           attributes + ">" + requests + "</QBXMLMsgsRq></QBXML>";
}

std::string CustomerAdd(const std::string& name) {
    return "<CustomerAddRq><CustomerAdd><Name>" + name + "</Name></CustomerAdd></CustomerAddRq>";
}

// A session of its own under an application name.
class App {
  public:
    App(const std::string& company, const std::string& application) {
        rp_.OpenConnection("", application);
        ticket_ = rp_.BeginSession(company, kFileOpenDoNotCare);
    }
    ~App() {
        rp_.EndSession(ticket_);
        rp_.CloseConnection();
    }
    std::string Send(const std::string& document) { return rp_.ProcessRequest(ticket_, document); }
    // The QBXMLMsgsRs element of an answer, kept in this object.
    pugi::xml_node Answer(const std::string& document) {
        const std::string text = Send(document);
        EXPECT_TRUE(doc_.load_string(text.c_str())) << text;
        return doc_.child("QBXML").child("QBXMLMsgsRs");
    }
    int CustomersNamed(const std::string& name) {
        const pugi::xml_node rs = Answer(Document("", "<CustomerQueryRq><FullName>" + name +
                                                          "</FullName></CustomerQueryRq>"))
                                      .child("CustomerQueryRs");
        return static_cast<int>(
            std::distance(rs.children("CustomerRet").begin(), rs.children("CustomerRet").end()));
    }

  private:
    RequestProcessor rp_;
    std::string ticket_;
    pugi::xml_document doc_;
};

// The QBXMLMsgsRs element without its messageSetStatusCode, as text.
std::string Without(const std::string& response, const char* attribute) {
    pugi::xml_document doc;
    doc.load_string(response.c_str());
    pugi::xml_node msgs = doc.child("QBXML").child("QBXMLMsgsRs");
    msgs.remove_attribute(attribute);
    std::ostringstream out;
    msgs.print(out);
    return out.str();
}

TEST(MessageSets, ASetIsAnsweredAgainUnchangedAfterTheProcessThatSentItDied) {
    TempDir dir;
    const std::string company = testing::CopyCompany(dir.path());
    const std::string answerFile = (dir.path() / "answer.xml").string();
    // The sender adds a customer as a named set and is killed before it ends its session.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RequestProcessor rp;
        rp.OpenConnection("", "Sender");
        const std::string ticket = rp.BeginSession(company, kFileOpenDoNotCare);
        const std::string answer = rp.ProcessRequest(
            ticket, Document("newMessageSetID=\"set-1\"", CustomerAdd("Kept Answer")));
        std::ofstream(answerFile, std::ios::binary) << answer;
        ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::ifstream in(answerFile, std::ios::binary);
    const std::string first((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(first.find("newMessageSetID=\"set-1\""), std::string::npos) << first;
    ASSERT_NE(first.find("<CustomerRet>"), std::string::npos) << first;

    App sender(company, "Sender");
    // Asked again, with the same add in the set: the kept answer, and no second customer.
    const std::string again = sender.Send(Document(
        "oldMessageSetID=\"set-1\" newMessageSetID=\"set-2\"", CustomerAdd("Kept Answer")));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(again.c_str()));
    EXPECT_STREQ(doc.child("QBXML").child("QBXMLMsgsRs").attribute("messageSetStatusCode").value(),
                 "0");
    EXPECT_EQ(Without(again, "messageSetStatusCode"), Without(first, "messageSetStatusCode"));
    EXPECT_EQ(sender.CustomersNamed("Kept Answer"), 1);
    // And again: a kept answer is not used up by being answered.
    EXPECT_EQ(
        Without(sender.Send(Document("oldMessageSetID=\"set-1\"", "")), "messageSetStatusCode"),
        Without(first, "messageSetStatusCode"));

    // The sets are the sending application's own.
    App other(company, "Another application");
    EXPECT_STREQ(other.Answer(Document("oldMessageSetID=\"set-1\"", ""))
                     .attribute("messageSetStatusCode")
                     .value(),
                 "9002");
}

TEST(MessageSets, ASetTheCompanyNeverCommittedIsReportedAndItsOwnRequestsRun) {
    TempDir dir;
    const std::string company = testing::CopyCompany(dir.path());
    App app(company, "Updater");
    // A set refused whole as malformed is never committed either.
    EXPECT_ANY_THROW(app.Send(Document("newMessageSetID=\"broken\"", "<NoSuchRq/>")));
    for (const std::string id : {"never-sent", "broken"}) {
        const pugi::xml_node msgs = app.Answer(
            Document("oldMessageSetID=\"" + id + "\" newMessageSetID=\"resent-" + id + "\"",
                     CustomerAdd("Sent Again " + id)));
        EXPECT_STREQ(msgs.attribute("messageSetStatusCode").value(), "9002") << id;
        EXPECT_EQ(std::string(msgs.attribute("newMessageSetID").value()), "resent-" + id);
        EXPECT_STREQ(msgs.child("CustomerAddRs").attribute("statusCode").value(), "0") << id;
        EXPECT_EQ(app.CustomersNamed("Sent Again " + id), 1) << id;
    }
    // The resent set is kept as answered, without the status of the question it came with.
    const pugi::xml_node kept = app.Answer(Document("oldMessageSetID=\"resent-broken\"", ""));
    EXPECT_STREQ(kept.attribute("messageSetStatusCode").value(), "0");
    EXPECT_STREQ(kept.child("CustomerAddRs").child("CustomerRet").child_value("Name"),
                 "Sent Again broken");
    EXPECT_ANY_THROW(app.Send(Document("newMessageSetID=\"\"", CustomerAdd("No Id"))));
}

// An id names one set for good: sent again as a new set, whether its answer is still kept or
// not, nothing runs, the kept answer stays, and the answer says the id was used.
TEST(MessageSets, ACommittedIdSentAgainAsANewSetRunsNothingAndKeepsItsAnswer) {
    TempDir dir;
    const std::string company = testing::CopyCompany(dir.path());
    {
        auto store = CompanyStore::Open(company);
        CompanyStore::Transaction tx(*store, true);
        for (int64_t i = 0; i <= CompanyStore::kKeptMessageSets; ++i)
            store->StoreMessageSet("Updater", "old-" + std::to_string(i), "<QBXML/>");
        tx.Commit();
    }
    App app(company, "Updater");
    const std::string first = app.Send(Document("newMessageSetID=\"once\"", CustomerAdd("Once")));
    for (const char* id : {"once", "old-0"}) {
        const pugi::xml_node msgs =
            app.Answer(Document(std::string("newMessageSetID=\"") + id + "\"",
                                CustomerAdd("Once") + CustomerAdd("Twice")));
        EXPECT_STREQ(msgs.attribute("messageSetStatusCode").value(), "9001") << id;
        EXPECT_STREQ(msgs.attribute("newMessageSetID").value(), id);
        EXPECT_FALSE(msgs.first_child()) << id;
    }
    EXPECT_EQ(app.CustomersNamed("Once"), 1);
    EXPECT_EQ(app.CustomersNamed("Twice"), 0);
    EXPECT_EQ(Without(app.Send(Document("oldMessageSetID=\"once\"", "")), "messageSetStatusCode"),
              Without(first, "messageSetStatusCode"));
    EXPECT_STREQ(app.Answer(Document("oldMessageSetID=\"old-0\"", ""))
                     .attribute("messageSetStatusCode")
                     .value(),
                 "9003");
    // Another application's sets are its own: the same id is new there.
    App other(company, "Another application");
    EXPECT_STREQ(other.Answer(Document("newMessageSetID=\"once\"", CustomerAdd("Other")))
                     .child("CustomerAddRs")
                     .attribute("statusCode")
                     .value(),
                 "0");
}

// An id that could not be answered back as well-formed XML, or that the parser could not give
// as it was sent, is refused, and nothing runs; the characters XML allows are taken and come
// back as they were sent.
TEST(MessageSets, AnIdThatCannotComeBackAsItWasSentIsRefused) {
    TempDir dir;
    const std::string company = testing::CopyCompany(dir.path());
    App app(company, "Updater");
    // A reference past 32 bits would be read as "A" by a parser that wraps around.
    const char* const refused[] = {"a&#1;b",    "a&#x1F;",        "tab&#9;",    "line&#10;end",
                                   "a&#xFFFE;", "&#xFFFF;b",      "a&#0;b",     "a&#x0000;b",
                                   "&#xD800;",  "&#57343;",       "&#x110000;", "&#x100000041;",
                                   "a\001b",    "raw\xEF\xBF\xBF"};
    for (const char* id : refused) {
        for (const char* attribute : {"newMessageSetID", "oldMessageSetID"}) {
            try {
                app.Send(
                    Document(std::string(attribute) + "=\"" + id + "\"", CustomerAdd("Refused")));
                ADD_FAILURE() << attribute << " " << id << " taken";
            } catch (const com::ComError& e) {
                EXPECT_EQ(e.number, sdk::kParseError) << attribute << " " << id;
            }
        }
    }
    EXPECT_EQ(app.CustomersNamed("Refused"), 0);
    // What the company keeps stays readable: a set asked for afterwards answers well-formed.
    EXPECT_STREQ(app.Answer(Document("oldMessageSetID=\"a b\"", ""))
                     .attribute("messageSetStatusCode")
                     .value(),
                 "9002");

    const std::pair<const char*, const char*> taken[] = {
        {"a&amp;b&lt;c&quot;d>e'f", "a&b<c\"d>e'f"},
        {"&#xFFFD;&#xE000;&#xD7FF;", "\xEF\xBF\xBD\xEE\x80\x80\xED\x9F\xBF"},
        {"&#x1F600;&#1114111;", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"&amp;#0;", "&#0;"},
    };
    int n = 0;
    for (const auto& [written, id] : taken) {
        const std::string name = "Taken " + std::to_string(++n);
        SCOPED_TRACE(written);
        EXPECT_EQ(
            std::string(app.Answer(Document(std::string("newMessageSetID=\"") + written + "\"",
                                            CustomerAdd(name)))
                            .attribute("newMessageSetID")
                            .value()),
            id);
        EXPECT_EQ(app.CustomersNamed(name), 1);
        EXPECT_STREQ(app.Answer(Document(std::string("oldMessageSetID=\"") + written + "\"", ""))
                         .attribute("messageSetStatusCode")
                         .value(),
                     "0");
    }
}

// A set that fails keeps its answer like any other: asked again, it says what happened.
TEST(MessageSets, TheAnswerOfAFailedSetIsKeptWithWhatItChanged) {
    TempDir dir;
    const std::string company = testing::CopyCompany(dir.path());
    App app(company, "Updater");
    const std::string stop =
        app.Send(Document("newMessageSetID=\"stop\"",
                          CustomerAdd("Stays") + CustomerAdd("Stays") + CustomerAdd("Never")));
    EXPECT_EQ(app.CustomersNamed("Stays"), 1);
    EXPECT_EQ(app.CustomersNamed("Never"), 0);
    EXPECT_EQ(Without(app.Send(Document("oldMessageSetID=\"stop\"", "")), "messageSetStatusCode"),
              Without(stop, "messageSetStatusCode"));

    const std::string rolledBack = app.Send(
        "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
        "onError=\"rollbackOnError\" newMessageSetID=\"rollback\">" +
        CustomerAdd("Undone") + CustomerAdd("Stays") + "</QBXMLMsgsRq></QBXML>");
    EXPECT_EQ(app.CustomersNamed("Undone"), 0);
    EXPECT_EQ(
        Without(app.Send(Document("oldMessageSetID=\"rollback\"", "")), "messageSetStatusCode"),
        Without(rolledBack, "messageSetStatusCode"));
}

// The last sets of an application keep their answers; an older one is known to have been
// committed, but its answer is gone, and nothing of a set asking for it runs.
TEST(MessageSets, AnOldSetIsKnownAsCommittedAfterItsAnswerIsNoLongerKept) {
    TempDir dir;
    const std::string company = testing::CopyCompany(dir.path());
    {
        auto store = CompanyStore::Open(company);
        CompanyStore::Transaction tx(*store, true);
        for (int64_t i = 0; i <= CompanyStore::kKeptMessageSets; ++i) {
            store->StoreMessageSet("Updater", "set-" + std::to_string(i), "<QBXML/>");
        }
        store->StoreMessageSet("Other", "set-0", "<QBXML/>");
        tx.Commit();
        std::string response;
        EXPECT_EQ(store->FindMessageSet("Updater", "set-0", response),
                  CompanyStore::MessageSet::Forgotten);
        EXPECT_EQ(store->FindMessageSet("Updater", "set-1", response),
                  CompanyStore::MessageSet::Kept);
        EXPECT_EQ(store->FindMessageSet("Other", "set-0", response),
                  CompanyStore::MessageSet::Kept);
    }
    App app(company, "Updater");
    const pugi::xml_node msgs =
        app.Answer(Document("oldMessageSetID=\"set-0\"", CustomerAdd("Not Run")));
    EXPECT_STREQ(msgs.attribute("messageSetStatusCode").value(), "9003");
    EXPECT_FALSE(msgs.first_child());
    EXPECT_EQ(app.CustomersNamed("Not Run"), 0);
}

}  // namespace
}  // namespace corvalin::company
