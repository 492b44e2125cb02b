#include "filter.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "line_joiner.hpp"
#include "options.hpp"
#include "paragraph_joiner.hpp"
#include "text_check.hpp"
#include "utf16le_joiner.hpp"

#ifndef PRELIVO_VERSION
#error "PRELIVO_VERSION is set by the build from the project's version"
#endif

namespace prelivo::cli {
namespace {

constexpr std::string_view kProgram = "prelivo-join";

// Reads go in blocks of this size: few system calls per gigabyte, and
// small enough that a block just read is still in the processor's cache
// for the check and the join. Memory stays a few blocks whatever the
// input's size or the length of its lines.
constexpr std::size_t kBlock = std::size_t{128} << 10;

// What went wrong, as the message to print after the program's name.
struct Failure {
    std::string message;
};

std::string displayName(const std::string& name) { return name == "-" ? std::string("standard input") : name; }

// Bytes in storage made of char16_t objects, so that UTF-16LE text can be
// joined where it lies; other text is read as bytes, which any object may be.
class Buffer {
public:
    explicit Buffer(std::size_t bytes) : units_(std::make_unique_for_overwrite<char16_t[]>(bytes / 2 + 1)) {}
    char* data() noexcept { return reinterpret_cast<char*>(units_.get()); }

private:
    std::unique_ptr<char16_t[]> units_;
};

// The core's streaming joiner for the chosen encoding, bytes in, bytes out.
class Joiner {
public:
    Joiner(ByteEncoding encoding, LineBreak lineBreak) noexcept
        : encoding_(encoding), gbk_(lineBreak), utf8_(lineBreak), utf16le_(lineBreak) {}

    // The room that feed needs at out for n bytes, in any encoding.
    static constexpr std::size_t maxOutput(std::size_t n) noexcept {
        return std::max(LineJoiner<Utf8>::maxOutput(n), Utf16LeJoiner::maxOutput(n));
    }
    static constexpr std::size_t FINISH_OUTPUT =
        std::max(LineJoiner<Utf8>::FINISH_OUTPUT, Utf16LeJoiner::FINISH_OUTPUT);

    char* feed(std::string_view piece, char* out) noexcept {
        switch (encoding_) {
        case ByteEncoding::gbk: return gbk_.feed(piece, out);
        case ByteEncoding::utf8: return utf8_.feed(piece, out);
        case ByteEncoding::utf16le: break;
        }
        return utf16le_.feed(piece, out);
    }

    char* finish(char* out) noexcept {
        switch (encoding_) {
        case ByteEncoding::gbk: return gbk_.finish(out);
        case ByteEncoding::utf8: return utf8_.finish(out);
        case ByteEncoding::utf16le: break;
        }
        return utf16le_.finish(out);
    }

private:
    ByteEncoding encoding_;
    LineJoiner<Gbk> gbk_;
    LineJoiner<Utf8> utf8_;
    Utf16LeJoiner utf16le_;
};

// Paragraph mode for the chosen encoding, bytes in, bytes out. What it
// writes for a piece has no fixed bound (a line's indent is written only
// once the line is decided), so it goes to a string that grows as needed.
class ParagraphBytes {
public:
    ParagraphBytes(ByteEncoding encoding, KeptBreak kept) : encoding_(encoding), gbk_(kept), utf8_(kept), utf16_(kept) {}

    void feed(std::string_view piece, std::string& out) {
        switch (encoding_) {
        case ByteEncoding::gbk: return gbk_.feed(piece, out);
        case ByteEncoding::utf8: return utf8_.feed(piece, out);
        case ByteEncoding::utf16le: break;
        }
        joined_.clear();
        units_.feed(piece, [this](std::u16string_view units) { utf16_.feed(units, joined_); });
        appendLittleEndian(out);
    }

    void finish(std::string& out) {
        switch (encoding_) {
        case ByteEncoding::gbk: return gbk_.finish(out);
        case ByteEncoding::utf8: return utf8_.finish(out);
        case ByteEncoding::utf16le: break;
        }
        // The check has made sure the text is whole units.
        units_.finish();
        joined_.clear();
        utf16_.finish(joined_);
        appendLittleEndian(out);
    }

private:
    void appendLittleEndian(std::string& out) const {
        for (const char16_t u : joined_) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
    }

