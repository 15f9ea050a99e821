/*
 * Parses INI text into lines, edits single lines and joins them again, so entries and comments an
 * edit does not touch keep their text. FromText records the byte-order mark, the line ending and
 * the final line break beside the lines, and ToText puts them back. Get, Set and Remove scan the
 * lines from the top, tracking whether the current section is the wanted one. Load reads without
 * the lock, Save locks only for its write, and Update runs parse, change and write under one lock.
 */
#include "platform/os/ini_file.h"

#include <algorithm>
#include <utility>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/os/paths.h"

namespace corvalin::os {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

using text::EqualsNoCase;

bool IsSectionLine(std::string_view line) {
    size_t i = line.find_first_not_of(" \t");
    return i != std::string_view::npos && line[i] == '[';
}

bool IsSectionNamed(std::string_view line, std::string_view section) {
    // The size test comes first: it guarantees at least two characters, so front and back are
    // valid whatever the line. Section A matches [a], but not [A] followed by a space, which
    // closes the open section instead.
    return line.size() == section.size() + 2 && line.front() == '[' && line.back() == ']' &&
           EqualsNoCase(line.substr(1, section.size()), section);
}

// The value when `line` is an entry of `key`.
std::optional<std::string_view> EntryValue(std::string_view line, std::string_view key) {
    // The strict size test keeps line[key.size()] in range. "Key=" yields an empty value, which is
    // not the same as no entry. The view returned points into the text behind `line` and lasts
    // only as long as that does.
    if (line.size() > key.size() && line[key.size()] == '=' &&
        EqualsNoCase(line.substr(0, key.size()), key))
        return line.substr(key.size() + 1);
    return std::nullopt;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

[[noreturn]] void Invalid(const std::string& what) {
    com::RaiseError(com::err::kInvalidProcedureCall, kDefaultSource, what);
}

void CheckNames(std::string_view section, std::string_view key) {
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos)
        Invalid("Invalid INI section name: " + std::string(section));
    // A key starting with "[" would be read back as a section line, and one holding "=" would
    // answer for a shorter key: a=b set to 1 also reads as key a with value b=1.
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos ||
        IsSectionLine(key))
        Invalid("Invalid INI key name: " + std::string(key));
}

}  // namespace

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    if (text.substr(0, kBom.size()) == kBom) {
        ini.bom_ = true;
        text.remove_prefix(kBom.size());
    }
    size_t firstBreak = text.find('\n');
    // The first line break decides the ending ToText writes after the lines. Testing firstBreak >
    // 0 guards the look back when the text starts with a line break.
    if (firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
        ini.eol_ = "\r\n";
    // "x=1" gives one line and false; "x=1" plus a line break gives one line and true, because the
    // loop stops on empty text and adds no empty last line. ToText can then reproduce either.
    ini.finalEol_ = text.empty() || text.back() == '\n';
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ini.lines_.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return ini;
}

IniFile IniFile::Load(const std::filesystem::path& path, const LockOptions& options) {
    try {
        // No lock: INI files are only ever replaced whole, and a lock another account could
        // hold on a file it may read (the site's beside the programs) must not stop a program.
        return FromText(ReadFileUnlocked(path, options.source));
    } catch (const com::ComError& e) {
        if (e.number == com::err::kFileNotFound || e.number == com::err::kPathNotFound)
            return IniFile();
        throw;
    }
}

void IniFile::Update(const std::filesystem::path& path, const std::function<void(IniFile&)>& change,
                     const LockOptions& options) {
    UpdateFileExclusive(
        path,
        [&](const std::string& current) -> std::optional<std::string> {
            IniFile ini = FromText(current);
            change(ini);
            std::string updated = ini.ToText();
            if (updated == current) return std::nullopt;
            return updated;
        },
        options);
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    // Without this test a line such as "=x" would count as an entry of the empty key.
    if (key.empty()) return std::nullopt;
    bool inside = false;
    for (const std::string& line : lines_) {
        if (IsSectionLine(line)) {
            inside = IsSectionNamed(line, section);
            continue;
        }
        if (!inside) continue;
        if (auto value = EntryValue(line, key)) return std::string(*value);
    }
    return std::nullopt;
}

