// The tree builder against html5lib's tree-construction cases (as Debian packages them)
// and against behaviours of Chromium 156 that those cases do not hold.

#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "engine/html/tree_builder.h"
#include "tests/html/html5lib_tree_format.h"

using namespace zimbrel::html;
using namespace std::string_view_literals;

namespace {

// Parses a whole document and prints its tree in html5lib's text form, so a comparison covers
// structure, attributes and namespaces at once.
std::string tree_of(std::string_view html) { return testing::html5lib_tree(parse_html(html)); }

// Our own expectations for the cases whose html5lib tree is older than Chromium 156, by input.
const std::map<std::string, testing::TreeCase>& expected_overrides() {
    // Read once, at the first call, and kept for the whole run, so references into the map stay
    // valid. The key is the input alone, and a later case with the same input replaces an earlier
    // one.
    static const std::map<std::string, testing::TreeCase> overrides = [] {
        std::map<std::string, testing::TreeCase> m;
        for (testing::TreeCase& c : testing::read_dat(ZIMBREL_TREE_EXPECTATIONS)) m[c.data] = c;
        return m;
    }();
    return overrides;
}

// With the error code, a missing directory gives an empty list instead of an exception;
// html5lib_data() turns that into a failure with a message.
std::vector<std::filesystem::path> dat_files() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ZIMBREL_HTML5LIB_TREE_DIR, ec))
        if (entry.path().extension() == ".dat") files.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the order of the rows the same from one
    // machine to another.
    std::sort(files.begin(), files.end());
    return files;
}

// Counts the steps from each node up to the document, which itself has depth 0. The work grows
// with nodes times depth, so it stays bearable on huge inputs only because the parser caps the
// depth.
int depth_of_deepest(const Document& doc) {
    int deepest = 0;
    for (NodeId id = 0; id < doc.node_count(); ++id) {
        int depth = 0;
        for (NodeId p = doc.node(id).parent; p != kNoNode; p = doc.node(p).parent) ++depth;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

}  // namespace

// The html5lib rows feed two tests, one for the printed tree and one for the links between
// siblings, and expectations_are_current() keeps the list of overrides honest. The other tests
// cover what those cases do not: further behaviour, quirks modes, text that is not copied, copied
// subtrees, depth and attribute counts at scale, stopping a parse, and the tag table.
class TestTreeConstruction : public QObject {
    Q_OBJECT

private slots:
    void html5lib_data();
    void html5lib();
    void sibling_links_agree_with_the_child_lists_data();
    void sibling_links_agree_with_the_child_lists();
    void expectations_are_current();
    void chromium_data();
    void chromium();
    void quirks_mode_data();
    void quirks_mode();
    void text_is_a_view_of_the_input();
    void copies_keep_element_names_and_attributes();
    void deep_input_is_capped_at_chromiums_depth_data();
    void deep_input_is_capped_at_chromiums_depth();
    void many_attributes();
    void stop_check_ends_the_parse();
    void tag_names_map_to_their_ids();
};

void TestTreeConstruction::html5lib_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const auto files = dat_files();
    // Without this check a machine that lacks the files would have no rows and compare nothing.
    QVERIFY2(!files.empty(), "no html5lib .dat files: install golang-golang-x-net-dev (scripts/packages/test.txt)");
    for (const auto& file : files) {
        for (const testing::TreeCase& c : testing::read_dat(file.string())) {
            // Fragment cases need a context element this program never parses in;
            // scripted cases assume scripting, which a scraper's parse never has.
            if (c.fragment || c.script_on) continue;
            std::string expected = c.document;
            // Looked up by input, so a case that occurs in several files gets the same override in
            // each.
            if (auto it = expected_overrides().find(c.data); it != expected_overrides().end())
                expected = it->second.document;
            // The row is named after its file and line, as in "name.dat:120", which leads from a
            // failure straight to the case.
            const std::string name = file.filename().string() + ":" + std::to_string(c.line);
            QTest::newRow(name.c_str()) << QString::fromStdString(c.data) << QString::fromStdString(expected);
        }
    }
}

void TestTreeConstruction::html5lib() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const std::string got = tree_of(input.toStdString());
    QCOMPARE(QString::fromStdString(got), expected);
}

// The tree keeps no previous-sibling link on a first child and no last-child link at
// all: both are read from the first child. Across the trees that html5lib's cases build
// (foster parenting and the adoption agency insert before and remove), they agree with
// the child lists.
void TestTreeConstruction::sibling_links_agree_with_the_child_lists_data() { html5lib_data(); }

