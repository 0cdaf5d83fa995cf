/*
 * Digests a regular file with SHA-256, or writes given content to a private folder, and hands back
 * path, digest and size. Both reading methods end in digest(), which takes over an open
 * descriptor, so checks and hashing concern one file whatever happens to its name. The writing
 * method works downwards: it checks owner and mode of the state folder, then of the private
 * folder, and reaches each next name relative to the descriptor just checked. Readers answer any
 * failure with an empty optional, the writer with a readable reason.
 */
#include "core/install/ServiceDefinitionSource.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Sole owner of a descriptor, with -1 for none. Moving leaves -1 behind, so each descriptor is
// closed once.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        // The swap hands our old descriptor to other, whose destructor closes it.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Octal 0022: a folder of mode 0755 passes the test against it, 0775 and 1777 do not.
constexpr mode_t othersWrite = S_IWGRP | S_IWOTH;

// Root's or ours, and nobody else may write to it. A sticky shared folder does not count: its
// other users may still create the names we look for.
bool safeFromOthers(const struct stat& info)
{
    return (info.st_uid == 0 || info.st_uid == ::geteuid()) && (info.st_mode & othersWrite) == 0;
}

QString errorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

bool writeAll(int fd, const QByteArray& content)
{
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t count = ::write(fd, content.constData() + written,
                                      static_cast<std::size_t>(content.size() - written));
        // A signal that arrives before any byte is written is no failure, so the same range is
        // tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        // write may take less than asked; the next round goes on after the bytes already taken.
        // Empty content never enters the loop and counts as written.
        written += count;
    }
    return true;
}

// The digest of what the descriptor reads to its end, which it takes over; none for anything
// but a regular file.
std::optional<ServiceDefinitionSource::File> digest(FileDescriptor fd, const QString& path)
{
    struct stat info;
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // QFile becomes the one owner: release() empties fd, and AutoCloseHandle closes the descriptor
    // with the file.
    QFile file;
    if (!file.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    for (;;) {
        // 150000 bytes arrive as 65536, 65536 and 18928, then an empty chunk. A read error gives
        // an empty chunk too, so the error check after the loop keeps a partial digest from being
        // returned.
        const QByteArray chunk = file.read(qint64(64) * 1024);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
        size += chunk.size();
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return ServiceDefinitionSource::File{path, hash.result().toHex(), size};
}

} // namespace

std::optional<ServiceDefinitionSource::File>
ServiceDefinitionSource::regularFile(const QString& path)
{
    // A failed open passes -1 on, which digest() turns into none.
    return digest(FileDescriptor(::open(QFile::encodeName(path).constData(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)),
                  path);
}

std::optional<ServiceDefinitionSource::File>
ServiceDefinitionSource::trustedPackaged(const QString& path)
{
    // realpath allocates the result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    const QByteArray canonical(resolved.get());
    const QString canonicalPath = QFile::decodeName(canonical);
    // The script names the file in UTF-8; a name that does not survive that names another.
    if (QFile::encodeName(canonicalPath) != canonical)
        return std::nullopt;

    // From the root down, each step opened without following a link and checked through its
    // descriptor: what is checked is what is read, even if a name changes meanwhile.
    FileDescriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (!current.isValid() || ::fstat(current.get(), &info) != 0 || !safeFromOthers(info))
        return std::nullopt;
    // "/usr/lib/x" splits into "", "usr", "lib" and "x"; the empty part before the first slash is
    // skipped. For "/" nothing is left to open, and digest() refuses the root folder as no regular
    // file.
    const QList<QByteArray> components = canonical.split('/');
    for (qsizetype i = 0; i < components.size(); ++i) {
        if (components[i].isEmpty())
            continue;
        const bool last = i == components.size() - 1;
        // The path is already resolved, so a link met here appeared since and fails the open. Only
        // the last component may be something other than a folder, and O_NONBLOCK keeps a FIFO
        // there from blocking the open.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        FileDescriptor next(::openat(current.get(), components[i].constData(), flags));
        if (!next.isValid() || ::fstat(next.get(), &info) != 0 || !safeFromOthers(info))
            return std::nullopt;
        // next now holds the parent's descriptor and closes it at the end of this round.
        current = std::move(next);
    }
    return digest(std::move(current), canonicalPath);
}

std::variant<ServiceDefinitionSource::File, QString>
ServiceDefinitionSource::writePrivate(const QString& stateDir, const QString& folderName,
                                      const QString& fileName, const QByteArray& content)
{
    const QString folderPath = stateDir + u'/' + folderName;
    const QString path = folderPath + u'/' + fileName;
    const auto failed = [&path](int error) {
        return u"cannot write "_s + path + u": "_s + errorText(error);
    };

    // Makes the last folder only; a missing parent is reported as an error. EEXIST also covers a
    // plain file, which O_DIRECTORY then refuses.
    const QByteArray stateName = QFile::encodeName(stateDir);
    if (::mkdir(stateName.constData(), 0700) != 0 && errno != EEXIST)
        return failed(errno);
    FileDescriptor state(::open(stateName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (!state.isValid() || ::fstat(state.get(), &info) != 0)
        return failed(errno);
    if (info.st_uid != ::geteuid())
        return stateDir + u" belongs to another user"_s;
    // Left open to others (an old version, a umask of 000), it would let them swap the folder
    // below before the copy; it is ours, so close it.
    if ((info.st_mode & othersWrite) != 0 && ::fchmod(state.get(), info.st_mode & 07755) != 0)
        return failed(errno);

    const QByteArray folder = QFile::encodeName(folderName);
    if (::mkdirat(state.get(), folder.constData(), 0700) != 0 && errno != EEXIST)
        return failed(errno);
    FileDescriptor dir(
        ::openat(state.get(), folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isValid())
        return errno == ELOOP || errno == ENOTDIR
                   ? folderPath + u" is not a folder of its own (a link or a file)"_s
                   : failed(errno);
    if (::fstat(dir.get(), &info) != 0)
        return failed(errno);
    if (info.st_uid != ::geteuid())
        return folderPath + u" belongs to another user"_s;
    // An existing folder may have any mode, and the umask can take bits from a new one, so the
    // mode is set through the descriptor.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0)
        return failed(errno);

    const QByteArray name = QFile::encodeName(fileName);
    // In the same folder as the final name, so the rename replaces it in one step. A leftover from
    // an interrupted run is truncated and used again.
    const QByteArray temporary = '.' + name + ".new";
    FileDescriptor file(::openat(dir.get(), temporary.constData(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isValid())
        return failed(errno);
    const bool written = writeAll(file.get(), content);
    // Saved at once, as later calls may change errno.
    const int writeError = errno;
    // close can report a delayed write error, so it counts as part of writing. release() comes
    // first so that the destructor does not close the number a second time.
    if (!written || ::close(file.release()) != 0) {
        const int error = written ? errno : writeError;
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return failed(error);
    }
    if (::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return failed(error);
    }
    // Digested from the content in memory, not read back from the file.
    return File{path, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex(),
                content.size()};
}
