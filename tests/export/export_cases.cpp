/*
 * Builds matching sets of input items and the JSON text, CSV bytes and database rows that a writer
 * must produce from them. The builders return one case apiece, and export_cases() puts them in a
 * fixed order. No writer runs here, so the expected values stay independent of the code they are
 * compared with. The three expected forms of a case describe the same items, so a changed item
 * means changing json, csv and rows together. The order in which keys are added to an item
 * matters, because the expected JSON and the data column repeat it.
 */
#include "export_cases.h"

namespace zimbrel::testing {

using namespace Qt::Literals::StringLiterals;

// Adds the pairs in the order listed. The expected JSON keeps that order, while the expected CSV
// of such an item sorts its columns: element_items() starts with "tag" in JSON but with
// "attr_class" in CSV.
ResultItem make_item(std::initializer_list<std::pair<QString, ItemValue>> entries) {
    ResultItem item;
    for (const auto& [key, value] : entries) item.add(key, value);
    return item;
}

// Differs from make_item() in starting from ResultItem::record(). That choice changes what is
// expected of the same pairs: CSV columns stay in the order given, and a "text" key no longer
// fills the text column of the row.
ResultItem make_record(std::initializer_list<std::pair<QString, ItemValue>> entries) {
    ResultItem record = ResultItem::record();
    for (const auto& [key, value] : entries) record.add(key, value);
    return record;
}

// Takes its argument by value, so the replacement works on a copy and the case's own json stays as
// it was. The input must have bare "\n" line ends, since "\r\n" would turn into "\r\r\n" on
// Windows.
QByteArray platform_lines(QByteArray json) {
#ifdef Q_OS_WIN
    // A line break inside a JSON string is written as a backslash and an n, so this reaches the
    // layout's line ends and leaves the values alone.
    json.replace("\n", "\r\n");
#endif
    return json;
}

namespace {

// Set up during static initialisation, so export_cases() should be called from running tests and
// not from another file's static initialiser, where this may not be constructed yet.
const QString PAGE = QStringLiteral("https://example.test/");

// With no items there are no keys and so no CSV header: the expected CSV is zero bytes long. The
// JSON is the two brackets with no line break inside or after them.
ExportCase empty_list() {
    return {"empty list", {}, "[]", "", {}};
}

// The second item has no attr_ keys. JSON leaves them out, whereas the CSV row must still hold
// their places and so begins with two empty cells.
ExportCase element_items() {
    ExportCase c;
    c.name = "element items, with and without attr_href";
    // One timestamp has a fraction and the other has none. Both are plain text that must come out
    // as given, without padding such as ".000000".
    c.items = {
        make_item({{"tag", u"a"_s},
                   {"text", u"Home"_s},
                   {"html", QStringLiteral(R"(<a href="/home" class="nav">Home</a>)")},
                   {"url", PAGE},
                   {"timestamp", u"2024-01-31T15:45:02.123456"_s},
                   {"attr_href", u"/home"_s},
                   {"attr_class", u"nav"_s}}),
        make_item({{"tag", u"p"_s},
                   {"text", u"Plain text"_s},
                   {"html", u"<p>Plain text</p>"_s},
                   {"url", PAGE},
                   {"timestamp", u"2024-01-31T15:45:02"_s}}),
    };
    // In a raw string the backslashes before the quotes are real bytes of the expected JSON. The
    // text begins right after the opening parenthesis and stops at the last bracket, because an
    // extra line break there would count as expected output.
    c.json = R"([
  {
    "tag": "a",
    "text": "Home",
    "html": "<a href=\"/home\" class=\"nav\">Home</a>",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:02.123456",
    "attr_href": "/home",
    "attr_class": "nav"
  },
  {
    "tag": "p",
    "text": "Plain text",
    "html": "<p>Plain text</p>",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:02"
  }
])";
    // A cell that contains quotes is wrapped in quotes and has its own doubled, so class="nav"
    // becomes class=""nav"". The paragraph's html has none and stays bare. The first data row
    // spans two literals and ends at the second one's "\r\n".
    c.csv = "attr_class,attr_href,html,tag,text,timestamp,url\r\n"
            "nav,/home,\"<a href=\"\"/home\"\" class=\"\"nav\"\">Home</a>\",a,Home,2024-01-31T15:45:02.123456,"
            "https://example.test/\r\n"
            ",,<p>Plain text</p>,p,Plain text,2024-01-31T15:45:02,https://example.test/\r\n";
    // The last cell repeats the whole item as one-line JSON with ", " and ": " as separators,
    // including the keys that already have a column of their own.
    c.rows = {
        {"a", "Home", R"(<a href="/home" class="nav">Home</a>)", PAGE, "2024-01-31T15:45:02.123456",
         R"({"tag": "a", "text": "Home", "html": "<a href=\"/home\" class=\"nav\">Home</a>", )"
         R"("url": "https://example.test/", "timestamp": "2024-01-31T15:45:02.123456", )"
         R"("attr_href": "/home", "attr_class": "nav"})"},
        {"p", "Plain text", "<p>Plain text</p>", PAGE, "2024-01-31T15:45:02",
         R"({"tag": "p", "text": "Plain text", "html": "<p>Plain text</p>", )"
         R"("url": "https://example.test/", "timestamp": "2024-01-31T15:45:02"})"},
    };
    return c;
}

