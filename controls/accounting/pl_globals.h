#pragma once
// The library's per-thread shared state, built by its start-up the first time an object of
// the library is made in a thread: the accounting library's root object, the thread's shared
// company-file connection (never replaced; opening and closing change its state only) and
// the field-descriptor table and the sales-form templates. The report picker's memorized-report
// collection is made on first use.
#include <memory>
#include <optional>

#include "controls/accounting/form_templates.h"
#include "controls/accounting/memorized_reports.h"
#include "controls/accounting/property_descriptor.h"

namespace corvalin::accounting {
class LibraryRoot;
class QBConnection;
}  // namespace corvalin::accounting

namespace corvalin::controls {

class QBListFilter;

// A form of the host, as the library's dialogs need it: where it stands on the screen (in
// twips), while it still exists. The faces give the form itself.
class HostForm {
  public:
    virtual ~HostForm() = default;
    virtual std::optional<FormRect> Rect() const = 0;
};

struct PlGlobals {
    PlGlobals();  // the start-up

    std::shared_ptr<accounting::LibraryRoot> gLibraryRoot;
    std::shared_ptr<accounting::QBConnection> gConn;
    PropertyDescriptors gPropertyDescriptors;
    qbForms gFormTemplates;
    // The host's main form (the last one a connection control of the thread was given);
    // empty until one is.
    std::shared_ptr<HostForm> gMainForm;
    // The list pickers' raw-XML lists of customers and of items, shared by every picker of
    // the thread; made when first needed, replaced by empty ones when the connection closes.
    std::shared_ptr<QBListFilter> gCustomerListFilter;
    std::shared_ptr<QBListFilter> gItemListFilter;

    // The report picker's collection, made empty on first use.
    MemorizedReports& gMemorizedReports();

  private:
    std::shared_ptr<MemorizedReports> memorizedReports_;
};

// The calling thread's state; runs the start-up on the first call in a thread.
PlGlobals& Globals();

}  // namespace corvalin::controls
