// The HTML tokenizer on the cases that tree-construction tests pass over: character
// references, duplicate attributes, NULs, CR/LF, odd comment and DOCTYPE forms, script data
// escapes, CDATA and the end of the input in each kind of state.
#include <QTest>

#include "engine/html/tokenizer.h"

#include <random>
#include <string>
#include <string_view>

using namespace std::string_view_literals;
using zimbrel::html::Token;
using zimbrel::html::Tokenizer;
using zimbrel::html::TokenizerState;
using zimbrel::html::TokenType;

// Qt's metatype system must know std::string before QTest can use it as a data column. The input
// column holds std::string because rows carry NULs and must reach the tokenizer byte for byte.
Q_DECLARE_METATYPE(std::string)

namespace {

// Takes pointer and length, so a NUL inside the view does not cut the text short. Bytes that are
// not valid UTF-8 decode to U+FFFD, so this is for comparing and printing only.
QString text(std::string_view bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// Makes control characters visible as a backslash and a letter, so a failed comparison can be read
// and an expected row can spell them. Characters outside the BMP arrive as two surrogate halves,
// take the default branch one after the other and join again in the result.
QString escaped(std::string_view bytes)
{
    QString out;
    for (const QChar c : text(bytes)) {
        switch (c.unicode()) {
        // A kept NUL reads as a backslash and a zero, which tells it apart from one that the
        // tokenizer replaced by U+FFFD.
        case 0: out += "\\0"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\f': out += "\\f"; break;
        default: out += c;
        }
    }
    return out;
}

// Writes a tag in one fixed form whatever its source looked like: single-quoted, unquoted and
// missing values all come out in double quotes. `<a b='x'/>` renders as `<a b="x"/>`, and a bare
// `a` as `a=""`.
QString render_tag(const Token& t)
{
    // Any type but StartTag is written as an end tag, so callers pass only the two tag types.
    QString out = t.type == TokenType::StartTag ? "<" : "</";
    out += escaped(t.name);
    // Attributes keep the tokenizer's order and nothing is filtered here, so a duplicate that the
    // tokenizer failed to drop would show up in the row.
    for (const auto& a : t.attributes)
        out += QStringLiteral(" %1=\"%2\"").arg(escaped(a.name), escaped(a.value));
    return out + (t.self_closing ? "/>" : ">");
}

// Asks the has_ flags, not the strings, whether an identifier is there, so an empty identifier
// differs from an absent one: `PUBLIC "" ''` gives both keywords with empty quotes, while a bare
// `PUBLIC` gives neither. SYSTEM is printed before a system identifier even when a public one
// precedes it, which the markup itself does not do.
QString render_doctype(const Token& t)
{
    QString out = "<!DOCTYPE";
    if (!t.name.empty())
        out += " " + escaped(t.name);
    if (t.has_public_id)
        out += " PUBLIC \"" + escaped(t.public_id) + "\"";
    if (t.has_system_id)
        out += " SYSTEM \"" + escaped(t.system_id) + "\"";
    if (t.force_quirks)
        out += " quirks";
    return out + ">";
}

// Drives the tokenizer the way the tree builder does for the elements that change its state, so
// that the cases read as ordinary markup; adjacent character tokens are joined as "#text".
QStringList tokenize(std::string_view input)
{
    Tokenizer tokenizer(input);
    // One token is filled again by each call of next(), so whatever the loop needs from it is
    // rendered before the next round.
    Token token;
    QStringList out;
    // Counts open svg and math elements in place of the tree builder's stack of open elements;
    // above zero, CDATA sections are allowed.
    int foreign_depth = 0;
    bool ended = false;
    tokenizer.set_cdata_allowed(false);
    while (tokenizer.next(token)) {
        // The loop runs on after the end-of-file token to catch a tokenizer that returns anything
        // more. This and the other early returns give a one-line list that matches no row, so the
        // failed comparison prints the reason.
        if (ended)
            return {"token after the end of the file"};
        switch (token.type) {
        case TokenType::Character:
            if (token.data.empty())
                return {"empty character token"};
            // Only text entries start with '#', since the other renderings start with '<'. The
            // tokenizer may split a run, as in "a", NUL, "b"; joined here, it reads as one entry,
            // "#a\0b".
            if (!out.isEmpty() && out.last().startsWith('#'))
                out.last() += escaped(token.data);
            else
                out << "#" + escaped(token.data);
            break;
        case TokenType::StartTag: {
            out << render_tag(token);
            // The state has to be set between this start tag and the next call of next(), because
            // that call already reads the element's content. Set later, the `&amp;` in
            // `<style>&amp;</style>` would be resolved as ordinary data.
            const std::string_view n = token.name;
            if (n == "svg" || n == "math")
                ++foreign_depth;
            else if (n == "title" || n == "textarea")
                tokenizer.set_state(TokenizerState::RCDATA);
            else if (n == "style" || n == "xmp" || n == "iframe" || n == "noembed" || n == "noframes")
                tokenizer.set_state(TokenizerState::RAWTEXT);
            else if (n == "script")
                tokenizer.set_state(TokenizerState::ScriptData);
            else if (n == "plaintext")
                tokenizer.set_state(TokenizerState::PLAINTEXT);
            break;
        }
        case TokenType::EndTag:
            out << render_tag(token);
            // The guard keeps a stray `</svg>` from taking the count below zero, where the next
            // `<svg>` would no longer allow CDATA.
            if ((token.name == "svg" || token.name == "math") && foreign_depth > 0)
                --foreign_depth;
            break;
        case TokenType::Comment:
            // Processing instructions come as comment tokens with a flag, the target in name and
            // the rest in data. The space between them is always written, so `<?t?>` renders as
            // `<?t >`.
            if (token.processing_instruction)
                out << "<?" + escaped(token.name) + " " + escaped(token.data) + ">";
            else
                out << "<!--" + escaped(token.data) + "-->";
            break;
        case TokenType::Doctype: out << render_doctype(token); break;
        case TokenType::EndOfFile:
            // Recorded instead of returned, so that the next round can still notice a surplus
            // token.
            ended = true;
            if (tokenizer.position() != input.size())
                return {"end of file before the end of the input"};
            break;
        }
        // Renewed after every token, because the tokenizer decides about `<![CDATA[` in the
        // following call. In `<svg></svg><![CDATA[x]]>` the count is back at zero by then and the
        // section becomes a comment.
        tokenizer.set_cdata_allowed(foreign_depth > 0);
    }
    if (!ended)
        return {"no end-of-file token"};
    return out;
}

}  // namespace

// The table in tokens_data() covers what the tokenizer recognizes, compared in the rendered form
// that tokenize() builds. That form joins text and hides storage, so the remaining tests use the
// tokenizer directly: for token boundaries, views into the input, large attribute lists, the order
// of calls between tokens, and random bytes.
class TestTokenizer : public QObject {
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void nul_in_data_and_cdata_is_a_token_of_its_own();
    void unchanged_text_and_attribute_values_are_views_into_the_input();
    void many_attributes_keep_the_first_of_each_name();
    void text_before_cdata_ends_before_the_cdata_decision();
    void appropriate_end_tag_follows_the_last_start_tag();
    void arbitrary_bytes_end_in_one_end_of_file();
};

// Each row pairs an input with its expected tokens in the notation of tokenize(). An empty list
// means that nothing but the end of the file came out, as for a tag that the input cuts off.
void TestTokenizer::tokens_data()
{
    // The column names and types have to match the QFETCH lines in tokens(); QTest checks them
    // only at run time.
    QTest::addColumn<std::string>("input");
    QTest::addColumn<QStringList>("tokens");
    // A plain literal turns into a string_view that ends at its first NUL, so rows with a NUL in
    // them need the sv suffix to keep the rest of their bytes.
    const auto row = [](const char* name, std::string_view input, QStringList tokens) {
        QTest::newRow(name) << std::string(input) << tokens;
    };

    // Named references: the longest name wins, the legacy names need no semicolon.
    row("named with semicolon", "I'm &not;it", {"#I'm ¬it"});
    row("legacy name without semicolon", "I'm &notit", {"#I'm ¬it"});
    row("longer name with semicolon", "I'm &notin;", {"#I'm ∉"});
    // The name notin exists only with its semicolon, so the match goes back to the legacy name
    // not, and "in" stays as text.
    row("longer name without semicolon falls back to legacy", "&notin", {"#¬in"});
    row("prefix of a name only", "&no x", {"#&no x"});
    row("legacy forms in a row", "&amp &lt&gt;&AMP&copy", {"#& <>&©"});
    row("legacy name then letters", "&ampx", {"#&x"});
    row("unknown name", "&xyz; &;", {"#&xyz; &;"});
    // One name may stand for two code points, here U+2242 followed by the combining U+0338.
    row("two code points", "&NotEqualTilde;", {"#\u2242\u0338"});
    row("lone ampersands", "& && &", {"#& && &"});
    row("ampersand before NUL", "&\0"sv, {"#&\\0"});
    row("ampersand at the end", "a&", {"#a&"});
    row("legacy name at the end", "&amp", {"#&"});
    row("name prefix at the end", "&am", {"#&am"});

    // Numeric references.
    row("decimal", "&#0036;", {"#$"});
    row("hexadecimal", "&#x3f;&#X3F;", {"#??"});
    row("without semicolon", "&#65x&#x41g", {"#AxAg"});
    row("no digits", "&# &#x &#xg &#;", {"#&# &#x &#xg &#;"});
    row("no digits at the end", "&#x", {"#&#x"});
    row("digits at the end", "&#x41", {"#A"});
    row("NUL", "&#0;&#x0000;", {"#\uFFFD\uFFFD"});
    // References to 0x80 through 0x9F are read as windows-1252: 0x80 gives U+20AC, and decimal
    // 150, which is 0x96, gives U+2013. The next row has two values that windows-1252 leaves
    // unassigned, and these keep their number.
    row("windows-1252 range", "&#x80;&#150;&#x9F;&#x82;", {"#\u20AC\u2013\u0178\u201A"});
    row("unassigned windows-1252 kept", "&#x81;&#x8D;", {"#\u0081\u008D"});
    // Decimal 55357 is 0xD83D, so surrogates are caught by value, whichever base they are written
    // in.
    row("surrogates", "&#xD800;&#xDFFF;&#55357;", {"#\uFFFD\uFFFD\uFFFD"});
    // The second number does not fit in 64 bits, and the third keeps 0x10FFFF, a valid code point,
    // in its low 24 bits. Digits that wrapped around or were cut off could thus pass for a
    // character; the value must stay out of range once it has got there.
    row("out of range", "&#x110000;&#99999999999999999999;&#x1010FFFF;", {"#\uFFFD\uFFFD\uFFFD"});
    row("last code point", "&#x10FFFF;", {"#\U0010FFFF"});
    row("astral", "&#x1F600;", {"#😀"});
    // Only a CR in the input itself is turned into LF. One that comes from a reference stays a CR.
    row("carriage return kept", "&#13;&#x0D;", {"#\\r\\r"});
    row("control and noncharacter kept", "&#1;&#xFFFE;", {"#\u0001\uFFFE"});

    // References in attribute values.
    row("attribute: legacy name before =", "<a href=\"?a=1&copy=2\">", {"<a href=\"?a=1&copy=2\">"});
    // In an attribute value, a legacy name without its semicolon stays text when '=', a letter or
    // a digit follows, so that query strings survive. `&notin` matches not, but the "i" after it
    // keeps the whole as written; in text the same input gives "¬in".
    row("attribute: legacy name before a letter", "<a b=\"&copy2\" c='&notin'>", {"<a b=\"&copy2\" c=\"&notin\">"});
    row("attribute: legacy name before other", "<a b=\"&copy-\" c=\"&copy\">", {"<a b=\"©-\" c=\"©\">"});
    row("attribute: with semicolon", "<a b=\"&copy;2\">", {"<a b=\"©2\">"});
    row("attribute: unquoted", "<a b=&amp;c d=&ampc e=a&>", {"<a b=\"&c\" d=\"&ampc\" e=\"a&\">"});
    // The rule about the following character applies to named references alone: `&#65x` becomes
    // "Ax" in a value just as it does in text.
    row("attribute: numeric has no legacy rule", "<a b='&#x41;' c=\"&#65x\">", {"<a b=\"A\" c=\"Ax\">"});
    row("attribute: unknown", "<a b=\"&xyz;\" c=\"&\">", {"<a b=\"&xyz;\" c=\"&\">"});
    // Two values with references and a lowered name in one tag all need text that is not in the
    // input. Each must still hold its own text when the tag is finished.
    row("attribute: buffers after a reference", "<a x=\"&amp;\" Y=\"&lt;\" z=q>", {"<a x=\"&\" y=\"<\" z=\"q\">"});
    row("RCDATA resolves references", "<title>&amp;&lt</title>", {"<title>", "#&<", "</title>"});
    row("RAWTEXT does not", "<style>&amp;</style>", {"<style>", "#&amp;", "</style>"});

    // Duplicate attributes: the first wins and the ones after it keep their names.
    row("duplicate without value", "<p a b a c>", {"<p a=\"\" b=\"\" c=\"\">"});
    // Names are compared after lowering, so A repeats a and its value 2 is lost.
    row("duplicate with value", "<p a=1 A=2 b=3>", {"<p a=\"1\" b=\"3\">"});
    // The dropped value holds a reference, so it is read in full and thrown away, and the c after
    // it must still come out under its own name with an empty value.
    row("duplicate value dropped", "<p a b a=\"x&amp;\" c>", {"<p a=\"\" b=\"\" c=\"\">"});
    row("duplicate last", "<p a=1 a>", {"<p a=\"1\">"});
    row("duplicate in end tag", "</p a a=1>", {"</p a=\"\">"});

    // NULs in each state.
    row("NUL in data", "a\0b"sv, {"#a\\0b"});
    // From here on a NUL becomes U+FFFD. Plain data and CDATA keep it, because there the tree
    // builder decides what happens to it.
    row("NUL in RCDATA", "<title>a\0b</title>"sv, {"<title>", "#a\uFFFDb", "</title>"});
    row("NUL in RAWTEXT", "<style>\0</style>"sv, {"<style>", "#\uFFFD", "</style>"});
    row("NUL in script data", "<script>\0</script>"sv, {"<script>", "#\uFFFD", "</script>"});
    row("NUL in script escaped", "<script><!--\0-\0--\0--></script>"sv,
        {"<script>", "#<!--\uFFFD-\uFFFD--\uFFFD-->", "</script>"});
    row("NUL in script double escaped", "<script><!--<script>\0-\0--\0</script>--></script>"sv,
        {"<script>", "#<!--<script>\uFFFD-\uFFFD--\uFFFD</script>-->", "</script>"});
    row("NUL in PLAINTEXT", "<plaintext>\0</plaintext>"sv, {"<plaintext>", "#\uFFFD</plaintext>"});
    row("NUL in tag name", "<a\0b>"sv, {"<a\uFFFDb>"});
    row("NUL in attribute name", "<a \0=x>"sv, {"<a \uFFFD=\"x\">"});
    row("NUL in attribute values", "<a b=\"\0\" c='\0' d=\0>"sv, {"<a b=\"\uFFFD\" c=\"\uFFFD\" d=\"\uFFFD\">"});
    row("NUL in comment", "<!--\0-->"sv, {"<!--\uFFFD-->"});
    row("NUL in bogus comment", "<?\0>"sv, {"<!--?\uFFFD-->"});
    row("NUL in DOCTYPE name", "<!DOCTYPE \0>"sv, {"<!DOCTYPE \uFFFD>"});
    row("NUL in DOCTYPE name after letters", "<!DOCTYPE h\0>"sv, {"<!DOCTYPE h\uFFFD>"});
    row("NUL in public identifier", "<!DOCTYPE html PUBLIC \"\0\" '\0'>"sv,
        {"<!DOCTYPE html PUBLIC \"\uFFFD\" SYSTEM \"\uFFFD\">"});
    // The bogus DOCTYPE state discards what it reads, the NUL included; the quirks come from the
    // unexpected word after the name.
    row("NUL in bogus DOCTYPE ignored", "<!DOCTYPE html x\0y>"sv, {"<!DOCTYPE html quirks>"});
    row("NUL in CDATA kept", "<svg><![CDATA[a\0b]]></svg>"sv, {"<svg>", "#a\\0b", "</svg>"});

    // CR and CR LF read as LF everywhere.
    row("CR LF in text", "a\r\nb\rc\n\rd\r\r\n", {"#a\\nb\\nc\\n\\nd\\n\\n"});
    row("CR as whitespace in a tag", "<a\rb\r\n=\rc>", {"<a b=\"c\">"});
    row("CR LF in attribute value", "<a b=\"x\r\ny\" c='\r'>", {"<a b=\"x\\ny\" c=\"\\n\">"});
    row("CR LF in comment", "<!--a\r\nb\r-->", {"<!--a\\nb\\n-->"});
    row("CR LF in RCDATA", "<textarea>\r\nx\r</textarea>", {"<textarea>", "#\\nx\\n", "</textarea>"});
    row("CR LF in script", "<script>\r\n</script>", {"<script>", "#\\n", "</script>"});
    row("CR in public identifier", "<!DOCTYPE html PUBLIC \"a\rb\">", {"<!DOCTYPE html PUBLIC \"a\\nb\">"});
    row("CR LF in CDATA", "<svg><![CDATA[\r\n]]>", {"<svg>", "#\\n"});

    // Tags.
    row("upper case names lowered", "<DiV CLASS=\"A\" id=B>", {"<div class=\"A\" id=\"B\">"});
    row("solidus between attributes", "<a/b c / d>", {"<a b=\"\" c=\"\" d=\"\">"});
    // The slash in `d=e/` belongs to the unquoted value, so the third tag is not self-closing.
    row("self-closing", "<br/><a b='x'/><c d=e/>", {"<br/>", "<a b=\"x\"/>", "<c d=\"e/\">"});
    row("equals sign first", "<a =b>", {"<a =b=\"\">"});
    row("no space between attributes", "<a b=\"c\"d>", {"<a b=\"c\" d=\"\">"});
    row("less-than in names", "<a<b c<d>", {"<a<b c<d=\"\">"});
    row("quotes in names and unquoted values", "<a \"b' c=`x\"'<=>", {"<a \"b'=\"\" c=\"`x\"'<=\">"});
    row("not a tag", "<1> <> a < b", {"#<1> <> a < b"});
    // `</>` yields no token at all, so the texts on both sides of it join into "#ab".
    row("empty end tag", "a</>b", {"#ab"});
    row("end tag attributes", "</p class=x>", {"</p class=\"x\">"});
    row("value missing", "<a b=>", {"<a b=\"\">"});
    row("xml declaration is a bogus comment", "<?xml version=\"1.0\"?>", {"<!--?xml version=\"1.0\"?-->"});

    // Processing instructions, as Chromium 156 reads them.
    row("processing instruction", "<?target data?>x", {"<?target data>", "#x"});
    row("target keeps its case", "<?TaRget Data>", {"<?TaRget Data>"});
    row("target letters digits dash underscore", "<?a1-b_c d>", {"<?a1-b_c d>"});
    row("white space before data skipped", "<?t \t\n\f data  more ?>", {"<?t data  more >"});
    row("question mark after target starts data", "<?t?d?>", {"<?t ?d>"});
    row("only the last question mark dropped", "<?t ?\?\?>", {"<?t \?\?>"});
    row("empty data", "<?t?><?u>", {"<?t >", "<?u >"});
    row("first > ends it", "<?t a\"b>c\"?>", {"<?t a\"b>", "#c\"?>"});
    row("CR LF and NUL in data", "<?t a\r\nb\rc\0d>"sv, {"<?t a\\nb\\nc\uFFFDd>"});
    row("other characters in the target make a comment", "<?t.a b><?t=a><?t\0x>"sv,
        {"<!--?t.a b-->", "<!--?t=a-->", "<!--?t\uFFFDx-->"});
    row("xml targets make a comment", "<?XML a?><?xml-Stylesheet b?>", {"<!--?XML a?-->", "<!--?xml-Stylesheet b?-->"});
    row("no target", "<?><? x><?1>", {"<!--?-->", "<!--? x-->", "<!--?1-->"});
    // A NUL in data is normally kept, but straight after '<' it comes out as U+FFFD.
    row("NUL after <", "<\0x"sv, {"#<\uFFFDx"});
    row("end tag not a name", "</1> </ x>", {"<!--1-->", "# ", "<!-- x-->"});

    // Comments and their odd endings.
    row("empty comments", "<!----><!--><!--->", {"<!---->", "<!---->", "<!---->"});
    row("dash inside", "<!----->", {"<!----->"});
    row("double dash inside", "<!-- --x -->", {"<!-- --x -->"});
    row("bang ending", "<!--a--!>", {"<!--a-->"});
    // A `--!` closes the comment only when '>' follows. Both of them here are followed by
    // something else and go into the data, and the final `-->` ends the comment.
    row("bang then more", "<!--a--!b--!-->", {"<!--a--!b--!-->"});
    row("dashes before the end", "<!--a---->", {"<!--a---->"});
    row("nested opening", "<!--<!-- x -->", {"<!--<!-- x -->"});
    row("nested opening closed at once", "<!--<!-->", {"<!--<!-->"});
    row("lone less-than signs", "<!--a<<b-->", {"<!--a<<b-->"});
    // The renderer adds its own dashes: `<!-x>` has the data "-x" and so prints as `<!---x-->`.
    row("markup declaration without dashes", "<!x> <!> <!-x>", {"<!--x-->", "# ", "<!---->", "# ", "<!---x-->"});
    row("bogus comment ends at the first >", "<!a-->b>", {"<!--a---->", "#b>"});

    // DOCTYPEs.
    row("doctype", "<!DOCTYPE html>", {"<!DOCTYPE html>"});
    row("doctype case", "<!doctype HTML>", {"<!DOCTYPE html>"});
    row("doctype without name", "<!DOCTYPE>", {"<!DOCTYPE quirks>"});
    row("doctype without space", "<!DOCTYPEhtml>", {"<!DOCTYPE html>"});
    row("public", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"});
    row("public and system", "<!DOCTYPE html public '-//A' 'http://b'>",
        {"<!DOCTYPE html PUBLIC \"-//A\" SYSTEM \"http://b\">"});
    row("system", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">", {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">"});
    row("identifiers without spaces", "<!DOCTYPE html PUBLIC\"x\"\"y\">", {"<!DOCTYPE html PUBLIC \"x\" SYSTEM \"y\">"});
    row("empty identifiers", "<!DOCTYPE html PUBLIC \"\" ''>", {"<!DOCTYPE html PUBLIC \"\" SYSTEM \"\">"});
    row("public keyword only", "<!DOCTYPE html PUBLIC>", {"<!DOCTYPE html quirks>"});
    row("unquoted public", "<!DOCTYPE html PUBLIC x>", {"<!DOCTYPE html quirks>"});
    row("system keyword only", "<!DOCTYPE html SYSTEM >", {"<!DOCTYPE html quirks>"});
    // Junk after a complete system identifier is skipped without forcing quirks, while junk after
    // a public identifier, in the next row, forces them.
    row("junk after system keeps quirks off", "<!DOCTYPE html SYSTEM \"x\" y>", {"<!DOCTYPE html SYSTEM \"x\">"});
    row("junk after public", "<!DOCTYPE html PUBLIC \"x\" y>", {"<!DOCTYPE html PUBLIC \"x\" quirks>"});
    row("> in public identifier", "<!DOCTYPE html PUBLIC \"x>y", {"<!DOCTYPE html PUBLIC \"x\" quirks>", "#y"});
    row("> in system identifier", "<!DOCTYPE html SYSTEM 'x>", {"<!DOCTYPE html SYSTEM \"x\" quirks>"});
    row("other word after name", "<!DOCTYPE html foo>", {"<!DOCTYPE html quirks>"});
    row("quote in name", "<!DOCTYPE ht\"ml>", {"<!DOCTYPE ht\"ml>"});

    // Script data and its escape states.
    row("script end tag", "<script>a<b</SCRIPT>", {"<script>", "#a<b", "</script>"});
    row("script other end tags", "<script></scripts></b>x</script >", {"<script>", "#</scripts></b>x", "</script>"});
    row("script self-closing end tag", "<script></script/>", {"<script>", "</script/>"});
    // One level of escape does not protect the end tag: `</script>` still closes the element, and
    // `-->` is then ordinary text.
    row("script escaped", "<script><!--</script>-->", {"<script>", "#<!--", "</script>", "#-->"});
    // A `<script>` inside the escaped text opens a second level, in which `</script>` only leads
    // back to the first. It takes the `-->` and another `</script>` to end the element.
    row("script double escaped", "<script><!--<script></script>--></script>",
        {"<script>", "#<!--<script></script>-->", "</script>"});
    row("script double escaped ended by -->", "<script><!--<script>--></script>",
        {"<script>", "#<!--<script>-->", "</script>"});
    // `</scripx>` does not leave the second level, but `-->` leaves both at once, so the
    // `</script>` after it is a real end tag.
    row("script double escape end needs script", "<script><!--<script></scripx>--></script>",
        {"<script>", "#<!--<script></scripx>-->", "</script>"});
    row("script double escape start needs script", "<script><!--<scripts></script>x",
        {"<script>", "#<!--<scripts>", "</script>", "#x"});
    row("script double escape with upper case", "<script><!--<SCRIPT>--></script>",
        {"<script>", "#<!--<SCRIPT>-->", "</script>"});
    row("script escape start broken", "<script><!-x-></script>", {"<script>", "#<!-x->", "</script>"});
    row("script escaped dashes", "<script><!-- a -- b ---></script>", {"<script>", "#<!-- a -- b --->", "</script>"});
    row("script escaped less-than", "<script><!--a<b</c</script>", {"<script>", "#<!--a<b</c", "</script>"});

    // RCDATA and RAWTEXT end tags.
    row("RCDATA other end tag", "<title>a</titlex></b></title>", {"<title>", "#a</titlex></b>", "</title>"});
    row("RCDATA end tag upper case", "<title></TITLE>", {"<title>", "</title>"});
    row("RCDATA end tag with attributes", "<textarea></textarea x=1>", {"<textarea>", "</textarea x=\"1\">"});
    row("RAWTEXT tags are text", "<xmp><b>&lt;</xmp>", {"<xmp>", "#<b>&lt;", "</xmp>"});
    row("PLAINTEXT never ends", "<plaintext></plaintext><b>", {"<plaintext>", "#</plaintext><b>"});

    // CDATA sections.
    row("CDATA in foreign content", "<svg><![CDATA[x<y&amp;]]></svg>", {"<svg>", "#x<y&amp;", "</svg>"});
    row("CDATA in HTML content is a comment", "<![CDATA[x]]>", {"<!--[CDATA[x]]-->"});
    row("CDATA after foreign content ended", "<svg></svg><![CDATA[x]]>", {"<svg>", "</svg>", "<!--[CDATA[x]]-->"});
    // Of the three brackets before '>', only the last two belong to the terminator; the first is
    // content, as are the shorter runs before it.
    row("CDATA brackets", "<math><![CDATA[a]b]]c]]]>", {"<math>", "#a]b]]c]"});
    row("CDATA keyword is case-sensitive", "<svg><![cdata[x]]>", {"<svg>", "<!--[cdata[x]]-->"});
    row("text before CDATA joins it", "<svg>a<![CDATA[b]]>c", {"<svg>", "#abc"});

    // The end of the input in each kind of state.
    row("EOF after <", "a<", {"#a<"});
    row("EOF after </", "a</", {"#a</"});
    // A tag cut off by the end of the input is dropped whole, but the text before it has still to
    // be delivered.
    row("EOF in tag name", "a<div", {"#a"});
    row("EOF before attribute name", "<div ", {});
    row("EOF in attribute name", "<div a", {});
    row("EOF before attribute value", "<div a=", {});
    row("EOF in quoted value", "<div a=\"x", {});
    row("EOF in unquoted value", "<div a=x", {});
    row("EOF after quoted value", "<div a='x'", {});
    row("EOF in self-closing tag", "<div/", {});
    row("EOF in end tag", "</div", {});
    row("EOF in markup declaration", "<!", {"<!---->"});
    row("EOF in bogus comment", "<?1x", {"<!--?1x-->"});
    // The opening `<?` vanishes here, whereas `<!` at the end of the input gives an empty comment.
    row("EOF right after <?", "a<?", {"#a"});
    row("EOF in processing instruction target", "<?x", {});
    row("EOF in processing instruction data", "<?x data?", {});
    row("EOF in comment start", "<!--", {"<!---->"});
    row("EOF in comment start dash", "<!---", {"<!---->"});
    row("EOF in comment", "<!--x", {"<!--x-->"});
    row("EOF in comment end dash", "<!--x-", {"<!--x-->"});
    row("EOF in comment end", "<!--x--", {"<!--x-->"});
    row("EOF in comment end bang", "<!--x--!", {"<!--x-->"});
    // Dashes that could have begun the end of the comment are dropped at the end of the input. The
    // data is "a<!" here and in the next row too, which has one dash more.
    row("EOF in comment less-than sign states", "<!--a<!-", {"<!--a<!-->"});
    row("EOF in comment less-than sign bang dash dash", "<!--a<!--", {"<!--a<!-->"});
    row("EOF in DOCTYPE", "<!DOCTYPE", {"<!DOCTYPE quirks>"});
    row("EOF before DOCTYPE name", "<!DOCTYPE ", {"<!DOCTYPE quirks>"});
    row("EOF in DOCTYPE name", "<!DOCTYPE html", {"<!DOCTYPE html quirks>"});
    row("EOF after DOCTYPE name", "<!DOCTYPE html ", {"<!DOCTYPE html quirks>"});
    row("EOF after public keyword", "<!DOCTYPE html PUBLIC", {"<!DOCTYPE html quirks>"});
    row("EOF in public identifier", "<!DOCTYPE html PUBLIC 'x", {"<!DOCTYPE html PUBLIC \"x\" quirks>"});
    row("EOF between identifiers", "<!DOCTYPE html PUBLIC 'x' ", {"<!DOCTYPE html PUBLIC \"x\" quirks>"});
    row("EOF in system identifier", "<!DOCTYPE html SYSTEM \"y", {"<!DOCTYPE html SYSTEM \"y\" quirks>"});
    // The identifier is complete, yet the missing '>' forces quirks. In the next row the junk has
    // already led to the bogus state, where the end of the input changes nothing.
    row("EOF after system identifier", "<!DOCTYPE html SYSTEM \"y\"", {"<!DOCTYPE html SYSTEM \"y\" quirks>"});
    row("EOF in bogus DOCTYPE", "<!DOCTYPE html SYSTEM \"y\" z", {"<!DOCTYPE html SYSTEM \"y\">"});
    // An unfinished end tag name goes back to being text. Once the name is complete and an
    // attribute has begun, as in the next row, the tag is dropped like any other that is cut off.
    row("EOF in RCDATA end tag", "<title>a</tit", {"<title>", "#a</tit"});
    row("EOF in RCDATA end tag attributes", "<title>a</title x", {"<title>", "#a"});
    row("EOF in RAWTEXT less-than sign", "<style>a<", {"<style>", "#a<"});
    row("EOF in script escaped", "<script><!--x", {"<script>", "#<!--x"});
    row("EOF in script escaped dash", "<script><!--x-", {"<script>", "#<!--x-"});
    row("EOF in script double escaped", "<script><!--<script>x", {"<script>", "#<!--<script>x"});
    row("EOF in script double escape end", "<script><!--<script></scr", {"<script>", "#<!--<script></scr"});
    // A bracket held back as a possible start of `]]>` is given out as text when the input ends.
    row("EOF in CDATA", "<svg><![CDATA[x]", {"<svg>", "#x]"});
    row("EOF in CDATA end", "<svg><![CDATA[x]]", {"<svg>", "#x]]"});
    row("EOF in character reference", "<a b='&#x4", {});
}

void TestTokenizer::tokens()
{
    QFETCH(std::string, input);
    QFETCH(QStringList, tokens);
    QCOMPARE(tokenize(input), tokens);
}

// The tree builder treats a NUL differently by insertion mode, so it must get each one apart from
// the text around it. tokenize() would join the pieces and hide this, hence the loop of its own.
void TestTokenizer::nul_in_data_and_cdata_is_a_token_of_its_own()
{
    const std::string_view input = "a\0b<svg><![CDATA[c\0]]>"sv;
    Tokenizer tokenizer(input);
    Token token;
    QStringList data;
    while (tokenizer.next(token)) {
        if (token.type == TokenType::Character)
            data << escaped(token.data);
        // Allowed without regard to svg, so that the section is read as CDATA and its NUL is
        // covered too.
        tokenizer.set_cdata_allowed(true);
    }
    QCOMPARE(data, QStringList({"a", "\\0", "b", "c", "\\0"}));
}

void TestTokenizer::unchanged_text_and_attribute_values_are_views_into_the_input()
{
    const std::string_view input = "<p class=\"a b\" ID=x>some text &amp; more</p>";
    // True when the view lies wholly within the input's bytes, which proves that nothing was
    // copied. Its end may equal the input's end.
    const auto inside = [&](std::string_view v) {
        return v.data() >= input.data() && v.data() + v.size() <= input.data() + input.size();
    };
    Tokenizer tokenizer(input);
    Token token;
    QVERIFY(tokenizer.next(token));
    QCOMPARE(token.attributes.size(), 2u);
    QVERIFY(inside(token.name));
    QVERIFY(inside(token.attributes[0].value));
    QVERIFY(!inside(token.attributes[1].name));  // lowered, so copied
    QVERIFY(tokenizer.next(token));
    // Text with a reference in the middle still arrives as one token, which cannot be a view of
    // the input because "&amp;" has become "&".
    QCOMPARE(text(token.data), "some text & more");
}

void TestTokenizer::many_attributes_keep_the_first_of_each_name()
{
    // Large enough for a search through all earlier names to stand out: comparing every pair would
    // take about five billion comparisons.
    constexpr int kCount = 100000;
    std::string input = "<p";
    for (int i = 0; i < kCount; ++i)
        input += " a" + std::to_string(i) + "=" + std::to_string(i);
    // Repeats every seventh name in upper case, 14286 in all, so each has to be lowered before it
    // is recognized as a duplicate.
    for (int i = 0; i < kCount; i += 7)
        input += " A" + std::to_string(i) + "=dup";
    input += " last>";
    Tokenizer tokenizer(input);
    Token token;
    QVERIFY(tokenizer.next(token));
    // All the distinct names and "last", with none of the repeats.
    QCOMPARE(token.attributes.size(), std::size_t(kCount + 1));
    // 997 is no multiple of 7, so the sample includes names that were repeated, such as a0 and
    // a6979, as well as names that were not. The repeated ones must still hold their number, not
    // "dup".
    for (int i = 0; i < kCount; i += 997) {
        QCOMPARE(text(token.attributes[i].name), "a" + QString::number(i));
        QCOMPARE(text(token.attributes[i].value), QString::number(i));
    }
    QCOMPARE(text(token.attributes.back().name), "last");
}

// Text can leave foreign content (a formatting element reopened before it), so the tree builder
// must get the text before it is asked about the CDATA section that follows.
void TestTokenizer::text_before_cdata_ends_before_the_cdata_decision()
{
    const std::string_view input = "a<![CDATA[b]]>";
    Tokenizer tokenizer(input);
    Token token;
    tokenizer.set_cdata_allowed(true);
    QVERIFY(tokenizer.next(token));
    QCOMPARE(text(token.data), "a");
    // Permission is withdrawn after the text has been returned. Had the first call already looked
    // past "a" and settled on CDATA, this would come too late and the next token would be text
    // "b".
    tokenizer.set_cdata_allowed(false);
    QVERIFY(tokenizer.next(token));
    QCOMPARE(token.type, TokenType::Comment);
    QCOMPARE(text(token.data), "[CDATA[b]]");
}

// A tokenizer put into RCDATA without having seen the start tag ends it only when told its name.
void TestTokenizer::appropriate_end_tag_follows_the_last_start_tag()
{
    // Runs the same input from RCDATA with the given name as the last start tag; a null pointer
    // leaves the tokenizer without one.
    const auto tokens = [](const char* last_start_tag) {
        const std::string_view input = "a</title></textarea>b";
        Tokenizer tokenizer(input);
        tokenizer.set_state(TokenizerState::RCDATA);
        if (last_start_tag)
            tokenizer.set_last_start_tag(last_start_tag);
        Token token;
        QStringList out;
        while (tokenizer.next(token) && token.type != TokenType::EndOfFile)
            out << (token.type == TokenType::EndTag ? "</" + text(token.name) + ">" : "#" + text(token.data));
        return out;
    };
    // With no name to match, both end tags are text. With "title" the first one ends RCDATA, and
    // `</textarea>` is then an ordinary end tag in data.
    QCOMPARE(tokens(nullptr), QStringList({"#a</title></textarea>b"}));
    QCOMPARE(tokens("textarea"), QStringList({"#a</title>", "</textarea>", "#b"}));
    QCOMPARE(tokens("title"), QStringList({"#a", "</title>", "</textarea>", "#b"}));
}

void TestTokenizer::arbitrary_bytes_end_in_one_end_of_file()
{
    // Bytes drawn mostly from the ones that steer the tokenizer, so that every state is reached.
    const std::string_view alphabet = "<>/!-?&#;=\"' \r\n\0[]xX1aAsScriptCDATADOCTYPEPUBLICamp\x80\xff"sv;
    // The fixed seed and the generator's standardized sequence give the same inputs in every run,
    // so a failing round can be repeated.
    std::mt19937 random(20261221);
    for (int round = 0; round < 3000; ++round) {
        std::string input(random() % 64, ' ');
        for (char& c : input)
            c = alphabet[random() % alphabet.size()];
        Tokenizer tokenizer(input);
        // Casts 0 to 4 to the enumeration, here and after start tags below, so reordering
        // TokenizerState changes which states this test enters.
        tokenizer.set_state(static_cast<TokenizerState>(round % 5));
        Token token;
        int tokens = 0, ends = 0;
        std::size_t last_position = 0;
        // The bound ends the loop if the tokenizer stops making progress. A round cut off in this
        // way has not seen its end of file, so the count of ends below fails instead of the test
        // hanging.
        while (tokenizer.next(token) && tokens++ <= 2 * static_cast<int>(input.size()) + 2) {
            QVERIFY(tokenizer.position() >= last_position);
            last_position = tokenizer.position();
            ends += token.type == TokenType::EndOfFile;
            if (token.type == TokenType::Character)
                QVERIFY(!token.data.empty());
            // Changes state where the tree builder would, but at random, so that a state also
            // meets input that was not written for it.
            if (token.type == TokenType::StartTag)
                tokenizer.set_state(static_cast<TokenizerState>(random() % 5));
            tokenizer.set_cdata_allowed(random() % 2);
        }
        QCOMPARE(ends, 1);
        // The last token seen is the end of the file, so its position shows that every byte was
        // consumed.
        QCOMPARE(last_position, input.size());
    }
}

// No application object is made, as nothing here needs an event loop. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestTokenizer)
#include "test_tokenizer.moc"