// Walks each child list forwards and checks the derived answers against it. For children a, b, c,
// previous_sibling must give none, a and b in turn, and last_child must give c.
void TestTreeConstruction::sibling_links_agree_with_the_child_lists() {
    QFETCH(QString, input);
    const Document doc = parse_html(input.toStdString());
    for (NodeId id = 0; id < doc.node_count(); ++id) {
        NodeId previous = kNoNode;
        for (NodeId c = doc.node(id).first_child; c != kNoNode; c = doc.node(c).next_sibling) {
            QCOMPARE(doc.node(c).parent, id);
            QCOMPARE(doc.previous_sibling(c), previous);
            previous = c;
        }
        // After the loop, previous holds the last child, or kNoNode for a node without children,
        // which is what last_child must give for one.
        QCOMPARE(doc.last_child(id), previous);
    }
}

// Every entry of our list names an html5lib input whose html5lib tree differs from ours,
// so that a stale entry or a typo is noticed.
void TestTreeConstruction::expectations_are_current() {
    // Gathers the trees as html5lib has them, with the same filter as html5lib_data(), so an
    // override for a fragment or scripted case counts as unknown.
    std::map<std::string, std::string> html5lib;
    for (const auto& file : dat_files())
        for (const testing::TreeCase& c : testing::read_dat(file.string()))
            if (!c.fragment && !c.script_on) html5lib[c.data] = c.document;
    // An empty map means that the expectations file was not read; the loop below would then pass
    // without checking anything.
    QVERIFY(!expected_overrides().empty());
    for (const auto& [data, c] : expected_overrides()) {
        QVERIFY2(!c.reason.empty(), data.c_str());
        const auto it = html5lib.find(data);
        QVERIFY2(it != html5lib.end(), ("not an html5lib case: " + data).c_str());
        // An entry whose reason holds this exact phrase may agree with html5lib's tree. Every
        // other entry has to differ, or it overrides nothing and should go.
        if (c.reason.find("(expected: the standard's tree)") == std::string::npos)
            QVERIFY2(it->second != c.document, ("the same tree as html5lib's: " + data).c_str());
    }
}

