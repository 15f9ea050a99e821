#pragma once
// The recovery of the writers' journal (key_journal.h): before a task of any kind uses a
// mirror (load, refresh, report, update; from the runner or the desktop program), every
// intent earlier runs left pending for that mirror, of every table, is settled, so that
// nothing the task reads, writes or sends meets a row the company may already hold.
//
// Each pending intent asks the company, under the application name it was sent under, about
// its message set:
//   committed      -> the table's writer works the row again with the kept answer in place
//                     of a send (WriterBase::ReplayIntent): re-key, marks, links; the record
//                     is then read back as after a send. An add whose record the mirror
//                     holds already (a load came between) has its pending row, and that
//                     row's lines, removed instead: it is never sent again.
//   never taken    -> nothing to do: the row is still pending and goes as a new set.
//   answer not kept-> refused when a row still waits for it: an error row, and no writer
//                     sends that row in this task (UpdaterThreadState::refusedRows).
// A journal that cannot be read, a mirror whose identity cannot be read, or a company that
// cannot be asked: SettleMirrorIntents fails with the reason (an error row written and a
// log line raised, both naming the file); the task must not use the mirror.
//
// The journal is found by the mirror's identity (kMirrorIdentityTable), so any path or
// server name reaching the mirror finds it. Journals of earlier builds, kept under the
// mirror's connection string, are moved to the identity's folder when met. A journal left
// by a mirror that is no longer where it was (another mirror in its place) is reported.
//
//   auto master = DatabaseMaster::Create();  ... ConnectToDatabase() ...
//   std::string failure;
//   if (!SettleMirrorIntents(failure)) fail the task with `failure`;
//
// Runs on the caller's thread with that thread's updater state (mirror and company
// connections handed over as for an update).
#include <string>

namespace corvalin::updater {

// Settles every pending intent of the thread's mirror. False with `failure` when the mirror
// must not be used (its error row and log line written).
bool SettleMirrorIntents(std::string& failure);
// Whether any journal of any mirror is left to settle (a look at the journal folders only):
// when none is, a task need not open the mirror to settle it.
bool AnyIntentJournalLeft();

}  // namespace corvalin::updater
