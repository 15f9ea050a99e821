/*
 * Exercises the DAO-shaped layer by building tables, fields and indexes in a temporary database
 * file, then reading the result back through the same layer or through an SQL Connection. Objects
 * are made detached by a Create call on their parent and take effect when appended to the parent's
 * collection, so names and types are checked at creation while duplicates and missing fields are
 * checked at the append. Tests close one side before the other opens the file, except where the
 * conflict itself is under test. Refusals are compared by error number, since callers tell the
 * cases apart that way.
 */
#include "platform/db/dao_database.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "tests/support/com_errors.h"
#include "tests/support/temp_dir.h"

namespace corvalin::db::dao {
namespace {

// Gives a test its own temporary directory. Path() only names a file there, so nothing exists at
// it until the test creates it.
class DaoTest : public ::testing::Test {
  protected:
    // Returns a table definition that belongs to no collection yet; the caller must append it to
    // store it. Tests read the columns by position and count eight of them, so reordering or
    // adding rows here breaks those checks.
    std::shared_ptr<TableDef> CurrencyTable(Database& db) {
        auto td = db.CreateTableDef("Currency");
        struct Def {
            const char* name;
            int type;
            int size;
        };
        // Only the text fields carry a size; the others pass 0 because their type fixes or frees
        // the length.
        for (auto [name, type, size] : std::initializer_list<Def>{{"ListID", dbText, 255},
                                                                  {"TimeCreated", dbDate, 0},
                                                                  {"EditSequence", dbText, 17},
                                                                  {"IsActive", dbBoolean, 0},
                                                                  {"Sublevel", dbLong, 0},
                                                                  {"Balance", dbCurrency, 0},
                                                                  {"ExchangeRate", dbDouble, 0},
                                                                  {"Notes", dbMemo, 0}}) {
            auto f = td->CreateField(name, type, size);
            td->Fields().Append(f);
            // The field is fetched back by name, so the setting goes through the collection's
            // entry after the append.
            td->Fields().Item(name)->SetAllowZeroLength(true);
        }
        return td;
    }