// Behaviours measured in Chromium 156 (DOMParser) that html5lib's cases do not hold.
void TestTreeConstruction::chromium_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Supplies the html, head and empty body lines that these cases share. The body text therefore
    // starts with a line break and is indented as for children of body.
    const auto row = [](const char* name, const char* input, const char* body) {
        QTest::newRow(name) << QString(input)
                            << QString("| <html>\n|   <head>\n|   <body>") + QString(body);
    };
    // `</x-b>` matches no open element and is ignored, so "b" joins "a" in one text node.
    row("unknown end tag matches by name", "<x-a>a</x-b>b", "\n|     <x-a>\n|       \"ab\"");
    // `</x-a>` closes the x-b inside it as well, and the last "a" lands beside x-a.
    row("unknown elements nest by name", "<x-a><x-b>b</x-a>a",
        "\n|     <x-a>\n|       <x-b>\n|         \"b\"\n|     \"a\"");
    row("text at the end of a form stays in it", "<form>Remember me</form> x",
        "\n|     <form>\n|       \"Remember me\"\n|     \" x\"");
    row("dialog closes p", "<p>a<dialog>b", "\n|     <p>\n|       \"a\"\n|     <dialog>\n|       \"b\"");
    row("search closes p", "<p>a<search>b", "\n|     <p>\n|       \"a\"\n|     <search>\n|       \"b\"");
    row("isindex is an ordinary element", "<isindex prompt=x>",
        "\n|     <isindex>\n|       prompt=\"x\"");
    row("menuitem is not void", "<menuitem>a<b>c",
        "\n|     <menuitem>\n|       \"a\"\n|       <b>\n|         \"c\"");
    row("select keeps div and span", "<select><div><span>a</span></div><option>b</select>",
        "\n|     <select>\n|       <div>\n|         <span>\n|           \"a\"\n|       <option>\n|         \"b\"");
    // The hr closes the open option and becomes a child of the select, and so does the text after
    // it.
    row("select keeps hr after closing option", "<select><option>a<hr>b</select>",
        "\n|     <select>\n|       <option>\n|         \"a\"\n|       <hr>\n|       \"b\"");
    // The input element closes the select, so it and the text that follows are its siblings, not
    // its content.
    row("input ends an open select", "<select><option>a<input>b",
        "\n|     <select>\n|       <option>\n|         \"a\"\n|     <input>\n|     \"b\"");
    row("nested select is ignored and closes the outer", "<select id=a><select id=b>x",
        "\n|     <select>\n|       id=\"a\"\n|     \"x\"");
    // A p start tag normally closes an open p. The select hides the outer one from that search, so
    // the new p nests inside.
    row("select ends the scope of an outer p", "<p><select><p>x",
        "\n|     <p>\n|       <select>\n|         <p>\n|           \"x\"");
    // The select also hides the button from its own end tag. `</button>` is ignored, and y
    // continues the text of the open option, giving "xy".
    row("button stays open over a select", "<button><select><option>x</button>y",
        "\n|     <button>\n|       <select>\n|         <option>\n|           \"xy\"");
    // The second option carries the selected attribute, so its content, and not the first one's,
    // is copied with the nested b. The original stays in place.
    row("selectedcontent copies the selected option",
        "<select><selectedcontent></selectedcontent><option>x</option><option selected>y<b>z</b></option></select>",
        "\n|     <select>\n|       <selectedcontent>\n|         \"y\"\n|         <b>\n|           \"z\""
        "\n|       <option>\n|         \"x\"\n|       <option>\n|         selected=\"\"\n|         \"y\""
        "\n|         <b>\n|           \"z\"");
    // Filled when inserted: what the page puts inside it afterwards follows the copy.
    row("selectedcontent after the options, first enabled option",
        "<select><option disabled>x</option><option>y</option><selectedcontent><i>own</i></selectedcontent></select>",
        "\n|     <select>\n|       <option>\n|         disabled=\"\"\n|         \"x\"\n|       <option>\n|         \"y\""
        "\n|       <selectedcontent>\n|         \"y\"\n|         <i>\n|           \"own\"");
    row("selectedcontent inside an option shows nothing",
        "<select><option selected><selectedcontent></selectedcontent>x</option></select>",
        "\n|     <select>\n|       <option>\n|         selected=\"\"\n|         <selectedcontent>\n|         \"x\"");
    // Selected when inserted, the option's empty content replaces what the open
    // selectedcontent holds: the option itself.
    row("an option selected inside an open selectedcontent",
        "<select><option>a</option><selectedcontent><option selected>b</option></selectedcontent></select>",
        "\n|     <select>\n|       <option>\n|         \"a\"\n|       <selectedcontent>");
    row("a list box fills no selectedcontent",
        "<select multiple><selectedcontent></selectedcontent><option selected>x</select>",
        "\n|     <select>\n|       multiple=\"\"\n|       <selectedcontent>\n|       <option>\n|         selected=\"\"\n|         \"x\"");
    // A character reference does not split a text node, but a comment between two runs does.
    row("adjacent runs merge into one text node", "a&amp;b<!---->c",
        "\n|     \"a&b\"\n|     <!--  -->\n|     \"c\"");
    row("svg attributes keep their namespace", "<svg><a xlink:href=u xml:lang=en>",
        "\n|     <svg svg>\n|       <svg a>\n|         xlink href=\"u\"\n|         xml lang=\"en\"");
    // The whole tree, for inputs that reach beyond the body or hold a NUL.
    const auto whole = [](const char* name, std::string_view input, const char* tree) {
        // Passing through std::string keeps the length, so a NUL in the input reaches the parser.
        QTest::newRow(name) << QString::fromStdString(std::string(input)) << QString(tree);
    };
    // The marker that marquee leaves in the list of active formatting elements hides the first
    // nobr from the second start tag. The old nobr is therefore closed as by an ordinary end tag,
    // and the new one becomes its sibling. The marquee stands before the table because content
    // misplaced in a table is moved in front of it.
    whole("adoption agency closes nobr as an end tag after a marker", "<nobr><table><marquee></table><nobr>"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <nobr>\n|       <marquee>\n|       <table>\n|     <nobr>");
    // A column group takes white space only, so the run "y " is split: the letter is dropped and
    // the space kept.
    whole("white space of a run kept in a template's column group", "<template><col>y "sv,
          "| <html>\n|   <head>\n|     <template>\n|       content\n|         <col>\n|         \" \"\n|   <body>");
    // End tag names arrive in lower case while the SVG element is called foreignObject. The two do
    // not match, the end tag is ignored, and the text stays in math.
    whole("end tag under math compares with SVG names as spelled", "<svg><foreignObject><math></foreignObject>x"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       <svg foreignObject>\n|         <math math>\n|           \"x\"");
    whole("search is not special", "<em><search></em>"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <em>\n|       <search>");
    whole("form inserted in a table inside a template", "<template><table><form>"sv,
          "| <html>\n|   <head>\n|     <template>\n|       content\n|         <table>\n|           <form>\n|   <body>");
    // The reference gives U+FFFD, which is not counted as content that rules out a frameset, so
    // the frameset replaces the body together with its text.
    whole("replacement character from a reference keeps frameset-ok", "&#0<frameset>"sv,
          "| <html>\n|   <head>\n|   <frameset>");
    whole("replacement character keeps frameset-ok in foreign content", "<svg>&#0;</svg><frameset>"sv,
          "| <html>\n|   <head>\n|   <frameset>");
    whole("SVG spelling of an end tag ends no HTML element", "<clipPath><svg></clipPath>x"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <clippath>\n|       <svg svg>\n|         \"x\"");
    whole("bgsound starts a template's body", "<template><bgsound><td>"sv,
          "| <html>\n|   <head>\n|     <template>\n|       content\n|         <bgsound>\n|   <body>");
    whole("title starts a template's body", "<template><title></title><td>"sv,
          "| <html>\n|   <head>\n|     <template>\n|       content\n|         <title>\n|   <body>");
    // center is a special element that the search for the form may not pass, so the end tag is
    // ignored and x lands in center. In the next case a span does not stop the search, and x ends
    // up beside the form.
    whole("form end tag in a template stops at a special element", "<template><form><center></form>x"sv,
          "| <html>\n|   <head>\n|     <template>\n|       content\n|         <form>\n|           <center>\n|             \"x\"\n|   <body>");
    whole("form end tag in a template closes over an ordinary element", "<template><form><span></form>x"sv,
          "| <html>\n|   <head>\n|     <template>\n|       content\n|         <form>\n|           <span>\n|         \"x\"\n|   <body>");
    // In a template the copy is made as the option's content arrives. The next case has the option
    // complete before selectedcontent is inserted, and there it stays empty.
    whole("selectedcontent in a template copies the option when its content changes", "<template><select><selectedcontent><option>x"sv,
          "| <html>\n|   <head>\n|     <template>\n|       content\n|         <select>\n|           <selectedcontent>\n|             \"x\"\n|   <body>");
    whole("selectedcontent in a template is not filled when inserted", "<template><select><option>x</option><selectedcontent></selectedcontent></select>"sv,
          "| <html>\n|   <head>\n|     <template>\n|       content\n|         <select>\n|           <option>\n|             \"x\"\n|           <selectedcontent>\n|   <body>");
    whole("datalist options are not the select's", "<select><selectedcontent><datalist><option>y"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <selectedcontent>\n|         <datalist>\n|           <option>\n|             \"y\"");
    whole("NUL after less-than kept as U+FFFD", "<\0"sv,
          "| <html>\n|   <head>\n|   <body>\n|     \"<\uFFFD\"");
    whole("NUL before any element ignored in the initial mode", "\0<!DOCTYPE html><p>"sv,
          "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>");
    whole("NUL before head ignored", "\0<head a=b>"sv,
          "| <html>\n|   <head>\n|     a=\"b\"\n|   <body>");
    whole("NUL in head ignored", "<head>\0<meta>"sv,
          "| <html>\n|   <head>\n|     <meta>\n|   <body>");
    // If the NUL counted as text, it would lead back into the body and the comment would go there.
    // The comment must stay a child of html, after body.
    whole("NUL after body changes no mode", "<body></body>\0<!--c-->"sv,
          "| <html>\n|   <head>\n|   <body>\n|   <!-- c -->");
    whole("NUL in a column group ignored", "<table><colgroup>\0<col>"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <table>\n|       <colgroup>\n|         <col>");
    whole("processing instruction", "x<?target a b?>y"sv,
          "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n|     <?target a b>\n|     \"y\"");
    whole("processing instructions where comments go", "<html><?t a?><head><?u b?></head><?v c?><body>"sv,
          "| <html>\n|   <?t a>\n|   <head>\n|     <?u b>\n|   <?v c>\n|   <body>");
    // Processing instructions stay where they stand in a table, as comments do, and are not moved
    // in front of it like stray text.
    whole("processing instruction in a table", "<table><?t a?><tr><?u?><td>x</table>"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <table>\n|       <?t a>\n|       <tbody>\n|         <tr>\n|           <?u >\n|           <td>\n|             \"x\"");
    whole("processing instruction after html", "</html><?t a?>"sv,
          "| <html>\n|   <head>\n|   <body>\n| <?t a>");
    whole("processing instruction in foreign content", "<svg><?pi x?></svg>"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       <?pi x>");
    whole("unterminated processing instruction at the end dropped", "<p>x<?t data"sv,
          "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"x\"");
    whole("xml target is a bogus comment", "<!DOCTYPE html><?xml version='1.0'?><p>"sv,
          "| <!DOCTYPE html>\n| <!-- ?xml version='1.0'? -->\n| <html>\n|   <head>\n|   <body>\n|     <p>");
    whole("invalid target is a bogus comment", "<?t.a b>"sv,
          "| <!-- ?t.a b -->\n| <html>\n|   <head>\n|   <body>");
}

void TestTreeConstruction::chromium() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(tree_of(input.toStdString())), expected);
}

// The modes are stored as int so that the enumeration needs no registration as a column type;
// quirks_mode() converts its result in the same way.
void TestTreeConstruction::quirks_mode_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("mode");
    const int no = int(QuirksMode::NoQuirks), limited = int(QuirksMode::LimitedQuirks),
              quirks = int(QuirksMode::Quirks);
    QTest::newRow("html5") << "<!DOCTYPE html>" << no;
    QTest::newRow("none") << "<p>" << quirks;
    // This row and the next share their public identifier. Without a system identifier it means
    // full quirks, with one only limited quirks.
    QTest::newRow("HTML 4.01 Transitional without system id")
        << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">" << quirks;
    QTest::newRow("HTML 4.01 Transitional with system id")
        << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
           "\"http://www.w3.org/TR/html4/loose.dtd\">"
        << limited;
    QTest::newRow("HTML 4.01 Strict") << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                                         "\"http://www.w3.org/TR/html4/strict.dtd\">"
                                      << no;
    QTest::newRow("XHTML 1.0 Transitional")
        << "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
        << limited;
    // Both the keyword and the identifier are in lower case, so the comparison has to ignore case.
    QTest::newRow("HTML 3.2 prefix, any case")
        << "<!doctype html public \"-//w3c//dtd html 3.2 final//en\">" << quirks;
    // The one row in which a system identifier on its own decides the mode.
    QTest::newRow("IBM system id") << "<!DOCTYPE html SYSTEM "
                                      "\"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">"
                                   << quirks;
    QTest::newRow("other name") << "<!DOCTYPE svg>" << quirks;
}