    ByteEncoding encoding_;
    ParagraphJoiner<Gbk> gbk_;
    ParagraphJoiner<Utf8> utf8_;
    ParagraphJoiner<Utf16> utf16_;
    Utf16LeUnits units_;
    std::u16string joined_;
};

// What could be read only once, kept from the check for the join: in
// memory up to a bound, and beyond it in a temporary file, so that small
// inputs never touch the disk.
class Hold {
public:
    Hold(System& system, std::string folder, std::size_t limit)
        : system_(system), folder_(std::move(folder)), limit_(limit) {}

    void append(std::string_view bytes) {
        if (!spill_ && bytes.size() <= limit_ - memory_.size()) {
            memory_ += bytes;
            return;
        }
        if (!spill_) {
            const std::string folder = folder_.empty() ? system_.temporaryFolder() : folder_;
            try {
                spill_ = system_.makeSpill(folder);
            } catch (const IoError& e) {
                throw Failure{"cannot create a temporary file in " + folder + ": " + e.what()};
            }
            folder_ = folder;
            write(memory_);
            std::string().swap(memory_);
        }
        write(bytes);
    }

    // How many more bytes stay in memory.
    std::size_t room() const noexcept { return spill_ ? 0 : limit_ - memory_.size(); }

    void rewind() {
        position_ = 0;
        if (!spill_) return;
        try {
            spill_->rewind();
        } catch (const IoError& e) {
            throw Failure{"cannot read the temporary file in " + folder_ + ": " + e.what()};
        }
    }

    // The next bytes held, up to size of them; 0 only past the end.
    std::size_t read(char* buffer, std::size_t size) {
        if (!spill_) {
            const std::size_t n = std::min(size, memory_.size() - position_);
            memory_.copy(buffer, n, position_);
            position_ += n;
            return n;
        }
        try {
            return spill_->read(buffer, size);
        } catch (const IoError& e) {
            throw Failure{"cannot read the temporary file in " + folder_ + ": " + e.what()};
        }
    }

private:
    void write(std::string_view bytes) {
        try {
            spill_->write(bytes);
        } catch (const IoError& e) {
            throw Failure{"cannot write the temporary file in " + folder_ + ": " + e.what()};
        }
    }

    System& system_;
    std::string folder_;
    std::size_t limit_;
    std::string memory_;
    std::size_t position_ = 0;
    std::unique_ptr<Spill> spill_;
};

// Joins the text and writes it to an output, source after source: the
// byte order mark that starts a later source is dropped here, however the
// reads cut it.
class Writer {
public:
    Writer(const Options& options, LineBreak lineBreak, KeptBreak kept, Output& output, std::string outputName,
           Buffer& buffer)
        : output_(output), outputName_(std::move(outputName)), joiner_(options.encoding, lineBreak),
          mark_(options.encoding == ByteEncoding::utf16le ? std::string_view("\xFF\xFE", 2) : "\xEF\xBB\xBF"),
          start_(buffer.data()), o_(start_) {
        if (options.paragraphs) paragraphs_.emplace(options.encoding, kept);
    }

    // A source starts; its first markLength bytes are dropped if they are
    // the byte order mark.
    void startSource(std::size_t markLength) noexcept {
        markLength_ = markLength;
        matched_ = 0;
    }

    void feed(std::string_view piece) {
        while (matched_ < markLength_ && !piece.empty()) {
            if (piece.front() != mark_[matched_]) {
                // No mark: what looked like its start is text.
                const std::size_t k = matched_;
                markLength_ = matched_ = 0;
                text(mark_.substr(0, k));
                break;
            }
            ++matched_;
            piece.remove_prefix(1);
        }
        if (markLength_ > 0 && matched_ == markLength_) markLength_ = matched_ = 0;
        if (!piece.empty()) text(piece);
    }

    // A source ends: one shorter than a mark keeps the bytes it has.
    void endSource() {
        const std::size_t k = matched_;
        markLength_ = matched_ = 0;
        if (k > 0) text(mark_.substr(0, k));
    }

    void finish() {
        if (paragraphs_) {
            paragraphOut_.clear();
            paragraphs_->finish(paragraphOut_);
            if (!paragraphOut_.empty()) put(paragraphOut_);
            return;
        }
        o_ = joiner_.finish(o_);
        flush();
    }

    // The output buffer that the joiner writes into: a block of reads'
    // worth, and the room that the join of one more block may need (a
    // kept break that grows from LF to CR LF makes the text longer).
    static constexpr std::size_t BUFFER = kBlock + Joiner::maxOutput(kBlock) + Joiner::FINISH_OUTPUT;

private:
    void text(std::string_view piece) {
        if (paragraphs_) {
            paragraphOut_.clear();
            paragraphs_->feed(piece, paragraphOut_);
            if (!paragraphOut_.empty()) put(paragraphOut_);
            return;
        }
        // Pieces are at most a block, and written out once a block has
        // gathered, so that the buffer has the room asked for.
        if (used() >= kBlock || BUFFER - used() - Joiner::FINISH_OUTPUT < Joiner::maxOutput(piece.size())) flush();
        o_ = joiner_.feed(piece, o_);
    }