// These items have no tag, text or html, so the first three cells of a row are empty strings and
// the matched content appears in the data cell alone.
ExportCase regex_items() {
    ExportCase c;
    c.name = "regex items";
    c.items = {
        make_item({{"content", u"Example Domain"_s}, {"url", PAGE}, {"timestamp", u"2024-01-31T15:45:03.000001"_s}}),
        make_item({{"content", u"Second, match"_s}, {"url", PAGE}, {"timestamp", u"2024-01-31T15:45:03.000002"_s}}),
    };
    c.json = R"([
  {
    "content": "Example Domain",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:03.000001"
  },
  {
    "content": "Second, match",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:03.000002"
  }
])";
    // The comma is what forces quotes around "Second, match"; the space in "Example Domain" does
    // not.
    c.csv = "content,timestamp,url\r\n"
            "Example Domain,2024-01-31T15:45:03.000001,https://example.test/\r\n"
            "\"Second, match\",2024-01-31T15:45:03.000002,https://example.test/\r\n";
    c.rows = {
        {"", "", "", PAGE, "2024-01-31T15:45:03.000001",
         R"({"content": "Example Domain", "url": "https://example.test/", "timestamp": "2024-01-31T15:45:03.000001"})"},
        {"", "", "", PAGE, "2024-01-31T15:45:03.000002",
         R"({"content": "Second, match", "url": "https://example.test/", "timestamp": "2024-01-31T15:45:03.000002"})"},
    };
    return c;
}

ExportCase group_sequences() {
    ExportCase c;
    c.name = "regex items with group sequences";
    const QString dates = QStringLiteral("https://example.test/dates");
    // The second list ends in an empty string, which must survive as an element: two groups stay
    // two even when one matched nothing.
    c.items = {
        make_item({{"content", QStringList{"2024", "01"}}, {"url", dates}, {"timestamp", u"2024-01-31T15:45:04.500000"_s}}),
        make_item({{"content", QStringList{"1999", ""}}, {"url", dates}, {"timestamp", u"2024-01-31T15:45:04.600000"_s}}),
    };
    c.json = R"([
  {
    "content": [
      "2024",
      "01"
    ],
    "url": "https://example.test/dates",
    "timestamp": "2024-01-31T15:45:04.500000"
  },
  {
    "content": [
      "1999",
      ""
    ],
    "url": "https://example.test/dates",
    "timestamp": "2024-01-31T15:45:04.600000"
  }
])";
    // A list becomes one-line JSON first and is then quoted as a CSV cell. ["1999", ""] therefore
    // turns into "[""1999"", """"]", where the four quotes in a row are the empty string with both
    // of its quotes doubled.
    c.csv = "content,timestamp,url\r\n"
            "\"[\"\"2024\"\", \"\"01\"\"]\",2024-01-31T15:45:04.500000,https://example.test/dates\r\n"
            "\"[\"\"1999\"\", \"\"\"\"]\",2024-01-31T15:45:04.600000,https://example.test/dates\r\n";
    c.rows = {
        {"", "", "", dates, "2024-01-31T15:45:04.500000",
         R"({"content": ["2024", "01"], "url": "https://example.test/dates", "timestamp": "2024-01-31T15:45:04.500000"})"},
        {"", "", "", dates, "2024-01-31T15:45:04.600000",
         R"({"content": ["1999", ""], "url": "https://example.test/dates", "timestamp": "2024-01-31T15:45:04.600000"})"},
    };
    return c;
}

// Covers a list with two values beside an empty one. The html holds the same attributes as plain
// text, so the quoting of both can be compared in one row.
ExportCase several_valued_attributes() {
    ExportCase c;
    c.name = "attributes with several values and with none";
    c.items = {
        make_item({{"tag", u"li"_s},
                   {"text", u"One"_s},
                   {"html", u"<li class=\"nav main\" rel=\"\">One</li>"_s},
                   {"url", PAGE},
                   {"timestamp", u"2024-01-31T15:45:05.000100"_s},
                   {"attr_class", QStringList{"nav", "main"}},
                   {"attr_rel", QStringList{}}}),
    };
    // The filled list is spread over several lines, but the empty one stays "[]" on the line of
    // its key.
    c.json = R"([
  {
    "tag": "li",
    "text": "One",
    "html": "<li class=\"nav main\" rel=\"\">One</li>",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:05.000100",
    "attr_class": [
      "nav",
      "main"
    ],
    "attr_rel": []
  }
])";
    // The cell [] contains neither a comma nor a quote and so stays bare, unlike the list before
    // it.
    c.csv = "attr_class,attr_rel,html,tag,text,timestamp,url\r\n"
            "\"[\"\"nav\"\", \"\"main\"\"]\",[],\"<li class=\"\"nav main\"\" rel=\"\"\"\">One</li>\",li,One,"
            "2024-01-31T15:45:05.000100,https://example.test/\r\n";
    c.rows = {
        {"li", "One", "<li class=\"nav main\" rel=\"\">One</li>", PAGE, "2024-01-31T15:45:05.000100",
         R"({"tag": "li", "text": "One", "html": "<li class=\"nav main\" rel=\"\">One</li>", )"
         R"("url": "https://example.test/", "timestamp": "2024-01-31T15:45:05.000100", )"
         R"("attr_class": ["nav", "main"], "attr_rel": []})"},
    };
    return c;
}

