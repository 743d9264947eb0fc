// Drives every public function with each class of bad input and prints what
// it does, as the Markdown table of docs/RELIABILITY.md. Every cell is an
// observed outcome, not a claim: with --check FILE the program fails when
// FILE differs from what it prints, so the document cannot drift from the
// library's behaviour.
//
//   quenzel_reliability_table > docs/RELIABILITY.md
//   quenzel_reliability_table --check docs/RELIABILITY.md
#include <csignal>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../QuenzelFramework/core/Sanitizers.h"
#include "HeapDrain.h"
#include "HostileFiles.h"
#include "quenzel/Quenzel.h"

using quenzel::testing::HostileFile;
using quenzel::testing::HostileFiles;
using quenzel::testing::inUnprivilegedChild;
using quenzel::testing::repeated;

namespace {

using Probe = std::function<std::string()>;
// One observation: a label (may be empty) and how to make it.
using Observation = std::pair<std::string, Probe>;
using Cell = std::vector<Observation>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// A one-sample array for the calls that must not read it.
constexpr double one[1] = {1.0};

// ---- Describing outcomes ----------------------------------------------

std::string codeName(long code) {
    // The macro list expands to one case per library error code, so a code added to
    // QZL_ERROR_CODES gets its name here without an edit. The value argument is not used, because
    // the enumerator is built from the name. A code outside the list falls to the default and is
    // printed as a number, which keeps it visible in the table.
    switch (code) {
#define QZL_CODE_NAME(name, value)                                                                 \
    case QZLError##name:                                                                           \
        return "QZLError" #name;
        QZL_ERROR_CODES(QZL_CODE_NAME)
#undef QZL_CODE_NAME
    default:
        return "code " + std::to_string(code);
    }
}

// A record that a call must overwrite or leave alone.
QZLError untouched() {
    return QZLError{"untouched", 1, "untouched"};
}

// Turns the record left by a call into table text. It relies on the caller having started from
// untouched(): if both marks are still there, the call wrote nothing. A record with code 1 under
// another domain is still named, because code and domain are tested together.
std::string recordOf(const QZLError& error) {
    if (error.code == 1 && error.domain == "untouched") {
        return "no record";
    }
    // Appended, not prepended: GCC 12 warns falsely about inserting at 0.
    std::string name = "`";
    name += codeName(error.code);
    name += "`";
    return name;
}

// Accepts a null reference, so a probe can pass a call's result straight in without testing it
// first. A 3 by 6 result reads "3 × 6 matrix", a null one "no matrix".
std::string shape(const MatrixRef& m) {
    return m ? std::to_string(m->numRows()) + " × " + std::to_string(m->numCols()) + " matrix"
             : "no matrix";
}

// Adds the error code only when the call filled the record. A failed estimate can read "no matrix,
// `QZLErrorSingularSystem`", while a success that leaves the record alone reads as its shape. A
// success that did write a record would show it too.
std::string withRecord(const std::string& outcome, const QZLError& error) {
    const std::string record = recordOf(error);
    return record == "no record" ? outcome : outcome + ", " + record;
}

std::string boolWithRecord(bool result, const QZLError& error) {
    return withRecord(result ? "true" : "false", error);
}

// Runs a probe; a library exception is an outcome, anything else a defect
// that shows in the table (and so fails the check).
std::string attempt(const Probe& probe) {
    // The library's own exception is caught first, so it is reported by its name and does not fall
    // into the general branches. Those branches put capitals into the cell; the text then differs
    // from the committed document and --check returns 1.
    try {
        return probe();
    } catch (const QZLException& e) {
        return "throws `" + e.name() + "`";
    } catch (const std::exception& e) {
        return std::string("UNEXPECTED EXCEPTION ") + e.what();
    } catch (...) {
        return "UNEXPECTED EXCEPTION";
    }
}

// Compares bytes, not values. With == a NaN would differ from an identical NaN, and -0.0 would
// equal 0.0; here the first pair is the same and the second is not. That is what "bit for bit" in
// the document means.
bool sameBits(const double* a, const double* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(double)) == 0;
}

// What happened to column `col` of `result` compared with `baseline` (the
// result for good input), given that the other columns must not change.
std::string sampleOutcome(const MatrixRef& baseline, const MatrixRef& result, uint64_t col) {
    // Samples are columns. The function checks two things in one pass: that columns other than col
    // kept their bits, and what became of col itself. The order of the returns matters, because a
    // later text assumes that the earlier ones did not apply.
    if (!result) {
        return "no matrix";
    }
    // Without a baseline of the same size there is nothing to compare element by element, and
    // indexing the baseline with the result's sizes could run past it. The outcome is then just
    // the shape.
    if (!baseline || result->numRows() != baseline->numRows() ||
        result->numCols() != baseline->numCols()) {
        return shape(result);
    }
    bool othersKept = true;
    bool allNaN = true;
    bool anyNonFinite = false;
    bool unchanged = true;
    for (uint64_t r = 0; r < result->numRows(); ++r) {
        for (uint64_t c = 0; c < result->numCols(); ++c) {
            const double v = result->data()[r][c];
            const double b = baseline->data()[r][c];
            // A bad value in one sample must not leak into its neighbours, so a single differing
            // bit in another column clears othersKept. These columns take no part in the flags
            // below, which describe col alone.
            if (c != col) {
                othersKept = othersKept && sameBits(&v, &b, 1);
                continue;
            }
            allNaN = allNaN && std::isnan(v);
            anyNonFinite = anyNonFinite || !std::isfinite(v);
            unchanged = unchanged && sameBits(&v, &b, 1);
        }
    }
    const std::string others = othersKept ? "" : "; OTHER SAMPLES CHANGE";
    // The all-NaN case has to be tested before the non-finite one, since NaN is not finite either.
    // A column (NaN, NaN, NaN) gives "NaN for that sample"; (NaN, 1, 2) or (+∞, 1, 2) gives
    // "non-finite for that sample".
    if (allNaN) {
        return "NaN for that sample" + others;
    }
    if (anyNonFinite) {
        return "non-finite for that sample" + others;
    }
    // With col finite, equal bits mean that the changed input had no effect on the result, and
    // this is told apart from a result that is finite but different.
    return (unchanged ? "that sample as without it" : "finite for that sample") + others;
}

// ---- Inputs -------------------------------------------------------------

MatrixRef matrix(uint64_t rows, uint64_t cols, std::vector<double> values) {
    // The values are in row order and there must be rows * cols of them: nothing here checks the
    // vector's length. The vector ends with this call, so the helper relies on matrixWithPointer
    // taking its own copy.
    return Matrix::matrixWithPointer(values.data(), rows, cols);
}

// Three XYZ samples (neutral, warm, cool), rows X, Y, Z.
MatrixRef xyz3() {
    return matrix(3, 3, {95.05, 109.85, 80.0, 100.0, 100.0, 100.0, 108.9, 35.58, 150.0});
}
// Columns are samples and rows are L*, a*, b*, so sample 1, the one that perSample alters, is (60,
// -5, 30).
MatrixRef lab3() {
    return matrix(3, 3, {50, 60, 70, 10, -5, 20, -20, 30, 5});
}
// A test set that differs from lab3() in every sample.
MatrixRef lab3Test() {
    return matrix(3, 3, {55, 62, 69, 12, -2, 17, -18, 33, 9});
}
// One lux value per sample, to go with the three columns of the Lab and XYZ sets; sample 1 has 30.
MatrixRef lux3() {
    return matrix(1, 3, {20, 30, 45});
}
// Changes a copy, so the set passed in can still serve as the good input. Row and column must lie
// within the matrix; they are not checked.
MatrixRef with(MatrixRef m, uint64_t row, uint64_t col, double value) {
    MatrixRef copy = m->copy();
    copy->data()[row][col] = value;
    return copy;
}

// f over a 3-sample set, then over the same set with `value` at (row, 1).
using SetFunction = std::function<MatrixRef(const MatrixRef&)>;
Cell perSample(SetFunction f, std::function<MatrixRef()> base, uint64_t row,
               std::vector<std::pair<std::string, double>> values) {
    // The probes run long after this function has returned, when render reaches the cell. They
    // therefore capture f, base, row and value by copy; captured by reference, the parameters and
    // the loop variable would be gone by then.
    Cell cell;
    for (const auto& entry : values) {
        const double value = entry.second;
        cell.push_back({entry.first, [=] {
                            // base is a factory and not a matrix, so each probe builds its own
                            // input and cannot be affected by an earlier one. For xyz3 with row 0
                            // and NaN, sample 1 goes from (109.85, 100, 35.58) to (NaN, 100,
                            // 35.58), while samples 0 and 2 must come out with the same bits as in
                            // the baseline.
                            const MatrixRef good = base();
                            const MatrixRef baseline = f(good);
                            return sampleOutcome(baseline, f(with(good, row, 1, value)), 1);
                        }});
    }
    return cell;
}

// The label is the text that appears in the cell; the second member is the value placed into
// sample 1.
const std::vector<std::pair<std::string, double>> nanAndInf = {{"NaN", nan}, {"+∞", inf}};
const std::vector<std::pair<std::string, double>> hugeValue = {{"1e300", 1e300}};

// In-place functions as set functions: a copy of the input, changed.
SetFunction onCopy(std::function<void(const MatrixRef&)> change) {
    // Lets perSample test functions that write into their argument. perSample passes the same good
    // set to f first and to with() afterwards; without the copy made here, the second input would
    // start from a set that had already been changed once.
    return [change](const MatrixRef& in) {
        MatrixRef copy = in->copy();
        change(copy);
        return copy;
    };
}

// Where a resampled row of 5, made from input samples at grid indices 0, 2
// and 4 of which the middle one is not finite, is not finite.
std::string rowOutcome(const double* row, int n) {
    // A row of (1, NaN, NaN, NaN, 3), for example, is reported as "non-finite at grid indices 1,
    // 2, 3". The list shows how far one bad input sample reaches between its neighbours at 0 and
    // 4.
    std::string where;
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(row[k])) {
            where += (where.empty() ? "" : ", ") + std::to_string(k);
        }
    }
    return "non-finite at grid indices " + where + " (input samples at 0, 2, 4)";
}

// trimmedExtrapolation of the values at the positions onto 5 outputs.
std::string extrapolated(std::vector<double> values, std::vector<double> positions) {
    // The outputs start at 9, so an element that the call did not write is not counted as a zero.
    // Values and positions must have the same length, because only the number of values is passed
    // on.
    double out[5] = {9, 9, 9, 9, 9};
    trimmedExtrapolation(values.data(), positions.data(), values.size(), out, 5);
    int zeros = 0, nans = 0;
    for (double v : out) {
        zeros += v == 0.0 ? 1 : 0;
        nans += std::isnan(v) ? 1 : 0;
    }
    // Five zeros mean that no output fell between the positions, or that the range was rejected,
    // and are reported without the text about the inside and outside. Otherwise the NaN count
    // decides: five give "NaN", one to four "NaN where it enters", none "finite".
    if (zeros == 5) {
        return "zeros";
    }
    return std::string(nans == 5  ? "NaN"
                       : nans > 0 ? "NaN where it enters"
                                  : "finite") +
           " inside [first, last], zeros outside";
}

// ---- Storage exhaustion ---------------------------------------------------

// The set-up of every storage probe, numbered in the order the table makes
// them, so that a fresh process of this program can run one by its number.
std::vector<std::function<Probe()>>& storageSetups() {
    // The index of a set-up is its only link between two processes: the parent passes the number
    // and the child looks it up in its own list. Both must therefore fill the list by one call of
    // rows() in the same order. A storage probe registered under a condition that differs between
    // the two would shift the numbers after it.
    static std::vector<std::function<Probe()>> setups;
    return setups;
}