    std::filesystem::path Path() const { return dir_.file("mirror.mdb"); }
    testing::TempDir dir_;
};

TEST_F(DaoTest, BuildsTablesTheOdbcLayerReadsWithTheirTypes) {
    auto db = CreateDatabase(Path(), ";LANGID=0x0409;CP=1252;COUNTRY=0", 2);
    db->TableDefs().Append(CurrencyTable(*db));
    db->Close();

    auto conn = std::make_shared<Connection>();
    conn->Open(Path().string());
    // The table was created as "Currency"; asking in lower case also checks that the lookup
    // ignores case.
    auto columns = conn->Columns("currency");
    ASSERT_EQ(columns.size(), 8u);
    // Columns come back in the order their fields were appended, so index 0 is ListID and index 7
    // is Notes.
    EXPECT_EQ(columns[0].type, adType::adVarChar);
    EXPECT_EQ(columns[0].definedSize, 255);
    EXPECT_EQ(columns[1].type, adType::adDate);
    EXPECT_EQ(columns[2].definedSize, 17);
    EXPECT_EQ(columns[3].type, adType::adBoolean);
    EXPECT_EQ(columns[4].type, adType::adInteger);
    EXPECT_EQ(columns[5].type, adType::adCurrency);
    EXPECT_EQ(columns[6].type, adType::adDouble);
    EXPECT_EQ(columns[7].type, adType::adLongVarChar);

    // The seven values bind to the placeholders by position. EditSequence is left out on purpose,
    // so it must read back as Null rather than as an empty string.
    conn->Execute(
        "INSERT INTO Currency (ListID, TimeCreated, IsActive, Sublevel, Balance, ExchangeRate, "
        "Notes) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {"80000001-1", com::OleDate::FromCivil(2024, 3, 5, 14, 7, 9), true, 3,
         com::Currency{123456789}, 1.25, std::string(5000, 'n')});
    auto rs = conn->OpenRecordset("SELECT * FROM currency");
    EXPECT_EQ(rs->Fields("TimeCreated").Value().ToDate(),
              com::OleDate::FromCivil(2024, 3, 5, 14, 7, 9));
    EXPECT_EQ(rs->Fields("IsActive").Value().type(), com::VarType::Boolean);
    EXPECT_TRUE(rs->Fields("IsActive").Value().ToBool());
    EXPECT_EQ(rs->Fields("Balance").Value().ToCurrency(), com::Currency{123456789});
    // 5000 characters are well past the 255 of a text field, so a memo column that cut its value
    // would show here.
    EXPECT_EQ(rs->Fields("Notes").Value().ToString().size(), 5000u);
    EXPECT_TRUE(rs->Fields("EditSequence").Value().IsNull());
}

TEST_F(DaoTest, AppendingAnExistingTableFailsWith3010AndChangesNothing) {
    auto db = CreateDatabase(Path());
    db->TableDefs().Append(CurrencyTable(*db));
    // Differs from the stored name only in case. Creating the definition succeeds; the clash is
    // found when it is appended.
    auto again = db->CreateTableDef("CURRENCY");
    again->Fields().Append(again->CreateField("Other", dbText));
    EXPECT_EQ(testing::ErrorNumberOf([&] { db->TableDefs().Append(again); }), daoErr::kTableExists);
    // One table with eight fields shows that the refused definition, which had a single field,
    // neither joined nor replaced the stored one.
    EXPECT_EQ(db->TableDefs().Count(), 1);
    EXPECT_EQ(db->TableDefs().Item("currency")->Fields().Count(), 8);
    // A table without fields cannot be appended; invalid names are refused.
    EXPECT_EQ(testing::ErrorNumberOf([&] { db->TableDefs().Append(db->CreateTableDef("Empty")); }),
              daoErr::kNoFields);
    EXPECT_EQ(testing::ErrorNumberOf([&] { db->CreateTableDef("a.b"); }), daoErr::kInvalidName);
    EXPECT_EQ(testing::ErrorNumberOf([&] { db->CreateTableDef("x]"); }), daoErr::kInvalidName);
    // The helper's table is never appended here, so the existing Currency table does not get in
    // the way and the unknown type is what fails.
    EXPECT_EQ(testing::ErrorNumberOf([&] { CurrencyTable(*db)->CreateField("f", 99); }),
              daoErr::kInvalidType);
}

// The detail-column and index passes: columns added to stored tables, one index per table
// named after its key field (the same index name on many tables).
TEST_F(DaoTest, AddsColumnsAndIndexesToStoredTables) {
    auto db = CreateDatabase(Path());
    for (const char* name : {"InvoiceLineDetail", "DataExtDetail"}) {
        auto td = db->CreateTableDef(name);
        td->Fields().Append(td->CreateField("TxnLineID", dbText, 36));
        db->TableDefs().Append(td);
    }
    db->Close();

    db = OpenDatabase(Path(), true, false);
    ASSERT_EQ(db->TableDefs().Count(), 2);
    for (long i = 0; i < db->TableDefs().Count(); ++i) {
        auto td = db->TableDefs().Item(i);
        for (const char* column : {"IDKEY", "GroupIDKEY", "CustomField1"}) {
            td->Fields().Append(td->CreateField(column, dbText));
            td->Fields().Item(column)->SetAllowZeroLength(true);
        }
        // The column was added as "IDKEY" just above, so the lower-case spelling counts as a
        // duplicate.
        EXPECT_EQ(
            testing::ErrorNumberOf([&] { td->Fields().Append(td->CreateField("idkey", dbText)); }),
            daoErr::kFieldExists);
        auto ix = td->CreateIndex("IDKEY");
        ix->Fields().Append(ix->CreateField("IDKEY"));
        td->Indexes().Append(ix);
        auto again = td->CreateIndex("IDKEY");
        again->Fields().Append(again->CreateField("IDKEY"));
        EXPECT_EQ(testing::ErrorNumberOf([&] { td->Indexes().Append(again); }),
                  daoErr::kIndexExists);
        // An index can be built on a field name the table lacks; the name is looked up when the
        // index is appended to the table.
        auto wrong = td->CreateIndex("Missing");
        wrong->Fields().Append(wrong->CreateField("NoSuchField"));
        EXPECT_EQ(testing::ErrorNumberOf([&] { td->Indexes().Append(wrong); }),
                  daoErr::kItemNotFound);
    }
    db->Close();
    // The shared pointer still holds the object after Close, but using its collections raises an
    // error instead of reading stale content.
    EXPECT_EQ(testing::ErrorNumberOf([&] { db->TableDefs().Count(); }), daoErr::kObjectInvalid);

    db = OpenDatabase(Path(), false, true);
    auto td = db->TableDefs().Item("dataextdetail");
    // One original field plus three added ones makes four. The refused "idkey" left nothing
    // behind, and TxnLineID keeps position 0, which puts IDKEY at 1.
    ASSERT_EQ(td->Fields().Count(), 4);
    EXPECT_EQ(td->Fields().Item(1)->Name(), "IDKEY");
    EXPECT_EQ(td->Fields().Item(1)->Type(), dbText);
    // No size was given when this field was created, so a text field defaults to 255.
    EXPECT_EQ(td->Fields().Item(1)->Size(), 255);
    // The long literal picks lookup by position; a plain 0 is also a null pointer constant and
    // could be taken for a name.
    EXPECT_EQ(td->Fields().Item(0L)->Size(), 36);
    // Three indexes were offered to this table, but the duplicate and the one on a missing field
    // were refused, leaving one.
    ASSERT_EQ(td->Indexes().Count(), 1);
    EXPECT_EQ(td->Indexes().Item(0L)->Name(), "IDKEY");
    EXPECT_FALSE(td->Indexes().Item(0L)->Unique());
    EXPECT_EQ(td->Indexes().Item(0L)->Fields().Item(0L)->Name(), "IDKEY");
}

TEST_F(DaoTest, PrimaryAndUniqueIndexesHoldTheirRule) {
    auto db = CreateDatabase(Path());
    auto td = db->CreateTableDef("entity");
    td->Fields().Append(td->CreateField("ListID", dbText, 40));
    td->Fields().Append(td->CreateField("Name", dbText, 40));
    auto pk = td->CreateIndex("PrimaryKey");
    // Only the primary flag is set; the checks at the end expect uniqueness to follow from it
    // after a reopen.
    pk->SetPrimary(true);
    pk->Fields().Append(pk->CreateField("ListID"));
    td->Indexes().Append(pk);  // before the table is stored
    db->TableDefs().Append(td);
    db->Close();

    auto conn = std::make_shared<Connection>();
    conn->Open(Path().string());
    conn->Execute("INSERT INTO entity (ListID, Name) VALUES ('1', 'a')");
    try {
        // The names 'a' and 'b' differ, so the repeated ListID '1' is the sole reason for a
        // refusal.
        conn->Execute("INSERT INTO entity (ListID, Name) VALUES ('1', 'b')");
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, adErr::kIntegrity);
    }
    conn->Close();

