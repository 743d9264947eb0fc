#include "cli/jobs/SampleStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/io/MappedFile.h"
#include "cli/jobs/Jobs.h"
#include "cli/jobs/Progress.h"
#include "fileio/AtomicFile.h"
#include "fileio/SpillFile.h"

namespace quenzel::cli {

namespace {

// Reads ask for at most this much, and for a block's worth at least when
// they can (a pipe gives what it holds).
constexpr size_t kReadChunk = size_t(1) << 20;
constexpr size_t kMinRead = size_t(64) << 10;
// A block holds about this much text unless QUENZEL_STREAM_BLOCK_BYTES says
// otherwise: enough that handing it over costs little beside its numbers,
// little enough that the blocks in flight stay a few MiB.
constexpr size_t kDefaultBlockBytes = size_t(256) << 10;
constexpr uint64_t kAllLines = std::numeric_limits<uint64_t>::max();
// Blocks read and not yet written, per thread. Blocks are written in order,
// so a thread descheduled in the middle of the next block to write (on a
// busy machine) holds up the others once the window is full; a deeper
// window lets them carry on. Memory is this × threads × a block's text and
// results (about 50 MiB on 15 threads).
constexpr size_t kWindowPerThread = 4;

// The bytes a reader fills: grown without being zeroed first, since a read
// overwrites them at once, and handed from the reader to a block whole.
class Text {
  public:
    const char* data() const { return data_.get(); }
    char* data() { return data_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }
    /// Room for `bytes` in all, the text kept.
    void reserve(size_t bytes) {
        if (bytes <= capacity_) {
            return;
        }
        const size_t grown = std::max(bytes, capacity_ * 2);
        auto bigger = std::make_unique_for_overwrite<char[]>(grown);
        if (size_ > 0) {
            std::memcpy(bigger.get(), data_.get(), size_);
        }
        data_ = std::move(bigger);
        capacity_ = grown;
    }
    void resize(size_t bytes) {
        reserve(bytes);
        size_ = bytes;
    }
    void append(const char* bytes, size_t count) {
        if (count > 0) {
            reserve(size_ + count);
            std::memcpy(data_.get() + size_, bytes, count);
            size_ += count;
        }
    }

