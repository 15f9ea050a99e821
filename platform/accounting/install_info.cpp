/*
 * Looks up the common data folder and the install source, keeping the latter in one optional that
 * both the ini file and the setter fill.
 */
#include "platform/accounting/install_info.h"

#include "platform/com/com_error.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"

namespace corvalin::accounting {

std::string InstallInfo::Folder() const {
    return os::CommonDataFolder().string();
}

std::string InstallInfo::SettingsPath() {
    return os::JoinWindowsPath(os::CommonDataFolder(), "Dravenhollow\\Install.ini").string();
}

std::string InstallInfo::InstallSource() const {
    if (!installSource_) {
        std::string value;
        try {
            value = os::IniFile::Load(SettingsPath()).GetValue("Install", "Source");
        } catch (const com::ComError&) {
            // An unreadable settings file means no install source: the usage report is
            // simply not sent.
        }
        // Stored even when the read failed and the value is empty, so this object does not try the
        // file again.
        installSource_ = value;
    }
    return *installSource_;
}

void InstallInfo::SetInstallSource(std::string text) {
    // Empty text counts as set too.
    installSource_ = std::move(text);
}

}  // namespace corvalin::accounting
