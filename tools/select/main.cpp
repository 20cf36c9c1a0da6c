// zimbrel-select [--regex] FILE SELECTOR
//
// Reads an HTML file, builds the same document and items as a job does, and prints one
// compact JSON object per item on standard output, with the parse and selection times
// on standard error. For debugging selectors and for comparing against other parsers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>
#include <optional>

#include "engine/css/selector.h"
#include "engine/element_items.h"
#include "engine/failure.h"
#include "engine/html/html_document.h"
#include "engine/local_time.h"
#include "engine/regex_items.h"
#include "export/json_format.h"

namespace {

int usage() {
    std::fputs("usage: zimbrel-select [--regex] FILE SELECTOR\n", stderr);
    return 2;
}

// Items go out as they are made, in large writes, so that a page with many matches
// does not hold all of them at once, nor a long item its whole line.
class ItemWriter {
public:
    ~ItemWriter() { flush(); }
    void write(const zimbrel::ResultItem& item) {
        zimbrel::exporting::append_compact_json(out_, item, zimbrel::exporting::NonAscii::Raw);
        end_line();
    }
    // The element item straight from the UTF-8 the document holds.
    void write(const zimbrel::ElementItemView& item, const QString& url) {
        zimbrel::exporting::append_compact_json(out_, item, url, zimbrel::timestamp_now(),
                                                zimbrel::exporting::NonAscii::Raw,
                                                [this](QByteArray&) { flush(); });
        end_line();
    }
    void flush() {
        std::fwrite(out_.constData(), 1, size_t(out_.size()), stdout);
        std::fflush(stdout);
        out_.resize(0);  // keeps the buffer for the next lines, which clear() would free
    }
    long long count() const { return count_; }

private:
    void end_line() {
        out_ += '\n';
        ++count_;
        if (out_.size() > (1 << 20)) flush();
    }

    QByteArray out_;
    long long count_ = 0;
};

double ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    zimbrel::read_local_zone_once();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool regex = false;
    if (!args.isEmpty() && args.front() == QLatin1String("--regex")) {
        regex = true;
        args.pop_front();
    }
    if (args.size() != 2) return usage();
    const QString path = args[0];
    const QString selector_text = args[1];

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "zimbrel-select: cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return 1;
    }
    QByteArray bytes = file.readAll();
    file.close();
    const QString url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);

    try {
        // A bad selector is refused before the page is parsed.
        std::optional<zimbrel::css::Selector> selector;
        if (!regex) selector.emplace(zimbrel::css::Selector::parse(selector_text));

        QElapsedTimer timer;
        timer.start();
        ItemWriter writer;
        if (regex) {
            // As a regex job does: the page's text, never its tree.
            const QString text = zimbrel::html::decode_body_text(bytes, {});
            const double decode_ms = ms(timer);
            timer.restart();
            for (const zimbrel::ResultItem& item : zimbrel::regex_items(selector_text, text, url)) writer.write(item);
            writer.flush();
            std::fprintf(stderr, "decode %.1f ms, regex and output %.1f ms, %lld items\n", decode_ms, ms(timer),
                         writer.count());
            return 0;
        }
        const zimbrel::html::HtmlDocument document(bytes);
        // The document shares valid UTF-8 with this array and copies anything else: either
        // way the page is not needed here any more.
        bytes = QByteArray();
        const double parse_ms = ms(timer);

        timer.restart();
        zimbrel::for_each_element_view(document, *selector,
                                       [&](const zimbrel::ElementItemView& item) { writer.write(item, url); });
        writer.flush();
        std::fprintf(stderr, "encoding %s, tree %.1f MB, parse %.1f ms, selection and output %.1f ms, %lld items\n",
                     qPrintable(document.encoding()), double(document.tree_bytes()) / 1e6, parse_ms, ms(timer),
                     writer.count());
    } catch (const zimbrel::css::SelectorError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    } catch (const zimbrel::Failure& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return regex ? 2 : 1;
    }
    return 0;
}