  private:
    std::unique_ptr<char[]> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// The lines of one input in a block: in the file's mapping (view only) or
// in `text`.
struct InputBlock {
    Text text;
    std::string_view view;
    uint64_t firstLine = 0;
};

// Regular files are mapped and read in place when other threads wait for
// the one that reads (on one thread a copy into a buffer that stays in the
// cache costs less than the pages' tables), unless the environment's
// QUENZEL_STREAM_MAP is 0 (a knob of the tests, which run both ways).
bool mapsFiles(unsigned threads) {
    const char* text = std::getenv("QUENZEL_STREAM_MAP");
    return threads > 1 && (!text || std::string_view(text) != "0");
}

// The error of an input whose file was cut short while it was read.
CommandError cutShort(const std::string& source) {
    return CommandError(kBadInput, source + ": the file was cut short while it was read; read it "
                                            "again once it is complete");
}

// The first byte of every blank line (nothing but spaces and tabs before
// its end) is one of these.
bool mayStartBlank(char c) {
    // Bitwise, not short-circuit: the scans below vectorise with it.
    return (c == '\n') | (c == '\r') | (c == ' ') | (c == '\t');
}

// The reader thread looks at every byte of every input, while the workers
// parse in parallel: these scans count line ends many bytes at a step (the
// compiler vectorises the loops), not one memchr call per line, which for
// short lines (a lux file's) cost more than the parsing of a worker.

// Bytes counted in one byte-wide sum (at most 255), so that the vectorised
// loops add bytes, not words.
constexpr size_t kCountRun = 240;

// The line ends among the `size` bytes at `text`.
uint64_t countLineEnds(const char* text, size_t size) {
    uint64_t count = 0;
    for (size_t from = 0; from < size; from += kCountRun) {
        const char* run = text + from;
        const size_t n = std::min(size - from, kCountRun);
        unsigned char some = 0;
        for (size_t i = 0; i < n; ++i) {
            some = static_cast<unsigned char>(some + (run[i] == '\n' ? 1 : 0));
        }
        count += some;
    }
    return count;
}

// The line ends among the `size` bytes at `text`, or false when a line
// that may be blank starts after one of them (within the bytes). Not
// inlined: inlined into the reader, GCC 12 no longer vectorises its loop.
[[gnu::noinline]] bool countLinesNoneBlank(const char* text, size_t size, uint64_t& lines) {
    uint64_t count = 0;
    unsigned blank = 0;
    for (size_t from = 0; from + 1 < size; from += kCountRun) {
        const char* chunk = text + from;
        const size_t n = std::min(size - 1 - from, kCountRun);
        unsigned char some = 0;
        unsigned char any = 0;
        // Written so that the compiler vectorises it (bytes, no bools). A
        // line may be blank when it starts with a byte up to the space (the
        // characters of mayStartBlank and other control characters, none
        // of which begins a number): one comparison, and the rare block
        // with such a line goes line by line.
        for (size_t i = 0; i < n; ++i) {
            const unsigned char end = chunk[i] == '\n' ? 1 : 0;
            const auto next = static_cast<unsigned char>(chunk[i + 1]);
            const unsigned char blankNext = next <= ' ' ? 1 : 0;
            some = static_cast<unsigned char>(some + end);
            any |= end & blankNext;
        }
        count += some;
        blank |= any;
    }
    if (size > 0 && text[size - 1] == '\n') {
        ++count;
    }
    lines = count;
    return blank == 0;
}

// The offset after the line end that makes `counted` reach `wanted`,
// looking from offset `from` of the `size` bytes at `text`; `size` when
// they hold fewer.
size_t afterLines(const char* text, size_t from, size_t size, uint64_t wanted, uint64_t& counted) {
    // Whole steps while they hold fewer line ends than wanted, then line by
    // line.
    constexpr size_t kStep = 512;
    while (counted < wanted && from + kStep <= size) {
        const uint64_t some = countLineEnds(text + from, kStep);
        if (counted + some >= wanted) {
            break;
        }
        counted += some;
        from += kStep;
    }
    while (counted < wanted && from < size) {
        const void* end = std::memchr(text + from, '\n', size - from);
        if (!end) {
            return size;
        }
        from = static_cast<size_t>(static_cast<const char*>(end) - text) + 1;
        ++counted;
    }
    return from;
}

// One input read in blocks of lines from its file descriptor. While probing,
// everything read stays buffered (for the whole-file path, or to start the
// blocks at the first data line); when streaming, only what the blocks have
// not taken yet. A regular file is mapped instead: the blocks refer to its
// bytes in place (no copy into buffers on the one thread that reads), and
// what grows beyond the size it had when opened is read after them.
class LineReader {
  public:
    /// Reads `path` ("-": standard input), mapped when `map` and it is a
    /// regular file.
    LineReader(const std::string& path, bool map) : path_(path), source_(sourceName(path)) {
        if (path != "-") {
            fd_ = openInput(path);
        }
        struct stat status {};
        if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
            regular_ = true;
            const off_t at = ::lseek(fd_, 0, SEEK_CUR);
            size_ = static_cast<uint64_t>(status.st_size - std::max<off_t>(at, 0));
            if (size_ > 0 && map) {
                mapStart_ = static_cast<uint64_t>(std::max<off_t>(at, 0));
                mapped_ = MappedFile::map(fd_, mapStart_, size_);
                inMap_ = mapped_ != nullptr;
            }
        }
    }
    ~LineReader() {
        if (fd_ != STDIN_FILENO) {
            ::close(fd_);
        }
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    const std::string& path() const { return path_; }
    const std::string& source() const { return source_; }
    /// The bytes of a regular file from where reading began; 0 when unknown.
    uint64_t size() const { return size_; }
    /// The bytes taken so far.
    uint64_t consumed() const { return discarded_ + position_; }
    /// The offset in the buffer of the next line.
    size_t position() const { return position_; }

    /// True once the file was found cut short while mapped: its blocks
    /// may have read zeros.
    bool truncated() const { return mapped_ && mapped_->truncated(); }

    /// The blocks up to the end of `taken` (of a block of this input) are
    /// written: their pages of the mapping can go.
    void release(std::string_view taken) {
        if (mapped_ && taken.data() >= mapped_->data() &&
            taken.data() <= mapped_->data() + mapped_->size()) {
            mapped_->release(static_cast<uint64_t>(taken.data() + taken.size() - mapped_->data()));
        }
    }

    /// The next line with its end, numbered `number`; false at the end.
    bool probeLine(std::string_view& line, uint64_t& number) {
        for (;;) {
            const size_t filled = this->filled();
            const char* bytes = this->bytes();
            const void* newline = position_ < filled
                                      ? std::memchr(bytes + position_, '\n', filled - position_)
                                      : nullptr;
            if (newline || (eof_ && position_ < filled)) {
                const size_t end =
                    newline ? static_cast<size_t>(static_cast<const char*>(newline) - bytes) + 1
                            : filled;
                line = std::string_view(bytes + position_, end - position_);
                position_ = end;
                number = nextLine_++;
                return true;
            }
            if (!readMore(kReadChunk)) {
                rethrowError();
                return false;
            }
        }
    }

    /// Starts the blocks at buffer offset `at`, the start of line `line`.
    void streamFrom(size_t at, uint64_t line) {
        position_ = at;
        nextLine_ = line;
        keepAll_ = false;
    }

    /// Sets `in` (its view, and its text unless the lines are in the
    /// file's mapping) to the next data lines, up to `maxLines` and about
    /// `maxBytes` (a line at least), and returns how many, the first numbered
    /// `in.firstLine`. With `idleCut` it returns early, with a line at least,
    /// when no more input is ready: a slow stream's lines are computed as
    /// they come. Blank lines are left out; at the end of the input they are
    /// its trailing blank lines, followed by a line that is not blank an
    /// error (error()) after the lines before them.
    uint64_t take(InputBlock& in, uint64_t maxLines, size_t maxBytes, bool idleCut) {
        in.firstLine = nextLine_;
        in.text.clear();
        in.view = {};
        uint64_t lines = 0;
        if (takeWhole(in, maxLines, maxBytes, idleCut, lines)) {
            return lines;
        }
        lines = takeEach(in.text, maxLines, maxBytes, idleCut);
        in.view = in.text.view();
        return lines;
    }

    /// The error after the lines taken (an empty line, a NUL byte, a line
    /// too long, a read error), or null.
    std::exception_ptr error() const { return error_; }

    /// The count of data lines not yet taken (for the message on inputs of
    /// different lengths).
    uint64_t countRest() {
        uint64_t count = 0;
        InputBlock scratch;
        for (uint64_t got = 1; got > 0 && !error_;) {
            got = take(scratch, kAllLines, kReadChunk, false);
            count += got;
        }
        return count;
    }

    /// All of the input from where reading began: what the probe kept and
    /// the rest.
    std::string takeAll() {
        keepAll_ = true; // nothing was discarded: no block was taken yet
        while (readMore(kReadChunk)) {
        }
        rethrowError();
        return std::string(bytes(), filled());
    }

  private:
    // The usual way: the whole lines at hand, up to `maxLines` and about
    // `maxBytes`, taken at once, when none of them may be blank (a blank
    // line ends the input or is an error, which takeEach tells apart).
    // False, having taken nothing, when one may be.
    bool takeWhole(InputBlock& in, uint64_t maxLines, size_t maxBytes, bool idleCut,
                   uint64_t& taken) {
        if (blankLine_ != 0) {
            return false;
        }
        // Offsets from position_, which stay valid as reading moves the
        // buffer.
        size_t scanned = 0;
        uint64_t counted = 0;
        size_t end = 0;
        for (;;) {
            const size_t buffered = filled() - position_;
            if (maxLines != kAllLines) {
                scanned = afterLines(bytes() + position_, scanned, buffered, maxLines, counted);
                if (counted == maxLines) {
                    end = scanned;
                    break;
                }
            }
            if (eof_) {
                end = buffered;
                break;
            }
            if (lastEnd_ > position_ && (buffered >= maxBytes || (idleCut && !ready()))) {
                end = lastEnd_ - position_;
                break;
            }
            readMore(buffered < maxBytes ? maxBytes - buffered : kMinRead);
        }
        const char* base = bytes() + position_;
        if (end > maxBytes) {
            // A read gave more than a block: the lines up to maxBytes, or
            // the first line when it is longer.
            const void* last = ::memrchr(base, '\n', maxBytes);
            const void* first = last ? nullptr : std::memchr(base + maxBytes, '\n', end - maxBytes);
            if (last || first) {
                end = static_cast<size_t>(static_cast<const char*>(last ? last : first) - base) + 1;
            }
        }
        if (end == 0) {
            taken = 0;
            return true; // the end of the input, or an error before any line
        }
        uint64_t lines = 0;
        if (mayStartBlank(base[0]) || !countLinesNoneBlank(base, end, lines)) {
            return false;
        }
        if (base[end - 1] != '\n') {
            ++lines; // the input's last line, without its end
        }
        nextLine_ += lines;
        taken = lines;
        if (inMap_) {
            in.view = std::string_view(base, end);
            position_ += end;
            return true;
        }
        Text& text = in.text;
        const size_t tail = buffer_.size() - position_ - end;
        if (position_ == 0 && tail <= end) {
            // The block takes the buffer itself; the part of a line after it
            // moves to the block's old storage, the buffer from now on.
            text.append(base + end, tail);
            std::swap(text, buffer_);
            text.resize(end);
            discarded_ += end;
            lastEnd_ = lastEnd_ > end ? lastEnd_ - end : 0;
        } else {
            text.append(base, end);
            position_ += end;
        }
        in.view = text.view();
        return true;
    }

    // Line by line, for the lines that may be blank: as take.
    uint64_t takeEach(Text& text, uint64_t maxLines, size_t maxBytes, bool idleCut) {
        uint64_t lines = 0;
        size_t range = position_;
        size_t taken = 0;
        const auto flush = [&] {
            text.append(bytes() + range, position_ - range);
            taken += position_ - range;
            range = position_;
        };
        while (lines < maxLines && taken + (position_ - range) < maxBytes) {
            const size_t filled = this->filled();
            const char* bytes = this->bytes();
            const void* newline = position_ < filled
                                      ? std::memchr(bytes + position_, '\n', filled - position_)
                                      : nullptr;
            size_t end = filled;
            if (newline) {
                end = static_cast<size_t>(static_cast<const char*>(newline) - bytes) + 1;
            } else if (!eof_) {
                if (lines > 0 && idleCut && !ready()) {
                    break;
                }
                flush();
                readMore(kReadChunk);
                range = position_;
                continue;
            } else if (position_ == filled) {
                break; // the end
            }
            const std::string_view line(bytes + position_, end - position_);
            if (LineText::isBlank(LineText::strip(line))) {
                if (blankLine_ == 0) {
                    flush();
                    blankLine_ = nextLine_;
                }
                position_ = end;
                range = end;
                ++nextLine_;
                continue;
            }
            if (blankLine_ != 0) {
                fail(std::to_string(blankLine_) + ": empty line");
                break;
            }
            position_ = end;
            ++nextLine_;
            ++lines;
        }
        flush();
        return lines;
    }

    bool ready() const {
        if (regular_) {
            return true;
        }
        pollfd poll{fd_, POLLIN, 0};
        return ::poll(&poll, 1, 0) > 0;
    }

    // An error at the reading position: nothing after it is taken.
    void fail(const std::string& what) {
        error_ = std::make_exception_ptr(CommandError(kBadInput, source_ + ":" + what));
        endAt(position_);
    }

    // The input ends at buffer offset `at` (a line's start): an error
    // follows the lines before it.
    void endAt(size_t at) {
        eof_ = true;
        if (inMap_) {
            mapFilled_ = at;
        } else {
            buffer_.resize(at);
        }
        lastEnd_ = at;
    }

    void rethrowError() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

    // The bytes looked at so far: the buffer's, or the mapping's from
    // where reading began (then offsets are the input's own).
    const char* bytes() const { return inMap_ ? mapped_->data() : buffer_.data(); }
    size_t filled() const { return inMap_ ? mapFilled_ : buffer_.size(); }

    // The number of the line that starts at buffer offset `at`.
    uint64_t lineAt(size_t at) const {
        return nextLine_ +
               static_cast<uint64_t>(std::count(bytes() + position_, bytes() + at, '\n'));
    }

    // Reads what the input has, `want` bytes at most (waiting for some);
    // false at its end or at an error after no new line.
    bool readMore(size_t want) {
        if (eof_) {
            return false;
        }
        want = std::clamp(want, kMinRead, kReadChunk);
        if (inMap_) {
            const size_t at = mapFilled_;
            const size_t size = static_cast<size_t>(std::min<uint64_t>(want, mapped_->size() - at));
            if (size == 0) {
                leaveMap();
                return readMore(want);
            }
            mapped_->prefetch(at, at + size);
            return accept(at, size);
        }
        if (!keepAll_ && position_ > 0) {
            const size_t rest = buffer_.size() - position_;
            std::memmove(buffer_.data(), buffer_.data() + position_, rest);
            buffer_.resize(rest);
            discarded_ += position_;
            lastEnd_ = lastEnd_ > position_ ? lastEnd_ - position_ : 0;
            position_ = 0;
        }
        const size_t at = buffer_.size();
        buffer_.reserve(at + want);
        ssize_t got = 0;
        do {
            got = ::read(fd_, buffer_.data() + at, want);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            if (got < 0) {
                // What was read before is still taken.
                error_ = std::make_exception_ptr(
                    CommandError(kBadInput, source_ + ": read failed: " + std::strerror(errno)));
            }
            eof_ = true;
            return false;
        }
        return accept(at, static_cast<size_t>(got));
    }

    // The end of the mapping: what the file holds beyond the size it had
    // when opened is read, after the bytes of the mapping not yet taken
    // (copied to the buffer; the blocks taken keep referring to the
    // mapping).
    void leaveMap() {
        const size_t keep = keepAll_ ? 0 : position_;
        buffer_.clear();
        buffer_.append(mapped_->data() + keep, mapFilled_ - keep);
        discarded_ = keep;
        position_ -= keep;
        lastEnd_ = lastEnd_ > keep ? lastEnd_ - keep : 0;
        inMap_ = false;
        if (::lseek(fd_, static_cast<off_t>(mapStart_ + mapped_->size()), SEEK_SET) < 0) {
            eof_ = true;
        }
    }

    // Takes the `size` bytes just read at buffer offset `at`, up to an
    // error in them; false at an error before any new line.
    bool accept(size_t at, size_t size) {
        const char* piece = bytes() + at;
        // The line being read starts here.
        const size_t lineStart = std::max(lastEnd_, position_);
        const void* nul = std::memchr(piece, '\0', size);
        if (inMap_ && mapped_->truncated()) {
            // Zeros where the file's bytes were: nothing more is taken.
            error_ = std::make_exception_ptr(cutShort(source_));
            endAt(position_);
            return false;
        }
        if (nul) {
            // The lines before the one with the NUL byte are taken, then the
            // error (as the whole-file reader words it).
            const size_t offset = static_cast<size_t>(static_cast<const char*>(nul) - piece);
            const void* last = offset > 0 ? ::memrchr(piece, '\n', offset) : nullptr;
            const size_t start =
                last ? static_cast<size_t>(static_cast<const char*>(last) - bytes()) + 1
                     : lineStart;
            try {
                LineText::requireNoNul(std::string_view("\0", 1), lineAt(start), source_);
            } catch (...) {
                error_ = std::current_exception();
            }
            endAt(start);
            return start > position_;
        }
        // A line longer than the limit ends the input there, as the
        // whole-file reader's guard ends it.
        const void* first = std::memchr(piece, '\n', size);
        const size_t firstEnd =
            first ? static_cast<size_t>(static_cast<const char*>(first) - bytes()) : at + size;
        if (firstEnd - lineStart > kMaxLineBytes) {
            try {
                LineLengthGuard::refuse(source_, lineAt(lineStart));
            } catch (...) {
                error_ = std::current_exception();
            }
            endAt(lineStart);
            return lineStart > position_;
        }
        if (first) {
            lastEnd_ = static_cast<size_t>(static_cast<const char*>(::memrchr(piece, '\n', size)) -
                                           bytes()) +
                       1;
        }
        if (inMap_) {
            mapFilled_ = at + size;
        } else {
            buffer_.resize(at + size);
        }
        return true;
    }

    std::string path_;
    std::string source_;
    int fd_ = STDIN_FILENO;
    bool regular_ = false;
    uint64_t size_ = 0;
    // Its size is the bytes read into it.
    Text buffer_;
    // A regular file's bytes from where reading began, while inMap_ up to
    // mapFilled_ looked at (then buffer_ is unused and nothing is
    // discarded), and kept after for the blocks that refer to them.
    std::unique_ptr<MappedFile> mapped_;
    uint64_t mapStart_ = 0;
    size_t mapFilled_ = 0;
    bool inMap_ = false;
    size_t position_ = 0;
    // The offset after the buffer's last line end (not after position_:
    // no whole line is ready).
    size_t lastEnd_ = 0;
    uint64_t discarded_ = 0;
    uint64_t nextLine_ = 1;
    uint64_t blankLine_ = 0;
    bool keepAll_ = true;
    bool eof_ = false;
    std::exception_ptr error_;
};

// Reads the first lines of `reader` until they settle it as samples as rows
// (then the blocks start at its first data line, `parser` holds its header,
// label column and row length, and `table` those first lines) or show it
// cannot stream (false). Throws the
// readers' errors in those lines, as the whole-file reader would.
bool probe(LineReader& reader, const StreamInput& input, const LayoutRequest& request,
           const ReadOptions& options, std::optional<LineParser>& parser, Table& table) {
    const Quantity& quantity = input.quantity;
    if (request.forInput(quantity.input) == Layout::SamplesAsColumns) {
        return false;
    }
    const uint64_t most = *std::max_element(quantity.channels.begin(), quantity.channels.end());
    Table first;
    LineParser lines(reader.source(), options);
    size_t dataStart = 0;
    uint64_t dataLine = 0;
    std::string_view line;
    uint64_t number = 0;
    while (first.rows <= most) {
        size_t at = reader.position();
        if (!reader.probeLine(line, number)) {
            return false; // all of it is read: the whole-file path
        }
        if (number <= options.skipRows) {
            continue;
        }
        if (number == 1) {
            const size_t mark = LineText::start(line);
            line.remove_prefix(mark);
            at += mark;
        }
        line = LineText::strip(line);
        if (LineText::isBlank(line)) {
            return false;
        }
        if (lines.parse(line, number, first.values, first.firstEmpty, first.labels)) {
            if (first.rows == 0) {
                dataStart = at;
                dataLine = number;
            }
            ++first.rows;
            first.lineOfRow.push_back(number);
        }
        lines.describe(first);
        if (first.rows == 0) {
            continue;
        }
        try {
            requireRows(first, options);
        } catch (const CommandError&) {
            return false; // the whole input names what is wrong
        }
        if (settlesAsRows(first, quantity, request)) {
            reader.streamFrom(dataStart, dataLine);
            parser.emplace(lines);
            table = first;
            return true;
        }
    }
    return false;
}

// The library's diagnostic lines of the block a thread computes, kept with
// the block so that they are written in the order of the samples.
thread_local std::vector<std::string>* blockDiagnostics = nullptr;

void keepDiagnostic(const char* line, void*) {
    try {
        if (blockDiagnostics) {
            blockDiagnostics->emplace_back(line);
            return;
        }
    } catch (...) {
    }
    std::fprintf(stderr, "%s\n", line);
}

// The handler of the library's diagnostics while a stream runs.
struct KeptDiagnostics {
    KeptDiagnostics() { QZL_setDiagnosticHandler(&keepDiagnostic, nullptr); }
    ~KeptDiagnostics() { QZL_setDiagnosticHandler(nullptr, nullptr); }
    KeptDiagnostics(const KeptDiagnostics&) = delete;
    KeptDiagnostics& operator=(const KeptDiagnostics&) = delete;
};

// A JSON document's parts while its samples stream (the sample count goes
// before them), put together once every block is written.
class JsonParts {
  public:
    /// Adds a block: its samples' JSON (each after ", "), results and
    /// primary samples (their labels).
    void add(const std::string& text, const Matrix& result, const Samples& primary) {
        values_.append(std::string_view(text).substr(samples_ == 0 ? 2 : 0));
        if (!primary.labels.empty()) {
            std::string labels;
            for (size_t k = 0; k < primary.labels.size(); ++k) {
                labels += (samples_ == 0 && k == 0 ? "" : ", ") + jsonString(primary.labels[k]);
            }
            labels_.append(labels);
        }
        const uint64_t n = result.numCols();
        for (uint64_t r = 0; r < result.numRows(); ++r) {
            numbers_.append(std::string_view(reinterpret_cast<const char*>(result.data()[r]),
                                             n * sizeof(double)));
        }
        blocks_.push_back(n);
        samples_ += n;
    }

