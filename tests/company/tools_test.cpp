// The command-line tools and the committed sample company.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/company/store/company_store.h"
#include "platform/company/testing/company_generator.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::SourceDir;
using corvalin::testing::TempDir;

// The environment variable wins; without it the current directory is taken as the build directory.
// RunTool and the fixture both look for a tool below it as tools/name/name.
std::filesystem::path BinaryDir() {
    const char* dir = std::getenv("CORVALIN_BINARY_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// The status stays -1 when the tool could not be started or did not exit normally. Standard error
// is not part of `out`; it goes to the file given to RunTool.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs a built tool with arguments (all of them paths made by the test) and its standard
// input from `input` (or nothing); standard error goes to `errFile`.
ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args,
                const std::filesystem::path& errFile, const std::string& input = "") {
    std::filesystem::path exe = BinaryDir() / "tools" / tool / tool;
    // The command goes through a shell, so each argument stands in single quotes. That keeps an
    // argument such as " 5" whole with its blank, but an argument must not contain a single quote
    // itself.
    std::string cmd = "'" + exe.string() + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    // With no input the tool reads from /dev/null and meets the end at once, instead of waiting on
    // whatever standard input the test run has.
    cmd += input.empty() ? " </dev/null" : " <'" + input + "'";
    // The redirection empties the file on every run, so reading it afterwards gives the messages
    // of the latest run alone, even though the tests reuse one name.
    cmd += " 2>'" + errFile.string() + "'";
    ToolRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // The pipe is read to its end before pclose waits for the process; a tool with much output
    // would otherwise block on a full pipe. Appending by count keeps zero bytes as well.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // The exit code has a meaning only after a normal exit. The -1 used otherwise cannot be
    // mistaken for one, as exit codes run from 0 to 255.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A file that cannot be opened gives an empty string, not an error, so a check that searches the
// text then fails on the missing words.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test its own copy of the sample company, so that a tool may write into it without
// changing the committed file.
class Tools : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both tools must be there. The skip returns from SetUp at once, so sample_ stays empty,
        // and the test body is not run.
        if (!std::filesystem::exists(BinaryDir() / "tools" / "qbxml" / "qbxml") ||
            !std::filesystem::exists(BinaryDir() / "tools" / "make-company" / "make-company")) {
            GTEST_SKIP() << "the tools are not built in " << BinaryDir();
        }
        sample_ = (dir_.path() / "sample.qbc").string();
        std::filesystem::copy_file(SourceDir() / "samples" / "sample-company.qbc", sample_);
    }
    TempDir dir_;
    std::string sample_;
};

// Asked for its usage, a tool prints it and ends well; a command line it cannot take ends
// with the usage on standard error and status 2.
TEST_F(Tools, HelpEndsWellAndABadCommandLineWithStatusTwo) {
    // Help is honoured even after another argument: "company.qbc -h" ends with 0 although no such
    // company exists. Three plain arguments are one more than the company and the request file
    // that qbxml takes.
    const struct {
        const char* tool;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"qbxml", {"--help"}, 0},
        {"qbxml", {"-h"}, 0},
        {"qbxml", {"company.qbc", "-h"}, 0},
        {"qbxml", {}, 2},
        {"qbxml", {"a", "b", "c"}, 2},
        {"make-company", {"--help"}, 0},
        {"make-company", {"-h"}, 0},
        {"make-company", {"--bogus"}, 2},
        {"make-company", {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + ::testing::PrintToString(c.args));
        const ToolRun r = RunTool(c.tool, c.args, dir_.file("err"));
        EXPECT_EQ(r.status, c.status);
        // Help prints to standard output and a refusal to standard error, so the two are joined
        // and one search serves both kinds of case.
        const std::string usage = r.out + Slurp(dir_.file("err"));
        EXPECT_NE(usage.find("usage: " + std::string(c.tool)), std::string::npos) << usage;
    }
}

TEST_F(Tools, QbxmlWritesIntoTheCompanyItIsGiven) {
    auto fixture = SourceDir() / "tests" / "fixtures" / "company" / "customer_add.xml";
    ToolRun r = RunTool("qbxml", {sample_, fixture.string()}, dir_.file("err"));
    ASSERT_EQ(r.status, 0) << Slurp(dir_.file("err"));
    pugi::xml_document d;
    ASSERT_TRUE(d.load_string(r.out.c_str()));
    pugi::xml_node msgs = d.child("QBXML").child("QBXMLMsgsRs");
    EXPECT_EQ(msgs.child("CustomerAddRs").attribute("statusCode").as_int(), 0);
    pugi::xml_node invoice = msgs.child("InvoiceAddRs").child("InvoiceRet");
    EXPECT_STREQ(invoice.child("CustomerRef").child_value("FullName"), "Tool Test Customer");
    EXPECT_STREQ(invoice.child("BillAddress").child_value("City"), "Madison");
    // Sent again: the name is taken now, and the set stops there.
    r = RunTool("qbxml", {sample_, fixture.string()}, dir_.file("err"));
    ASSERT_EQ(r.status, 0);
    d.load_string(r.out.c_str());
    msgs = d.child("QBXML").child("QBXMLMsgsRs");
    // The tool still ends with 0, because a refused request is part of the answer. The first run's
    // customer is found again because both runs use the same file, and the invoice after it gets
    // no answer element at all.
    EXPECT_EQ(msgs.child("CustomerAddRs").attribute("statusCode").as_int(), 3100);
    EXPECT_FALSE(msgs.child("InvoiceAddRs"));
}