// Runs `setup`, limits the address space to what the process then uses plus
// `headroom` MiB, and returns what the probe setup returned gives.
std::string underLimit(const std::function<Probe()>& setup, unsigned headroom) {
    // The set-up runs before the limit is in force, so large inputs it makes already count as used
    // memory. The limit then bears on what the probed call itself needs.
    const Probe probe = setup();
    ::malloc_trim(0);
    // The first number in statm is the size of the whole address space in pages, which is the
    // quantity RLIMIT_AS restricts. If it cannot be read, pages stays 0 and the limit is the
    // headroom alone.
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    // With 10000 pages of 4096 bytes and 64 MiB of headroom, the limit is 40960000 + 67108864 =
    // 108068864 bytes. The headroom is widened to rlim_t before the shift, because as a 32-bit
    // unsigned it would overflow from 4096 MiB on.
    const rlim_t limit =
        pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{headroom} << 20);
    // Soft and hard limit are both lowered. An unprivileged process cannot raise the hard limit
    // again, which does no harm here: the process exists for this one probe and ends after it.
    const rlimit both{limit, limit};
    if (::setrlimit(RLIMIT_AS, &both) != 0) {
        return std::string("setrlimit failed");
    }
    // attempt runs under the limit as well, so an exception caused by the shortage becomes the
    // text of the cell.
    return attempt(probe);
}

// Runs storage probe `index` in a fresh process of this program (started
// with --storage-probe), so that nothing the table ran before, such as
// BLAS's one-time set-up, is had before the limit; with a watchdog.
std::string exhausted(size_t index, unsigned headroom) {
#ifdef QZL_SANITIZED
    (void)index;
    (void)headroom;
    // Sanitizer runtimes reserve very large ranges of address space, so a limit on address space
    // says nothing about the library there. The text goes into the cell in place of an outcome.
    return "not probed in sanitizer builds";
#else
    return quenzel::testing::runInChild([&](int writeEnd) {
        ::dup2(writeEnd, STDOUT_FILENO);
        // Kept across exec; generous, since a loaded machine slows the heap
        // drain, and a real hang never ends.
        ::alarm(120);
        // The two strings are built before execl and must live until it replaces the process.
        // Together with the program name and the option they make four arguments, which is what
        // main tests for. The child's standard output is already the pipe, so what main prints
        // there reaches the parent; _exit(5) is reached only when execl fails.
        const std::string number = std::to_string(index);
        const std::string room = std::to_string(headroom);
        ::execl("/proc/self/exe", "quenzel_reliability_table", "--storage-probe", number.c_str(),
                room.c_str(), static_cast<char*>(nullptr));
        ::_exit(5);
    });
#endif
}

// The set-up itself is never run in the process that prints the table: it is only stored, and the
// observation carries its number. A set-up returns the probe to run under the limit, which is why
// these calls are written as a lambda inside a lambda.
Observation storage(std::function<Probe()> setup, const std::string& label = "storage exhausted",
                    unsigned headroom = 64) {
    // The index has to be read before the push, while the size still equals the position that the
    // new entry will take.
    const size_t index = storageSetups().size();
    storageSetups().push_back(std::move(setup));
    return {label, [index, headroom] { return exhausted(index, headroom); }};
}

// ---- Files -----------------------------------------------------------------

const HostileFiles& files() {
    // Made on first use and shared by the whole table, so the probes that name a written file
    // refer to one set of files.
    static const HostileFiles instance;
    return instance;
}

// The common hostile files, each read by `read` in an unprivileged child
// with a watchdog; `valid` is a good file's text.
Cell hostile(const std::string& prefix, const std::string& valid,
             std::function<std::string(const std::string&)> read) {
    // attempt sits inside the child, since an exception cannot cross from one process to another;
    // it becomes text there and the text is what comes back. The outer lambda copies read and file
    // because it runs after this function has returned, while the inner ones can use references
    // because they run within it.
    Cell cell;
    for (const HostileFile& file : files().common(prefix, valid)) {
        cell.push_back({file.label, [read, file] {
                            return inUnprivilegedChild(
                                [&] { return attempt([&] { return read(file.path); }); });
                        }});
    }
    return cell;
}

// Starts from an untouched record, so the cell shows both what was returned and whether an error
// was reported with it.
std::string readCSV(const std::string& path, uint64_t skipRows = 0, uint64_t skipCols = 0) {
    QZLError error = untouched();
    return withRecord(shape(Matrix::matrixWithCSV(path, skipRows, skipCols, false, &error)), error);
}

// The grid runs from 0 to toMax in steps of 1. The default of 1 gives two wavelengths, which fits
// the two columns of the small files used here; toMax = 2 gives three and so a mismatch.
std::string readSpectraCSV(const std::string& path, double toMax = 1) {
    QZLError error = untouched();
    const SpectraRef s = Spectra::spectraWithCSV(path, 0, 0, false, 0, toMax, 1, &error);
    return withRecord(s ? "full Spectra" : "no Spectra", error);
}

// The target has one free slot on the grid 400, 410, 420. After a refusal the number of filled
// slots must still be 0, or the cell says in capitals that the object was left changed.
std::string readISD(const std::string& path) {
    SpectraRef s = Spectra::initWithCapacity(1, 400, 420, 10);
    QZLError error = untouched();
    const bool added = s->addSpectrumFromISD(path, &error);
    const bool unchanged = s->numPopulatedSpectra() == 0;
    return boolWithRecord(added, error) + (added || unchanged ? "" : ", SPECTRA CHANGED");
}

std::string write(const std::string& name, const std::string& text) {
    return files().write(name, text);
}

// ---- The table -----------------------------------------------------------

struct Row {
    // The cells stand in the order of the table's header. rows() fills them by position and main
    // prints them in this order, so a reordering here would silently put outcomes under the wrong
    // heading.
    std::string function;
    Cell null, wrongShape, nonFinite, empty, huge, file;
};

// "a, b: outcome; c: other" with equal outcomes grouped, in first-seen order.
std::string render(const Cell& cell) {
    if (cell.empty()) {
        return "—";
    }
    // A vector with a linear search keeps the groups in the order in which they first appeared; a
    // map would sort them and alter the document. Cells hold few observations, so the search costs
    // nothing that matters.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [label, probe] : cell) {
        // This is where a probe actually runs. Cells are rendered in table order and observations
        // in cell order, which matters for the functions that keep a configuration between calls.
        const std::string outcome = attempt(probe);
        auto found = groups.begin();
        while (found != groups.end() && found->first != outcome) {
            ++found;
        }
        if (found == groups.end()) {
            groups.push_back({outcome, {}});
            // push_back may move the groups to new storage, so the iterator from the search is no
            // longer valid and is set again to the new last element.
            found = groups.end() - 1;
        }
        if (!label.empty()) {
            found->second.push_back(label);
        }
    }
    std::string text;
    for (const auto& [outcome, labels] : groups) {
        if (!text.empty()) {
            text += "; ";
        }
        // Three observations "2 rows", "4 rows" and "NaN" with outcomes "no matrix", "no matrix"
        // and "throws `X`" become "2 rows, 4 rows: no matrix; NaN: throws `X`". Without labels the
        // outcome stands alone, with no colon.
        for (size_t i = 0; i < labels.size(); ++i) {
            text += (i == 0 ? "" : ", ") + labels[i];
        }
        text += (labels.empty() ? "" : ": ") + outcome;
    }
    return text;
}

// For cells with a single observation that needs no label; render prints just the outcome because
// empty labels are not collected.
Observation just(Probe probe) {
    return {"", std::move(probe)};
}

// main comes before the long definition, which sits in the second unnamed namespace block below.
// Both blocks are the same namespace within this source file, so the declaration refers to that
// function.
std::vector<Row> rows();

// Part of the text that --check compares byte by byte, as is the footer. Any edit here, down to a
// space, requires the committed document to be regenerated. The blank line at the end separates
// the text from the table that main appends.
const char* header = R"(# Reliability

What every public function does with each class of bad input. Every cell is
an outcome observed by `tests/reliability_table.cpp`, which prints this file;
the test `reliability_table` fails when the file and the library part ways.
Regenerate it with `build/release/tests/quenzel_reliability_table >
docs/RELIABILITY.md`.

Classes of input:

- **Null reference**: a null `MatrixRef` or `SpectraRef`, or a null pointer
  with a count of 0.
- **Wrong shape**: row, column, channel or wavelength counts that disagree
  with the contract; ranges and skip counts beyond their matrix or file.
- **NaN / infinity**: a NaN or +∞ in one sample (the middle one of three) of
  an otherwise good set; "that sample" outcomes mean the other samples come
  out bit for bit as without it.
- **Empty**: counts of 0, sets without populated spectra, empty files.
- **Huge**: sizes that cannot be represented or held, and values of 1e300;
  "storage exhausted" is the same call in a fresh process (nothing ran in it
  before, not even the one-time set-up of BLAS) whose address space is
  limited to what it uses plus 64 MiB (4 MiB for the inverse), with
  arguments made to need more; "heap exhausted" also takes every free block
  of 4 KiB or more first, so that even small tables cannot be had.
- **Hostile file**: missing, a directory, unreadable (mode 000, read by an
  unprivileged process), a FIFO without a writer, an endless device
  (`/dev/zero`), a byte above 127, empty, a line of 10⁶ fields, 10⁶ pieces,
  an ISD file announcing 2³¹ − 1 data rows.

Outcomes: "no matrix" is a null result; `QZLError…` names the code of the
error record filled (by the overload with a `QZLError*` where a function has
one); "throws `…`" names the `QZLException`. Nothing else
leaves the library: no crash, no hang, no other exception, no partial
object. Wider behaviour is proven by the fuzz targets under `fuzz/`.

)";

// What the command and the Python module do with the classes beyond the
// library's calls; each row is observed by the tests it names.
const char* footer = R"md(
## The command and the Python module

Classes beyond a library call, each observed by the tests named (the
command's cases are tables in `tests/cli/test_hostile.sh`):

| Class | Outcome | Tests |
|---|---|---|
| **Out of memory** (`prlimit --as` of 100–200 MB on `evaluate`, `estimate` of 10⁵ samples on 1 and 4 threads) | one line "quenzel: JOB: out of memory (SIZE)", exit 1; never a verdict, per-sample "singular" lines or a file of NaN; an existing `-o` file kept. The library tells it from a singular system in the record of the `QZLError*` overloads of `estimateXYZFromResponses` and `QZL_respToXYZ` (`QZLErrorOutOfMemory`, `QZLErrorSingularSystem`); Python raises `MemoryError` and keeps `None` for a singular system | `test_hostile.sh`, `ResourceLimits.*`, `Estimation.*`, `python/tests/test_errors.py` |
| **Output targets** (`-o`, `--report`, `--plot`) | `-`, `/dev/stdout`, `/dev/fd/N`, `/proc/self/fd/N` and links to them are the stream, written as it is (a file opened for appending keeps its lines); links are followed, a dangling one refused ("not writing through a dangling symbolic link"); FIFOs and devices written in place; a replaced file keeps its mode, owner and group, or is refused untouched; a target that is an input of the same run is refused (exit 2) | `test_hostile.sh`, `test_cli.sh` |
| **Values without a result** | a negative lux refused (exit 2; 0 is valid) by `evaluate`, `delta-e` and `delta_e_plus`; the library keeps its weighting, in which any lux up to 25 weighs as 25; colour-matching functions that are zero (or whose ȳ is) refused; a number beyond the range of doubles (`1e400`) is no number; a result that is not finite from finite inputs exits 1 as NaN does; JSON writes NaN as `null` and ±∞ as `1e999` / `-1e999` | `test_hostile.sh`, `python/tests/test_functions.py` |
| **Hostile text** (control characters, a newline in a file name, bytes that are not UTF-8, bidirectional overrides) | escaped on standard error (`\x1b`, `\n`, `\xff`, `\u{202e}`); replaced by U+FFFD in JSON, HTML and SVG, which stay well-formed UTF-8 | `test_hostile.sh`, `UntrustedText.*`, `fuzz_command_csv` |
| **Unbounded reads** | a line beyond 16 MiB, a field beyond 4 KiB and a NUL byte refused as soon as they are read, naming file, line (and column); `quenzel lab /dev/zero` ends at once | `test_hostile.sh`, `fuzz_command_csv` |
| **Python arguments** | `axis` not an integer (None, a bool, a string): `TypeError` naming it; a square set (3 × 3, K × K) without an explicit `axis=`: `ValueError`; masked elements read as NaN; pickled states no `Matrix` or `Spectra` could have, and `num_populated_spectra` beyond the slots: `ValueError`; `apply_adaptation` gives NaN for a sample that cannot be clipped and the others' results, as `quenzel adapt` does | `python/tests/test_layouts.py`, `test_classes.py`, `test_functions.py`, `test_threads.py` |
| **Full disk in the Dask examples** | the result file gets its blocks before any partition runs; a full disk or a file size limit gives one line, exit 1, and no file left behind | `python/tests/test_dask.py` |
)md";

} // namespace

