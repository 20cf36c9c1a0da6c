// Exporting 100,000 element items to JSON, CSV and SQLite. Each writer is set beside a
// peer doing the same job in the same run, and the ratios are printed at the end:
//   JSON:   QJsonDocument building and indenting the same items, then one file write;
//   CSV:    one write of a buffer of the same size (the floor for any CSV writer);
//   SQLite: the same six-column inserts in one transaction with ready-made values
//           (SQLite's own share of the work).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>

#include "export/json_format.h"
#include "export/writers.h"

namespace {

// set_counters derives the item rate from this count, so each benchmark has to export exactly this
// many items per iteration.
constexpr int ITEMS = 100000;

// Built on first use and shared read-only by the writers and their peers, so both sides of a ratio
// handle identical data.
const zimbrel::ResultList& sample_items() {
    static const zimbrel::ResultList items = [] {
        zimbrel::ResultList list;
        list.reserve(ITEMS);
        for (int i = 0; i < ITEMS; ++i) {
            const QString n = QString::number(i);
            zimbrel::ResultItem item;
            item.add("tag", QStringLiteral("a"));
            // The dash and the accented letter lie outside ASCII, so the exporters have to encode
            // or escape them as well as copy plain text.
            item.add("text", "Link number " + n + QStringLiteral(" – café"));
            // The quotes inside the markup need escaping in JSON and doubling in CSV.
            item.add("html", "<a href=\"/page/" + n + "\" class=\"nav item\">Link number " + n + QStringLiteral(" – café</a>"));
            item.add("url", QStringLiteral("https://example.test/catalogue/index.html"));
            item.add("timestamp", QStringLiteral("2024-01-31T15:45:02.123456"));
            item.add("attr_href", "/page/" + n);
            // The one list value in an item; the others are plain strings.
            item.add("attr_class", QStringList{"nav", "item"});
            list.append(item);
        }
        return list;
    }();
    return items;
}

// One directory for the whole process, deleted with its contents when the static is destroyed at
// exit. Benchmarks share it, so each needs file names of its own.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// Call it after the timing loop, because MB is read from the file the last iteration left. The
// rate multiplies ITEMS by the iterations and divides by the time: 10 iterations in 2 seconds give
// 500,000 items/s.
void set_counters(benchmark::State& state, const QString& path) {
    state.counters["items/s"] = benchmark::Counter(double(ITEMS), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = double(QFile(path).size()) / 1e6;
}

void BM_json_writer(benchmark::State& state) {
    const auto& items = sample_items();
    const QString path = scratch().filePath("out.json");
    for (auto _ : state) zimbrel::exporting::write_json(items, path);
    set_counters(state, path);
}

void BM_json_peer_QJsonDocument(benchmark::State& state) {
    const auto& items = sample_items();
    const QString path = scratch().filePath("peer.json");
    for (auto _ : state) {
        QJsonArray array;
        for (const auto& item : items) {
            // QJsonObject keeps its keys sorted, so the peer's fields come out in key order, not
            // in the order they were added.
            QJsonObject object;
            for (const auto& entry : item) {
                // A value that is not text has to be a QStringList, or std::get throws.
                if (const auto* text = std::get_if<QString>(&entry.value))
                    object.insert(entry.key, *text);
                else
                    object.insert(entry.key, QJsonArray::fromStringList(std::get<QStringList>(entry.value)));
            }
            array.append(object);
        }
        // Opening for writing truncates the previous iteration's file, and the destructor closes
        // it inside the timed loop, so flushing counts too.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) state.SkipWithError("cannot write");
        file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    set_counters(state, path);
}

void BM_csv_writer(benchmark::State& state) {
    const auto& items = sample_items();
    const QString path = scratch().filePath("out.csv");
    for (auto _ : state) zimbrel::exporting::write_csv(items, path);
    set_counters(state, path);
}

// The CSV is produced and read back before the loop starts, so the timed part formats nothing: it
// opens, writes and closes.
void BM_csv_peer_one_write(benchmark::State& state) {
    const QString reference = scratch().filePath("reference.csv");
    zimbrel::exporting::write_csv(sample_items(), reference);
    QFile in(reference);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    const QString path = scratch().filePath("peer.csv");
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) state.SkipWithError("cannot write");
        file.write(bytes);
    }
    set_counters(state, path);
}

void BM_sqlite_writer(benchmark::State& state) {
    const auto& items = sample_items();
    const QString path = scratch().filePath("out.db");
    for (auto _ : state) {
        // Each iteration has to create its database from nothing instead of meeting the rows of
        // the one before; the deletion is kept off the clock.
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        zimbrel::exporting::write_sqlite(items, path);
    }
    set_counters(state, path);
}

// Conversion to UTF-8 and JSON happens before the loop, which leaves creating the file, binding,
// inserting and committing as the timed work.
void BM_sqlite_peer_ready_values(benchmark::State& state) {
    struct Row {
        QByteArray tag, text, html, url, timestamp, data;
    };
    std::vector<Row> rows;
    for (const auto& item : sample_items()) {
        // The result of find is dereferenced unchecked and read as a string, so this works only
        // for text keys that sample_items gives every item.
        auto text = [&](const char16_t* key) { return std::get<QString>(*item.find(QStringView(key))).toUtf8(); };
        // The last value is the whole item as JSON; attr_href and attr_class have no column and
        // are stored only there.
        rows.push_back({text(u"tag"), text(u"text"), text(u"html"), text(u"url"), text(u"timestamp"),
                        zimbrel::exporting::compact_json(item, zimbrel::exporting::NonAscii::Escaped)});
    }
    const QString path = scratch().filePath("peer.db");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        sqlite3* raw = nullptr;
        sqlite3_open(path.toUtf8().constData(), &raw);
        // Closes the connection at the end of each iteration, within the timed part and before the
        // next one removes the file.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
        sqlite3_exec(raw,
                     "CREATE TABLE IF NOT EXISTS scrape_results (id INTEGER PRIMARY KEY AUTOINCREMENT, tag TEXT, "
                     "text TEXT, html TEXT, url TEXT, timestamp TEXT, data JSON)",
                     nullptr, nullptr, nullptr);
        // Without an explicit transaction each INSERT would commit on its own, and 100,000 commits
        // would swamp the cost of the inserts.
        sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO scrape_results (tag, text, html, url, timestamp, data) VALUES (?, ?, ?, ?, ?, ?)",
                           -1, &statement, nullptr);
        for (const Row& row : rows) {
            int index = 1;
            // Parameters are numbered from 1, in the order of the column list. SQLITE_STATIC makes
            // SQLite use the bytes without copying them, which holds because rows outlives the
            // statement.
            for (const QByteArray* value : {&row.tag, &row.text, &row.html, &row.url, &row.timestamp, &row.data})
                sqlite3_bind_text(statement, index++, value->constData(), int(value->size()), SQLITE_STATIC);
            sqlite3_step(statement);
            // A stepped statement must be reset before it can take new values. Old bindings
            // survive a reset, but all six are replaced for the next row.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    set_counters(state, path);
}

// Wall time is measured because waiting for the disk does not show in CPU time. The function names
// must stay equal to the strings in RatioReporter::Finalize, which looks the times up by them.
BENCHMARK(BM_json_writer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_json_peer_QJsonDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_csv_writer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_csv_peer_one_write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sqlite_writer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sqlite_peer_ready_values)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual, then each writer's time as a ratio to its peer's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One run, or the mean of repetitions when there are several.
        for (const Run& run : runs) {
            // A failed run leaves no time, so its pair gets no ratio unless another run supplies
            // one.
            if (run.error_occurred) continue;
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            // Later entries replace earlier ones. Repetitions of 90, 120 and 90 ms leave 90 until
            // their mean, reported after them, sets 100. Other aggregates are passed over, as a
            // deviation stored here would pass for a time.
            if (run.run_type == Run::RT_Iteration || mean) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::pair<const char*, const char*> pairs[] = {
            {"BM_json_writer", "BM_json_peer_QJsonDocument"},
            {"BM_csv_writer", "BM_csv_peer_one_write"},
            {"BM_sqlite_writer", "BM_sqlite_peer_ready_values"},
        };
        for (const auto& [ours, peer] : pairs) {
            // The counts are checked first because operator[] would insert a zero for a benchmark
            // that was filtered out. A writer at 150 ms against a peer at 100 prints 1.50; below 1
            // the writer is the faster.
            if (times_.count(ours) && times_.count(peer) && times_[peer] > 0)
                std::printf("ratio %-18s / %-28s = %.2f\n", ours, peer, times_[ours] / times_[peer]);
        }
    }

private:
    // Time per iteration by function name, in the unit the benchmark was registered with. Both
    // halves of a pair need the same unit for the ratio to mean anything.
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever remains is a mistyped or
    // unknown argument and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
