/*
 * Turns the JSON text of a job into a checked JobDefinition, and a JobDefinition back into that
 * text. Parsing goes key by key through small typed readers: a missing key gives a fallback, a
 * wrong value throws a JobFileError with the full path of the key. Where a selector or regex is
 * compiled here, that is only to prove that it compiles; the job keeps the text. Rules between two
 * keys are checked after both have been read. Writing mirrors the parser, so a change to a key or
 * its spelling has to be made on both sides.
 */
#include "engine/crawl/job_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

#include "engine/css/selector.h"

namespace zimbrel::crawl {

namespace {

// The value as the file spells it, for "got ..." in a message.
QString shown(const QJsonValue& value) {
    // A missing key reads as undefined, for which JSON has no spelling, so it gets a word of its
    // own.
    if (value.isUndefined()) return QStringLiteral("nothing");
    // QJsonDocument holds only an array or an object at its top, so the value is wrapped in a list
    // and the two brackets are cut off again: ["eight"] gives "eight", with its quotes.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    QString inner = QString::fromUtf8(text.mid(1, text.size() - 2));
    // 57 characters and three dots keep a long value within 60.
    if (inner.size() > 60) inner = inner.left(57) + QStringLiteral("...");
    return inner;
}

// Never returns, and the readers lean on that: after the check they use the value without an else
// branch.
[[noreturn]] void refuse(const QString& key, const QString& expected, const QJsonValue& got) {
    throw JobFileError(QStringLiteral("\"%1\": expected %2, got %3").arg(key, expected, shown(got)));
}

// For a value of the right type that breaks some other rule, where showing what was got would not
// help.
[[noreturn]] void refuse_text(const QString& key, const QString& why) {
    throw JobFileError(QStringLiteral("\"%1\": %2").arg(key, why));
}

// Names are compared exactly, case included, so a misspelt key such as "max_page" is reported
// instead of quietly leaving the default in force. The prefix brings its own dot, as in "crawl.".
void refuse_unknown_keys(const QJsonObject& object, const QString& prefix, std::initializer_list<const char*> known) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool listed = false;
        for (const char* name : known) listed = listed || it.key() == QLatin1String(name);
        if (!listed) refuse_text(prefix + it.key(), QStringLiteral("unknown key"));
    }
}

QString text_of(const QJsonObject& object, const QString& prefix, const char* key, const QString& fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Only a missing key takes the fallback. An explicit null is a value of the wrong type and is
    // refused, here and in the other readers.
    if (value.isUndefined()) return fallback;
    if (!value.isString()) refuse(prefix + QLatin1String(key), QStringLiteral("a text"), value);
    return value.toString();
}

// Accepts exactly one of the choices, case included. The list must not be empty, because the
// message takes its last entry off to put "or" before it: "same-host", "same-domain" or "any".
QString choice_of(const QJsonObject& object, const QString& prefix, const char* key, const QStringList& choices,
                  const QString& fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return fallback;
    if (!value.isString() || !choices.contains(value.toString())) {
        QStringList quoted;
        for (const QString& choice : choices) quoted.append(QLatin1Char('"') + choice + QLatin1Char('"'));
        const QString last = quoted.takeLast();
        refuse(prefix + QLatin1String(key), quoted.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last, value);
    }
    return value.toString();
}

bool flag_of(const QJsonObject& object, const QString& prefix, const char* key, bool fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return fallback;
    if (!value.isBool()) refuse(prefix + QLatin1String(key), QStringLiteral("true or false"), value);
    return value.toBool();
}

// Both bounds are allowed values. 8 and 8.0 pass, 8.5 is refused.
int whole_of(const QJsonObject& object, const QString& prefix, const char* key, int low, int high, int fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return fallback;
    const double number = value.toDouble();
    // The range is tested on the double, before the cast: converting a number that does not fit an
    // int would be undefined behaviour.
    if (!value.isDouble() || number != std::floor(number) || number < low || number > high)
        refuse(prefix + QLatin1String(key), QStringLiteral("a whole number from %1 to %2").arg(low).arg(high), value);
    return int(number);
}

double number_of(const QJsonObject& object, const QString& prefix, const char* key, double low, double high,
                 double fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return fallback;
    const double number = value.toDouble();
    if (!value.isDouble() || number < low || number > high)
        refuse(prefix + QLatin1String(key), QStringLiteral("a number from %1 to %2").arg(low).arg(high), value);
    return number;
}

