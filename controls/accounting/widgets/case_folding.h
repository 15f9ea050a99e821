#pragma once
// Makes the pickers fold letter case with Qt's Unicode case folding; every face of the
// library calls it when it is made.
namespace corvalin::controls {

void InstallQtCaseFolding();

}  // namespace corvalin::controls