int main(int argc, char** argv) {
    // Must come before the table is built: a child started for one probe would otherwise run the
    // whole table and start children of its own. rows() is still called, since it registers the
    // set-ups, but none of the cells is rendered.
    if (argc == 4 && std::string(argv[1]) == "--storage-probe") {
        rows(); // numbers the probes
        const size_t index = std::stoul(argv[2]);
        // The number is checked against the child's own list. If it lies beyond the end, nothing
        // is printed and the exit status is 2.
        if (index >= storageSetups().size()) {
            return 2;
        }
        // The text goes to standard output without a newline, because the parent takes it as the
        // outcome to be placed inside a table cell.
        std::cout << underLimit(storageSetups()[index], static_cast<unsigned>(std::stoul(argv[3])));
        return 0;
    }
    // The whole table is collected as a string first. The same bytes can then be compared or
    // printed, and standard output stays free for the print probe, which redirects it for a
    // moment.
    std::ostringstream out;
    out << header;
    out << "| Function | Null reference | Wrong shape | NaN / infinity | Empty | Huge | Hostile "
           "file |\n";
    out << "|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows()) {
        out << "| " << row.function;
        // The order of these pointers has to match the column titles written above.
        for (const Cell* cell :
             {&row.null, &row.wrongShape, &row.nonFinite, &row.empty, &row.huge, &row.file}) {
            out << " | " << render(*cell);
        }
        out << " |\n";
    }
    out << footer;
    const std::string table = out.str();
    if (argc == 3 && std::string(argv[1]) == "--check") {
        // Opened in binary so that the comparison sees the bytes as they are. A file that cannot
        // be opened gives an empty string, which differs from the table and fails the check in the
        // same way as an outdated file.
        std::ifstream file(argv[2], std::ios::binary);
        std::ostringstream committed;
        committed << file.rdbuf();
        if (committed.str() != table) {
            // The full expected text is printed, so the log of a failed run is enough to see what
            // the document should contain.
            std::cerr << argv[2] << " differs from the observed behaviour; it should read:\n"
                      << table;
            return 1;
        }
        return 0;
    }
    if (argc != 1) {
        std::cerr << "usage: quenzel_reliability_table [--check FILE]\n";
        return 2;
    }
    std::cout << table;
    return 0;
}