    std::size_t used() const noexcept { return static_cast<std::size_t>(o_ - start_); }

    void flush() {
        if (o_ != start_) put(std::string_view(start_, used()));
        o_ = start_;
    }

    void put(std::string_view bytes) {
        try {
            output_.write(bytes);
        } catch (const IoError& e) {
            throw Failure{(outputName_.empty() ? std::string() : outputName_ + ": ") + "write error: " + e.what()};
        }
    }

    Output& output_;
    std::string outputName_;
    Joiner joiner_;
    std::optional<ParagraphBytes> paragraphs_;
    std::string paragraphOut_;
    std::string_view mark_;
    std::size_t markLength_ = 0;
    std::size_t matched_ = 0;
    char* const start_;
    char* o_;
};

// One run: the whole input checked before the text is final. Either it is
// written only once all of it has been checked (read a second time, or
// from where it was held meanwhile), or, where the output can take back
// what it was given, written while it is checked and taken back if the
// check fails. The input is the files in order as one text.
class Run {
public:
    Run(const Options& options, System& system, const Limits& limits)
        : options_(options), system_(system), hold_(system, options.temporaryFolder, limits.held), in_(kBlock),
          out_(Writer::BUFFER) {}

    // Checks the whole input; every byte is read and checked before any is
    // written, so that bad input leaves nothing on the output. A regular
    // file is read again for the join; anything else is held meanwhile.
    // With along, an output that can take back what it was given, the text
    // is joined and written to it as it is checked, and the input is read
    // only once; along is then dropped only if the check fails (the
    // output is taken back), or if the line break that the check decides
    // is not the one that the join began with (the output is taken back,
    // and the text is joined again by join). Returns whether the text has
    // been written.
    bool check(const std::vector<std::string>& files, Output* along = nullptr, const std::string& alongName = {}) {
        along_ = along;
        alongName_ = alongName;
        try {
            checkAll(files);
        } catch (Failure& f) {
            if (along_) {
                try {
                    along_->takeBack();
                } catch (const IoError& e) {
                    f.message += " (and the text written before could not be taken back: " + std::string(e.what()) +
                                 ")";
                }
            }
            throw;
        }
        if (!along_) return false;
        if (writer_) writer_->finish();
        return true;
    }

    // Joins what check checked and writes it.
    void join(Output& output, const std::string& outputName) {
        Writer writer(options_, lineBreak(), keptBreak(), output, outputName, out_);
        hold_.rewind();
        for (Source& s : sources_) {
            if (s.length == 0) continue;
            std::unique_ptr<Input> input;
            if (s.rereadable) {
                input = s.input ? std::move(s.input) : open(s.name);
                try {
                    input->seek(s.start);
                } catch (const IoError& e) {
                    throw Failure{displayName(s.name) + ": cannot seek: " + e.what()};
                }
            }
            writer.startSource(byteOrderMark(s));
            for (std::uint64_t left = s.length; left > 0;) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, left));
                const std::size_t n = input ? read(*input, s.name, in_.data(), want) : hold_.read(in_.data(), want);
                if (n == 0) throw shorter(s.name);
                left -= n;
                writer.feed(std::string_view(in_.data(), n));
            }
            writer.endSource();
        }
        writer.finish();
    }

