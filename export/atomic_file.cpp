#include "export/atomic_file.h"

#include "engine/failure.h"

namespace zimbrel::exporting {

namespace {
constexpr qsizetype FLUSH_AT = qsizetype(1) << 20;
}

AtomicFile::AtomicFile(const QString& path, bool text_mode) : file_(path) {
    // No direct-write fallback: writing in place would lose the old file on a failure.
    file_.setDirectWriteFallback(false);
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (text_mode) mode |= QIODevice::Text;
    if (!file_.open(mode)) fail();
    buffer_.reserve(FLUSH_AT + FLUSH_AT / 4);
}

void AtomicFile::flush_if_full() {
    if (buffer_.size() >= FLUSH_AT) flush();
}

void AtomicFile::flush() {
    if (buffer_.isEmpty()) return;
    if (file_.write(buffer_) != buffer_.size()) fail();
    buffer_.resize(0);
}

void AtomicFile::commit() {
    flush();
    if (!file_.commit()) fail();
}

void AtomicFile::fail() {
    const QString description = file_.errorString();
    file_.cancelWriting();
    throw Failure(description);
}

}  // namespace zimbrel::exporting
