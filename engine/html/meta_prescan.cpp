// The HTML standard's prescan of a byte stream for a <meta> that declares its encoding,
// step by step, so that a page is read in the encoding a browser would pick.
#include <QByteArray>
#include <QList>

#include "engine/html/ascii.h"
#include "engine/html/encoding.h"

namespace zimbrel::html {

namespace {

// Browsers look no further than this for a declaration.
constexpr qsizetype kPrescanLength = 1024;

// In a tag a slash separates attributes as white space does, so "<meta/charset=utf-8>" reads like
// "<meta charset=utf-8>".
bool is_space_or_slash(char c) { return is_ascii_space(c) || c == '/'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The word must be given in lower case, since only the input byte is folded. Input that ends
// before the word does is no match.
bool starts_with_nocase(QByteArrayView bytes, qsizetype at, const char* word) {
    for (qsizetype i = 0; word[i]; ++i) {
        if (at + i >= bytes.size() || ascii_lower(bytes[at + i]) != word[i]) return false;
    }
    return true;
}

// Both fields are lowered as they are read, so meta() can compare them with plain ==.
struct Attribute {
    QByteArray name;
    QByteArray value;
};

// One forward pass with a single cursor, pos_, that the helpers share and none moves back. run()
// picks a branch by what stands at the cursor, and meta() weighs the attributes that
// get_attribute() and value() cut out. The cursor is not rewound, so an object serves for one run.
class Prescan {
public:
    explicit Prescan(QByteArrayView bytes) : b_(bytes.first(qMin(bytes.size(), kPrescanLength))) {}

    QByteArrayView run() {
        while (pos_ < b_.size()) {
            // Tested before "<!" below, which would match a comment too and end it at its first
            // '>'.
            if (starts_with("<!--")) {
                skip_comment();
            } else if (starts_with_nocase(b_, pos_, "<meta") && pos_ + 5 < b_.size() &&
                       is_space_or_slash(b_[pos_ + 5])) {
                // Five bytes of "<meta" and the separator. A longer name such as "<metadata" fails
                // the test above and is skipped as an ordinary tag.
                pos_ += 6;
                const QByteArrayView found = meta();
                if (!found.isEmpty()) return found;
            } else if (tag_start()) {
                while (pos_ < b_.size() && !is_ascii_space(b_[pos_]) && b_[pos_] != '>') ++pos_;
                // The attributes are parsed, not searched for '>', because a quoted value may hold
                // a '>' or even the text of a meta tag.
                Attribute ignored;
                while (get_attribute(ignored)) {
                }
            } else if (starts_with("<!") || starts_with("</") || starts_with("<?")) {
                while (pos_ < b_.size() && b_[pos_] != '>') ++pos_;
            }
            // Passes the '>' that the branches stop on, or a single byte that starts none of these
            // forms.
            ++pos_;
        }
        return {};
    }

private:
    bool starts_with(const char* word) const {
        for (qsizetype i = 0; word[i]; ++i) {
            if (pos_ + i >= b_.size() || b_[pos_ + i] != word[i]) return false;
        }
        return true;
    }

    // "<" or "</" followed by a letter: an ordinary tag whose attributes are skipped.
    bool tag_start() const {
        if (pos_ + 1 >= b_.size() || b_[pos_] != '<') return false;
        if (is_ascii_alpha(b_[pos_ + 1])) return true;
        return b_[pos_ + 1] == '/' && pos_ + 2 < b_.size() && is_ascii_alpha(b_[pos_ + 2]);
    }

    // Leaves pos_ on the '>' of the first "-->", whose dashes may be those of "<!--".
    void skip_comment() {
        // For "<!-->" at the cursor, at is 2 and matches at once, so pos_ becomes 4, the '>'.
        // Without a "-->" pos_ ends at or past the end of the bytes, which stops run().
        qsizetype at = pos_ + 2;
        while (at + 2 < b_.size() && !(b_[at] == '-' && b_[at + 1] == '-' && b_[at + 2] == '>')) ++at;
        pos_ = at + 2;
    }

    // Decides only after the last attribute, since http-equiv may come after content. An empty
    // result sends run() on to the next tag.
    QByteArrayView meta() {
        QList<QByteArray> seen;
        bool got_pragma = false;
        enum class Pragma { Unset, Needed, NotNeeded } need_pragma = Pragma::Unset;
        QByteArrayView charset;
        Attribute attribute;
        while (get_attribute(attribute)) {
            // The first of several attributes with the same name counts.
            if (seen.contains(attribute.name)) continue;
            seen.append(attribute.name);
            if (attribute.name == "http-equiv") {
                if (attribute.value == "content-type") got_pragma = true;
            } else if (attribute.name == "content") {
                // An encoding already found is not replaced by content, while a charset attribute
                // replaces one found in content, in either order.
                if (charset.isEmpty()) {
                    const QByteArrayView found = charset_in_content(attribute.value);
                    if (!found.isEmpty()) {
                        charset = found;
                        need_pragma = Pragma::Needed;
                    }
                }
            } else if (attribute.name == "charset") {
                charset = encoding_for_label(attribute.value);
                need_pragma = Pragma::NotNeeded;
            }
        }
        if (need_pragma == Pragma::Unset) return {};
        // An encoding from content counts only beside http-equiv="content-type"; one from a
        // charset attribute needs no such partner.
        if (need_pragma == Pragma::Needed && !got_pragma) return {};
        if (charset.isEmpty()) return {};
        // A page cannot really be in UTF-16 if these ASCII bytes could be read.
        if (charset == "UTF-16LE" || charset == "UTF-16BE") return "UTF-8";
        if (charset == "x-user-defined") return "windows-1252";
        return charset;
    }

    // One attribute of a tag; false at the tag's end (pos_ then on the '>' or past the end).
    bool get_attribute(Attribute& out) {
        // Callers reuse one Attribute for a whole tag, so the previous text has to go first.
        out.name.clear();
        out.value.clear();
        while (pos_ < b_.size() && is_space_or_slash(b_[pos_])) ++pos_;
        if (pos_ >= b_.size() || b_[pos_] == '>') return false;
        for (;; ++pos_) {
            if (pos_ >= b_.size()) return false;
            const char c = b_[pos_];
            // An '=' in first place has no name before it and becomes part of the name.
            if (c == '=' && !out.name.isEmpty()) {
                ++pos_;
                return value(out);
            }
            if (is_ascii_space(c)) break;
            if (c == '/' || c == '>') return true;
            out.name.append(ascii_lower(c));
        }
        while (pos_ < b_.size() && is_ascii_space(b_[pos_])) ++pos_;
        // An attribute cut off by the end of the bytes is reported as none.
        if (pos_ >= b_.size()) return false;
        if (b_[pos_] != '=') return true;
        ++pos_;
        return value(out);
    }

    bool value(Attribute& out) {
        while (pos_ < b_.size() && is_ascii_space(b_[pos_])) ++pos_;
        if (pos_ >= b_.size()) return false;
        const char first = b_[pos_];
        if (first == '"' || first == '\'') {
            // Between quotes, white space and '>' belong to the value; only the same quote ends
            // it.
            for (++pos_; pos_ < b_.size(); ++pos_) {
                if (b_[pos_] == first) {
                    ++pos_;
                    return true;
                }
                out.value.append(ascii_lower(b_[pos_]));
            }
            return false;
        }
        // In "charset=>" the value is empty, and the '>' is left for the next get_attribute() to
        // end the tag.
        if (first == '>') return true;
        for (; pos_ < b_.size(); ++pos_) {
            const char c = b_[pos_];
            if (is_ascii_space(c) || c == '>') return true;
            out.value.append(ascii_lower(c));
        }
        return false;
    }

    // The encoding named by "charset=" inside a content attribute, quoted or not.
    static QByteArrayView charset_in_content(QByteArrayView content) {
        qsizetype at = 0;
        for (;;) {
            // An exact search is enough, because value() has already lowered the content.
            const qsizetype found = QByteArrayView(content).indexOf("charset", at);
            if (found < 0) return {};
            at = found + 7;
            while (at < content.size() && is_ascii_space(content[at])) ++at;
            // The search goes on after a "charset" that has no '='. In "charset charset=utf-8" the
            // first hit is at 0, and the second search starts at 8 and finds the real one.
            if (at >= content.size() || content[at] != '=') continue;
            ++at;
            while (at < content.size() && is_ascii_space(content[at])) ++at;
            if (at >= content.size()) return {};
            const char quote = content[at];
            if (quote == '"' || quote == '\'') {
                const qsizetype close = content.indexOf(quote, at + 1);
                if (close < 0) return {};
                // For charset="utf-8" the quotes are at 8 and 14, so the label has 14 - 8 - 1 = 5
                // bytes.
                return encoding_for_label(content.sliced(at + 1, close - at - 1));
            }
            qsizetype end = at;
            while (end < content.size() && !is_ascii_space(content[end]) && content[end] != ';') ++end;
            return encoding_for_label(content.sliced(at, end - at));
        }
    }

    QByteArrayView b_;
    qsizetype pos_ = 0;
};

}  // namespace

QByteArrayView prescan_meta_charset(QByteArrayView bytes) { return Prescan(bytes).run(); }

}  // namespace zimbrel::html
