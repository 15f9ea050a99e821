#include "controls/accounting/pl_connection.h"

#include <thread>

#include <gtest/gtest.h>

#include "controls/accounting/pl_globals.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/company/testing/company_generator.h"
#include "tests/support/temp_dir.h"

namespace corvalin::controls {
namespace {

// Runs `body` on a new thread, so it starts from a fresh per-thread library state.
void OnFreshThread(const std::function<void()>& body) {
    std::exception_ptr error;
    std::thread([&] {
        try {
            body();
        } catch (...) {
            error = std::current_exception();
        }
    }).join();
    if (error) std::rethrow_exception(error);
}

class PlConnectionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        company::GeneratorOptions options;
        options.size = 120;
        options.seed = 3;
        path_ = (dir_->path() / "company.qbc").string();
        company::GenerateCompany(path_, options);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static testing::TempDir* dir_;
    static std::string path_;
};

testing::TempDir* PlConnectionTest::dir_ = nullptr;
std::string PlConnectionTest::path_;

TEST_F(PlConnectionTest, NewControlHasItsDefaults) {
    OnFreshThread([] {
        plConnection control;
        EXPECT_EQ(control.AppName, "QBApp");
        EXPECT_TRUE(control.AppID.empty());
        EXPECT_TRUE(control.CompanyPath.empty());
        EXPECT_EQ(control.ConnectMode, 0);
        EXPECT_FALSE(control.Connected());
        EXPECT_FALSE(control.QBConnection());
        EXPECT_EQ(&control.FormTemplates(), &Globals().gFormTemplates);
        EXPECT_EQ(control.FormTemplates().Count(), 3);
    });
}

TEST_F(PlConnectionTest, ConnectOpensTheSharedConnectionAndRelabelsCustomFields) {
    OnFreshThread([] {
        plConnection control;
        control.CompanyPath = path_;
        control.SetConnected(true);
        int raised = 0;
        std::shared_ptr<accounting::QBCompany> seen;
        auto subscription =
            control.NewConnection.Connect([&](std::shared_ptr<accounting::QBCompany>& company) {
                ++raised;
                seen = company;
            });
        EXPECT_EQ(control.Connect(), 0);
        EXPECT_EQ(control.QBConnection(), Globals().gConn);
        EXPECT_EQ(control.CompanyPath, Globals().gConn->CompanyPath());
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(seen, Globals().gConn->Company());
        EXPECT_TRUE(control.Connected());
        // The generated company's public customer fields, in order ("Region" is also a vendor
        // field); the private one is not the company's own.
        auto& table = Globals().gPropertyDescriptors;
        EXPECT_EQ(table.Item("CustCustom1")->ShortName, "Region");
        EXPECT_EQ(table.Item("CustCustom2")->LongName, "Account Manager");
        EXPECT_EQ(table.Item("CustCustom3")->ShortName, "Custom3");

        // Closing the shared connection clears Connected.
        Globals().gConn->Close();
        EXPECT_FALSE(control.Connected());
    });
}

TEST_F(PlConnectionTest, AttachingAConnectionTellsTheHostOnlyWhenACompanyIsOpen) {
    OnFreshThread([] {
        plConnection control;
        int raised = 0;
        auto subscription = control.NewConnection.Connect(
            [&](std::shared_ptr<accounting::QBCompany>&) { ++raised; });
        auto other = std::make_shared<accounting::QBConnection>();
        control.SetQBConnection(other);
        EXPECT_EQ(raised, 0);
        other->Open("", "Test", 2, path_);
        control.SetQBConnection(other);
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(control.QBConnection(), other);
        control.SetQBConnection(nullptr);
        EXPECT_FALSE(control.QBConnection());
    });
}

TEST_F(PlConnectionTest, FailuresCarryTheControlsSource) {
    OnFreshThread([] {
        plConnection control;
        control.CompanyPath = (dir_->path() / "missing.qbc").string();
        try {
            control.Connect();
            FAIL() << "no error";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.source, kPlConnectionSource);
            EXPECT_FALSE(e.description.empty());
        }
    });
}

TEST_F(PlConnectionTest, DestroyingClosesOnlyWhatTheControlOpened) {
    OnFreshThread([] {
        auto shared = Globals().gConn;
        {
            plConnection control;
            control.CompanyPath = path_;
            control.Connect();
        }
        EXPECT_FALSE(shared->IsOpen());

        shared->Open("", "Engine", 2, path_);
        {
            plConnection control;
            control.CompanyPath = path_;
            control.Connect();  // already open: the file stays the other component's
        }
        EXPECT_TRUE(shared->IsOpen());
        shared->Close();
    });
}

}  // namespace
}  // namespace corvalin::controls