void TestTreeConstruction::quirks_mode() {
    QFETCH(QString, input);
    QFETCH(int, mode);
    QCOMPARE(int(parse_html(input.toStdString()).quirks_mode()), mode);
}

// Text that the parser takes over unchanged must stay a view of the source that the document
// holds, not a copy. Each of the two paragraphs covers one side of that rule.
void TestTreeConstruction::text_is_a_view_of_the_input() {
    const std::string plain(200, 'x');
    const Document doc = parse_html("<p>" + plain + "</p><p>a&amp;b</p>");
    const std::string_view source = doc.source();
    // The parser was given a temporary string, so the document has to keep the source itself for
    // the views to remain valid.
    QVERIFY(!source.empty());
    int viewed = 0, copied = 0;
    for (NodeId id = 0; id < doc.node_count(); ++id) {
        const Node& n = doc.node(id);
        if (n.kind != NodeKind::Text) continue;
        const std::string_view text = doc.text(n);
        const bool view = doc.in_source(n.text);
        if (text == plain && view) ++viewed;
        if (text == "a&b" && !view) ++copied;  // the reference changed the text
    }
    // Exactly one of each also shows that each text occurs once in the tree and is not split into
    // several nodes.
    QCOMPARE(viewed, 1);
    QCOMPARE(copied, 1);
}

