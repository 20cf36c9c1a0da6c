// zimbrel-robots-check [--agent TOKEN] FILE
//
// Reads a robots.txt from FILE and paths (path and query, UTF-8, one a line) from standard
// input. Prints "crawl-delay: SECONDS" or "crawl-delay: none" for the chosen groups, then
// "allow" or "deny" for each path, in order. TOKEN is the product token (Zimbrel unless
// given).
#include <QFile>
#include <QString>
#include <cstdio>
#include <string>

#include "engine/crawl/robots.h"

namespace {

int usage() {
    std::fputs("usage: zimbrel-robots-check [--agent TOKEN] FILE < PATHS\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QString token = QStringLiteral("Zimbrel");
    int at = 1;
    if (at + 1 < argc && std::string(argv[at]) == "--agent") {
        token = QString::fromUtf8(argv[at + 1]);
        at += 2;
    }
    if (at + 1 != argc) return usage();
    QFile file(QString::fromLocal8Bit(argv[at]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "zimbrel-robots-check: cannot read %s: %s\n", argv[at], qPrintable(file.errorString()));
        return 1;
    }
    const zimbrel::crawl::RobotsRules rules = zimbrel::crawl::RobotsRules::parse(file.readAll(), token);
    if (const std::optional<double> delay = rules.crawl_delay())
        std::printf("crawl-delay: %g\n", *delay);
    else
        std::puts("crawl-delay: none");

    std::string line;
    int c = 0;
    while ((c = std::getchar()) != EOF) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        std::puts(rules.allowed(QString::fromStdString(line)) ? "allow" : "deny");
        line.clear();
    }
    if (!line.empty()) std::puts(rules.allowed(QString::fromStdString(line)) ? "allow" : "deny");
    return 0;
}