    /// Writes the document (as writeResult writes it) through `write`.
    void write(const StreamJob& job, const std::string* labelName,
               const std::function<void(const std::string&)>& write) const {
        const auto copy = [&](std::string_view piece) { write(std::string(piece)); };
        write(jsonDocumentStart(job.name, job.names));
        if (labelName) {
            write(jsonLabelsStart(*labelName));
            labels_.copyTo(copy);
            write("]");
        }
        write(jsonValuesStart(samples_));
        values_.copyTo(copy);
        write("]");
        job.jsonMembers(write);
        if (job.jsonSummary) {
            write(", \"summary\": {");
            std::vector<double> column(samples_);
            for (size_t r = 0; r < job.names.size(); ++r) {
                // Row r of each block, in order: the blocks are stored one
                // after the other, each row by row.
                uint64_t at = 0, filled = 0;
                for (const uint64_t n : blocks_) {
                    numbers_.read(at + r * n * sizeof(double), n * sizeof(double),
                                  reinterpret_cast<char*>(column.data() + filled));
                    at += job.names.size() * n * sizeof(double);
                    filled += n;
                }
                write(jsonSummaryEntry(r == 0, job.names[r], column.data(), samples_));
            }
            write("}");
        }
        write("}\n");
    }

  private:
    SpillFile values_, labels_, numbers_;
    std::vector<uint64_t> blocks_;
    uint64_t samples_ = 0;
};

struct Block {
    uint64_t index = 0;
    uint64_t firstSample = 0;
    uint64_t samples = 0;
    std::vector<InputBlock> inputs;
    /// The readers' error after these lines.
    std::exception_ptr after;
    /// The bytes of the primary input read up to this block's end.
    uint64_t bytes = 0;
    // What the worker made of it.
    bool done = false;
    std::exception_ptr error;
    std::string output;
    std::string messages;
    uint64_t failed = 0;
    uint64_t newNaN = 0;
    std::string firstNaN;
    bool firstIsNaN = false;
    std::string hint;
    // Kept for the job's collect.
    MatrixRef result;
    Samples primary;
    std::any aside;