namespace {

// Building the rows writes input files and stores closures; the probes themselves run later, in
// render. Lambdas that end up in a cell therefore capture the local helpers by copy. Those with
// [&] are called on the spot, before this function returns. The calls to storage() also fix the
// numbers of the storage probes, so this function must do the same in parent and child.
std::vector<Row> rows() {
    const MatrixRef none;
    const SpectraRef noSpectra;
    std::vector<Row> table;

    // ---- Matrix -------------------------------------------------------------
    table.push_back(
        {"`Matrix::initWithRows`",
         {},
         {{"0 × 3", [] { return shape(Matrix::initWithRows(0, 3)); }}},
         {},
         {{"0 × 0", [] { return shape(Matrix::initWithRows(0, 0)); }}},
         {{"2³² × 2³²", [] { return shape(Matrix::initWithRows(1ull << 32, 1ull << 32)); }},
          {"2³⁰ × 2³⁰", [] { return shape(Matrix::initWithRows(1ull << 30, 1ull << 30)); }},
          storage([] { return [] { return shape(Matrix::initWithRows(16384, 16384)); }; })},
         {}});
    // The array one holds a single value, so a call that read its input before checking the size
    // would run past it. 2³² times 2³² is 2⁶⁴, which wraps to 0 in uint64_t, so a test of the
    // product alone would not notice it. The storage case asks for 16384 * 16384 * 8 bytes, or 2
    // GiB, against 64 MiB.
    table.push_back(
        {"`Matrix::matrixWithPointer`",
         {{"null pointer, 0 × 0", [] { return shape(Matrix::matrixWithPointer(nullptr, 0, 0)); }}},
         {{"3 × 0", [] { return shape(Matrix::matrixWithPointer(one, 3, 0)); }}},
         {just([] {
             const double v[3] = {nan, inf, -inf};
             const MatrixRef m = Matrix::matrixWithPointer(v, 1, 3);
             // The comparison has to go by bits, because the NaN in the array is not equal to
             // itself.
             return sameBits(m->dataBuffer(), v, 3) ? std::string("copied bit for bit")
                                                    : std::string("CHANGED");
         })},
         {},
         {{"2³² × 2³² (nothing read)",
           [] { return shape(Matrix::matrixWithPointer(one, 1ull << 32, 1ull << 32)); }},
          storage(
              [] { return [] { return shape(Matrix::matrixWithPointer(one, 16384, 16384)); }; })},
         {}});
    {
        // These files are written while the rows are built, and the probes keep their paths by
        // copy. The ragged one has two fields and then one.
        const std::string good = write("good.csv", "1,2\n3,4\n");
        const std::string ragged = write("ragged.csv", "1,2\n3\n");
        const std::string special = write("special.csv", "nan,inf,-inf,x,\n");
        // 999999 repeats of "1," and a last "1" make 10⁶ fields in one line; the next file has the
        // same number of values, one to a line.
        const std::string wide = write("wide.csv", repeated("1,", 999'999) + "1\n");
        const std::string tall = write("tall.csv", repeated("1\n", 1'000'000));
        Cell file = hostile("csv-", "1,2\n3,4\n", [](const std::string& p) { return readCSV(p); });
        file.push_back({"10⁶ fields", [wide] { return readCSV(wide); }});
        file.push_back({"10⁶ pieces", [tall] { return readCSV(tall); }});
        table.push_back(
            {"`Matrix::matrixWithCSV`",
             {},
             {{"narrower piece", [ragged] { return readCSV(ragged); }},
              {"skipRows ≥ pieces", [good] { return readCSV(good, 3); }},
              {"skipCols ≥ width", [good] { return readCSV(good, 0, 2); }}},
             {just([special] {
                 const MatrixRef m = Matrix::matrixWithCSV(special, 0, 0, false);
                 const double* v = m->dataBuffer();
                 // The line "nan,inf,-inf,x," has five fields, the last one empty. The first three
                 // must be read as written; "x" and the empty field must both come out as NaN.
                 const bool read = std::isnan(v[0]) && v[1] == inf && v[2] == -inf &&
                                   std::isnan(v[3]) && std::isnan(v[4]);
                 return read ? "nan, inf read as such; a field that does not scan reads NaN"
                             : "UNEXPECTED VALUES";
             })},
             {{"only empty pieces", [] { return readCSV(write("breaks.csv", "\n\r\n")); }}},
             {{"skipRows 2⁶⁴ − 1", [good] { return readCSV(good, ~0ull); }}, storage([tall] {
                  // The text is 12.5 million lines of two bytes, or 25 MB, which is less than the
                  // headroom. As a matrix it has two columns and needs 12.5 million * 2 * 8 bytes
                  // = 200 MB, which is more. The file is written on the probe's first call, inside
                  // the limited process.
                  return [] {
                      // 2 bytes of text per 16 bytes of matrix.
                      static const std::string path =
                          write("limit.csv", repeated(",\n", 12'500'000));
                      return readCSV(path);
                  };
              })},
             file});
    }
    table.push_back({"`Matrix::copy`, `transpose`, `sumSquaredCol`",
                     {},
                     {},
                     {just([] {
                         const MatrixRef m = matrix(2, 2, {nan, 1, 2, inf});
                         const MatrixRef c = m->copy();
                         const MatrixRef t = m->transpose();
                         const MatrixRef s = m->sumSquaredCol();
                         // For the rows (NaN, 1) and (2, ∞), the transpose must have 2 at row 0,
                         // column 1. The sums of squares are NaN + 4 = NaN for the first column
                         // and 1 + ∞ = ∞ for the second.
                         const bool ok = sameBits(c->dataBuffer(), m->dataBuffer(), 4) &&
                                         std::isnan(t->data()[0][0]) && t->data()[1][1] == inf &&
                                         t->data()[0][1] == 2 && std::isnan(s->data()[0][0]) &&
                                         s->data()[0][1] == inf;
                         return ok ? "kept bit for bit; a column's sum of squares is NaN or ∞ "
                                     "with it"
                                   : "UNEXPECTED VALUES";
                     })},
                     {},
                     {storage(
                          [] {
                              // The matrix takes 8192 * 8192 * 8 bytes = 512 MiB and exists before
                              // the limit is set, so the copy, which needs as much again, cannot
                              // be had. It is static because the returned lambda has no captures
                              // and uses it after the set-up has ended.
                              static MatrixRef big = Matrix::initWithRows(8192, 8192);
                              return [] { return shape(big->copy()); };
                          },
                          "storage exhausted: copy"),
                      storage(
                          [] {
                              static MatrixRef big = Matrix::initWithRows(8192, 8192);
                              return [] { return shape(big->transpose()); };
                          },
                          "transpose"),
                      storage(
                          [] {
                              // A single row of 2²⁷ values makes the result as large as the input:
                              // one sum per column, 1 GiB in total. A tall matrix would give a
                              // small result and would not reach the limit.
                              static MatrixRef row = Matrix::initWithRows(1, 1ull << 27);
                              return [] { return shape(row->sumSquaredCol()); };
                          },
                          "sumSquaredCol")},
                     {}});
    table.push_back({"`Matrix::print`, `printShape`", {}, {}, {}, {}, {}, {}});
    // The cell is added to the row that was just pushed. table.back() has to be used before
    // another row is pushed.
    table.back().nonFinite.push_back(just([] {
        // Printing goes to standard output; it is captured here.
        std::fflush(stdout);
        // Descriptor 1 is pointed at a temporary file and later restored from the saved duplicate.
        // The flush before the switch keeps earlier text out of the capture.
        std::FILE* capture = std::tmpfile();
        const int saved = ::dup(1);
        ::dup2(::fileno(capture), 1);
        matrix(1, 2, {nan, -inf})->print();
        // The text must leave the stdout buffer while descriptor 1 still points at the temporary
        // file; flushed after the switch back, it would land in the real output.
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        // The print moved the shared file position to the end, so reading has to start again from
        // the beginning.
        std::rewind(capture);
        char text[256] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, capture);
        std::fclose(capture);
        std::string printed(text, n);
        const bool ok =
            printed.find("nan") != std::string::npos && printed.find("-inf") != std::string::npos;
        return ok ? std::string("prints nan and -inf") : "printed " + printed;
    }));
    table.push_back(
        {"`Matrix::dot`, `dotPreallocated`",
         {},
         {{"inner sizes differ",
           [] {
               // The left matrix has 3 columns and the right one 2 rows, so the product is not
               // defined.
               return shape(
                   Matrix::initWithRows(2, 3)->dot(*Matrix::initWithRows(2, 3), false, false));
           }},
          {"range beyond",
           [] {
               // A range is a location and a length: {0, 3} asks for rows 0 to 2 of a matrix that
               // has two.
               const MatrixRef m = Matrix::initWithRows(2, 2);
               return shape(m->dot(*m, {0, 3}, {0, 2}, false, {0, 2}, {0, 2}, false));
           }},
          {"destination too small",
           [] {
               // The product is 2 × 2, while the destination has room for one row. The word
               // "returned" can show up only if the call does not throw.
               const MatrixRef m = Matrix::initWithRows(2, 2);
               m->dotPreallocated(*m, *Matrix::initWithRows(1, 2), false, false);
               return std::string("returned");
           }},
          {"destination is an operand",
           [] {
               // With the destination equal to both operands, results would be written over values
               // that are still to be read.
               const MatrixRef m = Matrix::initWithRows(2, 2);
               m->dotPreallocated(*m, *m, false, false);
               return std::string("returned");
           }}},
         {just([] {
             // The right factor is the identity, yet both entries become NaN: the first is NaN * 1
             // + 1 * 0 and the second NaN * 0 + 1 * 1, and NaN * 0 is NaN. A product that skipped
             // zeros would keep the second entry at 1.
             const MatrixRef product =
                 matrix(1, 2, {nan, 1})->dot(*matrix(2, 2, {1, 0, 0, 1}), false, false);
             return std::isnan(product->data()[0][0]) && std::isnan(product->data()[0][1])
                        ? std::string("NaN in every product it enters, as BLAS computes")
                        : shape(product) + " with " + std::to_string(product->data()[0][1]);
         })},
         {{"0 rows in range",
           [] {
               const MatrixRef m = Matrix::initWithRows(2, 2);
               return shape(m->dot(*m, {0, 0}, {0, 2}, false, {0, 2}, {0, 2}, false));
           }}},
         {{"range location 2⁶⁴ − 1",
           [] {
               // The location plus the length wraps around: (2⁶⁴ - 1) + 2 gives 1, which is within
               // two rows. A bound check written as a plain sum would let this range pass.
               const MatrixRef m = Matrix::initWithRows(2, 2);
               return shape(m->dot(*m, {~0ull, 2}, {0, 2}, false, {0, 2}, {0, 2}, false));
           }},
          storage([] {
              // The factors are small, 160 kB each, but a column times a row gives 20000 * 20000
              // values, or 3.2 GB, so it is the result that cannot be stored.
              static MatrixRef column = Matrix::initWithRows(20000, 1);
              static MatrixRef row = Matrix::initWithRows(1, 20000);
              return [] { return shape(column->dot(*row, false, false)); };
          })},
         {}});
    table.push_back(
        {"`Matrix::inverse`",
         {},
         {{"2 × 3",
           [] {
               QZLError error = untouched();
               return boolWithRecord(Matrix::initWithRows(2, 3)->inverse(&error), error);
           }}},
         {{"NaN",
           [] {
               QZLError error = untouched();
               const MatrixRef m = matrix(2, 2, {nan, 1, 1, 2});
               // inverse() works in place, so m holds the outcome afterwards, and its first
               // element shows whether the NaN came through.
               const bool ok = m->inverse(&error);
               return boolWithRecord(ok, error) +
                      (std::isnan(m->data()[0][0]) ? ", NaN inverse" : "");
           }},
          {"singular",
           [] {
               QZLError error = untouched();
               // The second row is twice the first, so elimination leaves exactly 2 * 2 - 4 = 0 as
               // the last pivot and no rounding blurs the case.
               return boolWithRecord(matrix(2, 2, {1, 2, 2, 4})->inverse(&error), error);
           }}},
         {},
         {storage(
             [] {
                 // Built once in the set-up, before the limit: 2 GiB with 2 on the diagonal. Its
                 // inverse would have 0.5 there, so a change is easy to recognise.
                 static MatrixRef m = [] {
                     MatrixRef made = Matrix::initWithRows(16384, 16384);
                     for (uint64_t i = 0; i < 16384; ++i) {
                         made->data()[i][i] = 2.0;
                     }
                     return made;
                 }();
                 return [] {
                     QZLError error = untouched();
                     const bool inverted = m->inverse(&error);
                     // Two elements stand for the matrix: the 2 on the diagonal and the 0 beside
                     // it. A completed inverse would give 0.5 and so "CHANGED"; a factorisation
                     // that was begun and then dropped is caught where it alters one of these two.
                     return boolWithRecord(inverted, error) +
                            (m->data()[1][1] == 2.0 && m->data()[1][0] == 0.0 ? ", unchanged"
                                                                              : ", CHANGED");
                 };
             },
             "storage exhausted", 4)},
         {}});
    table.push_back({"`Matrix::toCSV`",
                     {},
                     {},
                     {just([] {
                         // Writes the three values to a file and reads its first line back, so the
                         // cell shows the spelling that a later reader of the file will meet.
                         const std::string path = files().dir() + "/written.csv";
                         matrix(1, 3, {nan, inf, -inf})->toCSV(path);
                         std::ifstream in(path);
                         std::string text;
                         std::getline(in, text);
                         return "writes " + text;
                     })},
                     {},
                     {},
                     {{"/dev/full",
                       [] {
                           // Writing to /dev/full fails for lack of space. The 40000 values make
                           // at least 80000 bytes, more than a usual stream buffer holds, so the
                           // failure can already arise during the writing and not just at the
                           // close.
                           QZLError error = untouched();
                           return boolWithRecord(
                               Matrix::initWithRows(200, 200)->toCSV("/dev/full", &error), error);
                       }},
                      {"directory",
                       [] {
                           QZLError error = untouched();
                           return boolWithRecord(
                               Matrix::initWithRows(1, 1)->toCSV(files().dir(), &error), error);
                       }},
                      {"missing directory", [] {
                           // The parent directory does not exist, so the file cannot be created,
                           // unlike the case above, in which the path exists but is a directory.
                           QZLError error = untouched();
                           return boolWithRecord(Matrix::initWithRows(1, 1)->toCSV(
                                                     files().dir() + "/no/such.csv", &error),
                                                 error);
                       }}}});

    // ---- Spectra ------------------------------------------------------------
    auto slots = [](const SpectraRef& s) {
        // Null has to be handled before the first member call. Otherwise the text gives slots and
        // wavelengths: 380 to 780 in steps of 5 is (780 - 380) / 5 + 1 = 81 wavelengths.
        if (!s) {
            return std::string("no Spectra");
        }
        const uint64_t total = s->numTotalSpectra();
        return std::to_string(total) + (total == 1 ? " slot, " : " slots, ") +
               std::to_string(s->numWavelengths()) + " wavelengths";
    };
    // A NaN bound makes comparisons such as max < min false, so it needs a test of its own. From
    // -1e300 to 1e300 in steps of 1e-300 the number of steps overflows to infinity. 2⁴⁰ slots of
    // 81 doubles are a count that can be represented, but they need about 7e14 bytes.
    table.push_back(
        {"`Spectra::initWithCapacity`",
         {},
         {{"step ≤ 0", [slots] { return slots(Spectra::initWithCapacity(2, 380, 780, -5)); }},
          {"max < min", [slots] { return slots(Spectra::initWithCapacity(2, 780, 380, 5)); }}},
         {{"NaN grid", [slots] { return slots(Spectra::initWithCapacity(2, 380, nan, 5)); }},
          {"∞ grid", [slots] { return slots(Spectra::initWithCapacity(2, 380, inf, 5)); }}},
         {{"capacity 0", [slots] { return slots(Spectra::initWithCapacity(0, 380, 780, 5)); }}},
         {{"count beyond 2⁶⁴",
           [slots] { return slots(Spectra::initWithCapacity(2, -1e300, 1e300, 1e-300)); }},
          {"2⁴⁰ slots",
           [slots] { return slots(Spectra::initWithCapacity(1ull << 40, 380, 780, 5)); }},
          storage([slots] {
              // 2²⁰ slots of 4096 wavelengths need 2²⁰ * 4096 * 8 bytes = 32 GiB.
              return [slots] { return slots(Spectra::initWithCapacity(1ull << 20, 0, 4095, 1)); };
          })},
         {}});
    table.push_back(
        {"`Spectra::initWithMatrix`",
         {{"null matrix",
           [slots] { return slots(Spectra::initWithMatrix(nullptr, 380, 780, 5)); }}},
         {{"80 columns on an 81-point grid",
           [] {
               // The matrix is one column short of its grid. The filled count is set back to 0 to
               // free the row for the added spectrum, whose 81 values would end one past the row
               // if the grid alone set the length.
               SpectraRef s = Spectra::initWithMatrix(Matrix::initWithRows(1, 80), 380, 780, 5);
               s->setNumPopulatedSpectra(0);
               const std::vector<double> spectrum(81, 1.0);
               const bool added = s->addSpectrumWithEqualSpacing(spectrum.data(), 380, 780, 5);
               return std::string(added ? "added within the 80 columns" : "refused");
           }}},
         {{"NaN grid",
           [slots] {
               return slots(Spectra::initWithMatrix(Matrix::initWithRows(1, 3), nan, 2, 1));
           }}},
         {},
         {},
         {}});
    {
        Cell file = hostile("spectra-", "1,2\n3,4\n",
                            [](const std::string& p) { return readSpectraCSV(p); });
        // Two columns, read once with a grid of three wavelengths and once with a NaN as the upper
        // end.
        const std::string good = write("grid.csv", "1,2\n3,4\n");
        table.push_back(
            {"`Spectra::spectraWithCSV`",
             {},
             {{"columns ≠ grid", [good] { return readSpectraCSV(good, 2); }},
              {"narrower piece", [] { return readSpectraCSV(write("ragged2.csv", "1,2\n3\n")); }}},
             {{"NaN grid",
               [good] {
                   QZLError error = untouched();
                   const SpectraRef s =
                       Spectra::spectraWithCSV(good, 0, 0, false, 0, nan, 1, &error);
                   return withRecord(s ? "full Spectra" : "no Spectra", error);
               }}},
             {{"empty file", [] { return readSpectraCSV(write("empty2.csv", "")); }}},
             {},
             file});
    }
    table.push_back({"`Spectra::spectralData`, `setSpectralData`, `numTotalSpectra`",
                     {{"set null",
                       [] {
                           SpectraRef s = Spectra::initWithCapacity(2, 380, 780, 5);
                           // After this the object has no matrix from which to take its number of
                           // slots, so the next line checks that asking for it still works.
                           s->setSpectralData(nullptr);
                           return std::to_string(s->numTotalSpectra()) + " slots, " +
                                  (s->spectralData() ? "a matrix" : "no matrix");
                       }}},
                     {},
                     {},
                     {},
                     {},
                     {}});
    table.push_back(
        {"`Spectra::dot`",
         {},
         {{"81 against 401 wavelengths",
           [] {
               return shape(
                   Spectra::initWithMatrix(Matrix::initWithRows(1, 81), 380, 780, 5)
                       ->dot(*Spectra::initWithMatrix(Matrix::initWithRows(1, 401), 380, 780, 1)));
           }},
          {"more filled slots than rows",
           [] {
               // The filled count is set to 2 on an object with one slot. A product that trusted
               // the count would read a row that does not exist.
               SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
               s->setNumPopulatedSpectra(2);
               return shape(s->dot(*s));
           }}},
         {{"NaN",
           [] {
               // The spectrum (1, NaN, 2) is multiplied with itself, so the one element of the
               // result is 1 + NaN + 4 = NaN.
               SpectraRef s = Spectra::initWithMatrix(matrix(1, 3, {1, nan, 2}), 0, 2, 1);
               const MatrixRef d = s->dot(*s);
               return std::isnan(d->data()[0][0]) ? std::string("NaN product") : shape(d);
           }}},
         {{"no filled slot",
           [] {
               SpectraRef s = Spectra::initWithCapacity(3, 0, 2, 1);
               return shape(s->dot(*s));
           }}},
         {storage([] {
             // 20000 filled slots with a single wavelength each (0 to 0) take 160 kB, but their
             // products with one another fill 20000 * 20000 values, or 3.2 GB.
             static SpectraRef s = [] {
                 SpectraRef made = Spectra::initWithCapacity(20000, 0, 0, 1);
                 made->setNumPopulatedSpectra(20000);
                 return made;
             }();
             return [] { return shape(s->dot(*s)); };
         })},
         {}});
    // For the two functions that add a spectrum from memory. The objects they use start with no
    // filled slot, so after a refusal any other count means that the call left a trace.
    auto addOutcome = [](const SpectraRef& s, bool added, const QZLError& error) {
        return boolWithRecord(added, error) +
               (!added && s->numPopulatedSpectra() != 0 ? ", SPECTRA CHANGED" : "");
    };
    table.push_back(
        {"`Spectra::addSpectrumWithEqualSpacing`",
         {{"null spectrum, empty grid",
           [addOutcome] {
               SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
               QZLError error = untouched();
               // From 5 to 1 the grid holds no wavelength, so a null pointer is allowed by the
               // rule that a null goes with a count of 0; the call must decide without reading it.
               return addOutcome(s, s->addSpectrumWithEqualSpacing(nullptr, 5, 1, 1, &error),
                                 error);
           }}},
         {{"full",
           [addOutcome] {
               // A capacity of 0 gives an object that is full from the start, with valid data and
               // a matching grid, so that fullness is the one reason to refuse.
               SpectraRef s = Spectra::initWithCapacity(0, 0, 2, 1);
               QZLError error = untouched();
               const double v[3] = {1, 2, 3};
               return addOutcome(s, s->addSpectrumWithEqualSpacing(v, 0, 2, 1, &error), error);
           }}},
         {{"NaN grid",
           [addOutcome] {
               SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
               QZLError error = untouched();
               const double v[3] = {1, 2, 3};
               return addOutcome(s, s->addSpectrumWithEqualSpacing(v, 0, nan, 1, &error), error);
           }},
          {"NaN value",
           [] {
               SpectraRef s = Spectra::initWithCapacity(1, 0, 4, 1);
               // Input samples at 0, 2 and 4 are resampled to 0, 1, 2, 3, 4, and rowOutcome then
               // lists which of the five outputs the NaN in the middle has reached.
               const double v[3] = {1, nan, 3};
               s->addSpectrumWithEqualSpacing(v, 0, 4, 2);
               return rowOutcome(s->spectralData()->data()[0], 5);
           }}},
         {{"max < min",
           [addOutcome] {
               SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
               QZLError error = untouched();
               return addOutcome(s, s->addSpectrumWithEqualSpacing(one, 2, 1, 1, &error), error);
           }}},
         {{"count beyond 2⁶⁴",
           [addOutcome] {
               SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
               QZLError error = untouched();
               return addOutcome(
                   s, s->addSpectrumWithEqualSpacing(one, -1e300, 1e300, 1e-300, &error), error);
           }},
          storage([addOutcome] {
              // 0 to 1e9 in steps of 1 announces 10⁹ + 1 samples, while the array has one. The
              // probe relies on the call failing for want of storage before it reads the spectrum.
              return [addOutcome] {
                  SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
                  QZLError error = untouched();
                  const double v[1] = {1};
                  return addOutcome(s, s->addSpectrumWithEqualSpacing(v, 0, 1e9, 1, &error), error);
              };
          })},
         {}});
    table.push_back(
        {"`Spectra::addSpectrumWithArbitrarySpacing`",
         {{"null arrays, 0 samples",
           [addOutcome] {
               SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
               QZLError error = untouched();
               return addOutcome(s, s->addSpectrumWithArbitrarySpacing(nullptr, nullptr, 0, &error),
                                 error);
           }}},
         {{"full",
           [addOutcome] {
               SpectraRef s = Spectra::initWithCapacity(0, 0, 2, 1);
               QZLError error = untouched();
               return addOutcome(s, s->addSpectrumWithArbitrarySpacing(one, one, 1, &error), error);
           }}},
         [addOutcome] {
             Cell cell;
             // The NaN takes the first, an interior and the last place in turn. A check of the two
             // ends alone would miss the interior one, and a check that each wavelength is not
             // below the one before would miss NaN, since such comparisons are false.
             const std::pair<std::string, std::vector<double>> cases[] = {
                 {"NaN first wavelength", {nan, 1, 2}}, {"NaN interior wavelength", {0, nan, 2}},
                 {"NaN last wavelength", {0, 1, nan}},  {"+∞ wavelength", {0, 1, inf}},
                 {"descending wavelengths", {2, 1, 0}},
             };
             for (const auto& [label, w] : cases) {
                 // The wavelengths are copied into the probe, because the array of cases ends
                 // together with the lambda that builds this cell.
                 cell.push_back(
                     {label, [addOutcome, w] {
                          SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
                          QZLError error = untouched();
                          const double v[3] = {1, 2, 3};
                          return addOutcome(
                              s, s->addSpectrumWithArbitrarySpacing(v, w.data(), 3, &error), error);
                      }});
             }
             return cell;
         }(),
         {{"0 samples",
           [addOutcome] {
               SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
               QZLError error = untouched();
               return addOutcome(s, s->addSpectrumWithArbitrarySpacing(one, one, 0, &error), error);
           }}},
         {{"wavelengths ±1e300",
           [] {
               // The span of 2e300 can still be represented, but a product of two such distances
               // cannot, so the row stays finite only if the computation avoids such products. The
               // first and last outputs are looked at.
               SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
               const double v[2] = {1, 2}, w[2] = {-1e300, 1e300};
               s->addSpectrumWithArbitrarySpacing(v, w, 2);
               const double* row = s->spectralData()->data()[0];
               return std::string(std::isfinite(row[0]) && std::isfinite(row[2])
                                      ? "finite row"
                                      : "non-finite row");
           }},
          storage([addOutcome] {
              return [addOutcome] {
                  SpectraRef s = Spectra::initWithCapacity(1, 0, 2, 1);
                  QZLError error = untouched();
                  const double v[1] = {1};
                  // Announces 2²⁸ samples, 2 GiB for each array of doubles, with arrays of one
                  // element. As in the storage probe for equal spacing, the call has to fail
                  // before it reads them.
                  return addOutcome(s, s->addSpectrumWithArbitrarySpacing(v, v, 1ull << 28, &error),
                                    error);
              };
          })},
         {}});
    {
        // The smallest good file: a count, the line that starts the data, and one row with a tab
        // between wavelength and value. The malformed files below each depart from this form in
        // one respect.
        Cell file = hostile("isd-", "NumberOfDataX=1\nData\n400\t1\n",
                            [](const std::string& p) { return readISD(p); });
        // The count is the largest 32-bit signed number, but one row follows. A reader that
        // reserved memory by the count would ask for many gigabytes on behalf of a tiny file.
        const std::string largest =
            write("largest.isd", "NumberOfDataX=2147483647\nData\n400\t1\n");
        file.push_back({"2³¹ − 1 rows announced", [largest] { return readISD(largest); }});
        table.push_back(
            {"`Spectra::addSpectrumFromISD`",
             {},
             {{"short data",
               [] { return readISD(write("short.isd", "NumberOfDataX=3\nData\n400\t1\n")); }},
              {"no tab",
               [] { return readISD(write("tab.isd", "NumberOfDataX=1\nData\n400 1\n")); }},
              {"no data token",
               [] { return readISD(write("token.isd", "NumberOfDataX=1\n400\t1\n")); }},
              {"wavelengths descending",
               [] {
                   return readISD(
                       write("descending.isd", "NumberOfDataX=3\nData\n420\t1\n410\t2\n400\t3\n"));
               }},
              {"full",
               [] {
                   SpectraRef s = Spectra::initWithCapacity(0, 400, 420, 10);
                   QZLError error = untouched();
                   return boolWithRecord(
                       s->addSpectrumFromISD(write("ok.isd", "NumberOfDataX=1\nData\n400\t1\n"),
                                             &error),
                       error);
               }}},
             {{"nan value",
               [] {
                   return readISD(
                       write("nan.isd", "NumberOfDataX=3\nData\n400\t1\n410\tnan\n420\t3\n"));
               }},
              {"inf value",
               [] {
                   return readISD(
                       write("inf.isd", "NumberOfDataX=3\nData\n400\t1\n410\tinf\n420\t3\n"));
               }},
              {"nan wavelength",
               [] {
                   return readISD(
                       write("nanw.isd", "NumberOfDataX=3\nData\n400\t1\nnan\t2\n420\t3\n"));
               }}},
             {{"count 0", [] { return readISD(write("zero.isd", "NumberOfDataX=0\nData\n")); }}},
             {{"count 2³¹",
               [] {
                   // 2147483648 is 2³¹, one more than a 32-bit signed integer can hold, so the
                   // number itself is out of range, not merely larger than the data.
                   return readISD(write("beyond.isd", "NumberOfDataX=2147483648\nData\n400\t1\n"));
               }},
              storage([] {
                  return [] {
                      // Ten million rows of a tab and a newline are 20 MB of text. Held as two
                      // doubles per row they would take 160 MB, beyond the 64 MiB of headroom. The
                      // count in the header matches the rows, so the file is refused for its size
                      // and not for a contradiction.
                      static const std::string path =
                          write("limit.isd",
                                "NumberOfDataX=10000000\nData\n" + repeated("\t\n", 10'000'000));
                      return readISD(path);
                  };
              })},
             file});
    }
    table.push_back({"`trimmedExtrapolation`",
                     {{"output null, 0 long",
                       [] {
                           // A null output is allowed because its length is 0; one valid input
                           // sample is given so that the output is the only unusual argument.
                           const double v[1] = {1}, p[1] = {0};
                           trimmedExtrapolation(v, p, 1, nullptr, 0);
                           return std::string("nothing written");
                       }}},
                     {{"positions decreasing",
                       [] {
                           return extrapolated({1, 2}, {3, 1});
                       }}},
                     {{"NaN positions",
                       [] {
                           return extrapolated({1, 2}, {nan, nan});
                       }},
                      {"−∞ to +∞",
                       [] {
                           // Both positions are infinite, so the distance between them is infinite
                           // too, and a fraction formed from it would be ∞ / ∞ = NaN.
                           return extrapolated({1, 2}, {-inf, inf});
                       }},
                      {"NaN value",
                       [] {
                           // Of the outputs 0 to 4, the last lies beyond the position 3. The case
                           // therefore shows both the spread of the NaN within the range and the
                           // zero outside it.
                           return extrapolated({nan, 2}, {0, 3});
                       }}},
                     {{"0 outputs",
                       [] {
                           const double v[1] = {1}, p[1] = {0};
                           // The 9 is a mark: if it is still there afterwards, the call respected
                           // the output length of 0.
                           double out[1] = {9};
                           trimmedExtrapolation(v, p, 1, out, 0);
                           return std::string(out[0] == 9 ? "nothing written" : "WRITTEN");
                       }}},
                     {{"positions 1e300",
                       [] {
                           return extrapolated({1, 2}, {1e300, 2e300});
                       }},
                      {"−1e300 to 1e300",
                       [] {
                           return extrapolated({1, 2}, {-1e300, 1e300});
                       }}},
                     {}});

    // ---- Colour -------------------------------------------------------------
    // zeroLabel names the second row set to 0 (Y or y), or is null.
    auto colourRow = [&](const char* name, SetFunction f, std::function<MatrixRef()> base,
                         const char* zeroLabel) {
        // The four colour conversions get the same row: null, 2 and 4 rows, NaN and ∞ in row 0 of
        // sample 1, a zero in row 1, then 1e300 and lack of storage. The reference captures serve
        // this lambda, which is called right below; the stored probes copy f and base.
        Cell huge = perSample(f, base, 0, hugeValue);
        huge.push_back(storage([f] {
            // 3 * 2²⁵ doubles are 768 MiB, allocated before the limit; the result of the
            // conversion would need the same amount again.
            static MatrixRef big = Matrix::initWithRows(3, 1ull << 25);
            return [f] { return shape(f(big)); };
        }));
        table.push_back({name,
                         {just([f] { return shape(f(nullptr)); })},
                         {{"2 rows", [f] { return shape(f(Matrix::initWithRows(2, 3))); }},
                          {"4 rows", [f] { return shape(f(Matrix::initWithRows(4, 3))); }}},
                         perSample(f, base, 0, nanAndInf),
                         zeroLabel == nullptr
                             ? Cell{}
                             : Cell{{zeroLabel,
                                     [f, base] {
                                         const MatrixRef good = base();
                                         // Row 1 is Y in an XYZ set and y in an xyY set, a value
                                         // that such conversions may divide by. For Lab it would
                                         // be a*, where 0 is an ordinary value, which is why
                                         // LabtoXYZ passes no label and gets an empty cell.
                                         return sampleOutcome(f(good), f(with(good, 1, 1, 0.0)), 1);
                                     }}},
                         huge,
                         {}});
    };
    colourRow(
        "`XYZtoLab`", [](const MatrixRef& m) { return XYZtoLab(m, true, D65_WhitePoint); }, xyz3,
        "Y = 0");
    colourRow(
        "`LabtoXYZ`", [](const MatrixRef& m) { return LabtoXYZ(m, D65_WhitePoint); }, lab3,
        nullptr);
    colourRow(
        "`XYZtoxyY`", [](const MatrixRef& m) { return XYZtoxyY(m); }, xyz3, "Y = 0");
    // The input is made by the opposite conversion, so it holds realistic chromaticities: sample 0
    // has x = 95.05 / 303.95 = 0.3127 and y = 100 / 303.95 = 0.3290.
    colourRow(
        "`xyYtoXYZ`", [](const MatrixRef& m) { return xyYtoXYZ(m); },
        [] { return XYZtoxyY(xyz3()); }, "y = 0");

    // ---- Colour differences -----------------------------------------------
    auto labPair = [](const MatrixRef& test) { return computeDeltaE2000(lab3(), test); };
    // The reference stays lab3 and the test set is the one that changes. Unaltered, both are
    // equal, so a sample without the bad value has a difference of 0 to compare with.
    table.push_back(
        {"`computeDeltaE2000`",
         {{"null test", [] { return shape(computeDeltaE2000(lab3(), nullptr)); }},
          {"both null", [] { return shape(computeDeltaE2000(nullptr, nullptr)); }}},
         {{"4 samples against 3",
           [] { return shape(computeDeltaE2000(lab3(), Matrix::initWithRows(3, 4))); }},
          {"4 rows",
           [] {
               return shape(
                   computeDeltaE2000(Matrix::initWithRows(4, 3), Matrix::initWithRows(4, 3)));
           }}},
         perSample(labPair, lab3, 1, nanAndInf),
         {},
         [&] {
             // CIEDE2000 raises the chroma to the seventh power: (1e50)⁷ = 1e350 is beyond the
             // range of doubles although its square is not. With 1e300 even the square overflows,
             // so the two values reach different steps of the formula.
             Cell huge = perSample(labPair, lab3, 1, {{"a* 1e50", 1e50}, {"a* 1e300", 1e300}});
             huge.push_back(storage([] {
                 static MatrixRef big = Matrix::initWithRows(3, 1ull << 25);
                 return [] { return shape(computeDeltaE2000(big, big)); };
             }));
             return huge;
         }(),
         {}});
    table.push_back({"`_deltaE2000`",
                     {{"null blocks, count 0",
                       [] {
                           _deltaE2000(nullptr, nullptr, nullptr, 0);
                           return std::string("nothing read or written");
                       }}},
                     {},
                     {just([] {
                         // The blocks hold L*, a* and b* one after another, two samples each.
                         // Sample 0 has a NaN as its a*; sample 1 is (50, 1, 3) in both sets, so
                         // its difference must be exactly 0 and shows that the NaN did not spread.
                         double t[6] = {50, 50, nan, 1, 2, 3};
                         double r[6] = {50, 50, 1, 1, 2, 3};
                         double out[2];
                         _deltaE2000(t, r, out, 2);
                         return std::string(std::isnan(out[0]) && out[1] == 0
                                                ? "NaN for that sample"
                                                : "UNEXPECTED VALUES");
                     })},
                     {},
                     {},
                     {}});
    // The test set differs from the reference in each sample, so the differences are not 0 before
    // the lux weighting is applied and the weighting has something to act on.
    auto plusWith = [](const MatrixRef& lux) { return computeDeltaEPlus(lab3(), lab3Test(), lux); };
    table.push_back(
        {"`computeDeltaEPlus`",
         {{"null lux", [] { return shape(computeDeltaEPlus(lab3(), lab3(), nullptr)); }}},
         {{"lux shorter than the sets",
           [] { return shape(computeDeltaEPlus(lab3(), lab3(), Matrix::initWithRows(1, 2))); }},
          {"Lab not 3 rows",
           [] {
               return shape(computeDeltaEPlus(Matrix::initWithRows(2, 3),
                                              Matrix::initWithRows(2, 3), lux3()));
           }}},
         [&] {
             // Two sources of bad values end up in one cell: first the lux row, then a* of the
             // test set with good lux. The second part needs its own function because the varied
             // argument is another one.
             Cell cell = perSample(plusWith, lux3, 0, {{"NaN lux", nan}, {"+∞ lux", inf}});
             Cell lab =
                 perSample([](const MatrixRef& t) { return computeDeltaEPlus(lab3(), t, lux3()); },
                           lab3, 1, {{"NaN a*", nan}});
             cell.insert(cell.end(), lab.begin(), lab.end());
             return cell;
         }(),
         {},
         perSample(plusWith, lux3, 0, {{"lux 1e300", 1e300}}),
         {}});
    table.push_back(
        {"`_deltaEPlus`",
         {{"null arrays, count 0",
           [] {
               _deltaEPlus(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
               return std::string("nothing read or written");
           }}},
         {},
         {just([] {
             // Each of the two samples has its own fault: a NaN in the second array for sample 0
             // and an infinite lux for sample 1. Both results have to be NaN.
             const double deltaE[2] = {1, 1}, a[2] = {nan, 1}, zero[2] = {0, 0}, lux[2] = {30, inf};
             double out[2];
             _deltaEPlus(deltaE, a, zero, zero, zero, lux, out, 2);
             return std::string(std::isnan(out[0]) && std::isnan(out[1]) ? "NaN for that sample"
                                                                         : "UNEXPECTED VALUES");
         })},
         {},
         {},
         {}});

    // ---- Estimation -------------------------------------------------------------
    // On five wavelengths, so that four channels are independent and every
    // per-sample system is well conditioned.
    auto spectraOf = [](MatrixRef m) {
        // The grid is 0, 1, ..., columns - 1, so it always fits the matrix. last has to be
        // computed first, because the next line moves the matrix away.
        const double last = static_cast<double>(m->numCols() - 1);
        return Spectra::initWithMatrix(std::move(m), 0, last, 1);
    };
    // Six spectra on five wavelengths. With the four channels and three matching functions below,
    // the counts become a 4 × 6 matrix and the XYZs a 3 × 6 one; these sizes recur in the probes.
    auto training = [spectraOf] {
        return spectraOf(
            matrix(6, 5, {1, 0.8, 0.4, 0.2, 0.1, 0.1, 0.3, 1,   0.6, 0.2, 0.2, 0.1, 0.3, 0.9, 1, 1,
                          1, 1,   1,   1,   0.5, 0.1, 0.7, 0.2, 0.9, 0.3, 0.9, 0.2, 0.8, 0.4}));
    };
    auto responsivity = [spectraOf] {
        // Four channels, the last with the same response of 0.3 at all five wavelengths.
        return spectraOf(matrix(4, 5, {1, 0.5, 0.1, 0,   0, 0,   0.3, 1,   0.4, 0,
                                       0, 0,   0.2, 0.8, 1, 0.3, 0.3, 0.3, 0.3, 0.3}));
    };
    auto cmfs = [spectraOf] {
        return spectraOf(
            matrix(3, 5, {0.2, 0.6, 0.3, 0.8, 0.1, 0.1, 0.4, 1, 0.5, 0.1, 1, 0.7, 0.1, 0, 0}));
    };
    // Six samples: the counts of the training spectra themselves.
    auto countsOf = [training, responsivity] {
        // Used as the test counts too. Sample 1 of this set is also training sample 1, but with()
        // changes a copy, so the training side stays good.
        return generateTrainingCounts(responsivity(), training());
    };
    table.push_back(
        {"`generateTrainingCounts`, `generateTrainingXYZs`",
         {{"null",
           [training] {
               // One call per function, with the null once as the first and once as the second
               // argument; both outcomes appear in the cell.
               return shape(generateTrainingCounts(nullptr, training())) + ", " +
                      shape(generateTrainingXYZs(training(), nullptr));
           }}},
         {{"wavelengths differ",
           [training] {
               return shape(generateTrainingCounts(
                   training(), Spectra::initWithMatrix(Matrix::initWithRows(1, 4), 0, 3, 1)));
           }}},
         {},
         {{"no filled slot",
           [training] {
               return shape(
                   generateTrainingXYZs(training(), Spectra::initWithCapacity(2, 0, 2, 1)));
           }}},
         {},
         {}});
    // The training counts are fixed and good here; the argument is the set of test counts.
    auto weightsOf = [training, responsivity](const MatrixRef& test) {
        return computeWeights(test, generateTrainingCounts(responsivity(), training()));
    };
    table.push_back(
        {"`computeWeights`",
         {{"null", [] { return shape(computeWeights(nullptr, Matrix::initWithRows(4, 2))); }}},
         {{"channels differ",
           [] {
               return shape(computeWeights(Matrix::initWithRows(3, 2), Matrix::initWithRows(4, 2)));
           }}},
         {{"NaN count",
           [weightsOf, countsOf] {
               const MatrixRef base = countsOf();
               // sampleOutcome compares columns, but a test sample is a row in the weights. The
               // comparison is therefore written out: row 1 must be NaN throughout and row 0 must
               // keep its bits.
               const MatrixRef w = weightsOf(with(base, 0, 1, nan));
               const MatrixRef good = weightsOf(base);
               // Weights are N × T: sample 1 is row 1.
               bool rowNaN = true, othersKept = true;
               for (uint64_t j = 0; j < w->numCols(); ++j) {
                   rowNaN = rowNaN && std::isnan(w->data()[1][j]);
                   othersKept = othersKept && sameBits(&w->data()[0][j], &good->data()[0][j], 1);
               }
               return std::string(rowNaN && othersKept ? "NaN weights for that sample"
                                                       : "UNEXPECTED VALUES");
           }},
          {"zero column",
           [weightsOf, countsOf] {
               MatrixRef base = countsOf();
               for (uint64_t k = 0; k < base->numRows(); ++k) {
                   // With zero counts in each channel the sample has no direction and no scale, so
                   // there is nothing to compare with the training samples.
                   base->data()[k][1] = 0;
               }
               const MatrixRef w = weightsOf(base);
               return std::string(std::isnan(w->data()[1][0]) ? "NaN weights for that sample"
                                                              : "finite");
           }}},
         {},
         {storage([] {
             static MatrixRef test = Matrix::initWithRows(4, 4096);
             // The inputs take 128 KiB and 512 KiB, but there is one weight for each pair of test
             // and training sample: 4096 * 16384 doubles, or 512 MiB.
             static MatrixRef train = Matrix::initWithRows(4, 16384);
             return [] { return shape(computeWeights(test, train)); };
         })},
         {}});
    // Training counts and XYZs come from the same training spectra, so their columns belong
    // together. The argument is the test counts alone, as perSample needs it.
    auto estimate = [training, responsivity, cmfs](const MatrixRef& counts) {
        return estimateXYZFromResponses(counts, generateTrainingCounts(responsivity(), training()),
                                        generateTrainingXYZs(cmfs(), training()));
    };
    table.push_back(
        {"`estimateXYZFromResponses`",
         {{"null counts",
           [] {
               return shape(estimateXYZFromResponses(nullptr, Matrix::initWithRows(4, 2),
                                                     Matrix::initWithRows(3, 2)));
           }},
          {"null XYZs",
           [] {
               return shape(estimateXYZFromResponses(Matrix::initWithRows(4, 2),
                                                     Matrix::initWithRows(4, 2), nullptr));
           }}},
         {{"channels differ",
           [] {
               return shape(estimateXYZFromResponses(Matrix::initWithRows(3, 2),
                                                     Matrix::initWithRows(4, 2),
                                                     Matrix::initWithRows(3, 2)));
           }},
          {"XYZs of other T",
           [] {
               return shape(estimateXYZFromResponses(Matrix::initWithRows(4, 2),
                                                     Matrix::initWithRows(4, 2),
                                                     Matrix::initWithRows(3, 3)));
           }},
          {"singular system (a channel without training counts)",
           [] {
               // The second of the four rows of training counts is (0, 0). That channel carries no
               // information, so a system for four unknown channel weights has no unique solution.
               // The record tells this apart from the other reasons for getting no matrix.
               QZLError error = untouched();
               return withRecord(
                   shape(estimateXYZFromResponses(matrix(4, 1, {1, 1, 1, 1}),
                                                  matrix(4, 2, {1, 2, 0, 0, 3, 1, 1, 1}),
                                                  Matrix::initWithRows(3, 2), &error)),
                   error);
           }},
          {"one training sample (rank-deficient)",
           [] {
               // One training sample can fix one direction among four channels, so the system has
               // rank 1 and is singular although no count is zero.
               QZLError error = untouched();
               return withRecord(shape(estimateXYZFromResponses(matrix(4, 1, {1, 1, 1, 1}),
                                                                matrix(4, 1, {1, 2, 3, 1}),
                                                                matrix(3, 1, {1, 1, 1}), &error)),
                                 error);
           }}},
         [&] {
             Cell cell = perSample(estimate, countsOf, 0, nanAndInf);
             cell.push_back({"NaN training count", [countsOf] {
                                 const MatrixRef counts = countsOf();
                                 // A training value does not belong to one test sample, so the
                                 // outcome is given as the shape of the whole result and not by
                                 // sampleOutcome.
                                 return shape(estimateXYZFromResponses(
                                     counts, with(counts, 0, 1, nan), Matrix::initWithRows(3, 6)));
                             }});
             cell.push_back({"∞ training XYZ", [countsOf] {
                                 const MatrixRef counts = countsOf();
                                 return shape(estimateXYZFromResponses(
                                     counts, counts, with(Matrix::initWithRows(3, 6), 0, 1, inf)));
                             }});
             return cell;
         }(),
         {{"a training sample of zero counts",
           [countsOf] {
               const MatrixRef counts = countsOf();
               // The test counts stay good while training sample 1 is set to zero in its four
               // channels. This local copy hides the helper of the same name.
               MatrixRef training = counts->copy();
               for (uint64_t k = 0; k < 4; ++k) {
                   training->data()[k][1] = 0;
               }
               return shape(estimateXYZFromResponses(counts, training, Matrix::initWithRows(3, 6)));
           }}},
         [&] {
             Cell huge = perSample(estimate, countsOf, 0, hugeValue);
             huge.push_back({"training counts 1e200", [countsOf] {
                                 const MatrixRef counts = countsOf();
                                 // A single count of 1e200 can be represented, but its square,
                                 // 1e400, cannot, so a sum of squares over the training set
                                 // overflows.
                                 return shape(estimateXYZFromResponses(counts,
                                                                       with(counts, 0, 1, 1e200),
                                                                       Matrix::initWithRows(3, 6)));
                             }});
             huge.push_back(storage([countsOf] {
                 // 4 * 2²⁵ doubles, 1 GiB, are in place before the limit. The result would need 3
                 // * 2²⁵ doubles, or 768 MiB. The training side is small and is also computed
                 // beforehand, so that no other call runs under the limit.
                 static MatrixRef test = Matrix::initWithRows(4, 1ull << 25);
                 static MatrixRef train = countsOf();
                 static MatrixRef xyz = Matrix::initWithRows(3, 6);
                 return [] {
                     QZLError error = untouched();
                     return withRecord(shape(estimateXYZFromResponses(test, train, xyz, &error)),
                                       error);
                 };
             }));
             return huge;
         }(),
         {}});

    // ---- Adaptation -------------------------------------------------------------
    auto strengthProbe = [](double s) {
        // Returns a probe and keeps the strength by copy. The two generators are called in one
        // expression, so a throw from either of them becomes the outcome for both.
        return
            [s] { return shape(generateAdaptedLUT(s)) + ", " + shape(generateAdaptedPolygon(s)); };
    };
    table.push_back({"`generateAdaptedLUT`, `generateAdaptedPolygon`, `generateKSFOffset`",
                     {},
                     {{"strength 1.5, −0.5",
                       [strengthProbe] { return attempt(strengthProbe(1.5)) + " (also −0.5)"; }}},
                     {{"NaN", strengthProbe(nan)}, {"+∞", strengthProbe(inf)}},
                     {},
                     {{"1e300", strengthProbe(1e300)}},
                     {}});
    table.push_back(
        {"`linear_interpolation`",
         {{"null arrays, n 0, nq 0",
           [] {
               return std::string(
                   linear_interpolation(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0)
                       ? "true"
                       : "false");
           }}},
         {{"abscissae not increasing",
           [] {
               // The two abscissae are equal, so the slope between them would be 1 / 0. The marks
               // of 9 in both output arrays show whether anything was written before the call gave
               // up.
               const double x[2] = {1, 1}, y[2] = {0, 1}, q[1] = {1};
               double yq[1] = {9};
               uint64_t idx[1] = {9};
               const bool r = linear_interpolation(x, y, 2, q, yq, idx, 1);
               return std::string(r ? "true" : "false") +
                      (yq[0] == 9 && idx[0] == 9 ? ", nothing written" : ", WRITTEN");
           }}},
         {{"NaN query",
           [] {
               // The table is the line y = x, so the first query must give 0.5. The second is NaN
               // and must leave its mark of 9, which shows that the results before a bad query are
               // kept.
               const double x[2] = {0, 1}, y[2] = {0, 1}, q[2] = {0.5, nan};
               double yq[2] = {9, 9};
               uint64_t idx[2] = {9, 9};
               const bool r = linear_interpolation(x, y, 2, q, yq, idx, 2);
               return std::string(r ? "true" : "false") + (yq[0] == 0.5 && yq[1] == 9
                                                               ? ", earlier queries written"
                                                               : ", UNEXPECTED VALUES");
           }}},
         {{"one point",
           [] {
               // One point forms no interval to interpolate in, even for a query that hits the
               // point exactly.
               const double x[1] = {0}, y[1] = {0}, q[1] = {0};
               double yq[1];
               uint64_t idx[1];
               return std::string(linear_interpolation(x, y, 1, q, yq, idx, 1) ? "true" : "false");
           }}},
         {},
         {}});
    auto bb = [](const MatrixRef& m) { return blackbodyClipping(m); };
    // Columns are samples in x, y, Y: sample 1 is (0.6, 0.3, 100).
    auto below = [] { return matrix(3, 3, {0.3127, 0.6, 0.4, 0.3, 0.3, 0.3, 100, 100, 100}); };
    table.push_back(
        {"`blackbodyClipping`",
         {just([] { return shape(blackbodyClipping(nullptr)); })},
         {{"2 rows", [] { return shape(blackbodyClipping(Matrix::initWithRows(2, 3))); }}},
         perSample(bb, below, 0, nanAndInf),
         {},
         perSample(bb, below, 0, {{"x 1e300", 1e300}, {"y −1e300", -1e300}}),
         {}});
    table.push_back({"`vec_cross`",
                     {},
                     {},
                     {just([] {
                         // With a = (NaN, 0, 0) and b = (0, 1, 0), the first component is 0 * 0 -
                         // 0 * 1 = 0 and has no part in the NaN, while the third is NaN * 1 - 0 *
                         // 0 = NaN.
                         const double a[3] = {nan, 0, 0}, b[3] = {0, 1, 0};
                         double out[3];
                         vec_cross(a, b, out);
                         return std::string(std::isnan(out[2]) && out[0] == 0
                                                ? "NaN where it enters"
                                                : "UNEXPECTED VALUES");
                     })},
                     {},
                     {},
                     {}});
    table.push_back(
        {"`segment_intersect`",
         {},
         {{"parallel",
           [] {
               // Both segments have the direction (1, 1), and the second lies one unit above the
               // first, so they never meet and the cross product of the directions is 1 * 1 - 1 *
               // 1 = 0.
               const double p1[2] = {0, 0}, p2[2] = {1, 1}, q1[2] = {0, 1}, q2[2] = {1, 2};
               double out[2];
               const bool r = segment_intersect(p1, p2, q1, q2, out);
               return std::string(r ? "true" : "false") +
                      (std::isnan(out[0]) && std::isnan(out[1]) ? ", (NaN, NaN)" : "");
           }}},
         {{"NaN coordinate",
           [] {
               const double p1[2] = {0, 0}, p2[2] = {nan, 1}, q1[2] = {0, 1}, q2[2] = {1, 0};
               double out[2];
               const bool r = segment_intersect(p1, p2, q1, q2, out);
               return std::string(r ? "true" : "false") + (std::isnan(out[0]) ? ", NaN point" : "");
           }}},
         {},
         {{"coordinates 1e300",
           [] {
               // The diagonals of a square with sides of 1e300 do cross, at (5e299, 5e299), which
               // can be represented. The products of their coordinates, 1e600, cannot.
               const double p1[2] = {0, 0}, p2[2] = {1e300, 1e300}, q1[2] = {0, 1e300},
                            q2[2] = {1e300, 0};
               double out[2];
               const bool r = segment_intersect(p1, p2, q1, q2, out);
               return std::string(r ? "true" : "false") +
                      (std::isnan(out[0]) ? ", NaN point" : ", finite point");
           }}},
         {}});
    // A factory like labOutside below, so each probe gets a polygon and a Lab set that no earlier
    // clipping has altered.
    auto strong = [] { return generateAdaptedPolygon(0.9); };
    auto labOutside = [] { return matrix(3, 3, {100, 100, 100, 10, 100, 50, 10, 0, 50}); };
    // The clipping of the set with `value` as sample 1's a*, against that of
    // the set without it.
    auto clipped = [strong, labOutside](double value) {
        MatrixRef baseline = labOutside();
        polygonClipping(strong(), baseline);
        // Starts from a fresh set, because polygonClipping works in place and has already changed
        // baseline. Taken from baseline, the special set would be clipped twice.
        MatrixRef special = with(labOutside(), 1, 1, value);
        // The return value is tested first: after a failure there is no clipped set to compare
        // with the baseline.
        if (!polygonClipping(strong(), special)) {
            return std::string("false (the clipping fails)");
        }
        return "true, " + sampleOutcome(baseline, special, 1);
    };
    table.push_back(
        {"`polygonClipping`",
         {{"null polygon, null Lab",
           [labOutside] {
               MatrixRef lab = labOutside();
               // The nine values are copied out beforehand, since the call writes into the same
               // buffer that is compared afterwards.
               const std::vector<double> before(lab->dataBuffer(), lab->dataBuffer() + 9);
               const bool a = polygonClipping(nullptr, lab);
               const bool b = polygonClipping(generateAdaptedPolygon(0.9), nullptr);
               return std::string(a && b ? "true" : "false") +
                      (sameBits(before.data(), lab->dataBuffer(), 9) ? ", unchanged" : ", CHANGED");
           }}},
         {{"polygon of 1 column",
           [labOutside] {
               MatrixRef lab = labOutside();
               return std::string(
                   polygonClipping(Matrix::initWithRows(2, 1), lab) ? "true, unchanged" : "false");
           }}},
         {{"NaN a*", [clipped] { return clipped(nan); }},
          {"+∞ a*", [clipped] { return clipped(inf); }}},
         {},
         {{"a* 1e300", [clipped] { return clipped(1e300); }}, storage([labOutside] {
              // The polygon of 2²⁴ points takes 256 MiB before the limit, while the Lab set has
              // three samples. Any storage that grows with the number of points is what runs out.
              static MatrixRef polygon = Matrix::initWithRows(2, 1ull << 24);
              return [labOutside] {
                  MatrixRef lab = labOutside();
                  return std::string(polygonClipping(polygon, lab) ? "true"
                                                                   : "false, samples unchanged");
              };
          })},
         {}});
    // The LUT is generated again on each call with the same strength, so the baseline and the
    // altered set go through equal tables.
    auto lutApplied =
        onCopy([](const MatrixRef& lab) { applyAdaptingLUT(generateAdaptedLUT(0.5), lab, 0, 0); });
    table.push_back({"`applyAdaptingLUT`",
                     {{"null LUT",
                       [] {
                           applyAdaptingLUT(nullptr, lab3(), 0, 0);
                           return std::string("returned");
                       }},
                      {"null Lab",
                       [] {
                           applyAdaptingLUT(generateAdaptedLUT(0.5), nullptr, 0, 0);
                           return std::string("nothing done");
                       }}},
                     {{"LUT 55 × 28",
                       [] {
                           applyAdaptingLUT(Matrix::initWithRows(55, 28), lab3(), 0, 0);
                           return std::string("returned");
                       }}},
                     perSample(lutApplied, lab3, 1, nanAndInf),
                     {},
                     perSample(lutApplied, lab3, 1, hugeValue),
                     {}});
    auto displayWhite = onCopy([](const MatrixRef& xyz) { computeDisplayWhite(xyz); });
    table.push_back(
        {"`computeDisplayWhite`",
         {just([] {
             computeDisplayWhite(nullptr);
             return std::string("nothing done");
         })},
         {{"2 rows",
           [] {
               // A set with two rows and one sample. Its values 1 and 2 are read back afterwards,
               // because the function returns nothing that could signal a refusal.
               MatrixRef m = matrix(2, 1, {1, 2});
               computeDisplayWhite(m);
               return std::string(m->data()[0][0] == 1 && m->data()[1][0] == 2 ? "nothing done"
                                                                               : "CHANGED");
           }}},
         perSample(displayWhite, xyz3, 0, nanAndInf),
         {{"Y = 0",
           [displayWhite] {
               // The function changes its argument, so it is wrapped by onCopy, and both results
               // are separate matrices that can be compared.
               return sampleOutcome(displayWhite(xyz3()), displayWhite(with(xyz3(), 1, 1, 0.0)), 1);
           }}},
         perSample(displayWhite, xyz3, 0, hugeValue),
         {}});
    // Polygon and LUT are made for the same strength of 0.5, as a matching pair; only the XYZ set
    // varies between the probes.
    auto adapted = [](const MatrixRef& xyz) {
        return computeTandrilAdaptedXYZ(xyz, generateAdaptedPolygon(0.5), generateAdaptedLUT(0.5),
                                        0, 0);
    };
    table.push_back(
        {"`computeTandrilAdaptedXYZ`",
         {{"null XYZ",
           [] {
               return shape(computeTandrilAdaptedXYZ(nullptr, generateAdaptedPolygon(0.5),
                                                     generateAdaptedLUT(0.5), 0, 0));
           }},
          {"null polygon",
           [] {
               return shape(computeTandrilAdaptedXYZ(xyz3(), nullptr, generateAdaptedLUT(0.5), 0,
                                                     0)) +
                      " (no clipping)";
           }},
          {"null LUT",
           [] {
               return shape(
                   computeTandrilAdaptedXYZ(xyz3(), generateAdaptedPolygon(0.5), nullptr, 0, 0));
           }}},
         {{"2 rows", [adapted] { return shape(adapted(Matrix::initWithRows(2, 3))); }}},
         perSample(adapted, xyz3, 0, nanAndInf),
         {{"all-zero sample",
           [adapted] {
               // For an all-zero sample X + Y + Z is 0, so a chromaticity computed from it would
               // be 0 / 0. The cell shows what becomes of the sample and whether its neighbours
               // are kept.
               MatrixRef m = xyz3();
               for (int r = 0; r < 3; ++r) {
                   m->data()[r][1] = 0;
               }
               return sampleOutcome(adapted(xyz3()), adapted(m), 1);
           }}},
         [&] {
             Cell huge = perSample(adapted, xyz3, 0, hugeValue);
             huge.push_back(storage([adapted] {
                 static MatrixRef big = Matrix::initWithRows(3, 1ull << 25);
                 return [adapted] { return shape(adapted(big)); };
             }));
             return huge;
         }(),
         {}});

    // ---- Entry points -----------------------------------------------------------
    table.push_back({"`QZL_getVersionInfo`", {}, {}, {}, {}, {}, {}});
    table.push_back(
        {"`QZLUtil_XYZToLab`",
         {just([] { return shape(QZLUtil_XYZToLab(nullptr)); })},
         {{"2 rows", [] { return shape(QZLUtil_XYZToLab(Matrix::initWithRows(2, 3))); }}},
         perSample([](const MatrixRef& m) { return QZLUtil_XYZToLab(m); }, xyz3, 0, nanAndInf),
         {{"Y = 0",
           [] {
               return sampleOutcome(QZLUtil_XYZToLab(xyz3()),
                                    QZLUtil_XYZToLab(with(xyz3(), 1, 1, 0.0)), 1);
           }}},
         perSample([](const MatrixRef& m) { return QZLUtil_XYZToLab(m); }, xyz3, 0, hugeValue),
         {}});
    // The reference is xyz3 with good lux, so only the test set varies; unaltered, the two sets
    // are equal.
    auto deltaEPlusOf = [](const MatrixRef& test) { return QZL_deltaEPlus(xyz3(), test, lux3()); };
    table.push_back(
        {"`QZL_deltaEPlus`",
         {{"null", [] { return shape(QZL_deltaEPlus(nullptr, xyz3(), lux3())); }}},
         {{"lux 3 rows",
           [] { return shape(QZL_deltaEPlus(xyz3(), xyz3(), Matrix::initWithRows(3, 3))); }},
          {"4 samples against 3",
           [] { return shape(QZL_deltaEPlus(xyz3(), Matrix::initWithRows(3, 4), lux3())); }}},
         perSample(deltaEPlusOf, xyz3, 0, nanAndInf),
         {{"Y = 0",
           [deltaEPlusOf] {
               return sampleOutcome(deltaEPlusOf(xyz3()), deltaEPlusOf(with(xyz3(), 1, 1, 0.0)), 1);
           }}},
         [&] {
             Cell huge = perSample(deltaEPlusOf, xyz3, 0, hugeValue);
             huge.push_back(storage([] {
                 // The XYZ set of 768 MiB serves as both reference and test, and the lux row adds
                 // 256 MiB. They are allocated before the limit, so the call starts with the
                 // headroom untouched.
                 static MatrixRef big = Matrix::initWithRows(3, 1ull << 25);
                 static MatrixRef lux = Matrix::initWithRows(1, 1ull << 25);
                 return [] { return shape(QZL_deltaEPlus(big, big, lux)); };
             }));
             return huge;
         }(),
         {}});
    // Note the order of the arguments: matching functions, training spectra, responsivities, then
    // counts. The first three are of the same type, so the compiler would not notice a swap.
    auto resp = [cmfs, training, responsivity](const MatrixRef& counts) {
        return QZL_respToXYZ(cmfs(), training(), responsivity(), counts);
    };
    table.push_back(
        {"`QZL_respToXYZ`",
         {{"null Spectra",
           [countsOf] { return shape(QZL_respToXYZ(nullptr, nullptr, nullptr, countsOf())); }},
          {"null counts",
           [cmfs, training, responsivity] {
               return shape(QZL_respToXYZ(cmfs(), training(), responsivity(), nullptr));
           }}},
         {{"3 channels",
           [cmfs, training] {
               // The three matching functions stand in for the responsivities, and the counts have
               // three rows to match. The sizes agree with one another, so the number of channels
               // is the one thing wrong.
               return shape(QZL_respToXYZ(cmfs(), training(), cmfs(), Matrix::initWithRows(3, 2)));
           }},
          {"wavelengths differ",
           [cmfs, responsivity] {
               return shape(QZL_respToXYZ(
                   cmfs(), Spectra::initWithMatrix(Matrix::initWithRows(2, 4), 0, 3, 1),
                   responsivity(), Matrix::initWithRows(4, 2)));
           }}},
         perSample(resp, countsOf, 0, nanAndInf),
         {{"no training spectrum",
           [cmfs, responsivity] {
               return shape(QZL_respToXYZ(cmfs(), Spectra::initWithCapacity(2, 0, 4, 1),
                                          responsivity(), Matrix::initWithRows(4, 2)));
           }},
          {"a training spectrum of zeros",
           [cmfs, training, responsivity, countsOf] {
               SpectraRef db = training();
               // Clears the five wavelengths of training spectrum 2. training() makes a new object
               // on each call, so the change does not reach other probes.
               std::fill_n(db->spectralData()->data()[2], 5, 0.0);
               return shape(QZL_respToXYZ(cmfs(), db, responsivity(), countsOf()));
           }}},
         [&] {
             Cell huge = perSample(resp, countsOf, 0, hugeValue);
             huge.push_back(storage([cmfs, training, responsivity] {
                 // The three spectral sets are built before the limit, as are the 4 * 2²⁵ counts
                 // of 1 GiB, and they are static so that the returned lambda can use them without
                 // captures.
                 static SpectraRef c = cmfs();
                 static SpectraRef t = training();
                 static SpectraRef r = responsivity();
                 static MatrixRef counts = Matrix::initWithRows(4, 1ull << 25);
                 return [] {
                     QZLError error = untouched();
                     return withRecord(shape(QZL_respToXYZ(c, t, r, counts, &error)), error);
                 };
             }));
             return huge;
         }(),
         {}});
    table.push_back({"`QZL_configureForTandrilStrength`",
                     {},
                     {{"strength 1",
                       [] {
                           QZL_configureForTandrilStrength(1.0, false);
                           return std::string("returned");
                       }}},
                     {{"NaN",
                       [] {
                           // The configuration is kept by the library between calls. The probe
                           // therefore sets a known strength, records its effect on xyz3, tries
                           // the bad strength, and applies again. Equal bits before and after show
                           // that a refused strength leaves the previous one in force.
                           QZL_configureForTandrilStrength(0.5, false);
                           const MatrixRef before = QZL_applyTandrilStrength(xyz3());
                           // An attempt of its own, inside the one made by render: the throw must
                           // become text here, so that the second application and the comparison
                           // still run.
                           const std::string outcome = attempt([] {
                               QZL_configureForTandrilStrength(nan, true);
                               return std::string("returned");
                           });
                           const MatrixRef after = QZL_applyTandrilStrength(xyz3());
                           return outcome + (sameBits(before->dataBuffer(), after->dataBuffer(), 9)
                                                 ? ", configuration kept"
                                                 : ", CONFIGURATION CHANGED");
                       }}},
                     {},
                     {{"1e300",
                       [] {
                           QZL_configureForTandrilStrength(1e300, false);
                           return std::string("returned");
                       }},
                      storage(
                          [] {
                              // The set-up configures strength 0.1 and stores its effect while
                              // memory is still to be had. The probe then asks for 0.9 and fails,
                              // so a half-made change would show as a different result.
                              QZL_configureForTandrilStrength(0.1, false);
                              static const MatrixRef before = QZL_applyTandrilStrength(xyz3());
                              return [] {
                                  // The LUT alone is 12 KiB.
                                  quenzel::testing::HeapDrain drain(4096);
                                  // Blocks below 4 KiB can still be had at this point, which
                                  // leaves room for the exception and for the short strings of the
                                  // outcome.
                                  const std::string outcome = attempt([] {
                                      QZL_configureForTandrilStrength(0.9, false);
                                      return std::string("returned");
                                  });
                                  // The drained blocks have to be given back before the next call,
                                  // which needs storage for its result. Otherwise that call would
                                  // fail as well and say nothing about the configuration.
                                  drain.release();
                                  // A null result counts as a changed configuration; it is tested
                                  // first because its buffer could not be read.
                                  const MatrixRef after = QZL_applyTandrilStrength(xyz3());
                                  return outcome + (after && sameBits(before->dataBuffer(),
                                                                      after->dataBuffer(), 9)
                                                        ? ", configuration kept"
                                                        : ", CONFIGURATION CHANGED");
                              };
                          },
                          "heap exhausted")},
                     {}});
    auto applied = [](const MatrixRef& xyz) {
        // Sets the strength on each call, because the rows above leave the library configured by
        // whichever of their probes ran last. Without it, the outcome would depend on the order of
        // the table.
        QZL_configureForTandrilStrength(0.5, true);
        return QZL_applyTandrilStrength(xyz);
    };
    table.push_back(
        {"`QZL_applyTandrilStrength`",
         {{"null", [] { return shape(QZL_applyTandrilStrength(nullptr)); }}},
         {{"2 rows", [] { return shape(QZL_applyTandrilStrength(Matrix::initWithRows(2, 3))); }}},
         perSample(applied, xyz3, 0, nanAndInf),
         {{"all-zero sample",
           [applied] {
               MatrixRef m = xyz3();
               for (int r = 0; r < 3; ++r) {
                   m->data()[r][1] = 0;
               }
               // Both sets are computed through the same helper, so they share one configuration
               // and differ in sample 1 alone.
               return sampleOutcome(applied(xyz3()), applied(m), 1);
           }}},
         perSample(applied, xyz3, 0, hugeValue),
         {}});
    // At this point the numbers of the storage probes are final. In the parent the rows now go to
    // render, which starts the probes; a child uses only the list of set-ups and drops the rows.
    return table;
}

} // namespace
