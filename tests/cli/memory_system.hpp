// The operating system as prelivo-join sees it, held in memory: files that
// are regular or pipes, reads of any size, sizes that do not match the
// bytes, files that change between two reads, and writes, spills and
// replacements that fail. Used by the tests and the fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system.hpp"

namespace prelivo::cli::testing {

struct MemFile {
    MemFile(std::string b = {}, bool r = true) : bytes(std::move(b)), regular(r) {}
    std::string bytes;
    bool regular = true;                  // else a pipe: no position, no seek
    std::size_t start = 0;                // where standard input stands at first
    std::optional<std::size_t> failAt;    // a read at this offset fails
    std::optional<std::uint64_t> size;    // the size it reports, if not its length
    std::optional<std::string> later;     // what it holds once it has been read to its end
    bool endless = false;                 // a pipe that repeats its bytes for ever
    std::uint64_t bytesRead = 0;
    bool readToEnd = false;
};

class MemorySystem final : public System {
public:
    std::map<std::string, MemFile> files;  // "-" is standard input
    std::size_t readSize = 1 << 20;        // the most that one read returns
    std::optional<std::size_t> outCapacity;
    std::string out;
    bool outTakesBack = false;  // standard output is a file written at its end
    int takenBack = 0;          // times it was cut back
    std::string err;
    std::vector<std::string> spillFolders;  // where spills were made
    std::optional<std::size_t> spillCapacity;
    std::string missingFolder;              // a spill here cannot be made
    std::map<std::string, bool> replaceable;  // false: the replacement cannot be made
    std::vector<std::string> committed;

    std::unique_ptr<Input> open(const std::string& name) override {
        const auto it = files.find(name);
        if (it == files.end()) throw IoError("No such file or directory");
        if (name != "-") return std::make_unique<MemInput>(it->second, std::make_shared<std::size_t>(0), readSize);
        if (!stdinPosition_) stdinPosition_ = std::make_shared<std::size_t>(it->second.start);
        return std::make_unique<MemInput>(it->second, stdinPosition_, readSize);
    }

    std::unique_ptr<Spill> makeSpill(const std::string& folder) override {
        if (folder == missingFolder) throw IoError("No such file or directory");
        spillFolders.push_back(folder);
        return std::make_unique<MemSpill>(readSize, spillCapacity);
    }

    std::string temporaryFolder() override { return "/tmp"; }

    std::unique_ptr<Replacement> replace(const std::string& name) override {
        if (!replaceable.emplace(name, true).first->second) throw IoError("Permission denied");
        return std::make_unique<MemReplacement>(*this, name);
    }

    Output& standardOutput() override { return stdout_; }
    void writeErr(std::string_view text) override { err += text; }

private:
    class StdOut final : public Output {
    public:
        explicit StdOut(MemorySystem& system) : system_(system) {}
        void write(std::string_view bytes) override {
            if (system_.outCapacity && system_.out.size() + bytes.size() > *system_.outCapacity) {
                throw IoError("No space left on device");
            }
            system_.out += bytes;
        }
        bool canTakeBack() override {
            start_ = system_.out.size();
            return system_.outTakesBack;
        }
        void takeBack() override {
            system_.out.resize(start_);
            ++system_.takenBack;
        }

    private:
        MemorySystem& system_;
        std::size_t start_ = 0;
    };

    class MemInput final : public Input {
    public:
        MemInput(MemFile& file, std::shared_ptr<std::size_t> position, std::size_t readSize)
            : file_(file), position_(std::move(position)), readSize_(readSize) {}

        std::size_t read(char* buffer, std::size_t size) override {
            std::size_t& pos = *position_;
            if (file_.failAt && pos >= *file_.failAt) throw IoError("Input/output error");
            const std::string& bytes = file_.readToEnd && file_.later ? *file_.later : file_.bytes;
            if (file_.endless) {
                // Ends after 64 MiB all the same, so that a test that fails
                // does not run for ever.
                const std::size_t n = file_.bytesRead < (std::uint64_t{64} << 20) ? std::min(size, readSize_) : 0;
                for (std::size_t k = 0; k < n; ++k) buffer[k] = bytes[(pos + k) % bytes.size()];
                pos += n;
                file_.bytesRead += n;
                return n;
            }
            std::size_t n = std::min({size, readSize_, bytes.size() - std::min(pos, bytes.size())});
            if (file_.failAt) n = std::min(n, *file_.failAt - pos);
            bytes.copy(buffer, n, pos);
            pos += n;
            file_.bytesRead += n;
            if (n == 0) file_.readToEnd = true;
            return n;
        }
        std::optional<std::uint64_t> position() override {
            if (!file_.regular) return std::nullopt;
            return *position_;
        }
        std::uint64_t reportedSize() override { return file_.size.value_or(file_.bytes.size()); }
        void seek(std::uint64_t offset) override {
            if (!file_.regular) throw IoError("Illegal seek");
            *position_ = static_cast<std::size_t>(offset);
        }

    private:
        MemFile& file_;
        std::shared_ptr<std::size_t> position_;
        std::size_t readSize_;
    };

    class MemSpill final : public Spill {
    public:
        MemSpill(std::size_t readSize, std::optional<std::size_t> capacity) : readSize_(readSize), capacity_(capacity) {}
        void write(std::string_view bytes) override {
            if (capacity_ && data_.size() + bytes.size() > *capacity_) throw IoError("No space left on device");
            data_ += bytes;
        }
        void rewind() override { position_ = 0; }
        std::size_t read(char* buffer, std::size_t size) override {
            const std::size_t n = std::min({size, readSize_, data_.size() - position_});
            data_.copy(buffer, n, position_);
            position_ += n;
            return n;
        }

    private:
        std::string data_;
        std::size_t position_ = 0;
        std::size_t readSize_;
        std::optional<std::size_t> capacity_;
    };

    class MemReplacement final : public Replacement {
    public:
        MemReplacement(MemorySystem& system, std::string name) : system_(system), name_(std::move(name)) {}
        void write(std::string_view bytes) override { bytes_ += bytes; }
        void commit() override {
            system_.files[name_] = MemFile(bytes_);
            system_.committed.push_back(name_);
        }

    private:
        MemorySystem& system_;
        std::string name_;
        std::string bytes_;
    };

    StdOut stdout_{*this};
    std::shared_ptr<std::size_t> stdinPosition_;
};

}  // namespace prelivo::cli::testing
