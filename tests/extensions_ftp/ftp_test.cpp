/*
 * Checks the transfer class against a test FTP server that serves a folder on disk, so a transfer
 * can be judged by the files at both ends. FTPInit comes first and supplies the host, login and
 * time-out; the transfer calls then return success as a bool and put any failure text in a string
 * argument. Progress comes through begin, complete and error callbacks, which the fixture turns
 * into an ordered list of texts. Further tests use an FTP object of their own for hosts, logins,
 * listings and a silent server.
 */
#include "extensions/ftp/ftp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/db/connection.h"
#include "platform/db/dao_database.h"
#include "tests/extensions_ftp/ftp_test_support.h"
#include "tests/support/other_program.h"

namespace fs = std::filesystem;

namespace corvalin::ftp {
namespace {

using testing::FileNames;
using testing::FtpServer;
using testing::ReadFile;
using testing::WriteFile;

class FtpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // A failed ASSERT in SetUp keeps the test body from running against an object that was
        // never initialised.
        ASSERT_TRUE(
            ftp_.FTPInit(server_.host(), testing::kUser, testing::kPassword, 5, 0, "", error))
            << error;
        ftp_.FileTranferBegin = [this](std::string& f, int32_t& c, int32_t& t, bool& cancel) {
            events_.push_back("begin " + f + " " + std::to_string(c) + "/" + std::to_string(t));
            // The count goes up before it is compared, so 2 cancels at the second file, and the
            // default of 0 never matches. The event is recorded first, so a canceled file still
            // shows its begin.
            if (++begins_ == cancelAtBegin_) cancel = true;
        };
        ftp_.FileTransferComplete = [this](std::string& f, int32_t& c, int32_t& t, bool&) {
            events_.push_back("complete " + f + " " + std::to_string(c) + "/" + std::to_string(t));
        };
        ftp_.FileTransferError = [this](std::string& f, std::string& e) {
            events_.push_back("error " + f);
            // The text is kept apart from the event, so the event list can be compared exactly
            // while the wording is checked where it matters.
            errorTexts_.push_back(e);
        };
        fs::create_directories(local());
    }
    fs::path local() const { return dir_.path() / "local"; }

    FtpServer server_;
    corvalin::testing::TempDir dir_;
    FTP ftp_;
    std::vector<std::string> events_;
    std::vector<std::string> errorTexts_;
    int begins_ = 0;
    int cancelAtBegin_ = 0;
};

TEST(FtpErrorText, Forms) {
    // Without a pending error the place of the number line stays empty, which gives the two line
    // ends in a row, and there is no description line.
    EXPECT_EQ(FTP::BuildErrorText("550 No such file.", "FTPGet"),
              "Error Msg: 550 No such file.\r\nProcedure: FTPGet\r\n\r\n"
              "Error Source: Quellmark FTP Class");
    // With a pending error, its number fills the empty line and its description follows the
    // source.
    EXPECT_EQ(FTP::BuildErrorText("Error during FTP Put operation.", "FTPPutAll",
                                  FTP::PendingError{76, "", "Path not found"}),
              "Error Msg: Error during FTP Put operation.\r\nProcedure: FTPPutAll\r\n"
              "Error Number: 76\r\nError Source: Quellmark FTP Class\r\n"
              "Description: Path not found");
}

TEST(FtpInit, TimeOutAndRefusedHosts) {
    FTP ftp;
    std::string error;
    // A time-out of 0 is replaced by the default of 60, while a positive one such as 30 below is
    // kept.
    EXPECT_TRUE(ftp.FTPInit("ftp.example.com", "u", "p", 0, 0, "", error));
    EXPECT_EQ(ftp.RequestTimeout(), 60);
    EXPECT_TRUE(ftp.FTPInit("ftp://ftp.example.com/", "u", "p", 30, 21, "", error));
    EXPECT_EQ(ftp.RequestTimeout(), 30);
    EXPECT_TRUE(error.empty());
    // Nothing in the host may add a path, a login or a second command.
    for (const char* host : {"", "evil.com/../x", "user@evil.com", "a\r\nDELE x", "a b"}) {
        // Emptied for each host, so the text found below belongs to this refusal.
        error.clear();
        EXPECT_FALSE(ftp.FTPInit(host, "u", "p", 0, 0, "", error)) << host;
        EXPECT_NE(error.find("Procedure: FTPInitError"), std::string::npos) << host;
    }
}

