/*
 * Turns both sides of a tree-construction test into strings that can be compared directly.
 * read_dat splits a .dat file into TreeCase records, one for each accepted #data line, and keeps
 * the expected tree as text. html5lib_tree walks a parsed Document in document order and prints it
 * in the same line form. Both leave off the final newline, so an equal tree gives an equal string.
 * The two functions share no state.
 */
#pragma once

// The html5lib tree-construction test format: reading its .dat files and writing one of
// our documents the way their "#document" sections show a tree.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/html/dom.h"

namespace zimbrel::html::testing {

struct TreeCase {
    std::string data;
    std::string document;  // the expected tree, one "| " line per node or attribute
    std::string reason;    // our own lists of expectations only: why the tree is not html5lib's
    // Set by the #document-fragment header alone; the lines under that header are not kept.
    bool fragment = false;
    // False both for #script-off and for a case that names neither mode.
    bool script_on = false;
    int line = 0;  // where #data stands in the file
};

// The cases of one .dat file, in order.
inline std::vector<TreeCase> read_dat(const std::string& path) {
    // Binary mode keeps carriage returns in the test data on platforms that would translate line
    // ends.
    std::ifstream in(path, std::ios::binary);
    std::vector<TreeCase> cases;
    std::string line, section;
    int number = 0;
    bool previous_empty = true;
    while (std::getline(in, line)) {
        ++number;
        // A "#data" line opens a case only at the start of the file or after an empty line.
        // Directly below another "#data" it is read as data.
        if (line == "#data" && previous_empty) {
            if (!cases.empty() && !cases.back().document.empty() && cases.back().document.back() == '\n')
                cases.back().document.pop_back();
            cases.emplace_back();
            cases.back().line = number;
            section = "data";
            previous_empty = false;
            continue;
        }
        previous_empty = line.empty();
        // Lines above the first case are skipped, since there is no case to add them to.
        if (cases.empty()) continue;
        TreeCase& c = cases.back();
        // Just these exact lines count as headers; any other line beginning with '#' stays part of
        // the section it stands in.
        if (!line.empty() && line[0] == '#' &&
            (line == "#errors" || line == "#new-errors" || line == "#document" ||
             line == "#document-fragment" || line == "#script-on" || line == "#script-off" ||
             line == "#reason")) {
            if (section == "data" && !c.data.empty()) c.data.pop_back();  // the newline before the header
            section = line.substr(1);
            if (section == "document-fragment") c.fragment = true;
            if (section == "script-on") c.script_on = true;
            continue;
        }
        // Lines of other sections, such as the errors, match no branch and are dropped. Reason
        // lines are joined without a separator.
        if (section == "data") c.data += line + "\n";
        else if (section == "document") c.document += line + "\n";
        else if (section == "reason") c.reason += line;
    }
    for (TreeCase& c : cases) {
        while (!c.document.empty() && c.document.back() == '\n') c.document.pop_back();
    }
    return cases;
}

// Our tree in the "#document" form. Iterative, so that deep trees cannot overflow.
inline std::string html5lib_tree(const Document& doc) {
    std::string out;
    // The newline goes before each line but the first, so the result ends without one. Depth 2
    // gives "| " and four more spaces.
    const auto start_line = [&](int depth) {
        if (!out.empty()) out += '\n';
        out += "| ";
        out.append(std::size_t(depth) * 2, ' ');
    };
    // A negative depth marks a template's contents. It is stored as -(depth + 1), which is at most
    // -1, so it cannot be confused with a node at depth 0.
    struct Frame {
        NodeId node;
        int depth;
    };
    std::vector<Frame> stack;
    // Children are pushed last to first, so the first child is popped next and its whole subtree
    // is printed before its siblings.
    const auto push_children = [&](NodeId parent, int depth) {
        std::vector<NodeId> children;
        for (NodeId c = doc.node(parent).first_child; c != kNoNode; c = doc.node(c).next_sibling)
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, depth});
    };
    push_children(kDocumentNode, 0);
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        if (f.depth < 0) {  // a template's "content" line, then its fragment's children
            // For a template at depth 2 the frame holds -3: "content" is printed at depth 3 and
            // the children follow at depth 4.
            start_line(-f.depth);
            out += "content";
            push_children(f.node, -f.depth + 1);
            continue;
        }
        const Node& n = doc.node(f.node);
        switch (n.kind) {
        case NodeKind::Doctype: {
            start_line(f.depth);
            out += "<!DOCTYPE ";
            out += doc.text(n);
            const auto& d = doc.doctype();
            // As html5lib writes it: the identifiers only when one of them is not empty.
            if (d && (!d->public_id.value_or("").empty() || !d->system_id.value_or("").empty())) {
                out += " \"" + std::string(d->public_id.value_or("")) + "\" \"" +
                       std::string(d->system_id.value_or("")) + "\"";
            }
            out += '>';
            break;
        }
        case NodeKind::Comment:
            start_line(f.depth);
            out += "<!-- " + std::string(doc.text(n)) + " -->";
            break;
        case NodeKind::ProcessingInstruction:
            start_line(f.depth);
            out += "<?" + std::string(doc.text(n)) + ">";
            break;
        case NodeKind::Text:
            start_line(f.depth);
            out += "\"" + std::string(doc.text(n)) + "\"";
            break;
        case NodeKind::Element: {
            start_line(f.depth);
            out += '<';
            if (n.ns == Namespace::Svg) out += "svg ";
            if (n.ns == Namespace::MathMl) out += "math ";
            out += doc.text(n);
            out += '>';
            std::vector<std::pair<std::string, std::string>> attributes;
            for (const Attribute a : doc.attributes(f.node)) {
                std::string name;
                switch (a.ns) {
                case AttributeNamespace::XLink: name = "xlink "; break;
                case AttributeNamespace::Xml: name = "xml "; break;
                case AttributeNamespace::Xmlns: name = "xmlns "; break;
                case AttributeNamespace::None: break;
                }
                name += a.name;
                attributes.emplace_back(name, std::string(a.value));
            }
            // Sorted after the namespace prefix is added, so the order follows the printed names
            // and not the order in the markup.
            std::sort(attributes.begin(), attributes.end());
            for (const auto& [name, value] : attributes) {
                start_line(f.depth + 1);
                out += name + "=\"" + value + "\"";
            }
            if (const NodeId contents = doc.template_contents(f.node); contents != kNoNode) {
                stack.push_back({contents, -(f.depth + 1)});
            } else {
                push_children(f.node, f.depth + 1);
            }
            break;
        }
        case NodeKind::Document:
        // These kinds print no line of their own: the walk starts from the document's children,
        // and a fragment's children are pushed by its "content" frame.
        case NodeKind::Fragment: break;
        }
    }
    return out;
}

}  // namespace zimbrel::html::testing