std::string IniFile::GetValue(std::string_view section, std::string_view key,
                              std::string_view fallback) const {
    auto value = Get(section, key);
    return value ? *value : std::string(fallback);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    CheckNames(section, key);
    if (HasLineBreak(value))
        Invalid("INI values cannot hold line breaks (key " + std::string(key) + ")");

    bool inside = false;
    size_t insertAt = std::string::npos;  // after the last entry of the first matching section
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::string& line = lines_[i];
        if (IsSectionLine(line)) {
            inside = IsSectionNamed(line, section);
            // Only the first matching section fixes the insertion point, yet the scan goes on,
            // since a later section of the same name may already hold the key.
            if (inside && insertAt == std::string::npos) insertAt = i + 1;
            continue;
        }
        if (!inside) continue;
        if (EntryValue(line, key)) {
            // Keep the key as the file spells it.
            line = line.substr(0, key.size() + 1) + std::string(value);
            return;
        }
    }
    std::string entry = std::string(key) + "=" + std::string(value);
    if (insertAt != std::string::npos) {
        // Place the entry after the section's last non-blank line, so blank lines that
        // separate it from the next section stay where they are.
        size_t end = insertAt;
        while (end < lines_.size() && !IsSectionLine(lines_[end])) ++end;
        // With the lines [A], x=1, blank, [B], adding y to A starts from insertAt 1 and end 3; pos
        // steps back over the blank to 2, so y lands right under x. The bound at insertAt keeps
        // the entry below its header when the section holds only blank lines.
        size_t pos = end;
        while (pos > insertAt && lines_[pos - 1].find_first_not_of(" \t") == std::string::npos)
            --pos;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(pos), entry);
        return;
    }
    if (!lines_.empty() && !lines_.back().empty()) lines_.emplace_back();
    std::string header(section);
    header.insert(0, 1, '[');
    header.push_back(']');
    lines_.push_back(std::move(header));
    lines_.push_back(entry);
    finalEol_ = true;
}

bool IniFile::Remove(std::string_view section, std::string_view key) {
    bool inside = false;
    bool removed = false;
    for (size_t i = 0; i < lines_.size();) {
        if (IsSectionLine(lines_[i])) {
            inside = IsSectionNamed(lines_[i], section);
        } else if (inside && !key.empty() && EntryValue(lines_[i], key)) {
            // Erasing moves the next line into slot i, so the loop goes round without advancing
            // and adjacent duplicates are found too.
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
            continue;
        }
        ++i;
    }
    return removed;
}

std::string IniFile::ToText() const {
    std::string text = bom_ ? std::string(kBom) : std::string();
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i];
        if (i + 1 < lines_.size() || finalEol_) text += eol_;
    }
    return text;
}

void IniFile::Save(const std::filesystem::path& path, const LockOptions& options) const {
    WriteFileExclusive(path, ToText(), options);
}

std::string GetIniValue(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, const LockOptions& options) {
    EnsureFileExists(path, options.source);
    return IniFile::Load(path, options).GetValue(section, key);
}

std::optional<IniSetting> GetLayeredIniValue(const std::filesystem::path& shared,
                                             const std::filesystem::path& own,
                                             std::string_view section, std::string_view key,
                                             const LockOptions& options) {
    EnsureFileExists(own, options.source);
    return ReadLayeredIniValue(shared, own, section, key, options);
}

std::optional<IniSetting> ReadLayeredIniValue(const std::filesystem::path& shared,
                                              const std::filesystem::path& own,
                                              std::string_view section, std::string_view key,
                                              const LockOptions& options) {
    std::optional<IniSetting> setting;
    // The later file overrides the earlier one, so `own` wins even when its entry has an empty
    // value. A missing file loads as an empty IniFile and leaves the setting as it was.
    for (const std::filesystem::path& file : {shared, own}) {
        if (auto value = IniFile::Load(file, options).Get(section, key))
            setting = IniSetting{*value, file};
    }
    return setting;
}

}  // namespace corvalin::os
