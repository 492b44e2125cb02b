// The operating system's side of prelivo-join: files, pipes and standard
// streams, temporary files and replacements, with the reasons of failures
// in the same words on every system. One implementation per system:
// io_posix.cpp and io_windows.cpp.
#pragma once

#include "system.hpp"

namespace prelivo::cli {

#ifdef _WIN32
using StreamHandle = void*;  // a HANDLE
#else
using StreamHandle = int;    // a file descriptor
#endif

struct StandardStreams {
    StreamHandle in;
    StreamHandle out;
    StreamHandle err;
    // The process's own. On Linux descriptors 0, 1 and 2 are opened first
    // where they are closed (on /dev/null, the wrong way round, so that
    // their use fails as it would have), so that no file opened later takes
    // the place of one: a closed standard output must fail the writes, not
    // send the text into the temporary file.
    static StandardStreams ofProcess();
};

class OsSystem final : public System {
public:
    explicit OsSystem(StandardStreams streams);
    ~OsSystem() override;
    OsSystem(const OsSystem&) = delete;
    OsSystem& operator=(const OsSystem&) = delete;

    std::unique_ptr<Input> open(const std::string& name) override;
    std::unique_ptr<Spill> makeSpill(const std::string& folder) override;
    std::string temporaryFolder() override;
    std::unique_ptr<Replacement> replace(const std::string& name) override;
    Output& standardOutput() override;
    void writeErr(std::string_view text) override;

private:
    StandardStreams streams_;
    std::unique_ptr<Output> out_;
};

}  // namespace prelivo::cli
