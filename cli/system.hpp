// What prelivo-join needs from the operating system, as a small interface:
// the program runs on the real one (os_system.hpp), the tests and the fuzz
// target on files held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace prelivo::cli {

// An input or output operation failed; what() is the reason in the words
// of the C library on Linux ("No space left on device", "Broken pipe"),
// on every system. The caller adds which file.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One input: a named file or standard input.
class Input {
public:
    virtual ~Input() = default;
    // Reads up to size bytes; 0 at the end. Throws IoError.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // For an input that can be read a second time (a regular file), where
    // it stands now and the size it reports; empty for a pipe, a terminal
    // or a device. Throws IoError.
    virtual std::optional<std::uint64_t> position() = 0;
    virtual std::uint64_t reportedSize() = 0;
    // Moves to a byte offset of an input with a position. Throws IoError.
    virtual void seek(std::uint64_t offset) = 0;
};

// A temporary file that holds what could be read only once, until it is
// read back from its start; it is gone when the object is.
class Spill {
public:
    virtual ~Spill() = default;
    virtual void write(std::string_view bytes) = 0;  // throws IoError
    virtual void rewind() = 0;                       // throws IoError
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// Where the joined text goes: standard output, or a file being replaced.
class Output {
public:
    virtual ~Output() = default;
    virtual void write(std::string_view bytes) = 0;  // every byte, or throws IoError
    // Whether everything written from now on could be taken back, leaving
    // the output as it is now: a regular file written at its end (cut back
    // to that length) or a sink that keeps nothing. Then the text is written
    // while it is read and checked, in one pass, instead of being read a
    // second time once all of it has been checked. Asked once, before the
    // first write.
    virtual bool canTakeBack() { return false; }
    virtual void takeBack() {}  // throws IoError
};

// A new file beside an existing one that takes the existing one's place
// (and permissions) only when commit succeeds; until then, or when the
// object goes without a commit, the existing file stays as it was.
class Replacement : public Output {
public:
    virtual void commit() = 0;  // throws IoError
};

class System {
public:
    virtual ~System() = default;
    // Opens a file by its UTF-8 name, or standard input for "-".
    virtual std::unique_ptr<Input> open(const std::string& name) = 0;  // throws IoError
    // A spill in the folder named (UTF-8).
    virtual std::unique_ptr<Spill> makeSpill(const std::string& folder) = 0;  // throws IoError
    // The system's place for temporary files: $TMPDIR, else /tmp; on
    // Windows its temporary folder.
    virtual std::string temporaryFolder() = 0;
    virtual std::unique_ptr<Replacement> replace(const std::string& name) = 0;  // throws IoError
    virtual Output& standardOutput() = 0;
    // Never fails: with no way left to report, a lost message is let go.
    virtual void writeErr(std::string_view text) = 0;
};

}  // namespace prelivo::cli
