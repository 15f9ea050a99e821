/*
 * Checks a control that opens or attaches a company connection, saves its settings and tells its
 * host about a new company. Connect() works on the connection that Globals() keeps for the thread,
 * and it also relabels that thread's field table. The tests therefore run their bodies on fresh
 * threads, where no open company or changed label is left over. The path has to be set before
 * Connect(), and closing depends on who opened the connection. The fixture generates one company
 * file that the tests open by its path.
 */
#include "controls/accounting/pl_connection.h"

#include <thread>

#include <gtest/gtest.h>

#include "controls/accounting/pl_globals.h"
#include "controls/input/property_bag.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/company/testing/company_generator.h"
#include "tests/support/temp_dir.h"

namespace corvalin::controls {
namespace {

// Runs `body` on a new thread, so it starts from a fresh per-thread library state.
void OnFreshThread(const std::function<void()>& body) {
    // An exception leaving a thread function would end the process. It is carried over and thrown
    // again on the calling thread after the join, where the test framework can report it.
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
        EXPECT_EQ(control.AppName(), "QBApp");
        EXPECT_TRUE(control.AppID().empty());
        EXPECT_TRUE(control.CompanyPath().empty());
        EXPECT_EQ(control.ConnectMode(), 0);
        EXPECT_FALSE(control.Connected());
        EXPECT_FALSE(control.QBConnection());
        // Compares addresses: the control hands out the thread's own table and not a copy, so a
        // change through either is seen by both.
        EXPECT_EQ(&control.FormTemplates(), &Globals().gFormTemplates);
        EXPECT_EQ(control.FormTemplates().Count(), 3);
    });
}

TEST_F(PlConnectionTest, PersistedPropertiesAndDesignTimeRefusals) {
    OnFreshThread([] {
        // At design time the four settings are saved, each only when it differs from its
        // default; the run-time-only properties are refused and left as they were.
        plConnection designed({}, AmbientProperties{{}, false});
        PropertyBag defaults;
        designed.WriteProperties(defaults);
        EXPECT_TRUE(defaults.Names().empty());
        designed.SetAppID("ID-1");
        designed.SetAppName("Books");
        designed.SetConnectMode(2);
        designed.SetCompanyPath("/data/company.qbc");
        // Changes are listed in the order the setters were called. The bag below has an order of
        // its own, with CompanyPath first.
        EXPECT_EQ(designed.ChangedProperties(),
                  (std::vector<std::string>{"AppID", "AppName", "ConnectMode", "CompanyPath"}));
        PropertyBag bag;
        designed.WriteProperties(bag);
        EXPECT_EQ(bag.Names(),
                  (std::vector<std::string>{"CompanyPath", "AppID", "AppName", "ConnectMode"}));
        // Two refusals with different numbers: 387 for setting Connected and 383 for setting the
        // connection.
        for (const int32_t number : {387, 383}) {
            try {
                if (number == 387)
                    designed.SetConnected(true);
                else
                    designed.SetQBConnection(Globals().gConn);
                ADD_FAILURE() << number << " not raised";
            } catch (const com::ComError& e) {
                EXPECT_EQ(e.number, number);
            }
        }
        EXPECT_FALSE(designed.Connected());
        EXPECT_FALSE(designed.QBConnection());

        // Loaded at run time: the saved values come back, and nothing is saved.
        plConnection running;
        running.ReadProperties(bag);
        EXPECT_EQ(running.AppID(), "ID-1");
        EXPECT_EQ(running.AppName(), "Books");
        EXPECT_EQ(running.ConnectMode(), 2);
        EXPECT_EQ(running.CompanyPath(), "/data/company.qbc");
        PropertyBag runtime;
        running.WriteProperties(runtime);
        // The four settings differ from their defaults here too, so the bag is empty only because
        // the control is running.
        EXPECT_TRUE(runtime.Names().empty());
        running.SetConnected(true);
        // Only this call is listed: reading the four saved settings did not count as changing
        // them.
        EXPECT_EQ(running.ChangedProperties(), std::vector<std::string>{"Connected"});
    });
}

TEST_F(PlConnectionTest, ConnectOpensTheSharedConnectionAndRelabelsCustomFields) {
    OnFreshThread([] {
        plConnection control;
        control.SetCompanyPath(path_);
        control.SetConnected(true);
        int raised = 0;
        std::shared_ptr<accounting::QBCompany> seen;
        // The handler is attached before Connect(), because the event is raised during that call
        // and would otherwise be missed.
        auto subscription =
            control.NewConnection.Connect([&](std::shared_ptr<accounting::QBCompany>& company) {
                ++raised;
                seen = company;
            });
        EXPECT_EQ(control.Connect(), 0);
        EXPECT_EQ(control.QBConnection(), Globals().gConn);
        // After connecting, the control's path agrees with the one the connection reports.
        EXPECT_EQ(control.CompanyPath(), Globals().gConn->CompanyPath());
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(seen, Globals().gConn->Company());
        EXPECT_TRUE(control.Connected());
        // The generated company's public customer fields, in order ("Region" is also a vendor
        // field); the private one is not the company's own.
        auto& table = Globals().gPropertyDescriptors;
        EXPECT_EQ(table.Item("CustCustom1")->ShortName, "Region");
        EXPECT_EQ(table.Item("CustCustom2")->LongName, "Account Manager");
        // Two fields fill the first two slots, so the third keeps its built-in label.
        EXPECT_EQ(table.Item("CustCustom3")->ShortName, "Custom3");

        // Closing the shared connection clears Connected.
        Globals().gConn->Close();
        // Nobody told the control directly; it has to follow the state of the shared connection.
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
        // This connection has no company open yet, so it is attached without an event.
        control.SetQBConnection(other);
        EXPECT_EQ(raised, 0);
        other->Open("", "Test", 2, path_);
        // The same object is set a second time and still raises the event, because a company is
        // open by now.
        control.SetQBConnection(other);
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(control.QBConnection(), other);
        // Null detaches the connection from the control.
        control.SetQBConnection(nullptr);
        EXPECT_FALSE(control.QBConnection());
    });
}

TEST_F(PlConnectionTest, FailuresCarryTheControlsSource) {
    OnFreshThread([] {
        plConnection control;
        // The folder exists but the file does not, so the failure comes from opening the company.
        control.SetCompanyPath((dir_->path() / "missing.qbc").string());
        try {
            control.Connect();
            FAIL() << "no error";
        } catch (const com::ComError& e) {
            // The error has to name the control as its source, whichever part below it failed, and
            // still carry a description.
            EXPECT_EQ(e.source, kPlConnectionSource);
            EXPECT_FALSE(e.description.empty());
        }
    });
}

TEST_F(PlConnectionTest, DestroyingClosesOnlyWhatTheControlOpened) {
    OnFreshThread([] {
        // A pointer of the test's own, so the connection can be checked after each control is
        // gone.
        auto shared = Globals().gConn;
        {
            // The inner block ends the control's life, so its destructor has run before the check
            // that follows.
            plConnection control;
            control.SetCompanyPath(path_);
            control.Connect();
        }
        EXPECT_FALSE(shared->IsOpen());

        // Opened outside the control this time. Connect() finds it open and does not take it over,
        // so destroying the control must leave it open.
        shared->Open("", "Engine", 2, path_);
        {
            plConnection control;
            control.SetCompanyPath(path_);
            control.Connect();  // already open: the file stays the other component's
        }
        EXPECT_TRUE(shared->IsOpen());
        // The control left the connection open, so the test closes what it opened itself.
        shared->Close();
    });
}

}  // namespace
}  // namespace corvalin::controls