TEST_F(Tools, QbxmlAnswersAnIteratorRequestOnTheSampleCompany) {
    auto fixture = SourceDir() / "tests" / "fixtures" / "company" / "customer_iterator.xml";
    ToolRun r = RunTool("qbxml", {sample_, fixture.string()}, dir_.file("err"));
    ASSERT_EQ(r.status, 0) << Slurp(dir_.file("err"));
    pugi::xml_document d;
    ASSERT_TRUE(d.load_string(r.out.c_str()));
    pugi::xml_node rs = d.child("QBXML").child("QBXMLMsgsRs").child("CustomerQueryRs");
    EXPECT_EQ(rs.attribute("statusCode").as_int(), 0);
    EXPECT_EQ(rs.attribute("retCount").as_int(), 5);
    // A remaining count above zero shows that the five records are a first batch and not the whole
    // list.
    EXPECT_GT(rs.attribute("iteratorRemainingCount").as_int(), 0);
    // A missing attribute also reads as an empty string, so this covers both its absence and an
    // empty value.
    EXPECT_NE(std::string(rs.attribute("iteratorID").value()), "");
    // The same request on standard input.
    ToolRun viaStdin = RunTool("qbxml", {sample_}, dir_.file("err"), fixture.string());
    EXPECT_EQ(viaStdin.status, 0);
    EXPECT_NE(viaStdin.out.find("<CustomerRet>"), std::string::npos);
}