TEST_F(FtpTest, UploadsEveryMatchingFileUnderItsOwnName) {
    WriteFile(local() / "report.txt", "r1");
    WriteFile(local() / "Data.CSV", "d1");
    WriteFile(local() / "notes.md", "n1");
    // A folder among the files is neither sent nor counted: the totals below stay at 3.
    fs::create_directories(local() / "subfolder");
    fs::create_directories(server_.root() / "in");
    std::string error;
    ASSERT_TRUE(ftp_.FTPPutAll(local().string(), "", "in", error)) << error;
    EXPECT_EQ(FileNames(server_.root() / "in"),
              (std::vector<std::string>{"Data.CSV", "notes.md", "report.txt"}));
    EXPECT_EQ(ReadFile(server_.root() / "in" / "report.txt"), "r1");
    // The files go out in name order, not in the order they were created. The total is known
    // before the first transfer, so the first event already reads 1/3.
    EXPECT_EQ(events_,
              (std::vector<std::string>{"begin Data.CSV 1/3", "complete Data.CSV 1/3",
                                        "begin notes.md 2/3", "complete notes.md 2/3",
                                        "begin report.txt 3/3", "complete report.txt 3/3"}));

    // The pattern matches without regard to case; absolute folders start at the root.
    events_.clear();
    fs::create_directories(server_.root() / "abs");
    // The closing slash of the remote folder is accepted as well.
    ASSERT_TRUE(ftp_.FTPPutAll(local().string(), "CSV", "/abs/", error)) << error;
    EXPECT_EQ(FileNames(server_.root() / "abs"), (std::vector<std::string>{"Data.CSV"}));
    // One matching file gives one begin and one complete; the other two files raise no event.
    EXPECT_EQ(events_.size(), 2u);
}

TEST_F(FtpTest, UploadsNeverSendADownloadsTemporaryFile) {
    // What a download killed in its transfer leaves beside the file it was fetching.
    WriteFile(local() / ".orders.csv.cvftp-a1B2c3", "half");
    WriteFile(local() / "orders.csv", "whole");
    WriteFile(local() / ".profile", "kept");  // other hidden files are the user's
    std::string error;
    ASSERT_TRUE(ftp_.FTPPutAll(local().string(), "", "", error)) << error;
    // Since .profile is sent, the dot at the start is not what excludes a file; the form of the
    // temporary name is.
    EXPECT_EQ(FileNames(server_.root()), (std::vector<std::string>{".profile", "orders.csv"}));

    // A download leaves no temporary file either way.
    WriteFile(server_.root() / "in" / "fresh.csv", "f");
    ASSERT_TRUE(ftp_.FTPGetAll(local().string(), "", "in", error, false)) << error;
    EXPECT_FALSE(ftp_.FTPGet(local().string(), "missing.csv", "in", error, true));
    // The leftover of the killed download is still there: neither the upload that skipped it nor
    // the later downloads remove it. The failed fetch of missing.csv adds nothing.
    EXPECT_EQ(FileNames(local()), (std::vector<std::string>{".orders.csv.cvftp-a1B2c3", ".profile",
                                                            "fresh.csv", "orders.csv"}));
}

