#pragma once
// The engine's classes made by ProgID: "Corvalin20.BackWorker", "Corvalin20.Poller",
// "Corvalin20.Runner" and "Corvalin20.CVTaskInterface". Programs (and tests) call this once;
// the task picker calls it too, so a worker can always be made. Later calls do nothing.
namespace corvalin::engine {

void RegisterEngineClasses();

}  // namespace corvalin::engine