// A missing key and an empty list give the same empty result, so a caller that must tell them
// apart has to look at the value itself.
QStringList texts_of(const QJsonObject& object, const QString& prefix, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) return {};
    if (!value.isArray()) refuse(prefix + QLatin1String(key), QStringLiteral("a list of texts"), value);
    QStringList out;
    const QJsonArray list = value.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The index goes into the key, counted from zero: a number as the third entry of include
        // is reported as crawl.include[2].
        if (!list[i].isString())
            refuse(QStringLiteral("%1%2[%3]").arg(prefix, QLatin1String(key)).arg(i), QStringLiteral("a text"), list[i]);
        out.append(list[i].toString());
    }
    return out;
}

void check_pattern(const QString& key, const QString& pattern_text) {
    const QRegularExpression pattern(pattern_text);
    if (!pattern.isValid())
        refuse_text(key, QStringLiteral("Invalid regex pattern: %1 at offset %2")
                             .arg(pattern.errorString())
                             .arg(pattern.patternErrorOffset()));
}

// Turns the parser's SelectorError into a JobFileError that names the key, so callers of parse_job
// have one type to catch for a bad selector as for a bad value.
void check_selector(const QString& key, const QString& selector) {
    try {
        css::Selector::parse(selector);
    } catch (const css::SelectorError& error) {
        refuse_text(key, error.message());
    }
}

FieldDefinition field_of(const QJsonValue& value, const QString& prefix) {
    // The prefix reads "fields[2]." here; without its last character it names the entry itself.
    if (!value.isObject()) refuse(prefix.chopped(1), QStringLiteral("an object"), value);
    const QJsonObject object = value.toObject();
    refuse_unknown_keys(object, prefix, {"name", "css", "take", "regex", "all"});
    FieldDefinition field;
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isString() || name.toString().isEmpty())
        refuse(prefix + QLatin1String("name"), QStringLiteral("a name"), name);
    field.name = name.toString();
    // A field with one of these names would collide with the key the record already has. Only the
    // exact lower-case spelling is refused.
    if (field.name == QLatin1String("url") || field.name == QLatin1String("timestamp"))
        refuse_text(prefix + QLatin1String("name"),
                    QStringLiteral("\"%1\" is a key every record has already").arg(field.name));
    field.css = text_of(object, prefix, "css", {});
    // An empty selector counts as not given and is not parsed; job_json leaves it out again.
    if (!field.css.isEmpty()) check_selector(prefix + QLatin1String("css"), field.css);
    const QJsonValue take = object.value(QLatin1String("take"));
    if (!take.isUndefined()) {
        // A value that is not a string gives an empty text and ends in the refusal. The size tests
        // demand at least one character after the colon: "attr:" has five, so "attr:href" leaves
        // "href" from position 5, while "attr:" alone is refused; "url:" has four and works the
        // same way.
        const QString text = take.toString();
        if (take.isString() && text == QLatin1String("text")) {
            field.take = FieldTake::text;
        } else if (take.isString() && text == QLatin1String("html")) {
            field.take = FieldTake::html;
        } else if (take.isString() && text.startsWith(QLatin1String("attr:")) && text.size() > 5) {
            field.take = FieldTake::attr;
            field.attribute = text.mid(5);
        } else if (take.isString() && text.startsWith(QLatin1String("url:")) && text.size() > 4) {
            field.take = FieldTake::url;
            field.attribute = text.mid(4);
        } else {
            refuse(prefix + QLatin1String("take"), QStringLiteral("\"text\", \"html\", \"attr:NAME\" or \"url:NAME\""),
                   take);
        }
    }
    field.regex = text_of(object, prefix, "regex", {});
    if (!field.regex.isEmpty()) check_pattern(prefix + QLatin1String("regex"), field.regex);
    field.all = flag_of(object, prefix, "all", false);
    return field;
}

