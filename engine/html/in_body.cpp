// The "in body" insertion mode: its characters and start tags; the end tags are in
// in_body_end_tags.cpp, the select rules in select_rules.cpp.

#include "engine/html/tree_builder_internal.h"

namespace zimbrel::html::tree_construction {

// A token that is exactly one NUL is dropped before any formatting is reopened, so it leaves
// neither text nor a changed frameset_ok_. Other text goes in after reconstruct_formatting, so
// that it lands inside the reopened formatting elements.
bool TreeBuilder::in_body_characters() {
    if (token_.data.size() == 1 && token_.data[0] == '\0') return true;
    reconstruct_formatting();
    insert_characters(token_.data);
    // White space and replacement characters keep a later frameset possible; a single letter rules
    // it out. Nothing in these handlers sets the flag back to true.
    if (frameset_ok_ && !all_space_or_replacement(token_.data)) frameset_ok_ = false;
    return true;
}

bool TreeBuilder::in_body() {
    switch (token_.type) {
    case TokenType::Character: return in_body_characters();
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::EndOfFile:
        // With a template still open, the end of input goes to the template rules, which have
        // their own mode stack to unwind.
        if (!template_modes_.empty()) return in_template();
        return true;
    case TokenType::StartTag: return in_body_start_tag();
    case TokenType::EndTag: return in_body_end_tag();
    }
    return true;
}

// Start tags, grouped as the standard lists them.
bool TreeBuilder::in_body_start_tag() {
    switch (tag_) {
    case Tag::Html:
        // A repeated html tag makes no element: it only gives the root, open_[0], the attributes
        // it lacks.
        if (!template_on_stack()) add_missing_attributes(open_[0]);
        return true;
    case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
    case Tag::Noframes: case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
        return in_head();
    case Tag::Body:
        // The size test comes first because open_[1] exists only with more than the root on the
        // stack; a second body tag then merges its attributes into that body.
        if (open_.size() == 1 || !is_html(open_[1], Tag::Body) || template_on_stack()) return true;
        frameset_ok_ = false;
        add_missing_attributes(open_[1]);
        return true;
    case Tag::Frameset:
        // A frameset may replace the body only while frameset_ok_ holds, that is, before content
        // such as text, a table or an image has cleared it.
        if (open_.size() == 1 || !is_html(open_[1], Tag::Body) || !frameset_ok_) return true;
        flush_text();
        // The body leaves the tree but is still on the stack; popping down to the root then makes
        // the html element the parent of the frameset.
        doc_.remove_from_parent(open_[1]);
        while (open_.size() > 1) pop();
        insert_element();
        mode_ = Mode::InFrameset;
        return true;
    case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote:
    case Tag::Center: case Tag::Details: case Tag::Dialog: case Tag::Dir: case Tag::Div:
    case Tag::Dl: case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer:
    case Tag::Header: case Tag::Hgroup: case Tag::Main: case Tag::Menu: case Tag::Nav:
    case Tag::Ol: case Tag::P: case Tag::Search: case Tag::Section: case Tag::Summary:
    case Tag::Ul:
        // Button scope ends at a button, so in <p><button><div> the outer p stays open, while in
        // <p><div> it is closed first.
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        return true;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        // Only a heading that is the current node is closed: <h1><h2> gives siblings, but
        // <h1><span><h2> nests.
        if (is_html_of(current(), kHeadings)) pop();
        insert_element();
        return true;
    case Tag::Pre:
    case Tag::Listing:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        // A newline directly after the tag is not part of the content.
        skip_newline_ = true;
        frameset_ok_ = false;
        return true;
    case Tag::Form:
        // A form inside an open form is ignored; within a template the pointer is neither
        // consulted nor set, so the outer form stays recorded.
        if (form_ != kNoNode && !template_on_stack()) return true;
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        {
            const NodeId form = insert_element();
            if (!template_on_stack()) form_ = form;
        }
        return true;
    case Tag::Li:
    case Tag::Dd:
    case Tag::Dt: {
        frameset_ok_ = false;
        // Walks from the innermost element outwards. In <li><b>x<li> it passes b and closes the
        // first li; in <li><ul><li> it stops at the special ul, so the new item nests.
        for (std::size_t i = open_.size(); i-- > 0;) {
            const NodeId n = open_[i];
            const bool match = tag_ == Tag::Li ? is_html(n, Tag::Li)
                                               : (is_html(n, Tag::Dd) || is_html(n, Tag::Dt));
            if (match) {
                // The tag of the open item, not of the token: a dd start tag may be closing a dt.
                const Tag t = node(n).tag;
                generate_implied_end_tags(t);
                pop_until(t);
                break;
            }
            if (is_special(n) && !is_html(n, Tag::Address) && !is_html(n, Tag::Div) && !is_html(n, Tag::P))
                break;
        }
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        return true;
    }
    case Tag::Plaintext:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        // The tokenizer has no way out of this state, so the rest of the input is text.
        tokenizer_.set_state(TokenizerState::PLAINTEXT);
        return true;
    case Tag::Button:
        if (has_in_scope(Tag::Button)) {
            generate_implied_end_tags();
            pop_until(Tag::Button);
        }
        reconstruct_formatting();
        insert_element();
        frameset_ok_ = false;
        return true;
    case Tag::A: {
        for (std::size_t i = formatting_.size(); i-- > 0;) {
            const NodeId e = formatting_[i];
            if (e == kMarker) break;
            if (is_html(e, Tag::A)) {
                // The agency may already have taken e off both lists; the two removals cover the
                // cases where it did not. It can also change formatting_, so the loop must end
                // here rather than go on with i.
                adoption_agency();
                remove_formatting(e);
                remove_from_stack(e);
                break;
            }
        }
        reconstruct_formatting();
        push_formatting(insert_element());
        return true;
    }
    case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font: case Tag::I:
    case Tag::S: case Tag::Small: case Tag::Strike: case Tag::Strong: case Tag::Tt: case Tag::U:
        reconstruct_formatting();
        push_formatting(insert_element());
        return true;
    case Tag::Nobr:
        reconstruct_formatting();
        if (has_in_scope(Tag::Nobr)) {
            // With no nobr on the list since the last marker (a marquee fostered out of a
            // table leaves one), the agency closes the open nobr as an end tag would.
            if (!adoption_agency()) in_body_any_other_end_tag();
            reconstruct_formatting();
        }
        push_formatting(insert_element());
        return true;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
        reconstruct_formatting();
        insert_element();
        // The marker keeps formatting opened outside from being reopened inside, and stops the
        // search for an open a element.
        formatting_.push_back(kMarker);
        frameset_ok_ = false;
        return true;
    case Tag::Table:
        // In quirks mode the table stays inside an open p.
        if (doc_.quirks_mode() != QuirksMode::Quirks && has_in_scope(Tag::P, Scope::Button)) close_p();
        insert_element();
        frameset_ok_ = false;
        mode_ = Mode::InTable;
        return true;
    case Tag::Area: case Tag::Br: case Tag::Embed: case Tag::Img: case Tag::Keygen: case Tag::Wbr:
        reconstruct_formatting();
        insert_element();
        // These elements have no content, so they leave the stack at once and following text
        // becomes a sibling.
        pop();
        frameset_ok_ = false;
        return true;
    case Tag::Input: {
        if (has_in_scope(Tag::Select)) pop_until(Tag::Select);
        reconstruct_formatting();
        insert_element();
        pop();
        const TokenAttribute* type = token_attribute("type");
        // A hidden input shows nothing, so it alone leaves frameset_ok_ as it was.
        if (!type || !ascii_iequals(type->value, "hidden")) frameset_ok_ = false;
        return true;
    }
    case Tag::Param:
    case Tag::Source:
    case Tag::Track:
        insert_element();
        pop();
        return true;
    case Tag::Hr:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        // Closes an open option or optgroup, so the rule becomes its sibling within the select.
        if (has_in_scope(Tag::Select)) generate_implied_end_tags();
        insert_element();
        pop();
        frameset_ok_ = false;
        return true;
    case Tag::Image:
        // Name and tag change together, and false has the token processed again, this time as img.
        token_.name = "img";
        tag_ = Tag::Img;
        return false;
    case Tag::Textarea:
        insert_element();
        skip_newline_ = true;
        tokenizer_.set_state(TokenizerState::RCDATA);
        // Saved before mode_ is overwritten, as the mode to return to when the text ends.
        original_mode_ = mode_;
        frameset_ok_ = false;
        mode_ = Mode::Text;
        return true;
    case Tag::Xmp:
        if (has_in_scope(Tag::P, Scope::Button)) close_p();
        reconstruct_formatting();
        frameset_ok_ = false;
        insert_raw_text_element(TokenizerState::RAWTEXT);
        return true;
    case Tag::Iframe:
        frameset_ok_ = false;
        insert_raw_text_element(TokenizerState::RAWTEXT);
        return true;
    case Tag::Noembed: insert_raw_text_element(TokenizerState::RAWTEXT); return true;
    case Tag::Select:
    case Tag::Optgroup:
    case Tag::Option: return in_body_select_start_tag();
    case Tag::Rb:
    case Tag::Rtc:
        if (has_in_scope(Tag::Ruby)) generate_implied_end_tags();
        insert_element();
        return true;
    case Tag::Rp:
    case Tag::Rt:
        // Rtc is exempt here, unlike for rb and rtc: in <ruby><rtc><rt> the rt goes inside the
        // rtc.
        if (has_in_scope(Tag::Ruby)) generate_implied_end_tags(Tag::Rtc);
        insert_element();
        return true;
    case Tag::Math:
    case Tag::Svg:
        reconstruct_formatting();
        insert_element(tag_ == Tag::Math ? Namespace::MathMl : Namespace::Svg);
        // The slash counts for foreign elements: <svg/> is closed at once, whereas <div/> stays
        // open.
        if (token_.self_closing) pop();
        return true;
    case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Frame: case Tag::Head:
    case Tag::Tbody: case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
        // Table parts outside a table are dropped, but their content is kept: <div><td>x leaves x
        // in the div.
        return true;
    default:
        reconstruct_formatting();
        insert_element();
        return true;
    }
}

}  // namespace zimbrel::html::tree_construction
