/*
 * Fetches one customer or vendor by qbXML query and prepares what the notes dialog shows, prints
 * and stores. FetchNotesRecord fills a NotesRecord, which NotesPresenter::Open turns into
 * captions, labels and print text. The presenter shares that record with its caller, so an
 * accepted edit reaches it through Ok.
 */
#include "controls/accounting/notes.h"

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/xml/dom.h"
#include "platform/xml/encoding.h"

namespace corvalin::controls {

namespace {

std::string ChildText(pugi::xml_node node, const char* path) {
    return xml::Text(xml::SelectSingleNode(node, path));
}

// The short date of the notes: month/day/year, as the controls show dates.
std::string ShortDate(com::OleDate date) {
    // The time of day is dropped and nothing is padded: 7 March 2024 gives "3/7/2024".
    int y, mo, d, h, mi, s;
    date.ToCivil(y, mo, d, h, mi, s);
    return std::to_string(mo) + "/" + std::to_string(d) + "/" + std::to_string(y);
}

}  // namespace

std::shared_ptr<NotesRecord> FetchNotesRecord(accounting::QBConnection& connection,
                                              const std::string& kindTag,
                                              const std::string& fullName) {
    // The connection must already be owned by a shared_ptr, or shared_from_this throws.
    accounting::XMLBuilder builder(connection.shared_from_this());
    builder.BeginRequest(kindTag + "QueryRq", "", "", "");
    builder.AddElement("FullName", fullName);
    builder.EndRequest(kindTag + "QueryRq");
    auto response = builder.Send();
    // The node is only a handle into the response document, so `response` has to live until the
    // last field is copied. For "Customer" the path ends in CustomerQueryRs/CustomerRet.
    const pugi::xml_node ret = xml::SelectSingleNode(
        *response, "QBXML/QBXMLMsgsRs/" + kindTag + "QueryRs/" + kindTag + "Ret");
    if (!ret)
        com::RaiseError(com::err::kInvalidProcedureCall, "frmNotes",
                        "No " + kindTag + " named \"" + fullName + "\"");
    auto record = std::make_shared<NotesRecord>();
    // Another tag gives kind 0, which Open refuses.
    record->kind = kindTag == "Customer" ? 14 : kindTag == "Vendor" ? 20 : 0;
    record->name = ChildText(ret, "Name");
    record->notes = ChildText(ret, "Notes");
    record->company = ChildText(ret, "CompanyName");
    record->contact = ChildText(ret, "Contact");
    record->phone = ChildText(ret, "Phone");
    record->altContact = ChildText(ret, "AltContact");
    record->altPhone = ChildText(ret, "AltPhone");
    return record;
}

NotesPresenter::NotesPresenter(std::shared_ptr<Prompter> prompter)
    : prompter_(prompter ? std::move(prompter) : DefaultPrompter()) {}

// A refused record leaves the presenter's earlier state untouched, since the check comes before
// any assignment.
bool NotesPresenter::Open(std::shared_ptr<NotesRecord> record, float version, com::OleDate today) {
    if (!record || (record->kind != 14 && record->kind != 20)) {
        prompter_->ShowMessage("Invalid Entity Specified to ShowNotes", "", MessageIcon::None);
        return false;
    }
    record_ = std::move(record);
    notes_ = record_->notes;
    frameCaption_ = "Notes for: " + record_->name;
    const std::array<std::pair<const char*, const std::string*>, 5> parts{{
        {"Company: ", &record_->company},
        {"Contact: ", &record_->contact},
        {"Phone: ", &record_->phone},
        {"Alt Contact: ", &record_->altContact},
        {"Alt Phone: ", &record_->altPhone},
    }};
    for (size_t i = 0; i < parts.size(); ++i)
        labels_[i] = parts[i].second->empty() ? std::string() : parts[i].first + *parts[i].second;

    const std::string crlf = "\r\n";
    printText_ = crlf + crlf + std::string(105, ' ') + "Contact Notes" + std::string(90, ' ') +
                 ShortDate(today) + crlf + crlf + crlf + crlf;
    printText_ += "   " + frameCaption_ + crlf + crlf;
    // An empty label still takes its line, so the layout keeps its height; the last label is
    // followed by one more line end before the notes.
    for (size_t i = 0; i < labels_.size(); ++i)
        printText_ += "   " + labels_[i] + crlf + crlf + (i + 1 == labels_.size() ? crlf : "");
    printText_ += notes_;

    editable_ = version >= 3.0f;
    caption_ = "Notepad-" + record_->name + (editable_ ? "" : " (Read-only)");
    return true;
}

std::string NotesPresenter::DateStamp(const std::string& text, int& caret,
                                      com::OleDate today) const {
    const std::string stamp = ShortDate(today) + ":  ";
    // The caret counts characters while substr counts bytes: in "éa", caret 1 is byte 2, so the
    // two-byte letter is not split.
    const size_t at = caret < 0 ? text.size() : xml::Utf8Offset(text, static_cast<size_t>(caret));
    // The stamp is plain ASCII, so its byte count is also its character count: "3/7/2024:  " moves
    // caret 0 to 11.
    caret += static_cast<int>(stamp.size());
    return text.substr(0, at) + stamp + text.substr(at);
}

void NotesPresenter::Ok(const std::string& editedNotes) {
    if (editable_ && record_) record_->notes = editedNotes;
}

}  // namespace corvalin::controls