// A file to upload may be a desktop mirror that a session of this process has open, with
// its "-wal" and "-shm" files: the upload leaves the locks SQLite holds for the session in
// place, so another program that writes and closes the mirror meanwhile leaves the
// session's log alone, and every row stays.
TEST_F(FtpTest, UploadingAMirrorThatASessionHasOpenLeavesTheSessionsLocks) {
    const fs::path mirror = local() / "mirror.mdb";
    // Closed at once, so the session opened next is this process's only connection to the mirror.
    db::dao::CreateDatabase(mirror)->Close();
    auto session = std::make_shared<db::Connection>();
    session->Open(mirror.string());
    session->Execute("CREATE TABLE t (n INTEGER)");
    session->Execute("INSERT INTO t VALUES (1)");
    std::string error;
    // On POSIX systems, closing any descriptor of a file drops all the fcntl locks that the
    // process holds on it. An upload that merely opened and closed the mirror here would therefore
    // take away the session's locks without SQLite noticing.
    ASSERT_TRUE(ftp_.FTPPutAll(local().string(), "", "", error)) << error;
    EXPECT_EQ(FileNames(server_.root()),
              (std::vector<std::string>{"mirror.mdb", "mirror.mdb-shm", "mirror.mdb-wal"}));
    {
        // The block ends the other program before the checks. SQLite removes the "-wal" file when
        // the last connection closes, and the other program would take itself for the last one if
        // the session's locks were gone.
        corvalin::testing::OtherProgram other(mirror, 5000);
        ASSERT_TRUE(other.Run("INSERT INTO t VALUES (2)").ok);
        ASSERT_EQ(other.Close(), 0);
    }
    EXPECT_TRUE(fs::exists(mirror.string() + "-wal"));
    // The session has to be able to write on after the other program's row, and reopening shows
    // that all three rows reached the database.
    session->Execute("INSERT INTO t VALUES (3)");
    session->Close();
    session->Open(mirror.string());
    // The inner query sorts the rows, so the joined text has a fixed order to compare.
    EXPECT_EQ(session->OpenRecordset("SELECT group_concat(n) FROM (SELECT n FROM t ORDER BY n)")
                  ->Fields(0L)
                  .Value()
                  .ToString(),
              "1,2,3");
}

TEST_F(FtpTest, UploadFailures) {
    std::string error;
    // No file to send.
    EXPECT_FALSE(ftp_.FTPPutAll(local().string(), "", "", error));
    // Finding nothing to send gives this bare sentence, without the procedure and source lines of
    // the other failures. A pattern that matches no file, as below, counts the same as an empty
    // folder.
    EXPECT_EQ(error, "No files found.");
    WriteFile(local() / "a.txt", "a");
    EXPECT_FALSE(ftp_.FTPPutAll(local().string(), "zzz", "", error));
    EXPECT_EQ(error, "No files found.");

    // A local folder that is not there: the file system's error in the details.
    error.clear();
    EXPECT_FALSE(ftp_.FTPPutAll((local() / "missing").string(), "", "", error));
    // rfind with position 0 tests for a beginning only, which leaves the system's own description
    // after the number unchecked.
    EXPECT_EQ(error.rfind("Error Msg: Error during FTP Put operation.\r\nProcedure: FTPPutAll\r\n"
                          "Error Number: 76\r\n",
                          0),
              0u)
        << error;
    // None of the three failures got as far as a file, so no callback was called.
    EXPECT_TRUE(events_.empty());
}

TEST_F(FtpTest, RefusedUploadStopsTheWalk) {
    WriteFile(local() / "1.txt", "one");
    // The test server refuses this upload. The digits fix the order, so one file goes before it
    // and one would come after.
    WriteFile(local() / "2_refuse.txt", "two");
    WriteFile(local() / "3.txt", "three");
    std::string error;
    EXPECT_FALSE(ftp_.FTPPutAll(local().string(), "", "", error));
    EXPECT_EQ(error,
              "Error Msg: 550 Upload refused by the test server.\r\nProcedure: FTPPut\r\n\r\n"
              "Error Source: Quellmark FTP Class");
    // The walk ends at the error: the first file stays on the server, and 3.txt does not even get
    // a begin.
    EXPECT_EQ(events_, (std::vector<std::string>{"begin 1.txt 1/3", "complete 1.txt 1/3",
                                                 "begin 2_refuse.txt 2/3", "error 2_refuse.txt"}));
    // The callback receives the same text that the caller gets back.
    EXPECT_EQ(errorTexts_, (std::vector<std::string>{error}));
    EXPECT_EQ(FileNames(server_.root()), (std::vector<std::string>{"1.txt"}));
}

