#pragma once
// The open company as the library presents it: its name and its preferences. Both are read
// from the company file on first use after each open (one CompanyQuery, one
// PreferencesQuery) and kept until the connection closes or opens again.
//
// Later parts of the library add the entity collections and the named lists here.
//
// Thread: belongs to the connection's thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace corvalin::accounting {

class QBConnection;

// The company's preferences (a PreferencesRet record).
class QBPreferences {
  public:
    explicit QBPreferences(std::shared_ptr<pugi::xml_document> record);

    // The Boolean at a path below PreferencesRet ("MultiCurrencyPreferences/
    // IsMultiCurrencyOn"); false when the record lacks it.
    bool Flag(std::string_view path) const;
    // The text at a path below PreferencesRet; empty when absent.
    std::string Value(std::string_view path) const;

    // Multiple currencies are on: gates the currency list.
    bool IsMultiCurrencyOn() const;
    // Inventory sites are in use: gates the site and site-transfer lists.
    bool IsMultiLocationInventoryEnabled() const;

  private:
    std::shared_ptr<pugi::xml_document> record_;
};

class QBCompany {
  public:
    explicit QBCompany(std::weak_ptr<QBConnection> connection);

    // The company's name (CompanyName of the company record). ComError kErrNotConnected
    // when no company file is open.
    std::string CompanyName();
    std::shared_ptr<QBPreferences> Preferences();

    // Forgets what was read; called by the connection when it opens or closes.
    void Invalidate();

  private:
    std::shared_ptr<QBConnection> Connection() const;

    std::weak_ptr<QBConnection> connection_;
    std::mutex mutex_;  // guards the two caches
    std::optional<std::string> companyName_;
    std::shared_ptr<QBPreferences> preferences_;
};

}  // namespace corvalin::accounting
