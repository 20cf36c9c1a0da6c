// The "text" insertion mode, the table insertion modes ("in table" to "in cell") and "in template".

#include "engine/html/tree_builder_internal.h"

namespace zimbrel::html::tree_construction {

// Handles one token at a time for text content, the parts of a table and templates, changing the
// stack of open elements, the formatting list and mode_ together. A result of true means that the
// token is used up; false means that it must be handled again under the mode now set, which is how
// one tag can open or close several levels. Tokens that in_table_body() and in_row() do not take
// fall to in_table(), and those of in_caption() and in_cell() to in_body(). Text directly inside
// table parts is gathered in table_text_ until another kind of token arrives.
bool TreeBuilder::text() {
    switch (token_.type) {
    case TokenType::Character: insert_characters(token_.data); return true;
    // The end of input closes the open text element, then is handled again in the mode that was
    // interrupted.
    case TokenType::EndOfFile:
        pop();
        mode_ = original_mode_;
        return false;
    case TokenType::EndTag:
        pop();
        mode_ = original_mode_;
        return true;
    default: return true;
    }
}

// The flag is on for this one in_body() call only; left on, it would also redirect later
// insertions that belong in the table. The result of in_body() is passed on, so a token it wants
// handled again is not lost.
bool TreeBuilder::in_table_anything_else() {
    foster_parenting_ = true;
    const bool done = in_body();
    foster_parenting_ = false;
    return done;
}

bool TreeBuilder::in_table() {
    switch (token_.type) {
    case TokenType::Character:
        if (is_html_of(current(), kTableTextContext)) {
            table_text_.clear();
            table_text_has_non_space_ = false;
            // Saves mode_ and not a fixed InTable, because in_table_body() and in_row() also end
            // up here. Text between the cells of a row must lead back to InRow.
            original_mode_ = mode_;
            mode_ = Mode::InTableText;
            return false;
        }
        return in_table_anything_else();
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::EndOfFile: return in_body();
    case TokenType::StartTag:
        switch (tag_) {
        case Tag::Caption:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            // The marker keeps formatting from outside the caption apart from that inside it;
            // in_caption() clears the list back to it when the caption closes.
            formatting_.push_back(kMarker);
            insert_element();
            mode_ = Mode::InCaption;
            return true;
        case Tag::Colgroup:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            insert_element();
            mode_ = Mode::InColumnGroup;
            return true;
        case Tag::Col:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            // A col needs a colgroup around it, so one is made here and the col is handled again
            // inside it.
            insert_html_element(Tag::Colgroup);
            mode_ = Mode::InColumnGroup;
            return false;
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            insert_element();
            mode_ = Mode::InTableBody;
            return true;
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
            clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html});
            // Missing levels are added one for each pass. A td straight in a table gets its tbody
            // here, its tr in in_table_body(), and is itself inserted by in_row() on the third
            // pass.
            insert_html_element(Tag::Tbody);
            mode_ = Mode::InTableBody;
            return false;
        case Tag::Table:
            if (!has_in_scope(Tag::Table, Scope::Table)) return true;
            // A table start tag here closes the open table first. The mode is then worked out anew
            // from what remains on the stack, and the tag is handled again there.
            pop_until(Tag::Table);
            reset_insertion_mode();
            return false;
        case Tag::Style:
        case Tag::Script:
        case Tag::Template: return in_head();
        case Tag::Input: {
            const TokenAttribute* type = token_attribute("type");
            // Only a hidden input may stay inside the table; one with another type, or with none,
            // is treated as misplaced content.
            if (!type || !ascii_iequals(type->value, "hidden")) return in_table_anything_else();
            insert_element();
            pop();
            return true;
        }
        case Tag::Form: {
            // Chromium inserts the form inside a template too, as in body, where no form
            // element pointer is kept.
            if (form_ != kNoNode && !template_on_stack()) return true;
            const NodeId form = insert_element();
            if (!template_on_stack()) form_ = form;
            // The form leaves the stack at once, so the rows that follow do not become its
            // children. Outside templates form_ still remembers it, which makes a second form tag
            // be ignored.
            pop();
            return true;
        }
        default: return in_table_anything_else();
        }
    case TokenType::EndTag:
        switch (tag_) {
        case Tag::Table:
            if (!has_in_scope(Tag::Table, Scope::Table)) return true;
            pop_until(Tag::Table);
            reset_insertion_mode();
            return true;
        // These end tags match nothing that is open at this level, and dropping them leaves the
        // table as it is.
        case Tag::Body: case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Html:
        case Tag::Tbody: case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead:
        case Tag::Tr:
            return true;
        case Tag::Template: return in_head();
        default: return in_table_anything_else();
        }
    }
    return true;
}

