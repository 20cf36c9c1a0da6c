#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <concepts>
#include <functional>
#include <memory>

namespace zimbrel::html {

class Document;
struct ElementTable;

// An HTML5 element tree built from the body bytes alone: the encoding is found from the
// bytes (byte-order mark, <meta> prescan, valid UTF-8, a detector, windows-1252) and the
// text transcoded to UTF-8 for the parser. The bytes of a view are read only while
// constructing; the document keeps no reference to them.
class HtmlDocument {
public:
    // should_stop, when given, is asked every few thousand tokens; when it answers true
    // the constructor ends with ParseStopped (engine/html/tree_builder.h).
    explicit HtmlDocument(QByteArrayView bytes, const std::function<bool()>& should_stop = {});
    // Valid UTF-8 in an array that owns its bytes is shared (Qt's implicit sharing), not
    // copied: the page is then held once, by the caller and the document together.
    // (A template, so that a string literal still takes the view.)
    template <typename Bytes>
        requires std::same_as<Bytes, QByteArray>
    explicit HtmlDocument(const Bytes& bytes, const std::function<bool()>& should_stop = {})
        : HtmlDocument(Shared{bytes}, should_stop) {}
    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;
    ~HtmlDocument();

    // The encoding the bytes were read in, by its canonical label ("UTF-8", "windows-1252").
    QString encoding() const;

    // The elements a document query sees, in document order.
    const ElementTable& elements() const;

    // The whole tree, text and comments included.
    const Document& tree() const;

    // Bytes held by the parse tree and the element table, for measurements.
    std::size_t tree_bytes() const;

private:
    struct Shared {
        const QByteArray& bytes;
    };
    HtmlDocument(Shared shared, const std::function<bool()>& should_stop);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The body as text for a regular expression: in the charset of the Content-Type header
// when it declares one this program knows, otherwise read as HtmlDocument reads it.
QString decode_body_text(QByteArrayView body, QByteArrayView content_type);

// The media type of a Content-Type value, in lower case and without its parameters; empty
// when the server sent none.
QByteArray media_type(QByteArrayView content_type);
// A page without a type is parsed, as a browser sniffs it.
bool is_html_media_type(QByteArrayView type);
// Any text a regular expression can read, HTML included; a PDF, an image or an archive
// parsed as HTML gives nothing or items of binary noise.
bool is_text_media_type(QByteArrayView type);

}  // namespace zimbrel::html
