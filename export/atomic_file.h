#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace zimbrel::exporting {

// A file that appears whole or not at all. The bytes go to a temporary file beside the
// target, which takes the target's place only in commit(), after every write, the final
// flush and the sync to disk have succeeded; any failure, or destruction without commit,
// leaves the file that was there before untouched and removes the temporary one. Where the
// file system has unnamed files (Linux), the temporary file gets a name only in commit(),
// so that a process killed on the way leaves nothing behind either. Failures carry the
// system's own description ("No space left on device").
//
// The export fails only where writing the target in place would fail: a write-protected
// file is refused although its folder would let a new file replace it, and an existing
// file in a folder that takes no new file is written where it is, from the complete bytes
// held in memory and after its room has been reserved. A target that exists and is not a
// regular file (a FIFO, a device such as /dev/null) is written directly: replacing it would
// put a regular file in its place. A regular file with other hard links keeps its inode:
// the complete temporary file is copied into it, after its room has been reserved. A
// symbolic link stays a link; its target is replaced. Writes are buffered here and passed
// on in large blocks.
class AtomicFile {
public:
    // Throws Failure when the target cannot be written. `text_mode` turns "\n" into the
    // platform's line end (CR LF on Windows).
    AtomicFile(const QString& path, bool text_mode);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // The buffer to append to; call flush_if_full() now and then.
    QByteArray& buffer() { return buffer_; }
    void flush_if_full();
    // Writes what is left and puts the file in place. Throws Failure.
    void commit();

private:
    struct Target;
    void flush();

    std::unique_ptr<Target> target_;
    QByteArray buffer_;
};

}  // namespace zimbrel::exporting