bool TreeBuilder::in_table_text() {
    if (token_.type == TokenType::Character) {
        // A token that is a lone NUL is dropped before it can count as text that is not white
        // space.
        if (token_.data.size() == 1 && token_.data[0] == '\0') return true;
        table_text_.append(token_.data);
        if (!table_text_has_non_space_ && !all_space(token_.data)) table_text_has_non_space_ = true;
        return true;
    }
    if (!table_text_.empty()) {
        // One character that is not white space decides for the whole run: " a " moves out of the
        // table with both its spaces, while a run of white space alone is inserted where it
        // stands.
        if (table_text_has_non_space_) {
            // Processed as "anything else" in the table: foster-parented through in body.
            foster_parenting_ = true;
            reconstruct_formatting();
            insert_characters(table_text_);
            frameset_ok_ = false;
            foster_parenting_ = false;
        } else {
            insert_characters(table_text_);
        }
        table_text_.clear();
    }
    // The token that ended the run has not been looked at yet, so the mode is restored first and
    // the token handled there.
    mode_ = original_mode_;
    return false;
}

bool TreeBuilder::in_caption() {
    // These tags close the caption without being its end tag, so they still have work to do in the
    // table afterwards.
    const bool ends_caption =
        is_start_of({Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot,
                     Tag::Th, Tag::Thead, Tag::Tr}) ||
        is_end(Tag::Table);
    if (is_end(Tag::Caption) || ends_caption) {
        if (!has_in_scope(Tag::Caption, Scope::Table)) return true;
        generate_implied_end_tags();
        pop_until(Tag::Caption);
        clear_formatting_to_marker();
        mode_ = Mode::InTable;
        // A caption end tag is finished here; a tr start tag or a table end tag goes on to
        // in_table().
        return !ends_caption;
    }
    if (is_end_of({Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td, Tag::Tfoot,
                   Tag::Th, Tag::Thead, Tag::Tr}))
        return true;
    return in_body();
}

bool TreeBuilder::in_column_group() {
    switch (token_.type) {
    case TokenType::Character:
        // White space stays in the colgroup. Only what is left in token_.data goes on, so it is
        // not inserted twice.
        insert_characters(take_leading_space(token_.data));
        if (token_.data.empty()) return true;
        // Read character by character, as the standard does: with no colgroup to close (in
        // a template), each character that is not white space is dropped, and the white
        // space after it is still inserted.
        if (!current_is(Tag::Colgroup)) {
            insert_characters(space_only(token_.data));
            return true;
        }
        break;
    case TokenType::Comment: insert_comment(); return true;
    case TokenType::Doctype: return true;
    case TokenType::StartTag:
        if (tag_ == Tag::Html) return in_body();
        if (tag_ == Tag::Col) {
            insert_element();
            pop();
            return true;
        }
        if (tag_ == Tag::Template) return in_head();
        break;
    case TokenType::EndTag:
        if (tag_ == Tag::Colgroup) {
            if (!current_is(Tag::Colgroup)) return true;
            pop();
            mode_ = Mode::InTable;
            return true;
        }
        if (tag_ == Tag::Col) return true;
        if (tag_ == Tag::Template) return in_head();
        break;
    case TokenType::EndOfFile: return in_body();
    }
    // Reached by what cannot stand in a colgroup: the group is closed and the token handled again
    // in the table. With no colgroup as the current node, as in a template, the token is dropped.
    if (!current_is(Tag::Colgroup)) return true;
    pop();
    mode_ = Mode::InTable;
    return false;
}

bool TreeBuilder::in_table_body() {
    // Tells whether there is a section to close; without one, the tags that would end it are
    // ignored.
    const auto body_scope = [this] {
        return has_in_scope(Tag::Tbody, Scope::Table) || has_in_scope(Tag::Thead, Scope::Table) ||
               has_in_scope(Tag::Tfoot, Scope::Table);
    };
    if (is_start(Tag::Tr)) {
        clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
        insert_element();
        mode_ = Mode::InRow;
        return true;
    }
    if (is_start_of({Tag::Th, Tag::Td})) {
        clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
        insert_html_element(Tag::Tr);
        mode_ = Mode::InRow;
        return false;
    }
    if (is_end_of({Tag::Tbody, Tag::Tfoot, Tag::Thead})) {
        // The named section itself must be open, so a tfoot end tag inside a tbody does nothing.
        if (!has_in_scope(tag_, Scope::Table)) return true;
        clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTable;
        return true;
    }
    if (is_start_of({Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead}) ||
        is_end(Tag::Table)) {
        // Only the section is closed here. For a table end tag, in_table() then closes the table
        // on the next pass.
        if (!body_scope()) return true;
        clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTable;
        return false;
    }
    if (is_end_of({Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th, Tag::Tr}))
        return true;
    return in_table();
}