TEST_F(Tools, QbxmlReportsABadDateAs3020AndRefusalsOnStandardError) {
    auto fixture = SourceDir() / "tests" / "fixtures" / "company" / "bad_date.xml";
    ToolRun r = RunTool("qbxml", {sample_, fixture.string()}, dir_.file("err"));
    ASSERT_EQ(r.status, 0);
    // 30 February does not exist. The wrong value is reported inside the answer, so the tool ends
    // with 0; the two refusals further down have no answer to give and end with 1 and a code on
    // standard error.
    EXPECT_NE(r.out.find("statusCode=\"3020\" statusSeverity=\"Error\" statusMessage=\"There was "
                         "an error when converting the date value &quot;2024-02-30&quot; in the "
                         "field &quot;FromTxnDate&quot;.\""),
              std::string::npos)
        << r.out;
    // A document that is not qbXML, and a company that does not exist.
    std::ofstream(dir_.file("junk.xml")) << "<html/>";
    // The stream that wrote the junk file was a temporary, closed at the end of its statement, so
    // the tool reads the file complete.
    ToolRun junk = RunTool("qbxml", {sample_, dir_.file("junk.xml").string()}, dir_.file("err"));
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(Slurp(dir_.file("err")).find("0x80040400"), std::string::npos);
    ToolRun missing =
        RunTool("qbxml", {dir_.file("none.qbc").string(), fixture.string()}, dir_.file("err"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(Slurp(dir_.file("err")).find("0x80040403"), std::string::npos);
    // Opening a company that is not there must not leave a new file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("none.qbc")));
}

TEST_F(Tools, MakeCompanyWritesTheEditionAskedForAndRefusesBadArguments) {
    std::string out = dir_.file("ca.qbc").string();
    ToolRun r = RunTool("make-company", {out, "--size", "150", "--seed", "3", "--edition", "ca"},
                        dir_.file("err"));
    ASSERT_EQ(r.status, 0) << Slurp(dir_.file("err"));
    EXPECT_EQ(CompanyStore::Open(out)->info().edition, qbxml::Edition::Canada);
    // An existing company is refused and left as it was.
    EXPECT_EQ(RunTool("make-company", {out}, dir_.file("err")).status, 1);
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(CompanyStore::Open(out)->info().edition, qbxml::Edition::Canada);
    EXPECT_EQ(
        RunTool("make-company", {dir_.file("x.qbc").string(), "--size", "-4"}, dir_.file("err"))
            .status,
        2);
    EXPECT_EQ(
        RunTool("make-company", {dir_.file("x.qbc").string(), "--edition", "uk"}, dir_.file("err"))
            .status,
        2);
    // A number past what the tool takes, or past any integer, is refused cleanly: no abort,
    // no partial file.
    for (const char* size : {"99999999999999999999", "100000001"}) {
        // The first size is beyond even an unsigned 64-bit integer, so the conversion itself
        // overflows; the second converts well and is just one past the limit. Both must end in the
        // same message.
        EXPECT_EQ(
            RunTool("make-company", {dir_.file("x.qbc").string(), "--size", size}, dir_.file("err"))
                .status,
            2)
            << size;
        EXPECT_NE(Slurp(dir_.file("err")).find("--size needs a whole number from 1 to 100000000"),
                  std::string::npos);
    }
    EXPECT_EQ(
        RunTool("make-company", {dir_.file("x.qbc").string(), "--seed", "99999999999999999999"},
                dir_.file("err"))
            .status,
        2);
    // All the refused runs above name this same file, so one check at the end covers them
    // together.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("x.qbc")));
}

// A size is digits alone; a size past what the machine's memory lets the generator make is
// refused before anything is written, naming the largest it takes, and that size and every
// larger one are refused the same way.
TEST_F(Tools, MakeCompanyRefusesASizeWithBlanksOrSignsAndOnePastItsMemory) {
    const std::string out = dir_.file("x.qbc").string();
    for (const char* size : {" 5", "+5", "-5", "5 ", "0x10"}) {
        // Common number parsers skip a leading blank, accept a sign, or stop quietly at the first
        // character that is no digit, reading "0x10" as 0. These values show that the tool does
        // none of that.
        EXPECT_EQ(RunTool("make-company", {out, "--size", size}, dir_.file("err")).status, 2)
            << size;
        EXPECT_NE(Slurp(dir_.file("err")).find("--size needs a whole number from 1 to 100000000"),
                  std::string::npos)
            << size;
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    // The limit is read out of the tool's own message, so this wording has to match the tool's
    // word for word.
    const std::string said = "the largest size it takes is ";
    EXPECT_EQ(RunTool("make-company", {out, "--size", "100000000"}, dir_.file("err")).status, 2);
    const std::string err = Slurp(dir_.file("err"));
    const size_t at = err.find(said);
    if (at == std::string::npos) GTEST_SKIP() << "this machine's memory takes any size: " << err;
    // stoll stops at the first character that is not part of the number, so the message may go on
    // after it.
    const long long largest = std::stoll(err.substr(at + said.size()));
    ASSERT_GE(largest, 1);
    ASSERT_LT(largest, 100000000);
    // Past the limit by more than the memory a busy machine frees or takes between two runs.
    const std::string past = std::to_string(largest * 2 + 1);
    EXPECT_EQ(RunTool("make-company", {out, "--size", past}, dir_.file("err")).status, 2);
    EXPECT_NE(Slurp(dir_.file("err")).find("--size " + past + " is more than"), std::string::npos)
        << Slurp(dir_.file("err"));
    EXPECT_FALSE(std::filesystem::exists(out));
    // A size within it is made.
    const std::string within = std::to_string(std::min<long long>(largest, 150));
    ASSERT_EQ(RunTool("make-company", {out, "--size", within}, dir_.file("err")).status, 0)
        << Slurp(dir_.file("err"));
    EXPECT_TRUE(std::filesystem::exists(out));
}

// The committed sample is exactly what its recipe in samples/README.md makes.
TEST(Sample, TheCommittedSampleMatchesItsRecipe) {
    // The generator is called directly here, so this test needs no built tools and stands outside
    // the Tools fixture.
    TempDir dir;
    std::filesystem::path committed = SourceDir() / "samples" / "sample-company.qbc";
    ASSERT_TRUE(std::filesystem::exists(committed));
    // Works on a copy, so opening the store cannot alter the file in the source tree.
    std::filesystem::copy_file(committed, dir.file("committed.qbc"));
    GeneratorOptions o;
    // Size and seed must be those of the recipe. All other options keep their defaults, so a
    // changed default makes the sample out of date just as a changed generator does.
    o.size = 400;
    o.seed = 1;
    GenerateCompany(dir.file("fresh.qbc").string(), o);
    // Compares content, not file bytes. The map sorts by key, so the order in which rows come back
    // does not matter. Live records are keyed by kind and id, deleted ones by "deleted/" and id
    // with the deletion time as value.
    auto dump = [](const std::filesystem::path& p) {
        auto store = CompanyStore::Open(p.string());
        std::map<std::string, std::string> out;
        StoreStatement st(store->handle(), "SELECT kind, id, xml FROM records");
        while (st.Step()) out[std::string(st.Text(0)) + "/" + std::string(st.Text(1))] = st.Text(2);
        StoreStatement del(store->handle(), "SELECT kind, id, time_deleted FROM deleted");
        while (del.Step()) out["deleted/" + std::string(del.Text(1))] = del.Text(2);
        return out;
    };
    // Compared inside EXPECT_TRUE, so that a difference prints the advice below and not the full
    // text of two companies.
    EXPECT_TRUE(dump(dir.file("committed.qbc")) == dump(dir.file("fresh.qbc")))
        << "samples/sample-company.qbc is out of date: make it again as samples/README.md says";
}

}  // namespace
}  // namespace corvalin::company
