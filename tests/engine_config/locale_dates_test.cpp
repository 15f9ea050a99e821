// The configuration and status files must read the same wherever they were written: dates
// and numbers are written and read in one fixed form, whatever the locale. This suite runs
// under a day-first locale with a decimal comma (ctest sets LC_ALL=de_DE.UTF-8).
#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <locale>
#include <string>

#include "engine/config/config_text.h"
#include "engine/config/cv_qb_files.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/config/cv_tasks.h"
#include "tests/support/temp_dir.h"

namespace corvalin::engine {
namespace {

using com::OleDate;

class DayFirstLocaleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!std::getenv("LC_ALL")) ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "install locales-all";
        std::locale::global(std::locale(""));
    }
    static void TearDownTestSuite() {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
    void SetUp() override {
        // The point of the suite: the process really is day-first with a decimal comma.
        ASSERT_EQ(std::string(nl_langinfo(D_FMT)), "%d.%m.%Y");
        ASSERT_EQ(std::string(nl_langinfo(RADIXCHAR)), ",");
    }
};

TEST_F(DayFirstLocaleTest, TaskDatesAreMonthFirst) {
    CVTasks tasks;
    auto t = tasks.Add("T");
    t->StartTime = OleDate::FromCivil(2024, 3, 4, 17, 6, 7);
    t->DateMacro = 999;
    t->StartDate = OleDate::FromCivil(2024, 3, 4);
    t->EndDate = OleDate::FromCivil(2024, 12, 1);
    cvXMLBldr b;
    b.OpenAggregateOnly("Tasks");
    tasks.ToXML(b);
    b.EndAggregate("Tasks");
    const std::string text = b.GetXML();
    EXPECT_NE(text.find("<StartTime>3/4/2024 5:06:07 PM</StartTime>"), std::string::npos) << text;
    EXPECT_NE(text.find("<StartDate>03/04/2024</StartDate>"), std::string::npos) << text;
    EXPECT_NE(text.find("<EndDate>12/01/2024</EndDate>"), std::string::npos) << text;

    pugi::xml_document doc;
    ASSERT_TRUE(ParseStoredXml(doc, text));
    CVTasks back;
    back.FromDOM(doc.document_element());
    EXPECT_EQ(back.Item("T")->StartTime, t->StartTime);
    EXPECT_EQ(back.Item("T")->StartDate, t->StartDate);
    EXPECT_EQ(back.Item("T")->EndDate, t->EndDate);
}

TEST_F(DayFirstLocaleTest, TextsReadMonthFirst) {
    EXPECT_EQ(TextToDate("3/4/2024"), OleDate::FromCivil(2024, 3, 4));
    EXPECT_EQ(TextToDate("12/01/2024 1:02:03 PM"), OleDate::FromCivil(2024, 12, 1, 13, 2, 3));
    EXPECT_EQ(LeadingInteger16("12.5"), 12);
    EXPECT_EQ(VersionText(6.1f), "6.1");
}

TEST_F(DayFirstLocaleTest, StatusFileRoundTrips) {
    corvalin::testing::TempDir dir;
    CVTaskStatuses statuses(dir.file("CVStatus.xml"));
    auto s = statuses.Add("T");
    s->LastRunTime = OleDate::FromCivil(2024, 1, 2, 3, 4, 5);
    s->NextRunTime = OleDate::FromCivil(2024, 2, 1, 0, 0, 0);
    statuses.Save();
    CVTaskStatuses back(dir.file("CVStatus.xml"));
    back.Load();
    EXPECT_EQ(back.Item("T")->LastRunTime, s->LastRunTime);
    EXPECT_EQ(back.Item("T")->NextRunTime, s->NextRunTime);
}

}  // namespace
}  // namespace corvalin::engine