// A selectedcontent's copy of its option: names outside the tag table, SVG's mixed-case
// names of known and unknown tags, and the attributes of each, as in the original.
void TestTreeConstruction::copies_keep_element_names_and_attributes() {
    // The same markup is parsed once inside the option and expected twice: in the option and in
    // its copy.
    const std::string option = "<x-y a=1>t</x-y><svg><clipPath id=c></clipPath><foreignObject b=2></foreignObject></svg>";
    // The indentation suits both places, because selectedcontent and option are both children of
    // the select and their contents sit at the same depth.
    const std::string content = "\n|         <x-y>\n|           a=\"1\"\n|           \"t\"\n|         <svg svg>"
                                "\n|           <svg clipPath>\n|             id=\"c\""
                                "\n|           <svg foreignObject>\n|             b=\"2\"";
    const std::string expected = "| <html>\n|   <head>\n|   <body>\n|     <select>\n|       <selectedcontent>" +
                                 content + "\n|       <option>\n|         selected=\"\"" + content;
    QCOMPARE(QString::fromStdString(tree_of("<select><selectedcontent></selectedcontent><option selected>" + option +
                                            "</option></select>")),
             QString::fromStdString(expected));
}

// The units are repeated without end tags, so each repetition would nest deeper. They cover plain
// blocks, a formatting element that is reopened, and tables with the rows and cells they imply.
void TestTreeConstruction::deep_input_is_capped_at_chromiums_depth_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("count");
    QTest::newRow("nested div") << "<div>" << 200000;
    QTest::newRow("unclosed b with text") << "<b>x" << 100000;
    QTest::newRow("nested table cells") << "<table><tr><td>" << 20000;
}