// Texts that each writer must escape, quote or leave alone in its own way.
ExportCase awkward_texts() {
    ExportCase c;
    c.name = "non-ASCII, above U+FFFF, quotes, commas, line breaks, spaces, semicolon, controls";
    const QString url = QStringLiteral("https://example.test/a?b=1&c=2");
    const QString ts = QStringLiteral("2024-01-31T15:45:06.000001");
    // The json, csv and data_contents values below follow this order, so a new text needs an entry
    // at the same place in all three. A hex escape takes in every hex digit after it; here the
    // slash ends \x7f, and a letter such as "a" would have become part of the number.
    const QStringList contents = {
        QStringLiteral("Café naïve – 東京"),
        QStringLiteral("grin 😀"),
        QStringLiteral(R"(say "hi" \ back)"),
        QStringLiteral("a,b"),
        QStringLiteral("line1\nline2\r\nline3"),
        QStringLiteral("cr\ronly"),
        QStringLiteral("   leading spaces"),
        QStringLiteral("semi;colon"),
        QStringLiteral("tab\there\b\f\x01\x1f\x7f/slash"),
    };
    for (const QString& content : contents) c.items.append(make_item({{"content", content}, {"url", url}, {"timestamp", ts}}));

    // Expects content that already has its quotes and escapes, and adds just the layout around it.
    auto json_item = [](const QByteArray& content) {
        return "  {\n    \"content\": " + content +
               ",\n    \"url\": \"https://example.test/a?b=1&c=2\",\n    \"timestamp\": \"2024-01-31T15:45:06.000001\"\n  }";
    };
    // The JSON file keeps non-ASCII characters as UTF-8 and escapes control characters below 0x20.
    // Byte 0x7f stays raw, which is why the last text is an ordinary literal: a raw string could
    // not spell that byte as an escape.
    c.json = "[\n" + json_item(R"("Café naïve – 東京")") + ",\n" + json_item(R"("grin 😀")") + ",\n" +
             json_item(R"("say \"hi\" \\ back")") + ",\n" + json_item(R"("a,b")") + ",\n" +
             json_item(R"("line1\nline2\r\nline3")") + ",\n" + json_item(R"("cr\ronly")") + ",\n" +
             json_item(R"("   leading spaces")") + ",\n" +
             json_item(R"("semi;colon")") + ",\n" + json_item("\"tab\\there\\b\\f\\u0001\\u001f\x7f/slash\"") + "\n]";

    const QByteArray tail = ",2024-01-31T15:45:06.000001,https://example.test/a?b=1&c=2\r\n";
    // Neighbouring literals join before + is applied, so the header and the first text form one
    // operand. Quotes, commas, "\n" and "\r" cause quoting, and line breaks inside a cell keep
    // their bytes. Leading spaces, semicolons, tabs and other controls do not cause it.
    c.csv = "content,timestamp,url\r\n"
            "Café naïve – 東京" + tail +
            "grin 😀" + tail +
            "\"say \"\"hi\"\" \\ back\"" + tail +
            "\"a,b\"" + tail +
            "\"line1\nline2\r\nline3\"" + tail +
            "\"cr\ronly\"" + tail +
            "   leading spaces" + tail +
            "semi;colon" + tail +
            "tab\there\b\f\x01\x1f\x7f/slash" + tail;

    const QStringList data_contents = {
        R"("Caf\u00e9 na\u00efve \u2013 \u6771\u4eac")",
        R"("grin \ud83d\ude00")",
        R"("say \"hi\" \\ back")",
        R"("a,b")",
        R"("line1\nline2\r\nline3")",
        R"("cr\ronly")",
        R"("   leading spaces")",
        R"("semi;colon")",
        R"("tab\there\b\f\u0001\u001f\u007f/slash")",
    };
    for (const QString& data : data_contents) {
        c.rows.append({"", "", "", url, ts,
                       R"({"content": )" + data +
                           R"(, "url": "https://example.test/a?b=1&c=2", "timestamp": "2024-01-31T15:45:06.000001"})"});
    }
    return c;
}

// Keys in code point order: upper case before "_", "_" before lower case, U+FF21 before
// U+1F600 (which UTF-16 order would reverse); the union covers keys of either item.
ExportCase columns_by_code_point() {
    ExportCase c;
    c.name = "columns as the sorted union of keys";
    const QString ts = QStringLiteral("2024-01-31T15:45:07.000001");
    // Neither item has all the attr_ keys, so the header can come only from both together.
    c.items = {
        make_item({{"tag", u"b"_s},
                   {"text", u"x"_s},
                   {"html", u"<b>x</b>"_s},
                   {"url", PAGE},
                   {"timestamp", ts},
                   {"attr_datax", u"1"_s},
                   {QStringLiteral("attr_😀"), u"2"_s}}),
        make_item({{"tag", u"i"_s},
                   {"text", u"y"_s},
                   {"html", u"<i>y</i>"_s},
                   {"url", PAGE},
                   {"timestamp", ts},
                   {"attr_dataX", u"3"_s},
                   {"attr_data_x", u"4"_s},
                   {QStringLiteral("attr_Ａ"), u"5"_s}}),
    };
    c.json = R"([
  {
    "tag": "b",
    "text": "x",
    "html": "<b>x</b>",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:07.000001",
    "attr_datax": "1",
    "attr_😀": "2"
  },
  {
    "tag": "i",
    "text": "y",
    "html": "<i>y</i>",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:07.000001",
    "attr_dataX": "3",
    "attr_data_x": "4",
    "attr_Ａ": "5"
  }
])";
    // "X" is 0x58, "_" is 0x5F and "x" is 0x78, which gives attr_dataX, attr_data_x, attr_datax.
    // By UTF-16 units the emoji would come before U+FF21, because its first unit is 0xD83D. The
    // first row reads ",,1,,2" since that item has just the third and fifth of these columns.
    c.csv = "attr_dataX,attr_data_x,attr_datax,attr_Ａ,attr_😀,html,tag,text,timestamp,url\r\n"
            ",,1,,2,<b>x</b>,b,x,2024-01-31T15:45:07.000001,https://example.test/\r\n"
            "3,4,,5,,<i>y</i>,i,y,2024-01-31T15:45:07.000001,https://example.test/\r\n";
    // Keys are escaped in the data cell in the same way as values.
    c.rows = {
        {"b", "x", "<b>x</b>", PAGE, ts,
         R"({"tag": "b", "text": "x", "html": "<b>x</b>", "url": "https://example.test/", )"
         R"("timestamp": "2024-01-31T15:45:07.000001", "attr_datax": "1", "attr_\ud83d\ude00": "2"})"},
        {"i", "y", "<i>y</i>", PAGE, ts,
         R"({"tag": "i", "text": "y", "html": "<i>y</i>", "url": "https://example.test/", )"
         R"("timestamp": "2024-01-31T15:45:07.000001", "attr_dataX": "3", "attr_data_x": "4", "attr_\uff21": "5"})"},
    };
    return c;
}

