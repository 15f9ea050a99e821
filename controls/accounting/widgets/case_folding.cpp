/*
 * Folds single code points with QString's case folding and installs that function as the folder
 * for the whole process.
 */
#include "controls/accounting/widgets/case_folding.h"

#include <QString>

#include "controls/accounting/utf8_text.h"

namespace corvalin::controls {

namespace {

std::string QtFold(char32_t c) {
    return QString::fromUcs4(&c, 1).toCaseFolded().toStdString();
}

}  // namespace

void InstallQtCaseFolding() {
    SetCaseFolder(&QtFold);
}

}  // namespace corvalin::controls
