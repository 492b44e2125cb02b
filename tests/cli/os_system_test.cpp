// prelivo-join on the operating system's files, pipes, devices, temporary
// files and replacements, natively and as a Windows program under Wine.
// Failures must read the same on both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "filter.hpp"
#include "os_system.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace prelivo::cli {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
StreamHandle openForReading(const fs::path& p) {
    return CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}
StreamHandle openForWriting(const fs::path& p) {
    return CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
}
// An existing file opened for writing without cutting it, at its end or
// at its start.
StreamHandle openExisting(const fs::path& p, bool atEnd) {
    const HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (atEnd) SetFilePointer(h, 0, nullptr, FILE_END);
    return h;
}
void closeStream(StreamHandle h) { CloseHandle(h); }
void seekStream(StreamHandle h, long offset) { SetFilePointer(h, offset, nullptr, FILE_BEGIN); }
bool makePipe(StreamHandle ends[2]) { return CreatePipe(&ends[0], &ends[1], nullptr, 1 << 16) != 0; }
void writeStream(StreamHandle h, std::string_view bytes) {
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    ASSERT_EQ(n, bytes.size());
}
// What a process started without standard output has.
const StreamHandle kClosed = nullptr;
const StreamHandle kNoInput = INVALID_HANDLE_VALUE;
#else
const StreamHandle kNoInput = -1;
StreamHandle openForReading(const fs::path& p) { return ::open(p.c_str(), O_RDONLY); }
StreamHandle openForWriting(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }
StreamHandle openExisting(const fs::path& p, bool atEnd) {
    const int fd = ::open(p.c_str(), O_WRONLY);
    if (atEnd) ::lseek(fd, 0, SEEK_END);
    return fd;
}
void closeStream(StreamHandle fd) { ::close(fd); }
void seekStream(StreamHandle fd, long offset) { ::lseek(fd, offset, SEEK_SET); }
bool makePipe(StreamHandle ends[2]) { return ::pipe(ends) == 0; }
void writeStream(StreamHandle fd, std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}
#endif

std::string utf8Name(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string str(std::u8string_view text) { return std::string(text.begin(), text.end()); }

class OsSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        std::signal(SIGPIPE, SIG_IGN);  // as the program does
#endif
        dir_ = fs::temp_directory_path() /
               ("prelivo-cli-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path put(const fs::path& name, std::string_view bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<fs::path> listing() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    struct Result {
        int status;
        std::string out;
        std::string err;
    };

    // Runs the filter with the streams given for standard input and
    // output, standard error going to a file.
    Result run(const std::vector<std::string>& args, StreamHandle in, StreamHandle out, const Limits& limits = {}) {
        const StreamHandle err = openForWriting(dir_ / "stderr");
        int status = 0;
        {
            OsSystem system({in, out, err});
            status = runJoinFilter(args, system, limits);
        }
        closeStream(err);
        const std::string message = contents(dir_ / "stderr");
        fs::remove(dir_ / "stderr");
        return {status, {}, message};
    }
    Result run(const std::vector<std::string>& args, StreamHandle in, const Limits& limits = {}) {
        const StreamHandle out = openForWriting(dir_ / "stdout");
        Result r = run(args, in, out, limits);
        closeStream(out);
        r.out = contents(dir_ / "stdout");
        fs::remove(dir_ / "stdout");
        return r;
    }

    fs::path dir_;
};

TEST_F(OsSystemTest, ReadsNamedFilesAnyNameAndStandardInputFromAFile) {
    const fs::path a = put("a.txt", str(u8"第一行\n"));
    const fs::path chinese = put(fs::path(u8"样本 第二.txt"), str(u8"第二行。\n\n"));
    const StreamHandle in = openForReading(put("in.txt", str(u8"跳过第三行")));
    seekStream(in, 6);  // standard input is read from where it stands
    const Result r = run({utf8Name(a), utf8Name(chinese), "-"}, in);
    closeStream(in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, str(u8"第一行第二行。\n第三行"));
    EXPECT_EQ(r.err, "");
}

TEST_F(OsSystemTest, MissingFileOrFolderIsNamedWithTheReason) {
    put("a.txt", "text.\n");
    const std::pair<fs::path, std::string> cases[] = {
        {dir_ / fs::path(u8"不存在.txt"), "No such file or directory"},
        {dir_ / "none" / "a.txt", "No such file or directory"},
        {dir_, "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        const StreamHandle in = openForReading(dir_ / "a.txt");
        const Result r = run({utf8Name(dir_ / "a.txt"), utf8Name(path)}, in);
        closeStream(in);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "prelivo-join: cannot open " + utf8Name(path) + ": " + reason + "\n");
    }
}

// A pipe's input is checked before anything is written: held in memory,
// or beyond the bound in a temporary file in the folder asked for, which
// is gone afterwards.
TEST_F(OsSystemTest, PipeOnStandardInputIsCheckedThenJoined) {
    fs::create_directories(dir_ / "spill");
    const std::pair<std::string, std::string> cases[] = {
        {str(u8"甲\r\n乙。\r\n丙"), str(u8"甲乙。\r\n丙")},
        {str(u8"甲\r\n乙。\r\n") + "\xFF", ""},
    };
    for (const std::size_t held : {std::size_t{1} << 20, std::size_t{4}}) {
        for (const auto& [input, expected] : cases) {
            StreamHandle ends[2];
            ASSERT_TRUE(makePipe(ends));
            writeStream(ends[1], input);
            closeStream(ends[1]);
            Limits limits;
            limits.held = held;
            const Result r = run({"-T", utf8Name(dir_ / "spill")}, ends[0], limits);
            closeStream(ends[0]);
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(r.status, expected.empty() ? 1 : 0) << r.err;
            EXPECT_TRUE(fs::is_empty(dir_ / "spill"));
        }
    }
}

