/*
 * Builds HTML test pages by appending literals and counters to one byte array, with no randomness,
 * so the same target gives the same bytes. The listing turns its target into a section count up
 * front, while the article keeps a running tally and stops once that reaches the target. Both
 * treat the target as approximate, and a change to the markup must be matched in the numbers that
 * count it.
 */
#include "generated_page.h"

namespace zimbrel::bench {

QByteArray generated_page(int element_target) {
    // A section has 44 written elements, and an HTML parser adds the tbody that the table leaves
    // out, making 45. 200000 / 45 + 1 gives 4445 sections; the + 1 leaves one section for a target
    // of 0.
    const int sections = element_target / 45 + 1;
    QByteArray page;
    page.reserve(qsizetype(sections) * 1400 + 1024);
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Generated listing</title>"
            "<style>.section{margin:1em} .price{color:#080}</style></head>\n<body>\n"
            "<nav id=\"top\"><a href=\"/\">Home</a> | <a href=\"/about\">About</a></nav>\n";
    for (int s = 0; s < sections; ++s) {
        const QByteArray n = QByteArray::number(s);
        page += "<div class=\"section\" id=\"s" + n + "\">\n  <h2>Section " + n + "</h2>\n"
                "  <p class=\"lead\">Intro of section " + n + " with a <a href=\"/p/" + n +
                "\">link</a>, <b>bold</b> text &amp; an entity&nbsp;or two.</p>\n  <ul class=\"items\">\n";
        for (int k = 0; k < 8; ++k) {
            const QByteArray i = QByteArray::number(k);
            page += "    <li class=\"item\"><a href=\"/i/" + n + "/" + i + "\" title=\"Item " + i + "\">Item " + i +
                    "</a> <span class=\"price\">\xe2\x82\xac" + QByteArray::number(10 + k) + ".50</span></li>\n";
        }
        page += "  </ul>\n  <div class=\"card\"><img src=\"/img/" + n + ".png\" alt=\"Picture " + n +
                "\"><p>Caption <em>" + n + "</em></p></div>\n  <table>";
        for (int r = 0; r < 3; ++r)
            page += "<tr><td>" + QByteArray::number(r) + "</td><td>value " + n + "</td></tr>";
        page += "</table>\n";
        // Sections 0, 10, 20 and so on carry a script with a bare '<', which makes a parser handle
        // script text apart from markup.
        if (s % 10 == 0) page += "  <script>var shown = " + n + " < 3 && true;</script>\n";
        page += "</div>\n";
    }
    page += "</body></html>\n";
    return page;
}

QByteArray generated_article(int element_target) {
    QByteArray page;
    page.reserve(qsizetype(element_target) * 60 + 1024);
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Generated manual</title></head>\n"
            "<body><main><article>\n";
    // A hex escape runs on while hex digits follow, so the character after each \xa9 must not be
    // one; l and m are not.
    const QByteArray words = "The parser reads the bytes once and builds the tree; every later step walks it "
                             "without copying, which keeps \xc3\xa9l\xc3\xa9ments and their text together. ";
    int elements = 8;
    // The target is checked only before a chapter or a part, so a part is always written whole.
    // Each part adds 60: for a target of 100 the tally goes 8, 10, 70, 130, and the page ends
    // after two parts.
    for (int chapter = 0; elements < element_target; ++chapter) {
        const QByteArray c = QByteArray::number(chapter);
        page += "<section class=\"chapter\" id=\"c" + c + "\"><h1>Chapter " + c + "</h1>\n";
        elements += 2;
        for (int part = 0; part < 6 && elements < element_target; ++part) {
            const QByteArray p = QByteArray::number(part);
            page += "<section class=\"part\"><h2 id=\"c" + c + "-" + p + "\">Part " + p + "</h2>\n<div class=\"body\">";
            elements += 3;
            for (int para = 0; para < 4; ++para) {
                // The modulo sends the link of part 5 back to part 0, in the same c0-0 form as the
                // heading ids.
                page += "<p>" + words + "See <a href=\"#c" + c + "-" + QByteArray::number((part + 1) % 6) +
                        "\">the next part</a> and <code>select(" + p + ")</code>, <em>not</em> the "
                        "<a href=\"https://example.test/" + c + "/" + p + "\">external page</a>. " + words + "</p>\n";
                elements += 5;
            }
            page += "<ul>";
            for (int item = 0; item < 5; ++item) {
                page += "<li><a href=\"/ref/" + QByteArray::number(item) + "\">Reference " +
                        QByteArray::number(item) + "</a> &mdash; <span>note</span></li>";
                elements += 3;
            }
            page += "</ul>\n<div class=\"note\"><div class=\"inner\"><p><strong>Note:</strong> nested "
                    "<span><b><i>deeply</i></b></span>.</p></div></div>\n";
            // The 8 covers the ul opened above the items as well as the seven elements of the
            // note.
            elements += 8;
            page += "<table><thead><tr><th>Key</th><th>Value</th></tr></thead><tbody>";
            for (int row = 0; row < 3; ++row)
                page += "<tr><td>k" + QByteArray::number(row) + "</td><td>v &lt; " + QByteArray::number(row) + "</td></tr>";
            page += "</tbody></table></div></section>\n";
            elements += 14;
        }
        page += "</section>\n";
    }
    page += "</article></main></body></html>\n";
    return page;
}

}  // namespace zimbrel::bench