    // Ready for the next block of `inputs` inputs, keeping the storage.
    void reuse(size_t inputCount) {
        inputs.resize(inputCount);
        after = nullptr;
        done = false;
        error = nullptr;
        output.clear();
        messages.clear();
        failed = 0;
        newNaN = 0;
        firstNaN.clear();
        firstIsNaN = false;
        hint.clear();
        result = nullptr;
        primary = Samples();
        aside.reset();
    }
};

// The blocks of one run: read on the calling thread, processed on any,
// written in order by whichever thread completes the next one.
class Stream {
  public:
    Stream(const StreamJob& job, std::vector<std::unique_ptr<LineReader>>& readers,
           std::vector<LineParser>& parsers, AtomicFile& sink, JsonParts* json, unsigned threads,
           bool quiet)
        : job_(job), readers_(readers), parsers_(parsers), sink_(sink), json_(json),
          threads_(std::max(1u, threads)), blockSamples_(streamBlockSamples()),
          blockBytes_(streamBlockBytes()),
          capacity_(kWindowPerThread * static_cast<size_t>(threads_)),
          progress_(job.name, readers[0]->size() ? Progress::Unit::Bytes : Progress::Unit::Samples,
                    readers[0]->size(), Progress::wanted(quiet)) {}

    /// Runs every block; returns the totals or throws the first error in
    /// the order of the lines.
    void run() {
        const std::function<void()> helper = [this] { serve(); };
        runOnPoolThreads(threads_ - 1, helper, [this] { own(); });
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

    /// A header line, written with the first block (after its lines on
    /// standard error, as the whole-file path orders them).
    void setHeader(std::string line) { header_ = std::move(line); }

    uint64_t samples() const { return samples_; }
    uint64_t failed() const { return failed_; }
    uint64_t newNaN() const { return newNaN_; }
    const std::string& firstNaN() const { return firstNaN_; }
    bool firstIsNaN() const { return firstIsNaN_; }
    const std::string& hint() const { return hint_; }

  private:
    // The calling thread: reads blocks while the window has room, and
    // processes blocks itself when it is full (or when no helper runs).
    void own() {
        try {
            for (;;) {
                {
                    std::unique_lock lock(mutex_);
                    while (!stop_ && window_.size() >= capacity_) {
                        if (!helpOne(lock)) {
                            space_.wait(lock);
                        }
                    }
                    if (stop_) {
                        break;
                    }
                }
                std::unique_ptr<Block> block = read();
                if (!block) {
                    break;
                }
                std::unique_lock lock(mutex_);
                Block* queued = block.get();
                window_.emplace(block->index, std::move(block));
                queue_.push_back(queued);
                work_.notify_one();
                if (threads_ == 1) {
                    helpOne(lock);
                }
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) {
                error_ = std::current_exception();
            }
            stop_ = true;
        }
        std::unique_lock lock(mutex_);
        closed_ = true;
        work_.notify_all();
        while (!stop_ && !window_.empty()) {
            if (!helpOne(lock)) {
                space_.wait(lock);
            }
        }
    }

    // A helper thread: processes blocks until none are left.
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !queue_.empty() || closed_ || stop_; });
            if (stop_ || queue_.empty()) {
                return;
            }
            helpOne(lock);
        }
    }

