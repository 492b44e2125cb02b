// prelivo-join's files on Linux and other POSIX systems, by descriptor.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os_system.hpp"

namespace prelivo::cli {
namespace {

IoError errnoError(int error) { return IoError(std::strerror(error)); }

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    // Closes it now, reporting what close reports (a late write error).
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw errnoError(errno);
    }

private:
    int fd_;
};

std::size_t readSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw errnoError(errno);
    }
}

void writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw errnoError(errno);
        if (n == 0) throw errnoError(ENOSPC);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void seekTo(int fd, std::uint64_t offset) {
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) throw errnoError(errno);
}

class FdInput final : public Input {
public:
    // owned: closed with the object (standard input is not).
    FdInput(int fd, bool owned) noexcept : fd_(owned ? fd : -1), raw_(fd) {}
    std::size_t read(char* buffer, std::size_t size) override { return readSome(raw_, buffer, size); }
    std::optional<std::uint64_t> position() override {
        struct stat st;
        if (::fstat(raw_, &st) != 0) throw errnoError(errno);
        if (!S_ISREG(st.st_mode)) return std::nullopt;
        const off_t at = ::lseek(raw_, 0, SEEK_CUR);
        if (at < 0) return std::nullopt;
        size_ = static_cast<std::uint64_t>(st.st_size);
        return static_cast<std::uint64_t>(at);
    }
    std::uint64_t reportedSize() override { return size_; }
    void seek(std::uint64_t offset) override { seekTo(raw_, offset); }

private:
    Descriptor fd_;
    int raw_;
    std::uint64_t size_ = 0;
};

class FdOutput final : public Output {
public:
    explicit FdOutput(int fd) noexcept : fd_(fd) {}
    void write(std::string_view bytes) override { writeAll(fd_, bytes); }

    bool canTakeBack() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return false;
        if (S_ISCHR(st.st_mode)) {
            // /dev/null (under any name) keeps nothing.
            struct stat null;
            return ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev;
        }
        // Only a file written at its end: what stands after the position
        // would be overwritten, and in append mode another writer's lines
        // may come after ours, so cutting back could lose text that is not
        // ours.
        if (!S_ISREG(st.st_mode)) return false;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || (flags & O_APPEND) != 0) return false;
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0 || at != st.st_size) return false;
        start_ = at;
        return true;
    }

    void takeBack() override {
        if (start_ < 0) return;
        if (::ftruncate(fd_, start_) != 0) throw errnoError(errno);
        if (::lseek(fd_, start_, SEEK_SET) < 0) throw errnoError(errno);
    }

private:
    int fd_;
    off_t start_ = -1;  // the length of the file written at its end
};

// Unlinked as soon as it is made, so it vanishes with the process however
// that ends.
class FileSpill final : public Spill {
public:
    explicit FileSpill(int fd) noexcept : fd_(fd) {}
    void write(std::string_view bytes) override { writeAll(fd_.get(), bytes); }
    void rewind() override { seekTo(fd_.get(), 0); }
    std::size_t read(char* buffer, std::size_t size) override { return readSome(fd_.get(), buffer, size); }

private:
    Descriptor fd_;
};

std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// A hidden file beside the original, with its permissions, renamed over it
// on commit.
class FileReplacement final : public Replacement {
public:
    FileReplacement(std::string name, std::string temporary, int fd)
        : name_(std::move(name)), temporary_(std::move(temporary)), fd_(fd) {}
    ~FileReplacement() override {
        if (!committed_) ::unlink(temporary_.c_str());
    }
    void write(std::string_view bytes) override { writeAll(fd_.get(), bytes); }
    void commit() override {
        // On the disk before it takes the name, so that a crash leaves the
        // old text or the new one, never an empty file.
        if (::fsync(fd_.get()) != 0) throw errnoError(errno);
        fd_.close();
        if (::rename(temporary_.c_str(), name_.c_str()) != 0) throw errnoError(errno);
        committed_ = true;
    }

private:
    std::string name_;
    std::string temporary_;
    Descriptor fd_;
    bool committed_ = false;
};

}  // namespace

StandardStreams StandardStreams::ofProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is this one.
            const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
            static_cast<void>(opened);
        }
    }
    return {0, 1, 2};
}

OsSystem::OsSystem(StandardStreams streams)
    : streams_(streams), out_(std::make_unique<FdOutput>(streams.out)) {}

OsSystem::~OsSystem() = default;

std::unique_ptr<Input> OsSystem::open(const std::string& name) {
    if (name == "-") return std::make_unique<FdInput>(streams_.in, false);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw errnoError(errno);
    auto input = std::make_unique<FdInput>(fd, true);
    struct stat st;
    // A directory opens, and would fail only at its first read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) throw errnoError(EISDIR);
    return input;
}

std::unique_ptr<Spill> OsSystem::makeSpill(const std::string& folder) {
    std::string path = folder + "/prelivo-join.XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) throw errnoError(errno);
    ::unlink(path.c_str());
    return std::make_unique<FileSpill>(fd);
}

std::string OsSystem::temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::unique_ptr<Replacement> OsSystem::replace(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) throw errnoError(errno);
    const std::size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string temporary = folderOf(name) + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw errnoError(errno);
    auto replacement = std::make_unique<FileReplacement>(name, temporary, fd);
    if (::fchmod(fd, st.st_mode & 07777) != 0) throw errnoError(errno);
    // The owner too where we may (as root); elsewhere the file stays ours.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Not in the original's group either: the new file keeps ours.
    }
    return replacement;
}

Output& OsSystem::standardOutput() { return *out_; }

void OsSystem::writeErr(std::string_view text) {
    try {
        writeAll(streams_.err, text);
    } catch (const IoError&) {
    }
}

}  // namespace prelivo::cli
