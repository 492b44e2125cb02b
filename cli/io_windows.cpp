// prelivo-join's files on Windows, by handle. Every failure's reason is
// taken from the call that failed, right after it, and the usual ones are
// given in the words that the program uses on Linux.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "os_system.hpp"
#include "utf_convert.hpp"

namespace prelivo::cli {
namespace {

std::wstring wide(std::string_view utf8) {
    const std::u16string units = utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view text) {
    return utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

IoError windowsError(DWORD error) {
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return IoError("Broken pipe");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return IoError("No space left on device");
    case ERROR_ACCESS_DENIED: return IoError("Permission denied");
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    // What GetTempFileName says of a folder that is not there.
    case ERROR_DIRECTORY: return IoError("No such file or directory");
    case ERROR_INVALID_HANDLE: return IoError("Bad file descriptor");
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return IoError("Cannot allocate memory");
    default: break;
    }
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 ? narrow(std::wstring_view(text, n)) : "error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                message.back() == ' ')) {
        message.pop_back();
    }
    return IoError(message);
}

[[noreturn]] void failLast() { throw windowsError(GetLastError()); }

// ReadFile and WriteFile count in DWORD.
constexpr std::size_t kMaxIo = std::size_t{1} << 30;

std::size_t readSome(HANDLE h, char* buffer, std::size_t size) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, static_cast<DWORD>(std::min(size, kMaxIo)), &n, nullptr)) {
        const DWORD error = GetLastError();
        // The writer of a pipe has closed it: its end.
        if (error == ERROR_BROKEN_PIPE) return 0;
        throw windowsError(error);
    }
    return n;
}

void writeAll(HANDLE h, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD n = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(std::min(left, kMaxIo)), &n, nullptr)) failLast();
        if (n == 0) throw windowsError(ERROR_DISK_FULL);
        p += n;
        left -= n;
    }
}

void seekTo(HANDLE h, std::uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) failLast();
}

class Handle {
public:
    explicit Handle(HANDLE h) noexcept : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    HANDLE get() const noexcept { return h_; }
    void reset() noexcept {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    void close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h)) failLast();
    }

private:
    HANDLE h_;
};

class HandleInput final : public Input {
public:
    HandleInput(HANDLE h, bool owned) noexcept : owned_(owned ? h : INVALID_HANDLE_VALUE), h_(h) {}
    std::size_t read(char* buffer, std::size_t size) override { return readSome(h_, buffer, size); }
    std::optional<std::uint64_t> position() override {
        // Disk files only: a console, a pipe or a device is read once.
        if (GetFileType(h_) != FILE_TYPE_DISK) return std::nullopt;
        LARGE_INTEGER size;
        LARGE_INTEGER at;
        const LARGE_INTEGER zero{};
        if (!GetFileSizeEx(h_, &size) || !SetFilePointerEx(h_, zero, &at, FILE_CURRENT)) return std::nullopt;
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        return static_cast<std::uint64_t>(at.QuadPart);
    }
    std::uint64_t reportedSize() override { return size_; }
    void seek(std::uint64_t offset) override { seekTo(h_, offset); }

private:
    Handle owned_;
    HANDLE h_;
    std::uint64_t size_ = 0;
};

class HandleOutput final : public Output {
public:
    explicit HandleOutput(HANDLE h) noexcept : h_(h) {}
    void write(std::string_view bytes) override { writeAll(h_, bytes); }

    // Only a file written at its end: what stands after the position would
    // be overwritten. (NUL is a character device, as a console is; it is
    // not told apart, so output to it is written after the check.)
    bool canTakeBack() override {
        if (GetFileType(h_) != FILE_TYPE_DISK) return false;
        LARGE_INTEGER size;
        LARGE_INTEGER at;
        const LARGE_INTEGER zero{};
        if (!GetFileSizeEx(h_, &size) || !SetFilePointerEx(h_, zero, &at, FILE_CURRENT)) return false;
        if (at.QuadPart != size.QuadPart) return false;
        start_ = static_cast<std::int64_t>(at.QuadPart);
        return true;
    }

