/*
 * Turns qbXML response templates into lookup maps from which the database writer learns which
 * record kinds, nested records and aggregate members exist. The constructor passes each template
 * text to Add, which files a response found in kAggregates under aggregates_ and others under
 * recordOfResponse_ and records_. Where two texts describe the same record or response, the first
 * one read wins, so the order of the texts matters. The lookups return pointers into these maps,
 * which stay valid as long as the layout lives.
 */
#include "platform/accounting/database_writer_layout.h"

#include <algorithm>
#include <cctype>

#include <pugixml.hpp>

#include "platform/com/text.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::accounting {
namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
    // The size test must come first: with a longer tail the unsigned subtraction would wrap and
    // substr would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

using text::EqualsNoCase;

struct Aggregate {
    std::string_view response;
    std::string_view table;
};
// The views point at string literals, so what the static lookups return stays valid for the whole
// program.
constexpr Aggregate kAggregates[] = {
    {"EntityQueryRs", "entity"},
    {"ItemQueryRs", "items"},
    {"TermsQueryRs", "terms"},
};

}  // namespace

const MirrorLayout& MirrorLayout::Get() {
    static const MirrorLayout layout({qbxml::ResponseTemplate(qbxml::Edition::US),
                                      qbxml::ResponseTemplate(qbxml::Edition::Canada)});
    return layout;
}

MirrorLayout::MirrorLayout(const std::vector<std::string_view>& templateTexts) {
    for (std::string_view text : templateTexts) Add(text);
}

void MirrorLayout::Add(std::string_view templateText) {
    pugi::xml_document document;
    if (!document.load_buffer(templateText.data(), templateText.size(), pugi::parse_default,
                              pugi::encoding_latin1)) {
        return;  // the built-in templates always parse; a test text that does not adds nothing
    }
    pugi::xml_node messages = document.child("QBXML").child("QBXMLMsgsRs");

    // Query responses first: a record kind that an add or modify response also holds is
    // built from its query response.
    for (int pass = 0; pass < 2; ++pass) {
        for (pugi::xml_node response : messages.children()) {
            if (response.type() != pugi::node_element) continue;
            const std::string_view responseName = response.name();
            // Pass 0 keeps only names ending in "QueryRs", pass 1 only the rest.
            if (EndsWith(responseName, "QueryRs") != (pass == 0)) continue;

            if (!AggregateTableOfResponse(responseName).empty()) {
                // The entry is made even if no record follows, so AggregateMembers can return an
                // empty list, which RecordOfResponse checks for before front().
                std::vector<std::string>& members = aggregates_[std::string(responseName)];
                for (pugi::xml_node record : response.children()) {
                    if (record.type() != pugi::node_element || !EndsWith(record.name(), "Ret")) {
                        continue;
                    }
                    // A kind can come again, in this response or in the next template; the list
                    // keeps the order of first sight.
                    if (std::find(members.begin(), members.end(), record.name()) == members.end()) {
                        members.emplace_back(record.name());
                    }
                }
                continue;
            }

            // Only the first child element counts: if its name does not end in "Ret", the whole
            // response is skipped.
            pugi::xml_node record = response.first_child();
            while (record && record.type() != pugi::node_element) record = record.next_sibling();
            if (!record || !EndsWith(record.name(), "Ret")) continue;
            // Noted before the duplicate test, so that InvoiceAddRs still leads to InvoiceRet when
            // that record was already built from InvoiceQueryRs.
            recordOfResponse_.emplace(std::string(responseName), record.name());
            if (records_.count(record.name())) continue;

            TemplateRecord entry;
            entry.name = record.name();
            entry.responseName = std::string(responseName);
            for (pugi::xml_node child : record.children()) {
                if (child.type() != pugi::node_element) continue;
                const std::string_view childName = child.name();
                entry.fields.emplace(childName);
                if (!EndsWith(childName, "Ret")) continue;
                entry.nested.emplace_back(childName);
                const qbxml::SqlName detail =
                    qbxml::DetailTable(childName, responseName, db::Dialect::SQLite);
                // Sub-records matter only below the payroll detail table; other nested records get
                // no subNested entry.
                if (detail.name != qbxml::kPayrollDetailTable) continue;
                std::vector<std::string>& subs = entry.subNested[std::string(childName)];
                for (pugi::xml_node sub : child.children()) {
                    if (sub.type() == pugi::node_element && EndsWith(sub.name(), "Ret")) {
                        subs.emplace_back(sub.name());
                    }
                }
            }
            // The key is copied before the entry is moved from, because a pair builds its first
            // member before its second.
            records_.emplace(entry.name, std::move(entry));
        }
    }
}

const TemplateRecord* MirrorLayout::Record(std::string_view recordName) const {
    auto found = records_.find(recordName);
    return found == records_.end() ? nullptr : &found->second;
}

const TemplateRecord* MirrorLayout::RecordOfResponse(std::string_view responseName) const {
    // Add never puts an aggregate response in recordOfResponse_, so it is resolved through its
    // members; the result is still nullptr if no other response held the first member.
    if (auto members = AggregateMembers(responseName); members && !members->empty()) {
        return Record(members->front());
    }
    auto found = recordOfResponse_.find(responseName);
    return found == recordOfResponse_.end() ? nullptr : Record(found->second);
}

const std::vector<std::string>* MirrorLayout::AggregateMembers(
    std::string_view responseName) const {
    auto found = aggregates_.find(responseName);
    return found == aggregates_.end() ? nullptr : &found->second;
}

std::string_view MirrorLayout::AggregateTableOfResponse(std::string_view responseName) {
    for (const Aggregate& a : kAggregates) {
        if (a.response == responseName) return a.table;
    }
    return {};
}

bool MirrorLayout::IsAggregateTable(std::string_view tableName) {
    return !AggregateResponseOfTable(tableName).empty();
}

std::string_view MirrorLayout::AggregateResponseOfTable(std::string_view tableName) {
    for (const Aggregate& a : kAggregates) {
        if (EqualsNoCase(a.table, tableName)) return a.response;
    }
    return {};
}

}  // namespace corvalin::accounting
