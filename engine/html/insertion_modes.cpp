// The insertion modes before the body ("initial" to "after head"), after it ("after body" to
// "after after frameset"), and the rules for tokens in foreign content.

#include "engine/html/tree_builder_internal.h"

namespace zimbrel::html::tree_construction {

namespace {

// ---- Quirks mode from the DOCTYPE (the "initial" insertion mode's tables) ----

constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

// The tests run from the strictest result down and the first hit wins, so full quirks is settled
// before limited quirks is considered. Public and system identifiers are compared without regard
// to ASCII case, and whether each is present is tracked apart from its text.
QuirksMode quirks_mode_of(const Token& t) {
    const std::string_view pub = t.public_id, sys = t.system_id;
    // The name is compared exactly, so this relies on the token carrying it in lower case already.
    if (t.force_quirks || t.name != "html") return QuirksMode::Quirks;
    if (t.has_public_id) {
        // These three are compared as whole strings, unlike the table below. Used as a prefix,
        // "HTML" would also catch every longer identifier that starts with those letters.
        if (ascii_iequals(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
            ascii_iequals(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") || ascii_iequals(pub, "HTML"))
            return QuirksMode::Quirks;
        for (std::string_view prefix : kQuirksPublicPrefixes)
            if (ascii_istarts_with(pub, prefix)) return QuirksMode::Quirks;
    }
    // Tested ahead of the limited quirks rules on purpose: an XHTML 1.0 Transitional public
    // identifier paired with this system identifier gives Quirks, not LimitedQuirks.
    if (t.has_system_id &&
        ascii_iequals(sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
        return QuirksMode::Quirks;
    if (t.has_public_id) {
        const bool html401 = ascii_istarts_with(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                             ascii_istarts_with(pub, "-//W3C//DTD HTML 4.01 Transitional//");
        // For HTML 4.01 Frameset and Transitional the system identifier decides: "-//W3C//DTD HTML
        // 4.01 Transitional//EN" alone gives Quirks, and with a system identifier it reaches the
        // next test and gives LimitedQuirks. Only presence counts, not content.
        if (html401 && !t.has_system_id) return QuirksMode::Quirks;
        if (ascii_istarts_with(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
            ascii_istarts_with(pub, "-//W3C//DTD XHTML 1.0 Transitional//") || html401)
            return QuirksMode::LimitedQuirks;
    }
    return QuirksMode::NoQuirks;
}

}  // namespace


// As in the other mode functions, true means the token is used up, and false means mode_ has moved
// on and the same token must be run again under the new mode.
bool TreeBuilder::initial() {
    switch (token_.type) {
    case TokenType::Character:
        // The call shortens token_.data by the white space it returns. The result is dropped here,
        // so space before the DOCTYPE leaves no text node: "  x" goes on as "x", and a run of
        // nothing but space ends on the next line.
        take_leading_space(token_.data);
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(kDocumentNode); return true;
    case TokenType::Doctype: {
        const NodeId id = doc_.create_node(NodeKind::Doctype);
        Doctype d;
        d.name = token_.name;
        // Copied only when present, so that a missing identifier stays distinct from an empty one
        // in the stored doctype.
        if (token_.has_public_id) d.public_id = std::string(token_.public_id);
        if (token_.has_system_id) d.system_id = std::string(token_.system_id);
        doc_.mutable_node(id).text = doc_.store(token_.name);
        doc_.set_doctype(std::move(d));
        insert_at({kDocumentNode, kNoNode}, id);
        doc_.set_quirks_mode(quirks_mode_of(token_));
        mode_ = Mode::BeforeHtml;
        return true;
    }
    default: break;
    }
    // Reached by anything but white space, a comment or a DOCTYPE, the end of the file included. A
    // document without a DOCTYPE is therefore in quirks mode, and this must be set before the
    // token is run again.
    doc_.set_quirks_mode(QuirksMode::Quirks);
    mode_ = Mode::BeforeHtml;
    return false;
}

// Makes the root element, from the token if it is an html start tag and by tag alone otherwise.
// The end of the file takes the second way too, so even empty input gets an html element.
bool TreeBuilder::before_html() {
    switch (token_.type) {
    case TokenType::Doctype: return true;
    case TokenType::Comment: insert_comment(kDocumentNode); return true;
    case TokenType::Character:
        take_leading_space(token_.data);
        if (token_.data.empty()) return true;
        break;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) {
            const NodeId html = create_element(Namespace::Html, true);
            insert_at({kDocumentNode, kNoNode}, html);
            push(html);
            mode_ = Mode::BeforeHead;
            return true;
        }
        break;
    case TokenType::EndTag:
        // Other end tags are dropped, but these four force the missing elements into being. A lone
        // </br> passes through here, before head, in head and after head, each adding or closing
        // its element, until the body rules turn it into a <br>.
        if (!is_end_of({Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return true;
        break;
    default: break;
    }
    const NodeId html = create_html_element(Tag::Html);
    insert_at({kDocumentNode, kNoNode}, html);
    push(html);
    mode_ = Mode::BeforeHead;
    return false;
}

// Both ways out of this mode set head_, explicit or implied. after_head() depends on that when it
// puts the head back on the stack.
bool TreeBuilder::before_head() {
    switch (token_.type) {
    case TokenType::Character:
        take_leading_space(token_.data);
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        // Attributes of a repeated html tag are a matter for the body rules. The mode is not
        // changed here, so the head is still awaited.
        if (tag_ == Tag::Html) return in_body();
        if (tag_ == Tag::Head) {
            head_ = insert_element();
            mode_ = Mode::InHead;
            return true;
        }
        break;
    case TokenType::EndTag:
        if (!is_end_of({Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return true;
        break;
    default: break;
    }
    head_ = insert_html_element(Tag::Head);
    mode_ = Mode::InHead;
    return false;
}

// Other modes hand single tokens to this function, so mode_ need not be InHead and the current
// node need not be the head. Only the </head> case and the fall-through at the end assume that the
// head is the current node.
bool TreeBuilder::in_head() {
    switch (token_.type) {
    case TokenType::Character:
        // Leading space is kept as text in the head, and the remainder ends the head. For " x" the
        // space is inserted here and "x" is run again after the head.
        insert_characters(take_leading_space(token_.data));
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Html: return in_body();
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
            // Inserted and popped at once: these elements take no children, so the head must be
            // current again for the next token.
            insert_element();
            pop();
            return true;
        case Tag::Title: insert_raw_text_element(TokenizerState::RCDATA); return true;
        // With scripting off, the content of noscript is parsed as elements under a mode of its
        // own, not read as raw text.
        case Tag::Noscript:  // scripting is disabled
            insert_element();
            mode_ = Mode::InHeadNoscript;
            return true;
        case Tag::Noframes:
        case Tag::Style: insert_raw_text_element(TokenizerState::RAWTEXT); return true;
        case Tag::Script: insert_raw_text_element(TokenizerState::ScriptData); return true;
        case Tag::Template:
            insert_element();
            // The marker shields the formatting list: adoption_agency() stops its search there, so
            // a </b> inside the template cannot act on a <b> opened outside it. The marker and the
            // entry in template_modes_ are both taken back by the template's end tag.
            formatting_.push_back(kMarker);
            frameset_ok_ = false;
            mode_ = Mode::InTemplate;
            template_modes_.push_back(Mode::InTemplate);
            return true;
        case Tag::Head: return true;
        default: break;
        }
        break;
    case TokenType::EndTag:
        switch (tag_) {
        case Tag::Head:
            pop();
            mode_ = Mode::AfterHead;
            return true;
        case Tag::Body:
        case Tag::Html:
        case Tag::Br: break;
        case Tag::Template:
            // With no template open there is no matching entry in template_modes_, and pop_back()
            // on an empty vector is undefined, so the tag has to be ignored first.
            if (!template_on_stack()) return true;
            generate_all_implied_end_tags_thoroughly();
            pop_until(Tag::Template);
            clear_formatting_to_marker();
            template_modes_.pop_back();
            // Comes last because the mode is to be chosen for what surrounds the template, once
            // the template has left the stack and template_modes_.
            reset_insertion_mode();
            return true;
        default: return true;
        }
        break;
    default: break;
    }
    pop();  // the head element
    mode_ = Mode::AfterHead;
    return false;
}

// Only the tags listed for in_head() may stay inside noscript. Others, such as <title>, close it
// and are run again in the head, where they become its siblings.
bool TreeBuilder::in_head_noscript() {
    switch (token_.type) {
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Html: return in_body();
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Style: return in_head();
        // Chromium ends the noscript element at a <head> start tag (which in head then
        // ignores) where the standard ignores the tag inside noscript.
        case Tag::Noscript: return true;
        default: break;
        }
        break;
    case TokenType::EndTag:
        if (tag_ == Tag::Noscript) {
            pop();
            mode_ = Mode::InHead;
            return true;
        }
        // </br> is the one other end tag that closes noscript. It then goes on to close the head
        // and open a body.
        if (tag_ != Tag::Br) return true;
        break;
    case TokenType::Character: {
        const std::string_view space = take_leading_space(token_.data);
        if (!space.empty()) insert_characters(space);
        if (token_.data.empty()) return true;
        break;
    }
    // in_head() inserts at the current node, so the comment lands inside the noscript element.
    case TokenType::Comment: return in_head();
    default: break;
    }
    pop();  // the noscript element
    mode_ = Mode::InHead;
    return false;
}

bool TreeBuilder::after_head() {
    switch (token_.type) {
    case TokenType::Character:
        insert_characters(take_leading_space(token_.data));
        if (token_.data.empty()) return true;
        break;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Html: return in_body();
        case Tag::Body:
            insert_element();
            // Only an explicit body tag clears the flag. The implied body made at the end of this
            // function leaves frameset_ok_ as it was.
            frameset_ok_ = false;
            mode_ = Mode::InBody;
            return true;
        case Tag::Frameset:
            insert_element();
            mode_ = Mode::InFrameset;
            return true;
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Script:
        case Tag::Style:
        case Tag::Template:
        case Tag::Title: {
            // Head elements that come late still belong in the head, so it goes back on the stack
            // for the length of the call to make it the insertion point.
            push(head_);
            const NodeId head = head_;
            const bool done = in_head();
            // Removed by identity, not popped, because the new element may still be open above it:
            // html, head, template becomes html, template. Popping would close the template and
            // leave the head open.
            remove_from_stack(head);
            return done;
        }
        case Tag::Head: return true;
        default: break;
        }
        break;
    case TokenType::EndTag:
        if (tag_ == Tag::Template) return in_head();
        if (!is_end_of({Tag::Body, Tag::Html, Tag::Br})) return true;
        break;
    default: break;
    }
    // The body is implied by whatever token came, which is then run again in it. Leading white
    // space has already been placed before the body.
    insert_html_element(Tag::Body);
    mode_ = Mode::InBody;
    return false;
}

bool TreeBuilder::after_body() {
    switch (token_.type) {
    case TokenType::Character: {
        // The white space is lent to the body rules by swapping the token's data, and the rest is
        // put back afterwards. For " x" the space goes through in_body() while the mode is still
        // AfterBody, and "x" then reopens the body below.
        const std::string_view space = take_leading_space(token_.data);
        if (!space.empty()) {
            const std::string_view rest = token_.data;
            token_.data = space;
            in_body();
            token_.data = rest;
        }
        if (token_.data.empty()) return true;
        break;
    }
    // The body's end tag changed only the mode, so the body is still on the stack. Naming the
    // root, open_[0], puts the comment after the body and not inside it.
    case TokenType::Comment: insert_comment(open_[0]); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        break;
    case TokenType::EndTag:
        if (tag_ == Tag::Html) {
            mode_ = Mode::AfterAfterBody;
            return true;
        }
        break;
    case TokenType::EndOfFile: return true;
    }
    // Content after </body> goes back into the body. Switching the mode is enough, as the element
    // was never popped.
    mode_ = Mode::InBody;
    return false;
}

bool TreeBuilder::in_frameset() {
    switch (token_.type) {
    case TokenType::Character:
        // Only the white space of a run is kept; other characters are ignored.
        insert_characters(space_only(token_.data));
        return true;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Html: return in_body();
        case Tag::Frameset: insert_element(); return true;
        case Tag::Frame:
            // A frame has no content, so it is popped at once and the frameset stays current.
            insert_element();
            pop();
            return true;
        case Tag::Noframes: return in_head();
        default: return true;
        }
    case TokenType::EndTag:
        if (tag_ == Tag::Frameset) {
            // With a single entry only the root is open and there is no frameset to close. The
            // root must stay on the stack.
            if (open_.size() == 1) return true;
            pop();
            // Nested framesets keep the mode until the outermost one ends. With html, frameset,
            // frameset, the first end tag leaves a frameset current and the second leaves html,
            // which changes the mode.
            if (!current_is(Tag::Frameset)) mode_ = Mode::AfterFrameset;
        }
        return true;
    case TokenType::EndOfFile: return true;
    }
    return true;
}

bool TreeBuilder::after_frameset() {
    switch (token_.type) {
    case TokenType::Character:
        // Keeps the white space from anywhere in the run, not just its start: "a b" inserts one
        // space. No character leads back to a body from here.
        insert_characters(space_only(token_.data));
        return true;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        if (tag_ == Tag::Noframes) return in_head();
        return true;
    case TokenType::EndTag:
        if (tag_ == Tag::Html) mode_ = Mode::AfterAfterFrameset;
        return true;
    case TokenType::EndOfFile: return true;
    }
    return true;
}

bool TreeBuilder::after_after_body() {
    switch (token_.type) {
    // After </html> a comment becomes a child of the document itself, where after_body() still put
    // it in the html element.
    case TokenType::Comment: insert_comment(kDocumentNode); return true;
    case TokenType::Doctype: return in_body();
    case TokenType::Character: {
        // The same swap as in after_body(): the space goes through the body rules, and any other
        // text returns the parser to the body.
        const std::string_view space = take_leading_space(token_.data);
        if (!space.empty()) {
            const std::string_view rest = token_.data;
            token_.data = space;
            in_body();
            token_.data = rest;
        }
        if (token_.data.empty()) return true;
        break;
    }
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        break;
    case TokenType::EndOfFile: return true;
    default: break;
    }
    mode_ = Mode::InBody;
    return false;
}

bool TreeBuilder::after_after_frameset() {
    switch (token_.type) {
    case TokenType::Comment: insert_comment(kDocumentNode); return true;
    case TokenType::Doctype: return in_body();
    case TokenType::Character: {
        // This is a new string, since the kept characters need not be adjacent. token_.data views
        // it during the call, so the old view must be restored before the string goes out of
        // scope.
        const std::string space = space_only(token_.data);
        if (!space.empty()) {
            const std::string_view rest = token_.data;
            token_.data = space;
            in_body();
            token_.data = rest;
        }
        return true;
    }
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        if (tag_ == Tag::Noframes) return in_head();
        return true;
    default: return true;
    }
}

// Handles tokens while the insertion point is in SVG or MathML. It leaves mode_ alone, so handing
// a token to process_in_mode() resumes the HTML rules of whichever mode was active.
bool TreeBuilder::foreign_content() {
    switch (token_.type) {
    case TokenType::Character:
        // A run made of a single NUL becomes U+FFFD, whose UTF-8 form is these three bytes. It
        // returns before the frameset check, so a NUL does not clear frameset_ok_.
        if (token_.data.size() == 1 && token_.data[0] == '\0') {
            insert_characters("\xEF\xBF\xBD");
            return true;
        }
        insert_characters(token_.data);
        // The flag is only ever cleared here, so the text need not be scanned once it is false.
        if (frameset_ok_ && !all_space_or_replacement(token_.data)) frameset_ok_ = false;
        return true;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag: {
        // These start tags are taken as a sign that the foreign content was left unclosed. font
        // counts only with one of the three attributes; a bare <font> stays a foreign element.
        const bool breakout =
            has(kForeignBreakout, tag_) ||
            (tag_ == Tag::Font && (token_attribute("color") || token_attribute("face") || token_attribute("size")));
        if (breakout) {
            // Pops foreign elements until HTML content may follow. With body, svg, g open, a <div>
            // closes g and svg and lands in body; inside an svg nested in a foreignObject, only
            // the inner svg goes.
            while (!open_.empty() && node(current()).ns != Namespace::Html &&
                   !is_mathml_text_integration_point(current()) && !is_html_integration_point(current()))
                pop();
            return process_in_mode();
        }
        // A new element takes the namespace of its parent, so a child of an SVG element is SVG as
        // well.
        const Namespace ns = node(current()).ns;
        insert_element(ns);
        // The slash does end an element here: <g/> is popped at once and the next token becomes
        // its sibling.
        if (token_.self_closing) pop();
        return true;
    }
    case TokenType::EndTag: {
        // Both end tags create elements under the body rules, </br> a <br> and an unmatched </p>
        // an empty p, so the foreign elements have to be closed first.
        if (tag_ == Tag::Br || tag_ == Tag::P) {
            while (!open_.empty() && node(current()).ns != Namespace::Html &&
                   !is_mathml_text_integration_point(current()) && !is_html_integration_point(current()))
                pop();
            return process_in_mode();
        }
        // Chromium gives the end tag SVG's spelling of its name when the current node is
        // SVG, and compares it with the names of the open elements as they are spelled:
        // </foreignobject> under a math element ends no foreignObject, and </clippath>
        // under an SVG element no HTML clippath.
        const bool svg_current = node(current()).ns == Namespace::Svg;
        const std::string_view wanted = svg_current ? svg_spelling(token_.name) : token_.name;
        // Walks down from the current node. A foreign element of the wanted name closes together
        // with all above it; the first HTML element below ends the search and hands the tag to the
        // HTML rules. With html, body, svg, g open, </div> passes g and svg, meets body and is
        // handled by the current mode.
        for (std::size_t i = open_.size(); i-- > 0;) {
            // The root is never popped by this walk; reaching it means that nothing matched.
            if (i == 0) return true;
            const NodeId n = open_[i];
            const Node& e = node(n);
            if (e.ns != Namespace::Html && doc_.text(n) == wanted) {
                while (open_.size() > i) pop();
                return true;
            }
            if (i - 1 < open_.size() && node(open_[i - 1]).ns == Namespace::Html) {
                // The HTML rules would look up the token's own lower-case name and could close an
                // HTML element so spelled, so a respelled tag is dropped instead.
                if (svg_current && wanted != token_.name) return true;
                return process_in_mode();
            }
        }
        return true;
    }
    case TokenType::EndOfFile: return true;
    }
    return true;
}

}  // namespace zimbrel::html::tree_construction
