#pragma once
// ExplorerItemKind: the kind of every item of the configuration program's explorer. The
// numbers are the items' stored `Data` values; the commands and the panes decide by them.
namespace corvalin::config_app {

enum ExplorerItemKind : int {
    ekRoot = 0,
    ekDatabaseFolder = 1,
    ekCompanyFolder = 2,
    ekTaskFolder = 3,
    ekDatabase = 4,
    ekCompanyFile = 5,
    ekTask = 6,
    ekLogFolder = 7,
    ekLog = 8,
};

}  // namespace corvalin::config_app
