#pragma once
// The recovery of the write-back's intents (updater/common/intent_table.h): before a task of
// any kind uses a mirror (load, refresh, report, update; from the runner or the desktop
// program), every intent of that mirror whose owner has ended is settled, so that nothing the
// task reads, writes or sends meets a row the company may already hold. Intents whose owner
// still runs (another update of the mirror, from another data folder, account or machine) are
// left to it.
//
// Each such intent is taken over (one task wins it), then:
//   read back pending -> the record is read back (a row the user marked again since gets the
//                        company's record with the user's change on top, and keeps its
//                        mark; WriterBase::ReadBack);
//   sending, and the company asked, under the application name the set went under:
//     committed      -> the table's writer works the row again with the kept answer in place
//                       of a send (WriterBase::ReplayIntent): re-key, marks, links; then the
//                       read-back. An add whose record the mirror holds already (a load came
//                       between) has its pending row, and that row's lines, removed instead.
//     never taken    -> the intent goes: the row is still pending and is sent as a new set.
//     answer not kept, or the row under the key is not the row sent
//                    -> refused: an error row each task until the user deals with the row;
//                       the open intent keeps every update from sending it.
//   a key kept by a journal of an earlier build -> put in place, then read back.
// Journals of earlier builds (legacy_journal.h) belonging to the mirror are taken into it
// first, once; one that is damaged, or left at the mirror's place by another mirror, is
// reported with an error row naming it and kept.
//
// The mirror cannot be used (SettleMirrorIntents false, its error row and log line written)
// when its intents, a journal of an earlier build or the company cannot be read, when an
// update's mirror lacks the intent table and the account may not make it, when the intent
// table this program made there is gone (removed, or another table in its place: the task
// that finds it removed makes it again), or, for an update, when the table of that name is
// not this program's or lacks the keys claims rely on (a load reports that and goes on). A
// mirror made before the table existed, with no journal of an earlier build, has nothing to
// settle. Journals of earlier builds are taken only by the mirror at the place they were
// written for; a copy carrying the identity they name reports them and leaves them.
//
//   auto master = DatabaseMaster::Create();  ... ConnectToDatabase() ...
//   std::string failure;
//   int32_t unsettled = 0;
//   if (!SettleMirrorIntents(failure, true, &unsettled)) fail the task with `failure`;
//
// Runs on the caller's thread with that thread's updater state (mirror and company
// connections handed over as for an update).
#include <cstdint>
#include <string>

namespace corvalin::updater {

// Settles the intents of the thread's mirror whose owners have ended (and this session's
// own, which no row of it is in flight for at a task's start). False with `failure` when the
// mirror must not be used. `forUpdate`: the task goes on to send rows, so a mirror made before
// the intent table gets it now. `unsettled`, when given, receives the number of intents and
// journals left unsettled (each an error row), which fail the task once its work is done.
// `tableFault`, when given, receives what is wrong with the shape of the intent table a load
// went on without (its error row written), which fails the task too; empty when nothing is.
bool SettleMirrorIntents(std::string& failure, bool forUpdate = true, int32_t* unsettled = nullptr,
                         std::string* tableFault = nullptr);

}  // namespace corvalin::updater
