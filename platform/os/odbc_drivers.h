#pragma once
// The installed ODBC drivers, as unixODBC lists them (odbcinst.ini, in file order), and the
// lookup of the MySQL driver that connection strings name.
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::os {

// Names of the installed drivers; empty when unixODBC lists none or cannot be reached.
std::vector<std::string> OdbcDriverNames();

// The first name that contains "MYSQL", compared without case; empty when none does.
std::string FindMySqlDriver(const std::vector<std::string>& driverNames);
std::string FindMySqlDriver();

}  // namespace corvalin::os