    db = OpenDatabase(Path());
    auto index = db->TableDefs().Item("entity")->Indexes().Item("PrimaryKey");
    EXPECT_TRUE(index->Primary());
    EXPECT_TRUE(index->Unique());
}

TEST_F(DaoTest, OpeningRefusesMissingForeignAndBusyFiles) {
    EXPECT_EQ(testing::ErrorNumberOf([&] { OpenDatabase(Path()); }), daoErr::kFileNotFound);
    // A failed opening must not leave a new file behind, as an SQLite open that creates missing
    // files would.
    EXPECT_FALSE(std::filesystem::exists(Path()));
    {
        // The inner scope closes the stream, so the bytes are on disk before the opening reads
        // them.
        std::ofstream jet(Path(), std::ios::binary);
        // The explicit length of 4 keeps the zero bytes; built from the bare literal, the string
        // would end at the first byte and be empty.
        jet << std::string("\x00\x01\x00\x00", 4) << "Standard Jet DB" << std::string(100, '\0');
    }
    // Caught by hand because the message is checked as well as the number: it has to tell the user
    // which format was found.
    try {
        OpenDatabase(Path());
        ADD_FAILURE() << "a Jet file opened";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, daoErr::kUnrecognizedFormat);
        EXPECT_NE(e.description.find("Access (Jet)"), std::string::npos);
    }
    // The Jet file from above is still there, and creating a database refuses to overwrite it even
    // though it is not one of its own.
    EXPECT_EQ(testing::ErrorNumberOf([&] { CreateDatabase(Path()); }), daoErr::kDatabaseExists);
    EXPECT_EQ(testing::ErrorNumberOf([&] { CreateDatabase(dir_.file("no/such/folder.mdb")); }),
              daoErr::kInvalidPath);

    auto other = dir_.file("busy.mdb");
    auto holder = CreateDatabase(other);
    holder->Close();
    // The second argument asks for exclusive use. While this object stays open, a second exclusive
    // opening fails even from the same process.
    holder = OpenDatabase(other, true, false);
    EXPECT_EQ(testing::ErrorNumberOf([&] { OpenDatabase(other, true, false); }),
              daoErr::kFileInUse);
    holder->Close();
    EXPECT_NO_THROW(OpenDatabase(other, true, false));
}

