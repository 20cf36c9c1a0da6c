#include "export/atomic_file.h"

#include "engine/failure.h"

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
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

// How a Target writes: into a temporary file that then replaces the target (the usual
// way), into a temporary file that is then copied into the target (other hard links, or a
// target that cannot be renamed over), into the target itself (FIFOs, devices), or into
// memory and then into the target (a folder that refuses a new file).
struct AtomicFile::Target {
    QByteArray final_name;  // the file that is replaced or written; symbolic links resolved
    QByteArray temp_name;   // the temporary file's name, once it has one
    int fd = -1;            // where write() goes: the temporary file or the target itself
    int in_place = -1;      // the existing regular file, opened for writing
    bool direct = false;    // a FIFO or a device, written as it is
    bool keep_inode = false;
    bool staged_in_memory = false;
    QByteArray staged;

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
            // The export may replace only a file that it could also have written: a
            // write-protected one is refused as writing it would be refused, although its
            // folder would let a new file take its place. Opening without O_TRUNC changes
            // nothing in it.
            in_place = ::open(final_name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (in_place < 0) fail_with(errno);
            open_temporary(&existing);
        } else if (errno == ENOENT) {
            open_temporary(nullptr);
        } else {
            fail_with(errno);
        }
    }

    ~Target() {
        if (fd >= 0) ::close(fd);
        if (in_place >= 0) ::close(in_place);
        if (!temp_name.isEmpty()) ::unlink(temp_name.constData());
    }

    // A FIFO or a device: opened without blocking, so that a pipe nobody reads fails at
    // once instead of freezing the export, then written as any file.
    void open_directly(bool fifo) {
        direct = true;
        fd = ::open(final_name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (fifo && errno == ENXIO) throw Failure(QStringLiteral("No program is reading from this pipe"));
            fail_with(errno);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    QByteArray directory() const {
        return QFile::encodeName(QFileInfo(QFile::decodeName(final_name)).absolutePath());
    }

    // Beside the target, so that the rename stays on one file system; created with 0666 so
    // that the umask gives a new file the mode any other new file gets. Where the file
    // system allows, the file has no name until commit(), so that a process killed while
    // it writes leaves nothing behind.
    void open_temporary(const struct stat* existing) {
        const QByteArray folder = directory();
        int error = 0;
#ifdef O_TMPFILE
        fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        error = fd < 0 ? errno : 0;
        // EOPNOTSUPP: a file system without unnamed files; EISDIR, EINVAL: a kernel
        // without them.
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) error = 0;
#endif
        if (fd < 0 && !error) {
            for (int attempt = 0; fd < 0; ++attempt) {
                temp_name = temporary_name(folder);
                fd = ::open(temp_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0 && (errno != EEXIST || attempt == 100)) {
                    error = errno;
                    temp_name.clear();
                    break;
                }
            }
        }
        if (fd < 0) {
            // A folder that takes no new file (its permissions, or a file bind-mounted
            // onto a read-only tree) leaves an existing file to be written where it is.
            const bool refused = error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
            if (!existing || !refused) fail_with(error);
            staged_in_memory = true;
            return;
        }
        if (existing && !keep_inode) {
            // The new file takes the old one's place, so it takes its mode and, where this
            // process may give it, its owner.
            ::fchmod(fd, existing->st_mode & 07777);
            if (::geteuid() == 0) (void)::fchown(fd, existing->st_uid, existing->st_gid);
        }
    }

    // Short whatever the target's name: a name of up to 255 bytes leaves no room for
    // anything added to it.
    static QByteArray temporary_name(const QByteArray& folder) {
        return folder + "/.zimbrel-" + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
    }

    void write(const QByteArray& bytes) {
        if (staged_in_memory)
            staged += bytes;
        else
            write_all(fd, bytes.constData(), bytes.size());
    }

    void commit() {
        if (direct) {
            close_checked(fd);
            return;
        }
        if (staged_in_memory) {
            write_into_target(staged.size(), [this](off_t at, char* block, size_t size) {
                std::memcpy(block, staged.constData() + at, size);
                return ssize_t(size);
            });
            return;
        }
        // Delayed allocation can hold back the failure of a full disk until here.
        if (::fsync(fd) != 0) fail_with(errno);
        if (!keep_inode) {
            if (temp_name.isEmpty()) give_name();
            close_checked(fd);
            if (::rename(temp_name.constData(), final_name.constData()) == 0) {
                temp_name.clear();
                sync_directory();
                return;
            }
            // A target that is a mount point of its own, or on another file system than
            // its folder, cannot be replaced, but it can be written.
            if ((errno != EBUSY && errno != EXDEV) || in_place < 0) fail_with(errno);
            fd = ::open(temp_name.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) fail_with(errno);
        }
        copy_into_target();
    }

    // Links the unnamed temporary file into its folder under a short name for the rename.
    // Linking from the descriptor itself needs a privilege; its /proc entry does not.
    void give_name() {
        const QByteArray folder = directory();
        const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 0;; ++attempt) {
            temp_name = temporary_name(folder);
            int linked = ::linkat(fd, "", AT_FDCWD, temp_name.constData(), AT_EMPTY_PATH);
            if (linked != 0 && errno != EEXIST)
                linked = ::linkat(AT_FDCWD, own.constData(), AT_FDCWD, temp_name.constData(), AT_SYMLINK_FOLLOW);
            if (linked == 0) return;
            const int error = errno;
            temp_name.clear();
            if (error != EEXIST || attempt == 100) fail_with(error);
        }
    }

    // For a file with other hard links, or one that cannot be replaced: the complete
    // temporary file is copied into it.
    void copy_into_target() {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size < 0) fail_with(errno);
        write_into_target(size, [this](off_t at, char* block, size_t size) {
            ssize_t n;
            do n = ::pread(fd, block, size, at);
            while (n < 0 && errno == EINTR);
            return n;
        });
    }

    // Writes `size` bytes, read in blocks through `read(at, block, size)`, over the
    // target's old ones. Its room is reserved first, so that once the old bytes are
    // overwritten the new ones fit; until then a failure leaves them as they were.
    template <typename Read>
    void write_into_target(off_t size, Read read) {
#ifdef FALLOC_FL_KEEP_SIZE
        if (size > 0 && ::fallocate(in_place, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
            errno != ENOSYS)
            fail_with(errno);
#endif
        QByteArray block(FLUSH_AT, Qt::Uninitialized);
        for (off_t at = 0; at < size;) {
            const ssize_t n = read(at, block.data(), size_t(std::min<off_t>(block.size(), size - at)));
            if (n <= 0) fail_with(n < 0 ? errno : EIO);
            if (::lseek(in_place, at, SEEK_SET) < 0) fail_with(errno);
            write_all(in_place, block.constData(), n);
            at += n;
        }
        if (::ftruncate(in_place, size) != 0 || ::fsync(in_place) != 0) fail_with(errno);
        close_checked(in_place);
    }

    // Makes the rename itself durable; a file system that cannot sync a directory has
    // nothing to report that would change the outcome.
    void sync_directory() {
        const int dir = ::open(directory().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