// Each fallback is the member's current value, which is still the initialiser in CrawlSettings at
// that point. The defaults therefore live in the struct alone, and an empty "crawl" object gives
// exactly those.
CrawlSettings crawl_of(const QJsonValue& value) {
    const QString prefix = QStringLiteral("crawl.");
    if (!value.isObject()) refuse(QStringLiteral("crawl"), QStringLiteral("an object"), value);
    const QJsonObject object = value.toObject();
    refuse_unknown_keys(object, prefix,
                        {"next", "follow", "include", "exclude", "scope", "max_pages", "max_depth", "robots_txt",
                         "delay", "concurrency", "per_host"});
    CrawlSettings crawl;
    crawl.next = text_of(object, prefix, "next", {});
    // Empty means no such links, which is what job_json writes for an unset selector, so it must
    // not reach the parser.
    if (!crawl.next.isEmpty()) check_selector(QStringLiteral("crawl.next"), crawl.next);
    crawl.follow = text_of(object, prefix, "follow", {});
    if (!crawl.follow.isEmpty()) check_selector(QStringLiteral("crawl.follow"), crawl.follow);
    crawl.include = texts_of(object, prefix, "include");
    crawl.exclude = texts_of(object, prefix, "exclude");
    crawl.scope = choice_of(object, prefix, "scope",
                            {QStringLiteral("same-host"), QStringLiteral("same-domain"), QStringLiteral("any")},
                            crawl.scope);
    crawl.max_pages = whole_of(object, prefix, "max_pages", 1, 100000000, crawl.max_pages);
    // Zero is allowed here, unlike for the top-level key of the same name, which starts at 1.
    crawl.max_depth = whole_of(object, prefix, "max_depth", 0, 1000, crawl.max_depth);
    crawl.robots_txt = flag_of(object, prefix, "robots_txt", crawl.robots_txt);
    // Fractions of a second are accepted, such as 0.5; the top-level delay takes whole seconds
    // only.
    crawl.delay = number_of(object, prefix, "delay", 0, 3600, crawl.delay);
    crawl.concurrency = whole_of(object, prefix, "concurrency", 1, 64, crawl.concurrency);
    crawl.per_host = whole_of(object, prefix, "per_host", 1, 64, crawl.per_host);
    return crawl;
}

}  // namespace