TEST_F(OsSystemTest, ASpillFolderThatCannotBeUsedIsNamed) {
    const fs::path missing = dir_ / "missing";
    StreamHandle ends[2];
    ASSERT_TRUE(makePipe(ends));
    writeStream(ends[1], "more than is held in memory\n");
    closeStream(ends[1]);
    Limits limits;
    limits.held = 4;
    const Result r = run({"--temporary-directory=" + utf8Name(missing)}, ends[0], limits);
    closeStream(ends[0]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "prelivo-join: cannot create a temporary file in " + utf8Name(missing) + ": No such file or directory\n");
}

// Output that cannot be written ends the run with the reason in the same
// words on every system, taken from the call that failed.
TEST_F(OsSystemTest, OutputThatCannotBeWrittenIsReportedAsOnLinux) {
    std::string text;
    while (text.size() < (std::size_t{1} << 20)) text += "a line.\n";
    const fs::path input = put("in.txt", text);
    // A pipe whose reader has gone.
    {
        StreamHandle ends[2];
        ASSERT_TRUE(makePipe(ends));
        closeStream(ends[0]);
        const StreamHandle in = openForReading(input);
        const Result r = run({}, in, ends[1]);
        closeStream(in);
        closeStream(ends[1]);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prelivo-join: write error: Broken pipe\n");
    }
    // No standard output at all.
    {
#ifdef _WIN32
        const StreamHandle closed = kClosed;
#else
        // What the program puts in the place of a closed descriptor.
        const StreamHandle closed = ::open("/dev/null", O_RDONLY);
#endif
        const StreamHandle in = openForReading(input);
        const Result r = run({}, in, closed);
        closeStream(in);
#ifndef _WIN32
        closeStream(closed);
#endif
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prelivo-join: write error: Bad file descriptor\n");
    }
    // A full device (Linux's /dev/full, also as Wine's Z: drive shows it).
#ifdef _WIN32
    const fs::path full = L"Z:\\dev\\full";
    const StreamHandle device =
        CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no /dev/full here";
#else
    const StreamHandle device = ::open("/dev/full", O_WRONLY);
    if (device < 0) GTEST_SKIP() << "no /dev/full here";
#endif
    const StreamHandle in = openForReading(input);
    const Result r = run({}, in, device);
    closeStream(in);
    closeStream(device);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prelivo-join: write error: No space left on device\n");
}

// A file on standard output, written at its end, gets the text while it
// is checked and is cut back to what it held on bad input; one written
// anywhere else gets nothing until all of it is checked, so that what
// stands after the position is never lost.
TEST_F(OsSystemTest, AFileOnStandardOutputKeepsWhatItHeldOnBadInput) {
    std::string text;
    std::size_t joins = 0;  // each pair of lines loses its first LF
    for (; text.size() < (std::size_t{1} << 20); ++joins) text += str(u8"被截断的一行\n到此为止。\n");
    const fs::path good = put("good.txt", text);
    const fs::path bad = put("bad.txt", text + "\xFF");
    const std::string before = "kept before\n";
    for (const bool atEnd : {true, false}) {
        SCOPED_TRACE(atEnd ? "at its end" : "at its start");
        const fs::path out = put("out.txt", before);
        StreamHandle in = openForReading(bad);
        StreamHandle o = openExisting(out, atEnd);
        const Result r = run({}, in, o);
        closeStream(in);
        closeStream(o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prelivo-join: standard input: invalid UTF-8 at byte offset " + std::to_string(text.size()) +
                             "\n");
        EXPECT_EQ(contents(out), before);
        in = openForReading(good);
        o = openExisting(out, atEnd);
        EXPECT_EQ(run({}, in, o).status, 0);
        closeStream(in);
        closeStream(o);
        const std::string written = contents(out);
        if (atEnd) {
            EXPECT_TRUE(written.starts_with(before));
            EXPECT_EQ(written.size(), before.size() + text.size() - joins);
        } else {
            EXPECT_EQ(written.size(), text.size() - joins);
        }
    }
}

TEST_F(OsSystemTest, InPlaceReplacesTheFileAndKeepsItsPermissions) {
    const fs::path good = put(fs::path(u8"好.txt"), str(u8"第一行\n第二行。\n"));
    const fs::path bad = put("bad.txt", "ok\n\xFF");
#ifndef _WIN32
    fs::permissions(good, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    const auto perms = fs::status(good).permissions();
    const Result r = run({"-i", utf8Name(good), utf8Name(bad)}, kNoInput);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "prelivo-join: " + utf8Name(bad) + ": invalid UTF-8 at byte offset 3\n");
    EXPECT_EQ(contents(good), str(u8"第一行第二行。\n"));
    EXPECT_EQ(fs::status(good).permissions(), perms);
    EXPECT_EQ(contents(bad), "ok\n\xFF");
    // No temporary file is left behind.
    EXPECT_EQ(listing(), (std::vector<fs::path>{"bad.txt", fs::path(u8"好.txt")}));
}

}  // namespace
}  // namespace prelivo::cli