TEST_F(FtpTest, CancelAtABeginStopsWithoutError) {
    WriteFile(local() / "1.txt", "one");
    WriteFile(local() / "2.txt", "two");
    cancelAtBegin_ = 2;
    std::string error;
    EXPECT_FALSE(ftp_.FTPPutAll(local().string(), "", "", error));
    // False with an empty error text is how a caller tells a cancel from a failure.
    EXPECT_EQ(error, "");
    EXPECT_EQ(FileNames(server_.root()), (std::vector<std::string>{"1.txt"}));
    // The canceled file ends with its begin: no complete and no error follow.
    EXPECT_EQ(events_.back(), "begin 2.txt 2/2");
}

TEST_F(FtpTest, DownloadsFilesSkipsFoldersAndDeletesAfterwards) {
    WriteFile(server_.root() / "out" / "data.csv", "d");
    WriteFile(server_.root() / "out" / "Report.TXT", "r");
    WriteFile(server_.root() / "out" / "sub" / "deep.txt", "deep");
    // A local file of the same name is already there, to show that the download replaces it.
    WriteFile(local() / "data.csv", "old contents");
    std::string error;
    ASSERT_TRUE(ftp_.FTPGetAll(local().string(), "", "out", error, true)) << error;
    EXPECT_EQ(FileNames(local()), (std::vector<std::string>{"Report.TXT", "data.csv"}));
    EXPECT_EQ(ReadFile(local() / "data.csv"), "d");  // replaced
    // FileNames does not list folders: "sub" is still there, as the next check shows, and yet the
    // list is empty.
    EXPECT_EQ(FileNames(server_.root() / "out"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(server_.root() / "out" / "sub" / "deep.txt"));
    // Two files with two events each. The texts are checked only in part, because the order in
    // which the server lists the files is not assumed.
    EXPECT_EQ(events_.size(), 4u);
    EXPECT_EQ(events_[1].substr(0, 9), "complete ");
    EXPECT_EQ(events_[3].substr(events_[3].size() - 3), "2/2");
}

TEST_F(FtpTest, DownloadKeepsServerFilesWithoutDeleteAndMatchesThePattern) {
    WriteFile(server_.root() / "a.csv", "a");
    WriteFile(server_.root() / "b.txt", "b");
    std::string error;
    // "CSV" takes a.csv, so the case of the pattern does not matter, and b.txt is left where it
    // is.
    ASSERT_TRUE(ftp_.FTPGetAll(local().string(), "CSV", "", error, false)) << error;
    EXPECT_EQ(FileNames(local()), (std::vector<std::string>{"a.csv"}));
    EXPECT_EQ(FileNames(server_.root()), (std::vector<std::string>{"a.csv", "b.txt"}));

    // Only folders: nothing to do, and that is success.
    fs::create_directories(server_.root() / "folders" / "x");
    // Contrast this with the empty folder in DownloadFailures, which fails with "No files found.":
    // a listing that holds only folders is not an empty one.
    EXPECT_TRUE(ftp_.FTPGetAll(local().string(), "", "folders", error, false));
}

TEST_F(FtpTest, DownloadFailures) {
    std::string error;
    fs::create_directories(server_.root() / "empty");
    EXPECT_FALSE(ftp_.FTPGetAll(local().string(), "", "empty", error, false));
    EXPECT_EQ(error, "No files found.");

    // The server's own refusal of the folder.
    EXPECT_FALSE(ftp_.FTPGetAll(local().string(), "", "missing", error, false));
    // FTP replies that start with 5 are permanent refusals. Only that digit is checked, together
    // with a word of the text, so the exact code may differ.
    EXPECT_EQ(error.rfind("Error Msg: 5", 0), 0u) << error;
    EXPECT_NE(error.find("directory"), std::string::npos) << error;
    EXPECT_NE(error.find("\r\nProcedure: FTPGetAll\r\n\r\nError Source: Quellmark FTP Class"),
              std::string::npos);

    // A single file the server does not have: the server's reply, and the local file that
    // was there stays as it was.
    WriteFile(local() / "gone.txt", "keep me");
    // The delete flag is on, and the failed fetch must still leave both sides alone: the old local
    // contents stay, with no temporary file beside them.
    EXPECT_FALSE(ftp_.FTPGet(local().string(), "gone.txt", "", error, true));
    EXPECT_EQ(error.rfind("Error Msg: 550 ", 0), 0u) << error;
    EXPECT_NE(error.find("\r\nProcedure: FTPGet\r\n\r\nError Source: Quellmark FTP Class"),
              std::string::npos);
    EXPECT_EQ(ReadFile(local() / "gone.txt"), "keep me");
    EXPECT_EQ(FileNames(local()), (std::vector<std::string>{"gone.txt"}));
    // A single fetch has no place in a series, so it reports 0/0. The two failed folder downloads
    // above added no event, since they never reached a file.
    EXPECT_EQ(events_, (std::vector<std::string>{"begin gone.txt 0/0", "error gone.txt"}));

    EXPECT_FALSE(ftp_.FTPDelete("gone.txt", "", error));
    EXPECT_NE(error.find("Procedure: FTPDelete"), std::string::npos);
}

TEST_F(FtpTest, ListedNamesNeverLeaveTheLocalFolder) {
    // A name that is a path on another system, or holds a line end, is refused with an
    // error of its own and stays on the server; the plain names are still fetched, and
    // the download fails. "line" is there so a name cut at its line break would take it.
    const std::vector<std::string> odd = {"..\\escape.txt", "line\nbreak.txt", "cr\rname.txt",
                                          "line\r\nlong.txt"};
    // This server is created with false, which makes it do without MLSD, so both ways of listing
    // meet the same odd names.
    FtpServer listOnly(false);
    for (bool mlsd : {true, false}) {
        SCOPED_TRACE(mlsd);
        const fs::path folder = (mlsd ? server_.root() : listOnly.root()) / "dl";
        for (const std::string& name : odd) WriteFile(folder / name, "odd");
        WriteFile(folder / "good.csv", "g");
        WriteFile(folder / "line", "l");
        // A new object for each pass, because the host differs and its callback refers to a list
        // that lives only for the pass.
        FTP ftp;
        std::string error;
        ASSERT_TRUE(ftp.FTPInit(mlsd ? server_.host() : listOnly.host(), testing::kUser,
                                testing::kPassword, 5, 0, "", error));
        std::vector<std::string> refused;
        ftp.FileTransferError = [&](std::string& f, std::string&) { refused.push_back(f); };
        EXPECT_FALSE(ftp.FTPGetAll(local().string(), "", "dl", error, true));
        EXPECT_EQ(error.rfind("Error Msg: Error while getting multiple files.\r\n"
                              "Procedure: fGetFileList\r\n",
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find("The server listed an invalid file name: "), std::string::npos);
        // Line ends show as "?" (the server may have turned one into two).
        for (std::string& name : refused) std::erase(name, '?');
        // Sorted because the listing order is not assumed. With the marks taken out, "cr?name.txt"
        // reads "crname.txt", and the name with two line-end characters becomes "linelong.txt"
        // however many marks it had.
        std::sort(refused.begin(), refused.end());
        EXPECT_EQ(refused, (std::vector<std::string>{"..\\escape.txt", "crname.txt",
                                                     "linebreak.txt", "linelong.txt"}));
        EXPECT_EQ(FileNames(local()), (std::vector<std::string>{"good.csv", "line"}));
        // The contents tell the real "line" from a cut name: the odd files hold "odd" and this one
        // holds "l".
        EXPECT_EQ(ReadFile(local() / "line"), "l");
        for (const std::string& name : odd) EXPECT_TRUE(fs::exists(folder / name)) << name;
        // Deletion was on, so the two good files are gone from the server and exactly the four
        // refused ones are left.
        EXPECT_EQ(FileNames(folder).size(), odd.size());
        // The local folder is shared by both passes and must be empty again, or the second would
        // find the files of the first.
        for (const auto& entry : fs::directory_iterator(local())) fs::remove(entry.path());
    }
    std::string error;
    // Names handed in directly are held to the same rule.
    for (const char* name : {"../x.txt", "..", "a\r\nDELE b", "/etc/passwd"}) {
        // Commands on an FTP control connection end at a line break, so "a\r\nDELE b" sent as it
        // stands would become two commands.
        EXPECT_FALSE(ftp_.FTPGet(local().string(), name, "", error, true)) << name;
        EXPECT_FALSE(ftp_.FTPDelete(name, "", error)) << name;
    }
}

TEST_F(FtpTest, WrongPasswordFails) {
    FTP other;
    std::string error;
    // FTPInit accepts the login without trying it; the wrong password comes to light only at the
    // first transfer call.
    ASSERT_TRUE(other.FTPInit(server_.host(), testing::kUser, "wrong", 5, 0, "", error));
    EXPECT_FALSE(other.FTPGetAll(local().string(), "", "", error, false));
    // 530 is the FTP reply for not being logged in. The text passed on must not repeat the
    // password, which the next check looks for.
    EXPECT_EQ(error.rfind("Error Msg: 530 ", 0), 0u) << error;
    EXPECT_EQ(error.find("wrong"), std::string::npos);
}

TEST(FtpTimeOut, AServerThatNeverAnswersFailsAfterTheRequestTimeOut) {
    // A listening socket that nobody serves: the connection opens, the greeting never comes.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    // The port stays at zero from the initialisation, which asks the system to pick a free one;
    // getsockname below finds out which.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes connections to a listening socket even when nobody accepts them, so the
    // client gets through and then waits.
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    // The chosen port travels inside the host text.
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    corvalin::testing::TempDir dir;
    FTP ftp;
    std::string error;
    // A time-out of one second keeps the test short. FTPInit succeeds although no greeting ever
    // comes, so it does not wait for the server.
    ASSERT_TRUE(ftp.FTPInit(host, "u", "p", 1, 0, "", error));
    EXPECT_FALSE(ftp.FTPGetAll(dir.path().string(), "", "", error, false));
    EXPECT_NE(error.find("Procedure: FTPGetAll"), std::string::npos);
    // The response code is not zero even though the server sent no reply.
    EXPECT_NE(ftp.ResponseCode(), 0);
    // Closed only after the transfer has failed, so the failure cannot come from a refused
    // connection.
    close(listener);
}

TEST(FtpListing, ServersWithoutMlsdAreListedWithList) {
    FtpServer server(false);
    // LIST replies are lines with columns set apart by spaces, so a name that holds a space shows
    // whether it is taken whole. The folder beside it must be recognised from the same kind of
    // line and skipped.
    WriteFile(server.root() / "out" / "a b.csv", "ab");
    WriteFile(server.root() / "out" / "c.txt", "c");
    WriteFile(server.root() / "out" / "folder" / "inner.txt", "i");
    corvalin::testing::TempDir dir;
    FTP ftp;
    std::string error;
    ASSERT_TRUE(ftp.FTPInit(server.host(), testing::kUser, testing::kPassword, 5, 0, "", error));
    ASSERT_TRUE(ftp.FTPGetAll(dir.path().string(), "", "out", error, false)) << error;
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"a b.csv", "c.txt"}));
    EXPECT_EQ(ReadFile(dir.path() / "a b.csv"), "ab");
}

}  // namespace
}  // namespace corvalin::ftp
