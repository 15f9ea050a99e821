#pragma once
// The notes dialog's logic: the notes of one customer or vendor with the record's company,
// contact and phone lines, editable from qbXML 3.0 on, a date stamp at the caret, and the
// text that printing uses.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "controls/input/prompter.h"
#include "platform/com/ole_date.h"

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::controls {

// A customer (kind 14) or vendor (kind 20) record as the notes dialog reads and writes it.
struct NotesRecord {
    int32_t kind = 0;
    std::string name;
    std::string notes;
    std::string company, contact, phone, altContact, altPhone;
};

// The record of that customer or vendor ("Customer"/"Vendor") of the open company; the
// notes are written back to this record only. ComError 5 when the company has no such
// record.
std::shared_ptr<NotesRecord> FetchNotesRecord(accounting::QBConnection& connection,
                                              const std::string& kindTag,
                                              const std::string& fullName);

class NotesPresenter {
  public:
    explicit NotesPresenter(std::shared_ptr<Prompter> prompter = {});

    // Reads the record; false (after "Invalid Entity Specified to ShowNotes") for a record
    // that is neither a customer nor a vendor. `version` is the connection's qbXML version.
    bool Open(std::shared_ptr<NotesRecord> record, float version, com::OleDate today);

    const std::string& Caption() const { return caption_; }
    const std::string& FrameCaption() const { return frameCaption_; }
    // "Company: ...", "Contact: ...", "Phone: ...", "Alt Contact: ...", "Alt Phone: ...";
    // empty for an empty value.
    const std::array<std::string, 5>& Labels() const { return labels_; }
    const std::string& Notes() const { return notes_; }
    bool Editable() const { return editable_; }
    const std::string& PrintText() const { return printText_; }

    // "Date Stamp": `text` with today's short date and ":  " put at `caret` (a character
    // position); the caret after the stamp comes back in `caret`.
    std::string DateStamp(const std::string& text, int& caret, com::OleDate today) const;
    // "Ok": the edited notes go into the record when editable.
    void Ok(const std::string& editedNotes);

  private:
    std::shared_ptr<Prompter> prompter_;
    std::shared_ptr<NotesRecord> record_;
    std::string caption_ = "Notes";
    std::string frameCaption_;
    std::array<std::string, 5> labels_;
    std::string notes_;
    std::string printText_;
    bool editable_ = false;
};

}  // namespace corvalin::controls