private:
    struct Source {
        std::string name;
        std::unique_ptr<Input> input;  // kept open for the join
        bool rereadable = false;       // else held
        std::uint64_t start = 0;       // where a rereadable one was read from
        std::uint64_t length = 0;      // the bytes checked
        std::uint64_t at = 0;          // where they stand in the whole text
    };

    // The line break that the join takes, once the check has seen the
    // text (or, while it is checked, the part seen so far) and whether a
    // CR LF pair ends a line in it.
    LineBreak lineBreak(bool foundCrLf) const noexcept {
        switch (options_.newline) {
        case Newline::automatic: return foundCrLf ? LineBreak::crlf : LineBreak::lf;
        case Newline::crlf: return LineBreak::crlf;
        case Newline::lf: return LineBreak::lf;
        case Newline::any: return LineBreak::any;
        case Newline::anyToLf: return LineBreak::anyToLf;
        }
        return LineBreak::lf;
    }
    LineBreak lineBreak() const noexcept { return lineBreak(foundCrLf_); }

    // Paragraph mode reads every line end; the mode only says how the kept
    // breaks are written.
    static KeptBreak keptBreak(LineBreak b) noexcept {
        return b == LineBreak::crlf || b == LineBreak::any ? KeptBreak::crlf : KeptBreak::lf;
    }
    KeptBreak keptBreak() const noexcept { return keptBreak(lineBreak()); }

    void checkAll(const std::vector<std::string>& files) {
        TextCheck check(options_.encoding, options_.newline == Newline::automatic);
        for (const std::string& name : files) {
            Source& s = sources_.emplace_back();
            s.name = name;
            s.at = check.size();
            std::unique_ptr<Input> input = open(name);
            std::optional<std::uint64_t> position;
            std::uint64_t reported = 0;
            try {
                position = input->position();
                if (position) reported = input->reportedSize();
            } catch (const IoError& e) {
                throw Failure{displayName(name) + ": " + e.what()};
            }
            // A reported size is a hint: files of the kernel's and of
            // some devices report none and hold text all the same, and any
            // file may change while it is read. Each is read to its end;
            // only one that reports a size, and more than memory holds, is
            // read a second time instead of being held.
            s.rereadable = position && reported > *position && reported - *position > hold_.room();
            while (const std::size_t n = read(*input, name, in_.data(), kBlock)) {
                const std::string_view piece(in_.data(), n);
                const bool first = s.length == 0;
                s.length += n;
                if (!check.feed(piece)) fail(*check.fault(), check.size());
                if (along_) joinAlong(piece, s, first, check.foundCrLf());
                // Written along, the text is joined again only if the line
                // break can still turn out otherwise.
                if (!s.rereadable && (!along_ || mayTurn())) hold_.append(piece);
            }
            if (position && s.length < reported - std::min(reported, *position)) throw shorter(name);
            if (writer_) writer_->endSource();
            if (s.rereadable) {
                s.start = *position;
                // Standard input cannot be opened again, only moved back.
                if (name == "-") s.input = std::move(input);
            }
        }
        if (!check.finish()) fail(*check.fault(), check.size());
        foundCrLf_ = check.foundCrLf();
        if (along_ && writer_ && lineBreak() != alongBreak_) dropAlong();
    }

    // Joins a piece just checked to the output along. The line break is
    // decided at the first piece; only the automatic one can turn out
    // otherwise later: a CR LF pair after a text whose first piece had
    // none.
    void joinAlong(std::string_view piece, const Source& s, bool first, bool foundCrLf) {
        if (!writer_) {
            alongBreak_ = lineBreak(foundCrLf);
            writer_.emplace(options_, alongBreak_, keptBreak(alongBreak_), *along_, alongName_, out_);
        } else if (lineBreak(foundCrLf) != alongBreak_) {
            dropAlong();
            return;
        }
        if (first) writer_->startSource(byteOrderMark(s));
        writer_->feed(piece);
    }

    bool mayTurn() const noexcept {
        return options_.newline == Newline::automatic && alongBreak_ != LineBreak::crlf;
    }

    // The text written along so far is taken back; it is joined again once
    // the check is over.
    void dropAlong() {
        try {
            along_->takeBack();
        } catch (const IoError& e) {
            throw Failure{(alongName_.empty() ? std::string("standard output") : alongName_) +
                          ": cannot take back the text written: " + e.what()};
        }
        along_ = nullptr;
        writer_.reset();
    }

    // The length of the byte order mark that a source's first bytes would
    // be dropped as: at most one belongs in the output, at its start, so
    // one that starts a later file goes (a UTF-16LE one only where it is a
    // whole unit).
    std::size_t byteOrderMark(const Source& s) const noexcept {
        if (s.at == 0) return 0;
        if (options_.encoding == ByteEncoding::utf8) return 3;
        if (options_.encoding == ByteEncoding::utf16le && s.at % 2 == 0) return 2;
        return 0;
    }

    [[noreturn]] void fail(const TextFault& fault, std::uint64_t total) const {
        // The source that holds the fault's first byte.
        auto it = std::find_if(sources_.rbegin(), sources_.rend(),
                               [&fault](const Source& s) { return s.at <= fault.offset && s.length > 0; });
        if (it == sources_.rend()) it = sources_.rbegin();
        const std::string where = displayName(it->name) + ": ";
        const std::string offset = std::to_string(fault.offset - it->at);
        switch (fault.kind) {
        case TextFault::Kind::invalidUtf8: throw Failure{where + "invalid UTF-8 at byte offset " + offset};
        case TextFault::Kind::cutUtf8:
            throw Failure{where + "invalid UTF-8 at byte offset " + offset + ": the input ends inside a character"};
        case TextFault::Kind::nul: throw Failure{where + "binary input at byte offset " + offset};
        case TextFault::Kind::oddUtf16: break;
        }
        throw Failure{where + "the UTF-16LE input has an odd number of bytes (" + std::to_string(total) +
                      "): the byte at byte offset " + offset + " is half a code unit"};
    }

    static Failure shorter(const std::string& name) {
        return Failure{displayName(name) + ": the file became shorter while being read"};
    }

    std::unique_ptr<Input> open(const std::string& name) {
        try {
            return system_.open(name);
        } catch (const IoError& e) {
            throw Failure{"cannot open " + displayName(name) + ": " + e.what()};
        }
    }

    static std::size_t read(Input& input, const std::string& name, char* buffer, std::size_t size) {
        try {
            return input.read(buffer, size);
        } catch (const IoError& e) {
            throw Failure{displayName(name) + ": read error: " + e.what()};
        }
    }

    const Options& options_;
    System& system_;
    Hold hold_;
    Buffer in_;
    Buffer out_;
    std::vector<Source> sources_;
    bool foundCrLf_ = false;
    Output* along_ = nullptr;  // written while checked
    std::string alongName_;
    LineBreak alongBreak_ = LineBreak::lf;
    std::optional<Writer> writer_;  // for along
};

