// Records answered per second by the company stand-in for whole-table iterator loads, the
// way the mirror's block populate asks (MaxReturned 500, meta data, line items, linked
// transactions and data extensions), on a generated company of 100,000 records.
//
// The company is generated once into the system temporary folder and reused by later runs
// (CORVALIN_BENCH_COMPANY names another file to use). Answering must never be the
// bottleneck of a populate: the target is at least 50,000 records a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <pugixml.hpp>

#include "platform/company/request_processor.h"
#include "platform/company/store/company_store.h"
#include "platform/company/testing/company_generator.h"

namespace {

using namespace corvalin::company;

constexpr int64_t kSize = 100000;

const std::string& Company() {
    static std::string path = [] {
        if (const char* env = std::getenv("CORVALIN_BENCH_COMPANY")) return std::string(env);
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("corvalin-bench-company-" + std::to_string(kSize) + ".qbc");
        bool usable = false;
        if (std::filesystem::exists(p)) {
            try {
                auto store = CompanyStore::Open(p.string());
                StoreStatement st(store->handle(), "SELECT count(*) FROM records");
                usable = st.Step() && st.Int(0) >= kSize * 9 / 10;
            } catch (...) {
            }
            if (!usable) std::filesystem::remove(p);
        }
        if (!usable) {
            auto start = std::chrono::steady_clock::now();
            GeneratorOptions o;
            o.size = kSize;
            o.seed = 1;
            GeneratorReport r = GenerateCompany(p.string(), o);
            double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::cerr << "generated " << r.records << " records in " << s << " s: " << p << "\n";
        }
        return p.string();
    }();
    return path;
}

// Attribute value of the first response element.
std::string Attr(const std::string& response, const char* name) {
    std::string key = std::string(name) + "=\"";
    size_t at = response.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return response.substr(at, response.find('"', at) - at);
}

std::string Request(const std::string& tag, const std::string& attrs, const std::string& body) {
    return "<?xml version=\"1.0\" ?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
           "onError=\"stopOnError\"><" +
           tag + "QueryRq" + attrs + "><MaxReturned>500</MaxReturned>" + body + "</" + tag +
           "QueryRq></QBXMLMsgsRq></QBXML>";
}

// One whole-table load in blocks of 500; returns the records answered.
int64_t Load(RequestProcessor& rp, const std::string& ticket, const std::string& tag,
             const std::string& body, bool parse) {
    std::string response = rp.ProcessRequest(
        ticket, Request(tag, " metaData=\"MetaDataAndResponseData\" iterator=\"Start\"", body));
    int64_t records = std::atoll(Attr(response, "retCount").c_str());
    std::string id = Attr(response, "iteratorID");
    int64_t remaining = std::atoll(Attr(response, "iteratorRemainingCount").c_str());
    if (parse) {
        pugi::xml_document d;
        d.load_buffer(response.data(), response.size());
    }
    while (remaining > 0) {
        response = rp.ProcessRequest(
            ticket,
            Request(tag,
                    " metaData=\"MetaDataAndResponseData\" iterator=\"Continue\" iteratorID=\"" +
                        id + "\"",
                    body));
        records += std::atoll(Attr(response, "retCount").c_str());
        remaining = std::atoll(Attr(response, "iteratorRemainingCount").c_str());
        if (parse) {
            pugi::xml_document d;
            d.load_buffer(response.data(), response.size());
        }
    }
    return records;
}

const char* kTxnBody =
    "<IncludeLineItems>1</IncludeLineItems><IncludeLinkedTxns>1</IncludeLinkedTxns><OwnerID>0</"
    "OwnerID>";
const char* kLinesBody = "<IncludeLineItems>1</IncludeLineItems><OwnerID>0</OwnerID>";
const char* kListBody = "<ActiveStatus>All</ActiveStatus><OwnerID>0</OwnerID>";

void LoadTable(benchmark::State& state, const std::string& tag, const std::string& body,
               bool parse) {
    RequestProcessor rp;
    rp.OpenConnection("", "bench");
    std::string ticket = rp.BeginSession(Company(), kFileOpenDoNotCare);
    int64_t records = 0;
    for (auto _ : state) records += Load(rp, ticket, tag, body, parse);
    state.SetItemsProcessed(records);
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    state.counters["records"] = double(records) / double(state.iterations());
    rp.EndSession(ticket);
    rp.CloseConnection();
}

// The baseline: the same loads, each response also parsed as a client would, so the ratio
// shows what share of a load the answering is.
void BM_InvoiceLoad(benchmark::State& s) {
    LoadTable(s, "Invoice", kTxnBody, false);
}
void BM_InvoiceLoadParsed(benchmark::State& s) {
    LoadTable(s, "Invoice", kTxnBody, true);
}
void BM_BillLoad(benchmark::State& s) {
    LoadTable(s, "Bill", kTxnBody, false);
}
void BM_CustomerLoad(benchmark::State& s) {
    LoadTable(s, "Customer", kListBody, false);
}
void BM_ItemLoad(benchmark::State& s) {
    LoadTable(s, "Item", kListBody, false);
}
void BM_TransactionLoad(benchmark::State& s) {
    LoadTable(s, "Transaction", "", false);
}
// Trimmed answers (no line items asked): the slower path that walks each record.
void BM_InvoiceLoadTrimmed(benchmark::State& s) {
    LoadTable(s, "Invoice", "", false);
}

BENCHMARK(BM_InvoiceLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvoiceLoadParsed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvoiceLoadTrimmed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BillLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CustomerLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ItemLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransactionLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every record of the company through the transaction, list and item loads at once.
void BM_AllRecords(benchmark::State& state) {
    RequestProcessor rp;
    rp.OpenConnection("", "bench");
    std::string ticket = rp.BeginSession(Company(), kFileOpenDoNotCare);
    const std::pair<const char*, const char*> tables[] = {
        {"Invoice", kTxnBody},   {"ReceivePayment", kLinesBody},
        {"Bill", kTxnBody},      {"BillPaymentCheck", kLinesBody},
        {"Check", kLinesBody},   {"SalesReceipt", kLinesBody},
        {"Deposit", kLinesBody}, {"Estimate", kTxnBody},
        {"TimeTracking", ""},    {"Customer", kListBody},
        {"Vendor", kListBody},   {"Item", kListBody}};
    int64_t records = 0;
    for (auto _ : state) {
        for (const auto& [tag, body] : tables) records += Load(rp, ticket, tag, body, false);
    }
    state.SetItemsProcessed(records);
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    rp.EndSession(ticket);
    rp.CloseConnection();
}
BENCHMARK(BM_AllRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Company();  // generate before timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout << "target: at least 50000 records/s answered for whole-table loads\n";
    return 0;
}
