#include "export/atomic_file.h"

#include "engine/failure.h"

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zimbrel::exporting {

namespace {
constexpr qsizetype FLUSH_AT = qsizetype(1) << 20;
}

#ifdef Q_OS_WIN

// QSaveFile's commit() does not check the flush of its own buffer, so everything is flushed
// and checked before it.
struct AtomicFile::Target {
    QSaveFile file;

    Target(const QString& path, bool text_mode) : file(path) {
        // No direct-write fallback: writing in place would lose the old file on a failure.
        file.setDirectWriteFallback(false);
        QIODevice::OpenMode mode = QIODevice::WriteOnly;
        if (text_mode) mode |= QIODevice::Text;
        if (!file.open(mode)) fail();
    }
    [[noreturn]] void fail() {
        QString description = file.errorString();
        if (description.isEmpty() || description == QLatin1String("Unknown error")) description = qt_error_string();
        file.cancelWriting();
        throw Failure(description);
    }
    void write(const QByteArray& bytes) {
        if (file.write(bytes) != bytes.size() || !file.flush()) fail();
    }
    void commit() {
        if (!file.flush() || !file.commit()) fail();
    }
};

#else

namespace {

[[noreturn]] void fail_with(int error) { throw Failure(qt_error_string(error)); }

// Writes all of `size` bytes, however the system splits them; a short write is followed by
// the one that says why (ENOSPC, EFBIG, EIO).
void write_all(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_with(errno);
        }
        data += n;
        size -= n;
    }
}

void close_checked(int& fd) {
    const int closing = fd;
    fd = -1;
    // A failed close may be the report of an earlier write that did not reach the disk;
    // EINTR leaves the descriptor closed on Linux.
    if (::close(closing) != 0 && errno != EINTR) fail_with(errno);
}

}  // namespace

struct AtomicFile::Target {
    QByteArray final_name;  // the file that is replaced or written; symbolic links resolved
    QByteArray temp_name;   // empty when writing directly
    int fd = -1;
    bool keep_inode = false;

    Target(const QString& path, bool /*text_mode: "\n" is the line end here*/) {
        final_name = QFile::encodeName(path);
        struct stat existing {};
        if (::stat(final_name.constData(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) fail_with(EISDIR);
            if (!S_ISREG(existing.st_mode)) {
                open_directly(S_ISFIFO(existing.st_mode));
                return;
            }
            char resolved[PATH_MAX];
            if (::realpath(final_name.constData(), resolved)) final_name = resolved;
            keep_inode = existing.st_nlink > 1;
            open_temporary(&existing);
        } else if (errno == ENOENT) {
            open_temporary(nullptr);
        } else {
            fail_with(errno);
        }
    }

    ~Target() {
        if (fd >= 0) ::close(fd);
        if (!temp_name.isEmpty()) ::unlink(temp_name.constData());
    }

    // A FIFO or a device: opened without blocking, so that a pipe nobody reads fails at
    // once instead of freezing the export, then written as any file.
    void open_directly(bool fifo) {
        fd = ::open(final_name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (fifo && errno == ENXIO) throw Failure(QStringLiteral("No program is reading from this pipe"));
            fail_with(errno);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    // Beside the target, so that the rename stays on one file system; created with 0666 so
    // that the umask gives a new file the mode any other new file gets.
    void open_temporary(const struct stat* existing) {
        const QFileInfo info(QFile::decodeName(final_name));
        const QByteArray stem = QFile::encodeName(info.absolutePath() + QLatin1String("/.") + info.fileName());
        for (int attempt = 0; fd < 0; ++attempt) {
            temp_name = stem + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
            fd = ::open(temp_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && (errno != EEXIST || attempt == 100)) {
                const int error = errno;
                temp_name.clear();
                fail_with(error);
            }
        }
        if (existing && !keep_inode) {
            // The new file takes the old one's place, so it takes its mode and, where this
            // process may give it, its owner.
            ::fchmod(fd, existing->st_mode & 07777);
            if (::geteuid() == 0) (void)::fchown(fd, existing->st_uid, existing->st_gid);
        }
    }

    void write(const QByteArray& bytes) { write_all(fd, bytes.constData(), bytes.size()); }

    void commit() {
        if (temp_name.isEmpty()) {
            close_checked(fd);
            return;
        }
        // Delayed allocation can hold back the failure of a full disk until here.
        if (::fsync(fd) != 0) fail_with(errno);
        if (keep_inode) {
            copy_into_target();
        } else {
            close_checked(fd);
            if (::rename(temp_name.constData(), final_name.constData()) != 0) fail_with(errno);
            temp_name.clear();
            sync_directory();
        }
    }

    // For a file with other hard links: its room is reserved first, so that once the old
    // bytes are overwritten the new ones fit; until then a failure leaves them as they were.
    void copy_into_target() {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size < 0) fail_with(errno);
        int out = ::open(final_name.constData(), O_WRONLY | O_CLOEXEC);
        if (out < 0) fail_with(errno);
        struct Closer {
            int& fd;
            ~Closer() {
                if (fd >= 0) ::close(fd);
            }
        } closer{out};
#ifdef FALLOC_FL_KEEP_SIZE
        if (size > 0 && ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            fail_with(errno);
#endif
        QByteArray block(FLUSH_AT, Qt::Uninitialized);
        for (off_t at = 0; at < size;) {
            const ssize_t n = ::pread(fd, block.data(), size_t(block.size()), at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail_with(n < 0 ? errno : EIO);
            if (::lseek(out, at, SEEK_SET) < 0) fail_with(errno);
            write_all(out, block.constData(), n);
            at += n;
        }
        if (::ftruncate(out, size) != 0 || ::fsync(out) != 0) fail_with(errno);
        close_checked(out);
    }

    // Makes the rename itself durable; a file system that cannot sync a directory has
    // nothing to report that would change the outcome.
    void sync_directory() {
        const QByteArray directory = QFile::encodeName(QFileInfo(QFile::decodeName(final_name)).absolutePath());
        const int dir = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        (void)::fsync(dir);
        ::close(dir);
    }
};

#endif

AtomicFile::AtomicFile(const QString& path, bool text_mode) : target_(std::make_unique<Target>(path, text_mode)) {
    buffer_.reserve(FLUSH_AT + FLUSH_AT / 4);
}

AtomicFile::~AtomicFile() = default;

void AtomicFile::flush_if_full() {
    if (buffer_.size() >= FLUSH_AT) flush();
}

void AtomicFile::flush() {
    if (buffer_.isEmpty()) return;
    target_->write(buffer_);
    buffer_.resize(0);
}

void AtomicFile::commit() {
    flush();
    target_->commit();
}

}  // namespace zimbrel::exporting