void writeText(System& system, std::string_view text) {
    try {
        system.standardOutput().write(text);
    } catch (const IoError& e) {
        throw Failure{std::string("write error: ") + e.what()};
    }
}

// The new file that takes a file's place, made when the first joined text
// is written to it (so that a file that cannot be read is named as such
// first). Taking back what was written throws the new file away.
class PendingReplacement final : public Output {
public:
    PendingReplacement(System& system, std::string name) : system_(system), name_(std::move(name)) {}

    void write(std::string_view bytes) override {
        make();
        replacement_->write(bytes);
    }
    bool canTakeBack() override { return true; }
    void takeBack() override { replacement_.reset(); }

    void commit() {
        make();
        try {
            replacement_->commit();
        } catch (const IoError& e) {
            throw Failure{"cannot replace " + name_ + ": " + e.what()};
        }
    }

private:
    void make() {
        if (replacement_) return;
        try {
            replacement_ = system_.replace(name_);
        } catch (const IoError& e) {
            throw Failure{"cannot create a temporary file beside " + name_ + ": " + e.what()};
        }
    }

    System& system_;
    std::string name_;
    std::unique_ptr<Replacement> replacement_;
};

// Each file joined into itself: joined into a new file beside it as it is
// checked, which then takes its place. A failure leaves that file as it was
// and moves on to the next.
int joinInPlace(const Options& options, System& system, const Limits& limits) {
    int status = 0;
    for (const std::string& name : options.files) {
        try {
            Run run(options, system, limits);
            PendingReplacement replacement(system, name);
            if (!run.check({name}, &replacement, name)) run.join(replacement, name);
            replacement.commit();
        } catch (const Failure& f) {
            system.writeErr(std::string(kProgram) + ": " + f.message + "\n");
            status = 1;
        }
    }
    return status;
}

}  // namespace

int runJoinFilter(const std::vector<std::string>& args, System& system, const Limits& limits) {
    const CommandLine cl = parseCommandLine(args);
    const std::string prefix = std::string(kProgram) + ": ";
    try {
        switch (cl.action) {
        case CommandLine::Action::bad:
            system.writeErr(prefix + cl.error + "\n" + std::string(usageText()));
            return 2;
        case CommandLine::Action::help: writeText(system, usageText()); return 0;
        case CommandLine::Action::version:
            writeText(system, std::string(kProgram) + " " PRELIVO_VERSION "\n");
            return 0;
        case CommandLine::Action::join: break;
        }
        if (cl.options.inPlace) return joinInPlace(cl.options, system, limits);
        Run run(cl.options, system, limits);
        Output& out = system.standardOutput();
        const std::vector<std::string> files = cl.options.files.empty() ? std::vector<std::string>{"-"} : cl.options.files;
        if (!run.check(files, out.canTakeBack() ? &out : nullptr)) run.join(out, {});
        return 0;
    } catch (const Failure& f) {
        system.writeErr(prefix + f.message + "\n");
    } catch (const std::bad_alloc&) {
        system.writeErr(prefix + "out of memory\n");
    }
    return 1;
}

}  // namespace prelivo::cli