bool TreeBuilder::in_row() {
    if (is_start_of({Tag::Th, Tag::Td})) {
        clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html});
        insert_element();
        mode_ = Mode::InCell;
        // Starts a fresh stretch of the formatting list for the cell, so that a b left open in one
        // cell is not reopened in the next.
        formatting_.push_back(kMarker);
        return true;
    }
    if (is_end(Tag::Tr)) {
        if (!has_in_scope(Tag::Tr, Scope::Table)) return true;
        clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTableBody;
        return true;
    }
    if (is_start_of({Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr}) ||
        is_end(Tag::Table)) {
        // With no row in scope the token is dropped; handing it back unchanged in the same mode
        // would repeat without end.
        if (!has_in_scope(Tag::Tr, Scope::Table)) return true;
        clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTableBody;
        return false;
    }
    if (is_end_of({Tag::Tbody, Tag::Tfoot, Tag::Thead})) {
        // Two conditions: the section named by the tag must be open, and there must be a row to
        // close. The row goes first, and in_table_body() then closes the section with the same
        // tag.
        if (!has_in_scope(tag_, Scope::Table)) return true;
        if (!has_in_scope(Tag::Tr, Scope::Table)) return true;
        clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html});
        pop();
        mode_ = Mode::InTableBody;
        return false;
    }
    if (is_end_of({Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th}))
        return true;
    return in_table();
}

bool TreeBuilder::in_cell() {
    if (is_end_of({Tag::Td, Tag::Th})) {
        // The end tag must name an open cell of its own kind: a th end tag in a td is ignored.
        if (!has_in_scope(tag_, Scope::Table)) return true;
        generate_implied_end_tags();
        pop_until(tag_);
        clear_formatting_to_marker();
        mode_ = Mode::InRow;
        return true;
    }
    if (is_start_of({Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
                     Tag::Thead, Tag::Tr})) {
        // A new cell, row or section ends the open cell, whichever of the two kinds it is, and is
        // then handled again outside it.
        if (!has_in_scope(Tag::Td, Scope::Table) && !has_in_scope(Tag::Th, Scope::Table)) return true;
        close_cell();
        return false;
    }
    if (is_end_of({Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html})) return true;
    if (is_end_of({Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
        // The element being ended must be open, or a stray end tag would close the cell for
        // nothing.
        if (!has_in_scope(tag_, Scope::Table)) return true;
        close_cell();
        return false;
    }
    return in_body();
}

bool TreeBuilder::in_template() {
    // Replaces the top entry instead of adding one, so there is still one entry to remove when the
    // template ends. The first telling start tag thus picks the mode for the template's content,
    // and the tag is handled again in it.
    const auto switch_to = [this](Mode m) {
        template_modes_.back() = m;
        mode_ = m;
        return false;
    };
    switch (token_.type) {
    case TokenType::Character:
    case TokenType::Comment:
    case TokenType::Doctype: return in_body();
    case TokenType::StartTag:
        switch (tag_) {
        // Chromium keeps only these to the rules of the head; base, basefont, bgsound,
        // noframes and title start the template's body, as any other start tag does (a td
        // after them is dropped).
        case Tag::Link: case Tag::Meta: case Tag::Script: case Tag::Style: case Tag::Template:
            return in_head();
        case Tag::Caption: case Tag::Colgroup: case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
            return switch_to(Mode::InTable);
        case Tag::Col: return switch_to(Mode::InColumnGroup);
        case Tag::Tr: return switch_to(Mode::InTableBody);
        case Tag::Td:
        case Tag::Th: return switch_to(Mode::InRow);
        default: return switch_to(Mode::InBody);
        }
    case TokenType::EndTag:
        if (tag_ == Tag::Template) return in_head();
        return true;
    // Each pass closes one open template together with its formatting entries and its mode, then
    // handles the end of input again, so nested templates are unwound from the inside out.
    case TokenType::EndOfFile:
        if (!template_on_stack()) return true;
        pop_until(Tag::Template);
        clear_formatting_to_marker();
        template_modes_.pop_back();
        reset_insertion_mode();
        return false;
    }
    return true;
}

}  // namespace zimbrel::html::tree_construction
