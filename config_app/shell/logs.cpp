/*
 * Keeps the list of known logs and turns log files of four formats into one kind of entry.
 * Log::Load() reads the file and hands its text to LoadText(), which picks the format from Name,
 * cuts the text into pieces and gives them to ReadPiece(). Name therefore has to be set before
 * loading. A piece that does not fit its format is not reported: depending on the format it is
 * kept as plain text, leaves a bare entry, or ends the load.
 */
#include "config_app/shell/logs.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "engine/config/cv_config.h"
#include "platform/accounting/install_info.h"
#include "platform/accounting/library_root.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/os/paths.h"

namespace corvalin::config_app {
namespace {

constexpr const char* kSource = "Logs";

using text::Upper;

// Keeps empty parts and gives at least one part, even for empty text: "a\t\tb" gives three.
// ReadPiece() relies on this when it reads fields[0] without a check.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A run of digits only, as a number; nothing for anything else.
std::optional<int> Digits(std::string_view text) {
    // Four characters are enough for a year and keep the sum below far from overflow. A sign, a
    // blank or a decimal point is refused by the loop.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Characters 1-10 as "yyyy-mm-dd" (or with '/') and 12-19 as "hh:mm:ss"; the time parts
// may also be single digits. Nothing when either cannot be converted.
std::optional<com::OleDate> ReadTimeStamp(const std::string& field) {
    if (field.size() < 10) return std::nullopt;
    std::string date = field.substr(0, 10);
    // The character between date and time is skipped without a look, so a blank and a "T" both do.
    // A field with a date alone leaves the time empty, which splits into one part and is refused
    // below.
    std::string time = field.size() > 11 ? field.substr(11, 8) : std::string();
    // One separator has to serve both places: "2024/03-05" splits at '/' into two parts and is
    // refused.
    auto dateParts = Split(date, date.find('/') != std::string::npos ? '/' : '-');
    if (dateParts.size() != 3) return std::nullopt;
    auto y = Digits(dateParts[0]), mo = Digits(dateParts[1]), d = Digits(dateParts[2]);
    if (!y || !mo || !d || !com::IsValidCivilDate(*y, *mo, *d)) return std::nullopt;
    auto timeParts = Split(time, ':');
    if (timeParts.size() != 3) return std::nullopt;
    auto h = Digits(timeParts[0]), mi = Digits(timeParts[1]), s = Digits(timeParts[2]);
    if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    return com::OleDate::FromCivil(*y, *mo, *d, *h, *mi, *s);
}

double FieldValue(const std::string& field) {
    return com::Val(field);
}

enum class Format { Engine, Mirror, Sdk, Extension };

Format FormatOf(const std::string& name) {
    std::string upper = Upper(name);
    if (upper == "PELOROBJXDB") return Format::Mirror;
    if (upper == "CORVALIN") return Format::Engine;
    if (upper == "QUICKBOOKS") return Format::Sdk;
    return Format::Extension;
}

// Fills `entry` from one piece. False ends the load.
bool ReadPiece(Format format, const std::string& piece, LogEntry& entry) {
    auto fields = Split(piece, '\t');
    switch (format) {
        case Format::Engine:
        case Format::Extension: {
            // An extension line has one field more, in third place. It is not read here, and it
            // moves source and text from fields 2 and 3 to 3 and 4.
            const size_t needed = format == Format::Engine ? 4 : 5;
            auto stamp = ReadTimeStamp(fields[0]);
            if (stamp) entry.DateTime = *stamp;
            // Without a readable stamp, or with too few fields, the whole piece becomes the text,
            // so a message that goes on after a LF is still shown. A stamp that was read stays in
            // the entry.
            if (!stamp || fields.size() < needed) {
                entry.Desc = piece;
                return true;
            }
            double level = FieldValue(fields[1]);
            if (format == Format::Engine) {
                entry.Priority = level == 0   ? kPriorityInfo
                                 : level == 1 ? kPriorityWarning
                                              : kPriorityError;
                entry.Source = fields[2];
                entry.Desc = fields[3];
            } else {
                entry.Priority = level == 0   ? kPriorityInfo
                                 : level == 1 ? kPriorityWarning
                                 : level == 2 ? kPriorityError
                                              : kPriorityNone;
                entry.Source = fields[3];
                entry.Desc = fields[4];
            }
            return true;
        }
        case Format::Mirror: {
            auto stamp = ReadTimeStamp(fields[0]);
            if (!stamp) return false;
            entry.DateTime = *stamp;
            if (fields.size() < 4) return false;
            double status = FieldValue(fields[1]);
            entry.Priority = status == 0      ? kPriorityInfo
                             : status == 3265 ? kPriorityWarning
                                              : kPriorityError;
            entry.Source = fields[2];
            entry.Desc = fields[3];
            return true;
        }
        case Format::Sdk: {
            // Too few fields leave an empty entry and the load goes on, unlike the day check
            // below.
            if (fields.size() < 5) return true;
            const std::string& stamp = fields[0];
            // substr() throws when it starts past the end, so a short stamp gives empty parts
            // instead. "20240305.143007" gives 2024, 03 and 05, then, past the point at 8, 14, 30
            // and 07.
            auto part = [&](size_t from, size_t count) {
                return from < stamp.size() ? stamp.substr(from, count) : std::string();
            };
            std::string dayText = part(6, 2);
            // The day must be numeric text; a day that is not ends the load.
            if (dayText.empty() || !com::IsNumeric(dayText)) return false;
            int year = static_cast<int>(FieldValue(part(0, 4)));
            // Short years are put in a century: 24 becomes 2024 and 95 becomes 1995, with 30 as
            // the first year of the 1900s.
            if (year >= 0 && year < 30)
                year += 2000;
            else if (year >= 30 && year < 100)
                year += 1900;
            int month = static_cast<int>(FieldValue(part(4, 2)));
            int day = static_cast<int>(com::RoundHalfEven(com::Val(dayText)));
            int hour = static_cast<int>(FieldValue(part(9, 2)));
            int minute = static_cast<int>(FieldValue(part(11, 2)));
            int second = static_cast<int>(FieldValue(part(13, 2)));
            entry.DateTime = com::OleDate::FromCivil(year, month, day, hour, minute, second);
            entry.Desc = fields[4];
            const std::string& type = fields[1];
            if (type == "I") {
                entry.Priority = kPriorityInfo;
            } else if (type == "E") {
                double code = FieldValue(fields[2]);
                if (code == 9052)
                    entry.Priority = kPriorityWarning;
                else if (code != 0)
                    entry.Priority = kPriorityError;
            }
            entry.Source = fields[3];
            return true;
        }
    }
    return true;
}

}  // namespace

std::string PriorityWord(int32_t priority) {
    switch (priority) {
        case kPriorityInfo:
            return "Info";
        case kPriorityError:
            return "Error";
        case kPriorityWarning:
            return "Warning";
        default:
            return "";
    }
}

void Log::Load() {
    Entries.clear();
    // Binary mode keeps CR and LF as they stand in the file; LoadText() tells lines and pieces
    // apart by them.
    std::ifstream in(Path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return;
    LoadText(text.str());
}

// "a\r\nb\nc" gives the line "a" and then the line "b\nc", which splits in two: three entries.
// "a\nb\n" is one line of three pieces, the last one empty.
void Log::LoadText(const std::string& text) {
    Entries.clear();
    Format format = FormatOf(Name);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\r', start);
        std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) {
            start = text.size();
        } else {
            start = end + 1;
            if (start < text.size() && text[start] == '\n') ++start;
        }
        if (line.empty()) continue;
        for (const std::string& piece : Split(line, '\n')) {
            // The entry is added before it is read, so the piece that ends a load stays in Entries
            // as the last one.
            Entries.emplace_back();
            if (!ReadPiece(format, piece, Entries.back())) return;
        }
    }
}

// Calling this again without Clear() raises on the first name, since Add() refuses duplicates.
void Logs::Init(engine::CVConfig& config) {
    accounting::InstallInfo install;
    const std::string common = accounting::LibraryRoot::ForThread()->CommonDataFolder();
    Add("QuickBooks",
        os::JoinWindowsPath(install.Folder(), "Intuit\\QuickBooks\\QBSDKLOG.TXT").string(),
        os::JoinWindowsPath(common, "Intuit\\QuickBooks\\QBSDKOLD.TXT").string());
    const std::string engineLog = config.LogPath();
    Add("Corvalin", engineLog, engineLog + "-old");
    const std::string mirrorLog =
        os::JoinWindowsPath(common, "Dravenhollow\\PelorObjxDB.Log").string();
    Add("PelorObjXDB", mirrorLog, mirrorLog);
}

std::shared_ptr<Log> Logs::Add(const std::string& name, const std::string& path,
                               const std::string& oldPath) {
    if (ItemExists(name)) com::RaiseError(com::err::kKeyAlreadyExists, kSource);
    auto log = std::make_shared<Log>();
    log->Name = name;
    log->Path = path;
    log->OldPath = oldPath;
    logs_.push_back(log);
    return log;
}

std::shared_ptr<Log> Logs::Item(const std::string& name) const {
    const std::string upper = Upper(name);
    for (const auto& log : logs_) {
        if (Upper(log->Name) == upper) return log;
    }
    com::RaiseError(com::err::kInvalidProcedureCall, kSource);
}

// Positions count from 1 in the order of adding; 0 and anything above Count() raise the same error
// as an unknown name.
std::shared_ptr<Log> Logs::Item(long position) const {
    if (position < 1 || position > Count())
        com::RaiseError(com::err::kInvalidProcedureCall, kSource);
    return logs_[static_cast<size_t>(position - 1)];
}

bool Logs::ItemExists(const std::string& name) const {
    const std::string upper = Upper(name);
    for (const auto& log : logs_) {
        if (Upper(log->Name) == upper) return true;
    }
    return false;
}

}  // namespace corvalin::config_app