// The tree stops growing at Chromium's depth however deep the input nests.
void TestTreeConstruction::deep_input_is_capped_at_chromiums_depth() {
    QFETCH(QString, unit);
    QFETCH(int, count);
    std::string html;
    const std::string u = unit.toStdString();
    for (int i = 0; i < count; ++i) html += u;
    const Document doc = parse_html(std::move(html));
    // The document node, then at most kMaximumTreeDepth + 1 levels of elements and text.
    QVERIFY(depth_of_deepest(doc) <= int(kMaximumTreeDepth) + 2);
    // At least one node per unit must exist, so the cap moves elements to a shallower place
    // instead of dropping them.
    QVERIFY(doc.node_count() > std::size_t(count));
}

void TestTreeConstruction::many_attributes() {
    std::string html = "<div";
    for (int i = 0; i < 100000; ++i) html += " a" + std::to_string(i) + "=v";
    // Repeats a name from early in the list, so the parser has to find it among a hundred thousand
    // others and drop it.
    html += " a5=dup>";
    const Document doc = parse_html(std::move(html));
    // Node ids run from 0 to node_count() - 1, so a plain scan finds the single div.
    NodeId div = kNoNode;
    for (NodeId id = 0; id < doc.node_count(); ++id)
        if (doc.is_html(id, Tag::Div)) div = id;
    QVERIFY(div != kNoNode);
    QCOMPARE(doc.attributes(div).size(), std::size_t(100000));
    // Looks up the last distinct name, which shows that the lookup reaches the end of a long list.
    QCOMPARE(doc.find_attribute(div, "a99999")->value, std::string_view("v"));
}

// The callback asks for a stop at its third call, and parse_html() must then leave by throwing
// ParseStopped. The input is long enough for the parser to ask at least that often.
void TestTreeConstruction::stop_check_ends_the_parse() {
    std::string html;
    for (int i = 0; i < 100000; ++i) html += "<p>x</p>";
    int calls = 0;
    bool stopped = false;
    try {
        parse_html(std::string_view(html), [&] { return ++calls == 3; });
    } catch (const ParseStopped&) {
        stopped = true;
    }
    QVERIFY(stopped);
    // Also proves that the callback is not asked again once it has returned true.
    QCOMPARE(calls, 3);
    // Without a stop the same input parses to the end.
    QVERIFY(parse_html(std::string_view(html), [] { return false; }).node_count() > 200000);
}

void TestTreeConstruction::tag_names_map_to_their_ids() {
    // Unknown has to remain the last value of Tag, since the loop takes every value below it for a
    // real tag. Mapping each name back to its own value rules out missing and shared names.
    for (std::size_t t = 0; t < std::size_t(Tag::Unknown); ++t) {
        const std::string_view name = tag_name(Tag(t));
        QVERIFY2(!name.empty(), "a tag without a name");
        QCOMPARE(int(tag_from_name(name)), int(t));
    }
    // Near misses of real names: an empty name, a prefix, names with letters added or missing, and
    // one in upper case. The lookup must compare the whole name and expects it in lower case
    // already.
    for (const char* other : {"", "x", "divx", "di", "DIV", "selectedcontents", "annotation-xm", "x-div"})
        QCOMPARE(int(tag_from_name(other)), int(Tag::Unknown));
}

// Runs with a core application object but without a display.
QTEST_GUILESS_MAIN(TestTreeConstruction)
#include "test_tree_construction.moc"