    void takeBack() override {
        if (start_ < 0) return;
        seekTo(h_, static_cast<std::uint64_t>(start_));
        if (!SetEndOfFile(h_)) failLast();
    }

private:
    HANDLE h_;
    std::int64_t start_ = -1;  // the length of the file written at its end
};

// Deleted by the system when its handle closes, however the process ends.
class FileSpill final : public Spill {
public:
    explicit FileSpill(HANDLE h) noexcept : h_(h) {}
    void write(std::string_view bytes) override { writeAll(h_.get(), bytes); }
    void rewind() override { seekTo(h_.get(), 0); }
    std::size_t read(char* buffer, std::size_t size) override { return readSome(h_.get(), buffer, size); }

private:
    Handle h_;
};

// A file that GetTempFileName made in a folder, with its name.
std::wstring uniqueFile(const std::wstring& folder) {
    wchar_t path[MAX_PATH];
    if (GetTempFileNameW(folder.c_str(), L"pjn", 0, path) == 0) failLast();
    return path;
}

// A temporary file beside the original, which ReplaceFile puts in its
// place, keeping the original's attributes and security settings.
class FileReplacement final : public Replacement {
public:
    FileReplacement(std::wstring name, std::wstring temporary, HANDLE h)
        : name_(std::move(name)), temporary_(std::move(temporary)), h_(h) {}
    ~FileReplacement() override {
        if (!committed_) {
            h_.reset();
            DeleteFileW(temporary_.c_str());
        }
    }
    void write(std::string_view bytes) override { writeAll(h_.get(), bytes); }
    void commit() override {
        if (!FlushFileBuffers(h_.get())) failLast();
        h_.close();
        if (!ReplaceFileW(name_.c_str(), temporary_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                          nullptr)) {
            failLast();
        }
        committed_ = true;
    }

private:
    std::wstring name_;
    std::wstring temporary_;
    Handle h_;
    bool committed_ = false;
};

}  // namespace

StandardStreams StandardStreams::ofProcess() {
    // A stream that the process was started without is a null handle;
    // writes to it fail with ERROR_INVALID_HANDLE.
    return {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
}

OsSystem::OsSystem(StandardStreams streams)
    : streams_(streams), out_(std::make_unique<HandleOutput>(static_cast<HANDLE>(streams.out))) {}

OsSystem::~OsSystem() = default;

std::unique_ptr<Input> OsSystem::open(const std::string& name) {
    if (name == "-") return std::make_unique<HandleInput>(static_cast<HANDLE>(streams_.in), false);
    const std::wstring path = wide(name);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder cannot be opened this way, and says "access denied".
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            throw IoError("Is a directory");
        }
        throw windowsError(error);
    }
    return std::make_unique<HandleInput>(h, true);
}

std::unique_ptr<Spill> OsSystem::makeSpill(const std::string& folder) {
    const std::wstring path = uniqueFile(wide(folder));
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DeleteFileW(path.c_str());
        throw windowsError(error);
    }
    return std::make_unique<FileSpill>(h);
}

std::string OsSystem::temporaryFolder() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) return ".";
    std::wstring folder(dir, n);
    if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return narrow(folder);
}

std::unique_ptr<Replacement> OsSystem::replace(const std::string& name) {
    const std::wstring path = wide(name);
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"." : path.substr(0, slash + 1);
    const std::wstring temporary = uniqueFile(folder);
    const HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        throw windowsError(error);
    }
    return std::make_unique<FileReplacement>(path, temporary, h);
}

Output& OsSystem::standardOutput() { return *out_; }

void OsSystem::writeErr(std::string_view text) {
    const auto h = static_cast<HANDLE>(streams_.err);
    // A console shows UTF-16 as it stands; bytes it would read in its own
    // code page, which garbles any file name outside it.
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring w = wide(text);
        DWORD written = 0;
        WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
        return;
    }
    try {
        writeAll(h, text);
    } catch (const IoError&) {
    }
}

}  // namespace prelivo::cli