// Records keep the job's field order in every format, write a field that found nothing
// as null (an empty cell), and leave the element columns of the database empty even for
// a field called "text".
ExportCase records() {
    ExportCase c;
    c.name = "records: field order, null, lists, a field called text";
    const QString ts = QStringLiteral("2024-01-31T15:45:08.000001");
    // The second record sets a null beside an empty list, two kinds of "nothing" that must stay
    // distinct: null and [] in JSON, an empty cell and [] in CSV.
    c.items = {
        make_record({{"title", u"Book, one"_s},
                     {"price", u"51.77"_s},
                     {"tags", QStringList{"a", "b"}},
                     {"text", QStringLiteral("Zürich")},
                     {"url", PAGE},
                     {"timestamp", ts}}),
        make_record({{"title", u"Two"_s},
                     {"price", NullValue{}},
                     {"tags", QStringList{}},
                     {"text", u"y"_s},
                     {"url", PAGE},
                     {"timestamp", ts}}),
    };
    c.json = R"([
  {
    "title": "Book, one",
    "price": "51.77",
    "tags": [
      "a",
      "b"
    ],
    "text": "Zürich",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:08.000001"
  },
  {
    "title": "Two",
    "price": null,
    "tags": [],
    "text": "y",
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:08.000001"
  }
])";
    // Here url comes before timestamp, as the fields were added; the sorted columns of the element
    // cases have them the other way round.
    c.csv = "title,price,tags,text,url,timestamp\r\n"
            "\"Book, one\",51.77,\"[\"\"a\"\", \"\"b\"\"]\",Zürich,https://example.test/,2024-01-31T15:45:08.000001\r\n"
            "Two,,[],y,https://example.test/,2024-01-31T15:45:08.000001\r\n";
    c.rows = {
        {"", "", "", PAGE, ts,
         R"({"title": "Book, one", "price": "51.77", "tags": ["a", "b"], "text": "Z\u00fcrich", )"
         R"("url": "https://example.test/", "timestamp": "2024-01-31T15:45:08.000001"})"},
        {"", "", "", PAGE, ts,
         R"({"title": "Two", "price": null, "tags": [], "text": "y", )"
         R"("url": "https://example.test/", "timestamp": "2024-01-31T15:45:08.000001"})"},
    };
    return c;
}

// Fields named so that sorting would reorder them, and a record whose every field is null.
ExportCase records_unsorted() {
    ExportCase c;
    c.name = "records: columns in field order, not sorted";
    const QString ts = QStringLiteral("2024-01-31T15:45:09");
    // Sorting would give alpha, timestamp, url, zeta, so a writer that sorts records cannot pass.
    // Both nulls still need their columns, hence the row's two leading commas.
    c.items = {
        make_record({{"zeta", NullValue{}}, {"alpha", NullValue{}}, {"url", PAGE}, {"timestamp", ts}}),
    };
    c.json = R"([
  {
    "zeta": null,
    "alpha": null,
    "url": "https://example.test/",
    "timestamp": "2024-01-31T15:45:09"
  }
])";
    c.csv = "zeta,alpha,url,timestamp\r\n"
            ",,https://example.test/,2024-01-31T15:45:09\r\n";
    c.rows = {
        {"", "", "", PAGE, ts,
         R"({"zeta": null, "alpha": null, "url": "https://example.test/", "timestamp": "2024-01-31T15:45:09"})"},
    };
    return c;
}

}  // namespace

// Builds a fresh list on every call. The dialog tests pick element_items() by its index 1 and
// count on its two items, so new cases belong at the end.
QList<ExportCase> export_cases() {
    return {empty_list(),          element_items(),         regex_items(),
            group_sequences(),     several_valued_attributes(), awkward_texts(),
            columns_by_code_point(), records(),           records_unsorted()};
}

}  // namespace zimbrel::testing
