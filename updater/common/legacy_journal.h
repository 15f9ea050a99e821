#pragma once
// Journals of earlier builds. Before the write-back kept its intents in the mirror
// (intent_table.h), it kept them in files outside it, one per run, under a data folder:
//
//   <data folder>/Dravenhollow/QRP/Recovery/<mirror>/<run>.intents   (checksummed slots)
//   <data folder>/Dravenhollow/QRP/Recovery/<mirror>/<run>.keys      (the build before)
//
// where <mirror> is the identity the build kept in the mirror (kMirrorIdentityTable) or,
// before that, a digest of the mirror's connection string (MirrorJournalId). Each is taken
// into the mirror it belongs to when the mirror is next reached, once; the recovery
// (updater/writers/intent_recovery.h) does so before it settles the mirror's intents. A file
// that is damaged is reported naming it and kept, never read as clean.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/common/intent_table.h"

namespace corvalin::updater {

// Whether a file is a run's journal of an earlier build, by its name.
bool IsJournalFile(const std::filesystem::path& file);
// The folders journals of earlier builds may be under: the one in the common data folder and
// the one in the data folder the settings name, when that is another.
std::vector<std::filesystem::path> JournalRoots();
// The folder name earlier builds gave a mirror's journal by its connection string
// (passwords left out, a desktop file by its full path).
std::string MirrorJournalId(std::string_view connectionString);
// The identity an earlier build gave the thread's mirror; empty when it has none or it
// cannot be read. Nothing is made.
std::string ReadMirrorIdentity();

// Whether the company took the message set of that id (under the current application, as
// the build before named none).
using SetTaken = std::function<bool(const std::string& messageSet)>;

// The pending intents of one journal file, the whole file read and checked first. Raises
// ComError (source kIntentSource) naming the file when it cannot be read, or holds what no
// journal writes (a zeroed or altered entry, a file cut or emptied). `held` is set, and
// nothing read, while a run of an earlier build still has the file open. A file of the build
// before has no end mark: `taken` is asked about the set its run named after its last entry,
// which the company holds only when that entry's slot was written and zeroed since.
std::vector<Intent> ReadJournalFile(const std::filesystem::path& file, bool& held,
                                    const SetTaken& taken);

}  // namespace corvalin::updater