// The version is judged before the other keys, so that a file in a newer format is reported as
// newer and not as having an unknown key.
JobDefinition parse_job(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw JobFileError(QStringLiteral("Not a job file: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject()) throw JobFileError(QStringLiteral("Not a job file: expected a JSON object"));
    const QJsonObject object = document.object();
    const QString none;
    const QJsonValue version = object.value(QLatin1String("zimbrel_job"));
    if (version.isUndefined())
        throw JobFileError(QStringLiteral("Not a job file: \"zimbrel_job\" is missing"));
    // Only a whole number above the known version gets this message: 2 is called newer. Values
    // such as 0, 1.5 or "1" fall through to the range check below.
    if (version.isDouble() && version.toDouble() > kJobFormatVersion && version.toDouble() == std::floor(version.toDouble()))
        refuse_text(QStringLiteral("zimbrel_job"),
                    QStringLiteral("version %1 is newer than this program reads (%2)")
                        .arg(qint64(version.toDouble()))
                        .arg(kJobFormatVersion));
    // Called for its check alone; the result is dropped, and the fallback cannot come into play
    // because a missing version has thrown already.
    whole_of(object, none, "zimbrel_job", 1, kJobFormatVersion, 1);
    refuse_unknown_keys(object, none,
                        {"zimbrel_job", "url", "method", "selector_type", "selector", "use_headers", "follow_links",
                         "max_depth", "delay", "fields", "crawl"});

    JobDefinition job;
    const QJsonValue url = object.value(QLatin1String("url"));
    // A single URL becomes a list of one, so that the checks below handle both forms alike.
    if (url.isString()) {
        job.start_urls = QStringList{url.toString().trimmed()};
    } else if (url.isArray()) {
        job.start_urls = texts_of(object, none, "url");
        for (QString& start : job.start_urls) start = start.trimmed();
    } else {
        refuse(QStringLiteral("url"), QStringLiteral("a URL or a list of URLs"), url);
    }
    // Trimming comes first, so an entry of blanks is empty by now and is caught here. A null
    // QString compares equal to an empty one, which lets one contains() find it.
    if (job.start_urls.isEmpty() || job.start_urls.contains(QString()))
        refuse(QStringLiteral("url"), QStringLiteral("a URL or a list of URLs"), url);
    for (qsizetype i = 0; i < job.start_urls.size(); ++i) {
        const QString& start = job.start_urls[i];
        if (!start.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
            !start.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            refuse(url.isArray() ? QStringLiteral("url[%1]").arg(i) : QStringLiteral("url"),
                   QStringLiteral("an http:// or https:// URL"), QJsonValue(start));
    }

    ScrapeConfig& config = job.config;
    // first() needs a list that is not empty, which the check above has ensured.
    config.url = job.start_urls.first();
    config.method = choice_of(object, none, "method", {QStringLiteral("http"), QStringLiteral("browser")}, config.method);
    config.selector_type = choice_of(object, none, "selector_type",
                                     {QStringLiteral("css"), QStringLiteral("xpath"), QStringLiteral("regex")},
                                     config.selector_type);
    const QJsonValue selector = object.value(QLatin1String("selector"));
    // Required for every job, also for one whose records are built from fields.
    if (!selector.isString() || selector.toString().trimmed().isEmpty())
        refuse(QStringLiteral("selector"), QStringLiteral("a selector"), selector);
    config.selector = selector.toString().trimmed();
    // selector_type has to be read before this point, since it decides which grammar the text is
    // compiled with.
    if (config.selector_type == QLatin1String("css")) check_selector(QStringLiteral("selector"), config.selector);
    if (config.selector_type == QLatin1String("regex")) check_pattern(QStringLiteral("selector"), config.selector);
    // The window's own defaults: its header box starts ticked and its delay at one second.
    config.use_headers = flag_of(object, none, "use_headers", true);
    config.follow_links = flag_of(object, none, "follow_links", false);
    // Link depth for follow_links, apart from crawl.max_depth, which has its own range and
    // default.
    config.max_depth = whole_of(object, none, "max_depth", 1, 5, 1);
    config.delay = whole_of(object, none, "delay", 0, 10, 1);

    // An empty list passes and leaves the job without records, as if the key were missing, though
    // it still demands the css selector type.
    const QJsonValue fields = object.value(QLatin1String("fields"));
    if (!fields.isUndefined()) {
        if (!fields.isArray()) refuse(QStringLiteral("fields"), QStringLiteral("a list of fields"), fields);
        if (config.selector_type != QLatin1String("css"))
            refuse_text(QStringLiteral("fields"), QStringLiteral("fields need the css selector type"));
        const QJsonArray list = fields.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            FieldDefinition field = field_of(list[i], QStringLiteral("fields[%1].").arg(i));
            // Names are compared exactly, so "Price" and "price" are two fields. The field joins
            // the list only after this loop and so never meets itself; the later of two equal
            // names is the one reported.
            for (const FieldDefinition& earlier : job.fields) {
                if (earlier.name == field.name)
                    refuse_text(QStringLiteral("fields[%1].name").arg(i),
                                QStringLiteral("\"%1\" names an earlier field too").arg(field.name));
            }
            job.fields.push_back(std::move(field));
        }
        // The parsed fields are tested, not the key: an empty list does not rule out follow_links.
        if (config.follow_links && !job.fields.empty())
            refuse_text(QStringLiteral("follow_links"),
                        QStringLiteral("records have no links to follow; use \"crawl\" with \"follow\" instead"));
    }
    const QJsonValue crawl = object.value(QLatin1String("crawl"));
    if (!crawl.isUndefined()) {
        job.crawl = crawl_of(crawl);
        // Both keys are ways of going beyond the start page, so a job may use just one. An error
        // inside the crawl object is reported before this one.
        if (config.follow_links)
            refuse_text(QStringLiteral("crawl"), QStringLiteral("\"crawl\" and \"follow_links\" cannot be used together"));
    }
    // A crawl reads each page's tree itself, which answers CSS selectors and patterns;
    // XPath is the browser's, for one page.
    if (config.selector_type == QLatin1String("xpath") && (job.crawl || job.start_urls.size() > 1))
        refuse_text(job.crawl ? QStringLiteral("crawl") : QStringLiteral("url"),
                    QStringLiteral("XPath selectors work on a single page with the browser method; use a CSS selector"));
    return job;
}

JobDefinition read_job_file(const QString& path) {
    QFile file(path);
    // Opened without the Text flag, so no line endings are converted and the offset in a parse
    // message counts the bytes of the file itself.
    if (!file.open(QIODevice::ReadOnly))
        throw JobFileError(QStringLiteral("Cannot read the job file %1: %2").arg(path, file.errorString()));
    return parse_job(file.readAll());
}

namespace {

// Leaves quoting and escaping to Qt, with the same wrapping in a list as in shown(): a quote or
// line break inside the text comes out as a valid JSON escape.
QByteArray json_text(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray json_texts(const QStringList& texts) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += json_text(texts[i]);
    }
    return out + ']';
}

QByteArray bool_text(bool value) { return value ? "true" : "false"; }

// The reverse of the "take" branch in field_of; the "attr:" and "url:" prefixes must stay the same
// in both.
QByteArray take_text(const FieldDefinition& field) {
    switch (field.take) {
    case FieldTake::text: return "text";
    case FieldTake::html: return "html";
    case FieldTake::attr: return "attr:" + field.attribute.toUtf8();
    case FieldTake::url: return "url:" + field.attribute.toUtf8();
    }
    // Reached only for a value outside the enum; with no default case above, a compiler can still
    // warn about an enumerator left out of the switch.
    return "text";
}

}  // namespace

// Put together by hand because QJsonObject sorts its keys, which would lose the order. Every text
// goes through json_text, since nothing else here escapes. The job needs a start URL: an empty
// list would be written as [], which parse_job refuses.
QByteArray job_json(const JobDefinition& job) {
    const ScrapeConfig& c = job.config;
    QByteArray out = "{\n";
    out += "  \"zimbrel_job\": 1,\n";
    // One URL is written as a plain text and several as a list; parse_job takes both.
    out += "  \"url\": " + (job.start_urls.size() == 1 ? json_text(job.start_urls.first()) : json_texts(job.start_urls)) +
           ",\n";
    out += "  \"method\": " + json_text(c.method) + ",\n";
    out += "  \"selector_type\": " + json_text(c.selector_type) + ",\n";
    out += "  \"selector\": " + json_text(c.selector) + ",\n";
    out += "  \"use_headers\": " + bool_text(c.use_headers) + ",\n";
    out += "  \"follow_links\": " + bool_text(c.follow_links) + ",\n";
    out += "  \"max_depth\": " + QByteArray::number(c.max_depth) + ",\n";
    // No comma here: fields and crawl each begin with their own, so the object stays valid JSON
    // whether both, one or neither follows.
    out += "  \"delay\": " + QByteArray::number(c.delay);
    if (!job.fields.empty()) {
        out += ",\n  \"fields\": [\n";
        for (std::size_t i = 0; i < job.fields.size(); ++i) {
            const FieldDefinition& f = job.fields[i];
            out += "    {\"name\": " + json_text(f.name);
            // A member at its default is left out, because field_of reads a missing key as just
            // that value. A field with only a name becomes {"name": "title"}.
            if (!f.css.isEmpty()) out += ", \"css\": " + json_text(f.css);
            if (f.take != FieldTake::text) out += ", \"take\": " + json_text(QString::fromUtf8(take_text(f)));
            if (!f.regex.isEmpty()) out += ", \"regex\": " + json_text(f.regex);
            if (f.all) out += ", \"all\": true";
            // JSON allows no comma after the last entry. Adding to i avoids subtracting from an
            // unsigned size.
            out += i + 1 < job.fields.size() ? "},\n" : "}\n";
        }
        out += "  ]";
    }
    // Unlike in a field, every setting is written, defaults included, so the file keeps its
    // meaning if a default changes later. The object also has to be there for default settings, as
    // its presence alone makes the job a crawl.
    if (job.crawl) {
        const CrawlSettings& k = *job.crawl;
        out += ",\n  \"crawl\": {\n";
        out += "    \"next\": " + json_text(k.next) + ",\n";
        out += "    \"follow\": " + json_text(k.follow) + ",\n";
        out += "    \"include\": " + json_texts(k.include) + ",\n";
        out += "    \"exclude\": " + json_texts(k.exclude) + ",\n";
        out += "    \"scope\": " + json_text(k.scope) + ",\n";
        out += "    \"max_pages\": " + QByteArray::number(k.max_pages) + ",\n";
        out += "    \"max_depth\": " + QByteArray::number(k.max_depth) + ",\n";
        out += "    \"robots_txt\": " + bool_text(k.robots_txt) + ",\n";
        // The shortest form that reads back as the same double. The usual six digits would turn
        // 0.1234567 into 0.123457, and the job read back would differ.
        out += "    \"delay\": " + QByteArray::number(k.delay, 'g', QLocale::FloatingPointShortest) + ",\n";
        out += "    \"concurrency\": " + QByteArray::number(k.concurrency) + ",\n";
        out += "    \"per_host\": " + QByteArray::number(k.per_host) + "\n";
        out += "  }";
    }
    out += "\n}\n";
    return out;
}

void write_job_file(const JobDefinition& job, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw JobFileError(QStringLiteral("Cannot write the job file %1: %2").arg(path, file.errorString()));
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false. Leaving without a commit discards the new data and keeps the old file.
    file.write(job_json(job));
    if (!file.commit())
        throw JobFileError(QStringLiteral("Cannot write the job file %1: %2").arg(path, file.errorString()));
}

}  // namespace zimbrel::crawl