// An exclusive build is written at once: until Close, readers see none of it.
TEST_F(DaoTest, AnExclusiveBuildIsWrittenAtClose) {
    CreateDatabase(Path())->Close();
    auto db = OpenDatabase(Path(), true, false);
    auto td = CurrencyTable(*db);
    db->TableDefs().Append(td);
    // What is added to the new table later is written with it, and checked at once.
    td->Fields().Append(td->CreateField("CustomField1", dbText));
    EXPECT_EQ(testing::ErrorNumberOf(
                  [&] { td->Fields().Append(td->CreateField("customfield1", dbText)); }),
              daoErr::kFieldExists);
    auto ix = td->CreateIndex("ListID");
    ix->Fields().Append(ix->CreateField("ListID"));
    td->Indexes().Append(ix);
    auto bad = td->CreateIndex("Bad");
    bad->Fields().Append(bad->CreateField("NoSuchField"));
    EXPECT_EQ(testing::ErrorNumberOf([&] { td->Indexes().Append(bad); }), daoErr::kItemNotFound);
    // The first table has not reached the file yet, so this refusal shows that names are checked
    // against the pending build too.
    auto twice = db->CreateTableDef("currency");
    twice->Fields().Append(twice->CreateField("x", dbText));
    EXPECT_EQ(testing::ErrorNumberOf([&] { db->TableDefs().Append(twice); }), daoErr::kTableExists);

    auto reader = std::make_shared<Connection>();
    // The opening below is expected to fail, so a short time-out keeps the test from waiting long.
    reader->SetCommandTimeout(1);
    // While the build holds the file, no session begins on it.
    EXPECT_THROW(reader->Open(Path().string()), com::ComError);
    db->Close();
    // The same Connection object is used again, so a failed opening must leave it fit for another
    // try.
    reader->Open(Path().string());
    auto names = reader->TableNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "Currency");
    auto columns = reader->Columns("Currency");
    // Eight fields from the helper plus the one appended after the table make nine, with the late
    // one last at index 8.
    ASSERT_EQ(columns.size(), 9u);
    EXPECT_EQ(columns[8].name, "CustomField1");
    reader->Close();

    db = OpenDatabase(Path());
    // The index was also added after the table, so finding it here with its one field shows that
    // Close wrote the whole build.
    EXPECT_EQ(db->TableDefs().Item("Currency")->Indexes().Item("ListID")->Fields().Count(), 1);
}

}  // namespace
}  // namespace corvalin::db::dao