    // Processes the oldest queued block, if any (the lock is released
    // meanwhile); false when there is none.
    bool helpOne(std::unique_lock<std::mutex>& lock) {
        if (queue_.empty() || stop_) {
            return false;
        }
        Block* block = queue_.front();
        queue_.pop_front();
        lock.unlock();
        process(*block);
        lock.lock();
        block->done = true;
        writeReady(lock);
        return true;
    }

    // Writes the blocks that are done, in order, unless another thread is
    // writing them already.
    void writeReady(std::unique_lock<std::mutex>& lock) {
        if (writing_) {
            return;
        }
        writing_ = true;
        while (!stop_) {
            const auto next = window_.find(nextWrite_);
            if (next == window_.end() || !next->second->done) {
                break;
            }
            std::unique_ptr<Block> block = std::move(next->second);
            window_.erase(next);
            lock.unlock();
            std::exception_ptr error = write(*block);
            lock.lock();
            spare_.push_back(std::move(block));
            ++nextWrite_;
            if (error) {
                if (!error_) {
                    error_ = error;
                }
                stop_ = true;
                work_.notify_all();
            }
            space_.notify_all();
        }
        writing_ = false;
    }

    std::exception_ptr write(const Block& block) {
        try {
            // A file cut short while mapped reads as zeros from there: no
            // block is written after that is found.
            for (const std::unique_ptr<LineReader>& reader : readers_) {
                if (reader->truncated()) {
                    throw cutShort(reader->source());
                }
            }
            if (block.error) {
                std::rethrow_exception(block.error);
            }
            // A block's lines on standard error come before its results, as
            // the whole-file path writes them before all results.
            if (!block.messages.empty()) {
                std::fputs(block.messages.c_str(), stderr);
            }
            if (json_) {
                if (block.result) {
                    json_->add(block.output, *block.result, block.primary);
                }
            } else {
                if (!header_.empty()) {
                    sink_.write(header_);
                    header_.clear();
                }
                sink_.write(block.output);
                sink_.pass();
            }
            if (job_.collect && block.result) {
                job_.collect(*block.result, block.primary, block.aside);
            }
            samples_ += block.samples;
            failed_ += block.failed;
            newNaN_ += block.newNaN;
            if (firstNaN_.empty()) {
                firstNaN_ = block.firstNaN;
                firstIsNaN_ = block.firstIsNaN;
                hint_ = block.hint;
            }
            progress_.advance(block.samples, block.bytes);
            for (size_t k = 0; k < block.inputs.size(); ++k) {
                readers_[k]->release(block.inputs[k].view);
            }
            if (block.after) {
                std::rethrow_exception(block.after);
            }
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // The next block of every input, in lockstep; null after the last.
    std::unique_ptr<Block> read() {
        if (finished_) {
            return nullptr;
        }
        std::unique_ptr<Block> block;
        {
            // A written block's storage serves again: no fresh pages a block.
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                block = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!block) {
            block = std::make_unique<Block>();
        }
        block->reuse(readers_.size());
        block->index = blocks_++;
        block->firstSample = read_;
        std::vector<uint64_t> taken(readers_.size());
        taken[0] = readers_[0]->take(block->inputs[0], blockSamples_, blockBytes_, true);
        for (size_t k = 1; k < readers_.size(); ++k) {
            taken[k] = readers_[k]->take(block->inputs[k], taken[0],
                                         std::numeric_limits<size_t>::max(), false);
        }
        block->bytes = readers_[0]->consumed();
        const uint64_t fewest = *std::min_element(taken.begin(), taken.end());
        block->samples = fewest;
        for (size_t k = 0; k < readers_.size() && !block->after; ++k) {
            if (taken[k] == fewest && readers_[k]->error()) {
                block->after = readers_[k]->error();
            }
        }
        if (!block->after && taken[0] == 0) {
            // The primary input is over: so must the others be.
            InputBlock scratch;
            for (size_t k = 1; k < readers_.size(); ++k) {
                taken[k] = readers_[k]->take(scratch, 1, kReadChunk, false);
                if (readers_[k]->error() && !block->after) {
                    block->after = readers_[k]->error();
                }
            }
        }
        if (!block->after && *std::max_element(taken.begin(), taken.end()) != fewest) {
            std::vector<uint64_t> counts;
            for (size_t k = 0; k < readers_.size(); ++k) {
                counts.push_back(read_ + taken[k] +
                                 (taken[k] == fewest ? 0 : readers_[k]->countRest()));
            }
            block->after = std::make_exception_ptr(CommandError(kBadInput, job_.misfit(counts)));
            block->samples = 0;
        }
        read_ += block->samples;
        if (block->after || fewest == 0) {
            finished_ = true;
            if (!block->after) {
                return nullptr;
            }
        }
        return block;
    }

    // Parses, computes and formats `block` (on any thread); its error, in
    // the order of its lines, is kept for the writer.
    void process(Block& block) {
        try {
            const uint64_t n = block.samples;
            std::vector<MatrixRef> inputs;
            Samples primary;
            for (size_t k = 0; k < block.inputs.size() && n > 0; ++k) {
                Samples samples = parse(k, block.inputs[k], n);
                samples.firstIndex = block.firstSample;
                if (job_.inputs[k].check) {
                    job_.inputs[k].check(samples);
                }
                inputs.push_back(samples.matrix);
                if (k == 0) {
                    primary = std::move(samples);
                }
            }
            if (n == 0) {
                return;
            }
            for (const MatrixRef& constant : job_.constants) {
                MatrixRef repeated = Matrix::initWithRows(constant->numRows(), n);
                if (!repeated) {
                    throw std::bad_alloc();
                }
                for (uint64_t i = 0; i < constant->numRows(); ++i) {
                    std::fill_n(repeated->data()[i], n, constant->data()[i][0]);
                }
                inputs.push_back(std::move(repeated));
            }
            std::vector<uint64_t> failed;
            std::vector<std::string> diagnostics;
            MatrixRef result;
            {
                blockDiagnostics = &diagnostics;
                struct Reset {
                    ~Reset() { blockDiagnostics = nullptr; }
                } reset;
                result = computeInColumnBlocks(inputs, job_.resultRows, {1, {}}, job_.compute,
                                               job_.isolate ? &failed : nullptr);
            }
            if (!result) {
                throw CommandError(kNoResult, job_.name + ": no result (out of memory)");
            }
            if (job_.report) {
                block.messages = job_.report(diagnostics, failed, primary);
            } else {
                for (const std::string& line : diagnostics) {
                    block.messages += line + "\n";
                }
            }
            block.failed = failed.size();
            if (job_.derive) {
                result = job_.derive(inputs, result);
            }
            const std::vector<uint64_t> bad =
                job_.checked ? newNonFiniteSamples(inputs, *result) : std::vector<uint64_t>();
            block.newNaN = bad.size();
            if (!bad.empty()) {
                block.firstNaN = primary.describe(bad.front());
                block.firstIsNaN = holdsNaN(*result, bad.front());
                if (job_.hint) {
                    block.hint = job_.hint(primary, bad.front());
                }
            }
            block.output.reserve(n * result->numRows() * 20);
            const bool labelled = !primary.labels.empty();
            for (uint64_t j = 0; j < n; ++j) {
                if (json_) {
                    block.output += ", ";
                    appendJSONSample(block.output, *result, j);
                } else {
                    appendSampleLine(block.output, *result, j,
                                     labelled ? &primary.labels[j] : nullptr);
                }
            }
            if (job_.aside) {
                block.aside = job_.aside(inputs, primary);
            }
            if (job_.collect || json_) {
                block.result = std::move(result);
                block.primary = std::move(primary);
            }
        } catch (...) {
            block.error = std::current_exception();
        }
    }

    // The first `n` lines of input `k` of a block as its quantities ×
    // samples (with their labels and lines), as the whole-file path makes
    // them of the same lines.
    Samples parse(size_t k, const InputBlock& in, uint64_t n) {
        LineParser parser = parsers_[k].continuingAfter(in.firstLine - 1);
        const StreamInput& input = job_.inputs[k];
        Table table;
        parser.describe(table);
        table.values.reserve(n * table.cols);
        const std::string_view text = in.view;
        size_t position = 0;
        for (uint64_t i = 0; i < n; ++i) {
            size_t end = text.find('\n', position);
            end = end == std::string_view::npos ? text.size() : end + 1;
            const uint64_t number = in.firstLine + i;
            parser.parse(LineText::strip(text.substr(position, end - position)), number,
                         table.values, table.firstEmpty, table.labels);
            // An empty field is named where it is, not after the rest.
            requireNoEmptyFields(table);
            table.lineOfRow.push_back(number);
            position = end;
        }
        table.rows = n;
        LayoutRequest asRows;
        asRows.all = Layout::SamplesAsRows;
        return samplesOfTable(table, input.quantity, asRows);
    }

    const StreamJob& job_;
    std::vector<std::unique_ptr<LineReader>>& readers_;
    std::vector<LineParser>& parsers_;
    AtomicFile& sink_;
    JsonParts* json_;
    unsigned threads_;
    uint64_t blockSamples_;
    size_t blockBytes_;
    size_t capacity_;
    Progress progress_;

    // Read on the calling thread only.
    uint64_t blocks_ = 0;
    uint64_t read_ = 0;
    bool finished_ = false;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable space_;
    std::deque<Block*> queue_;
    std::map<uint64_t, std::unique_ptr<Block>> window_;
    std::vector<std::unique_ptr<Block>> spare_;
    uint64_t nextWrite_ = 0;
    bool writing_ = false;
    bool closed_ = false;
    bool stop_ = false;
    std::exception_ptr error_;

    // Written by the writer only.
    std::string header_;
    uint64_t samples_ = 0;
    uint64_t failed_ = 0;
    uint64_t newNaN_ = 0;
    std::string firstNaN_;
    bool firstIsNaN_ = false;
    std::string hint_;
};

} // namespace

namespace {

// A whole number of the environment's `name` (at most `most`), else `otherwise`.
uint64_t knob(const char* name, uint64_t most, uint64_t otherwise) {
    const char* text = std::getenv(name);
    double value = 0;
    if (text && parseNumber(text, value) && value >= 0 && value <= static_cast<double>(most) &&
        value == std::floor(value)) {
        return static_cast<uint64_t>(value);
    }
    return otherwise;
}

} // namespace

uint64_t streamBlockSamples() {
    return knob("QUENZEL_STREAM_BLOCK_SAMPLES", 1000000000, kAllLines);
}

size_t streamBlockBytes() {
    return std::max<size_t>(1,
                            knob("QUENZEL_STREAM_BLOCK_BYTES", kMaxLineBytes, kDefaultBlockBytes));
}

bool runStreamed(const StreamJob& job, const CommonOptions& common, const OutputOptions& output) {
    const bool json = output.format == Format::JSON;
    if ((json && !job.jsonMembers) || streamBlockSamples() == 0) {
        return false;
    }
    const LayoutRequest request = common.layout();
    if (std::count_if(job.inputs.begin(), job.inputs.end(),
                      [](const StreamInput& input) { return input.path == "-"; }) > 1) {
        return false;
    }
    std::vector<ReadOptions> options;
    std::vector<std::unique_ptr<LineReader>> readers;
    std::vector<LineParser> parsers;
    Table primary;
    for (const StreamInput& input : job.inputs) {
        options.push_back(common.read(input.quantity.input));
        readers.push_back(
            std::make_unique<LineReader>(input.path, mapsFiles(common.threadCount())));
        std::optional<LineParser> parser;
        Table first;
        if (!probe(*readers.back(), input, request, options.back(), parser, first)) {
            // Read whole after all: what the probes read goes back to the
            // whole-file readers.
            for (const std::unique_ptr<LineReader>& reader : readers) {
                provideText(reader->path(), reader->takeAll());
            }
            return false;
        }
        if (parsers.empty()) {
            primary = std::move(first);
        }
        parsers.push_back(std::move(*parser));
    }
    if (job.prepare) {
        LayoutRequest asRows;
        asRows.all = Layout::SamplesAsRows;
        job.prepare(samplesOfTable(primary, job.inputs[0].quantity, asRows));
    }
    AtomicFile sink(output.path);
    std::optional<JsonParts> parts;
    if (json) {
        parts.emplace();
    }
    Stream stream(job, readers, parsers, sink, parts ? &*parts : nullptr, common.threadCount(),
                  common.quiet);
    if (!json && (!primary.header.empty() || output.header)) {
        stream.setHeader(
            csvHeaderLine(job.names, primary.labelColumn != 0 ? &primary.labelName : nullptr));
    }
    {
        const KeptDiagnostics kept;
        stream.run();
    }
    if (parts) {
        parts->write(job, primary.labelColumn != 0 ? &primary.labelName : nullptr,
                     [&](const std::string& text) { sink.write(text); });
    }
    sink.commit();
    if (!job.checked) {
        return true;
    }
    requireOutcome(job.name, stream.samples(), stream.failed(), job.failure, stream.newNaN(),
                   stream.firstNaN(), stream.firstIsNaN(), readers[0]->source(), stream.hint());
    return true;
}

} // namespace quenzel::cli
