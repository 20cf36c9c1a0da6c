#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

namespace zimbrel::exporting {

// A file that appears whole or not at all. The bytes go to a temporary file beside the
// target, which replaces the target only in commit(); any failure, or destruction without
// commit, leaves the file that was there before untouched and removes the temporary one.
// Writes are buffered here and passed on in large blocks.
class AtomicFile {
public:
    // Throws Failure when the temporary file cannot be created. `text_mode` turns "\n" into
    // the platform's line end (CR LF on Windows).
    AtomicFile(const QString& path, bool text_mode);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The buffer to append to; call flush_if_full() now and then.
    QByteArray& buffer() { return buffer_; }
    void flush_if_full();
    // Writes what is left and renames the file into place. Throws Failure.
    void commit();

private:
    void flush();
    [[noreturn]] void fail();

    QSaveFile file_;
    QByteArray buffer_;
};

}  // namespace zimbrel::exporting
