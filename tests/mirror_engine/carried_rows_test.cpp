// A load of a list carries its names into the rows it may rewrite, and only those, on every
// engine: a row the user marked (or a line whose document is marked) keeps the name the user
// wrote unless it is one the mirror has known the entry by, and names are compared byte for
// byte, so a rename of letter case alone reaches the rows too.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "mirror/engine/list_renames.h"
#include "platform/db/connection.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/mirror_fixtures.h"

namespace corvalin::mirror {
namespace {

using corvalin::testing::Backend;
using corvalin::testing::MirrorAccount;
using corvalin::testing::TestMirror;

// The mirror's own connection, or (on the server) one through an account that may only read
// and write rows: no temporary table of its own for the carry.
enum class Account { Own, RowsOnly };
using Param = std::tuple<Backend, Account>;

class CarriedRowsTest : public ::testing::TestWithParam<Param> {
  protected:
    void TearDown() override {
        if (connection_ && connection_ != mirror_.connection()) connection_->Close();
    }
    db::Connection& Carrying() {
        if (connection_) return *connection_;
        connection_ = mirror_.connection();
        if (std::get<1>(GetParam()) == Account::Own) return *connection_;
        account_.emplace(mirror_, "cvcarry" + std::to_string(::getpid()));
        connection_ = std::make_shared<db::Connection>();
        connection_->Open(account_->ConnectionString());
        return *connection_;
    }

    TestMirror mirror_{std::get<0>(GetParam())};
    std::optional<MirrorAccount> account_;
    std::shared_ptr<db::Connection> connection_;
};

pugi::xml_document Response(const std::string& records) {
    pugi::xml_document document;
    const std::string text = "<QBXML><QBXMLMsgsRs><Rs>" + records + "</Rs></QBXMLMsgsRs></QBXML>";
    EXPECT_TRUE(document.load_string(text.c_str()));
    return document;
}

TEST_P(CarriedRowsTest, ARenameReachesTheRowsNotMarkedAndTheMarkedRowsHoldingAKnownName) {
    TestMirror& mirror = mirror_;
    mirror.Exec(
        "INSERT INTO customer (ListID, FullName, Status) VALUES ('L1', 'Acme', NULL), "
        "('L2', 'beta', NULL)");
    mirror.Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, CustomerRef_FullName, Status) VALUES "
        "('T1', 'L1', 'Acme', NULL), ('T2', 'L1', 'Acme', ''), "
        // Marked: beside the name the entry had, and beside one the user wrote.
        "('T3', 'L1', 'Acme', 'UPDATE'), ('T4', 'L1', 'Mine', 'Error'), "
        // A rename of letter case alone.
        "('T5', 'L2', 'beta', NULL), ('T6', 'L2', 'beta', 'add')");
    mirror.Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_ListID, ItemRef_FullName) VALUES "
        "('T1', 'I1', 'Labor'), ('T3', 'I1', 'Labor'), ('T4', 'I1', 'Typed')");
    mirror.Exec(
        "INSERT INTO cv_known_names (ListKind, ListID, FullName) VALUES ('item', 'I1', 'Labor')");

    db::Connection& connection = Carrying();
    RenameCarry carry(/*wholeLoad=*/false);
    carry.Note(connection,
               Response("<CustomerRet><ListID>L1</ListID><FullName>Acme Ltd</FullName>"
                        "</CustomerRet><CustomerRet><ListID>L2</ListID><FullName>Beta</FullName>"
                        "</CustomerRet>"),
               "customer");
    carry.Note(connection,
               Response("<ItemServiceRet><ListID>I1</ListID><FullName>Labour</FullName>"
                        "</ItemServiceRet>"),
               "itemservice");
    EXPECT_EQ(carry.Carry(connection, ReferenceColumns(connection), false), 3);

    // The customer's former names are known; the marked rows holding one follow the rename.
    EXPECT_EQ(mirror.Rows("SELECT TxnID, CustomerRef_FullName FROM invoice ORDER BY TxnID"),
              (std::vector<std::vector<std::string>>{{"T1", "Acme Ltd"},
                                                     {"T2", "Acme Ltd"},
                                                     {"T3", "Acme Ltd"},
                                                     {"T4", "Mine"},
                                                     {"T5", "Beta"},
                                                     {"T6", "Beta"}}));
    // A line is marked through its document: the known name follows, the typed one stays.
    EXPECT_EQ(mirror.Rows("SELECT IDKEY, ItemRef_FullName FROM invoicelinedetail ORDER BY IDKEY"),
              (std::vector<std::vector<std::string>>{
                  {"T1", "Labour"}, {"T3", "Labour"}, {"T4", "Typed"}}));
    EXPECT_TRUE(IsKnownName(*mirror.connection(), "I1", "Labour"));
    EXPECT_FALSE(IsKnownName(*mirror.connection(), "L1", "Mine"));
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CarriedRowsTest,
                         ::testing::Values(Param{Backend::SQLite, Account::Own},
                                           Param{Backend::MariaDB, Account::Own},
                                           Param{Backend::MariaDB, Account::RowsOnly}),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return corvalin::testing::BackendName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Account::RowsOnly ? "_RowsOnly"
                                                                                  : "");
                         });

}  // namespace
}  // namespace corvalin::mirror
