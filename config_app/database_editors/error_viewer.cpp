/*
 * Copies one row of a lent recordset into texts and steps through the rows. A step moves the
 * recordset first and rereads the texts only if it landed on a row; at either end the cursor is
 * put back and the texts stay. After Ok the recordset is released and further steps do nothing.
 */
#include "config_app/database_editors/error_viewer.h"

#include <cstdio>

#include "controls/input/prompter.h"
#include "platform/com/com_error.h"
#include "platform/db/recordset.h"

namespace corvalin::config_app {

namespace {

// A column whose read raises a COM error gives an empty text, as null does, so the other columns
// still show.
std::string Text(db::Recordset& records, const char* column) {
    try {
        com::Variant value = records.Fields(column).Value();
        if (value.IsNull() || value.IsEmpty()) return "";
        return value.ToString();
    } catch (const com::ComError&) {
        return "";
    }
}

std::string DateText(db::Recordset& records, const char* column) {
    try {
        com::Variant value = records.Fields(column).Value();
        if (value.IsNull() || value.IsEmpty()) return "";
        int y, mo, d, h, mi, s;
        value.ToDate().ToCivil(y, mo, d, h, mi, s);
        char text[32];
        // Month first, 24-hour clock: 5 March 2024, 14:07:09 gives "03/05/2024 14:07:09".
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", mo, d, y, h, mi, s);
        return text;
    } catch (const com::ComError&) {
        return "";
    }
}

}  // namespace

ErrorViewer::ErrorViewer(DatabaseEditorsContext context, std::shared_ptr<db::Recordset> records)
    : context_(std::move(context)), records_(std::move(records)) {
    ShowRecord();
}

void ErrorViewer::ShowRecord() {
    shown_ = ErrorRecordTexts{};
    if (!records_ || records_->Eof() || records_->Bof()) return;
    shown_.table = Text(*records_, "Error_Table");
    shown_.field = Text(*records_, "Error_Field");
    shown_.dateTime = DateText(*records_, "TIME_DATE");
    shown_.number = Text(*records_, "Error_Num");
    shown_.idKey = Text(*records_, "IDKEY");
    shown_.description = Text(*records_, "Error_Desc");
}

void ErrorViewer::Previous() {
    if (!records_ || records_->Bof()) return;
    records_->MovePrevious();
    if (records_->Bof()) {
        if (context_.prompter) context_.prompter->Beep();
        // The step left the cursor before the first row, so it goes back onto that row, whose
        // texts are still shown. Bof and Eof together mean there are no rows, and MoveFirst would
        // fail.
        if (!records_->Eof()) records_->MoveFirst();
        return;
    }
    ShowRecord();
}

void ErrorViewer::Next() {
    if (!records_ || records_->Eof()) return;
    records_->MoveNext();
    if (records_->Eof()) {
        if (context_.prompter) context_.prompter->Beep();
        if (!records_->Bof()) records_->MoveLast();
        return;
    }
    ShowRecord();
}

void ErrorViewer::Ok() {
    records_.reset();
}

}  // namespace corvalin::config_app
