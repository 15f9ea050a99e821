#include "tests/accounting_writer/writer_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "mirror/schema/column_types.h"
#include "platform/com/com_error.h"
#include "platform/db/recordset.h"
#include "tests/support/mirror_fixtures.h"

namespace corvalin::accounting::testing {
namespace {

bool IsDecimal(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    bool digits = false, dot = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digits = true;
        } else if (s[i] == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    return digits;
}

std::string TrimZeros(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

std::string Canon(const com::Variant& value) {
    switch (value.type()) {
        case com::VarType::Empty:
        case com::VarType::Null:
            return "NULL";
        case com::VarType::Boolean:
            return value.ToBool() ? "true" : "false";
        case com::VarType::Integer:
        case com::VarType::Long:
            return std::to_string(value.ToLong());
        case com::VarType::Double: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.6f", value.ToDouble());
            return TrimZeros(buf);
        }
        case com::VarType::Currency:
            return TrimZeros(value.ToCurrency().ToString());
        case com::VarType::Date: {
            int y, mo, d, h, mi, s;
            value.ToDate().ToCivil(y, mo, d, h, mi, s);
            char buf[32];
            if (h == 0 && mi == 0 && s == 0) {
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
            } else {
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
            }
            return buf;
        }
        case com::VarType::String: {
            std::string s = value.ToString();
            if (s == "True" || s == "TRUE") return "true";
            if (s == "False" || s == "FALSE") return "false";
            if (IsDecimal(s)) return TrimZeros(s);
            return s;
        }
    }
    return value.ToString();
}

TestMirror::TestMirror(Backend backend, qbxml::Edition edition) : backend_(backend) {
    if (backend == Backend::SQLite) {
        dir_ = std::make_unique<corvalin::testing::TempDir>();
        path_ = corvalin::testing::NewDesktopDatabase(*dir_).string();
        connection_ = std::make_shared<db::Connection>();
        connection_->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_);
        corvalin::testing::BuildMirror(connection_, db::Dialect::SQLite, "", edition);
        return;
    }
    if (edition != qbxml::Edition::US) throw std::runtime_error("MariaDB mirrors are US ones");
    connection_ = corvalin::testing::EmptiedMariaDbMirror().connection;
}

TestMirror::~TestMirror() {
    if (connection_ && connection_->InTransaction()) connection_->RollbackTrans();
}

std::vector<std::vector<std::string>> TestMirror::Rows(const std::string& sql,
                                                       const std::vector<com::Variant>& params) {
    auto rs = connection_->OpenRecordset(sql, params);
    std::vector<std::vector<std::string>> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
        std::vector<std::string> row;
        for (long i = 0; i < rs->FieldCount(); ++i) row.push_back(Canon(rs->Fields(i).Value()));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string TestMirror::Value(const std::string& sql, const std::vector<com::Variant>& params) {
    auto rows = Rows(sql, params);
    if (rows.empty() || rows[0].empty()) return "<no row>";
    return rows[0][0];
}

long TestMirror::Count(const std::string& table, const std::string& where) {
    auto rs = connection_->OpenRecordset("SELECT COUNT(*) FROM " + Table(table) +
                                         (where.empty() ? "" : " WHERE " + where));
    return rs->Fields(0).Value().ToLong();
}

std::string TestMirror::Table(const std::string& name) const {
    if (name == "check") return backend_ == Backend::SQLite ? "[check]" : "`check`";
    return name;
}

std::string FixtureText(const std::string& name) {
    std::ifstream in(
        corvalin::testing::SourceDir() / "tests" / "fixtures" / "accounting_writer" / name,
        std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<pugi::xml_document> ParseXml(const std::string& text) {
    auto document = std::make_unique<pugi::xml_document>();
    pugi::xml_parse_result result = document->load_buffer(text.data(), text.size());
    if (!result) throw std::runtime_error(std::string("bad XML: ") + result.description());
    return document;
}

std::unique_ptr<pugi::xml_document> Fixture(const std::string& name) {
    return ParseXml(FixtureText(name));
}

}  // namespace corvalin::accounting::testing
