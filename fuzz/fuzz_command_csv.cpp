// The command's CSV reader (headers, label columns, quoting, limits) on any
// bytes: it gives a consistent table or one CommandError whose message
// reaches a terminal safely, never another exception, a crash or a hang;
// what it read back goes into JSON as well-formed UTF-8.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "fileio/CSVReader.h"
#include "fileio/CommandError.h"
#include "fileio/MatrixIO.h"
#include "fileio/UntrustedText.h"

using namespace quenzel::fuzz;
using quenzel::cli::CommandError;

namespace {

// Walks the text one code point at a time. A decoded length of 0 marks bytes that are not UTF-8,
// and the check must stop there because i would otherwise never advance.
void expectWellFormed(const std::string& text, const char* what) {
    for (size_t i = 0; i < text.size();) {
        const quenzel::cli::CodePoint c = quenzel::cli::decodeUTF8(text, i);
        FUZZ_CHECK(c.length != 0, "%s is not UTF-8 at byte %zu", what, i);
        i += c.length;
    }
}

// Judges the output of forTerminal, not the raw message, so the message itself may hold control
// bytes. Tab and newline count as control bytes too. Bytes from 0x80 up pass the loop and are left
// to the UTF-8 check after it.
void expectTerminalSafe(const std::string& message) {
    const std::string shown = quenzel::cli::forTerminal(message);
    for (const char b : shown) {
        const auto u = static_cast<unsigned char>(b);
        FUZZ_CHECK(u >= 0x20 && u != 0x7f, "a control byte 0x%02x reaches the terminal", u);
    }
    expectWellFormed(shown, "a message shown");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    quenzel::cli::ReadOptions options;
    // The first byte sets the options and the rest is the file's text. For example 0x1D gives
    // skipRows 1, skipCols 1, label names and a required label. Bit 4 has no effect while bit 3 is
    // clear.
    const uint8_t choice = input.byte();
    options.skipRows = choice & 3;
    options.skipCols = (choice >> 2) & 1;
    if ((choice >> 3) & 1) {
        options.labelNames = {"name", "label"};
        options.labelRequired = ((choice >> 4) & 1) != 0;
    }
    // With empty input nothing is skipped, so size - used stays 0 instead of wrapping round to a
    // huge length.
    const size_t used = size > 0 ? 1 : 0;
    const std::string& path = MemoryFile::instance().hold(data + used, size - used);
    try {
        const quenzel::cli::Table table = quenzel::cli::readTable(path, options);
        FUZZ_CHECK(table.rows >= 1 && table.cols >= 1, "an empty table %llu x %llu",
                   static_cast<unsigned long long>(table.rows),
                   static_cast<unsigned long long>(table.cols));
        FUZZ_CHECK(table.values.size() == table.rows * table.cols, "%zu values for %llu x %llu",
                   table.values.size(), static_cast<unsigned long long>(table.rows),
                   static_cast<unsigned long long>(table.cols));
        FUZZ_CHECK(table.lineOfRow.size() == table.rows, "line numbers of %zu rows",
                   table.lineOfRow.size());
        // Strictly increasing, so two rows cannot share a line, while gaps are allowed: 2, 3, 5
        // passes.
        for (size_t r = 1; r < table.lineOfRow.size(); ++r) {
            FUZZ_CHECK(table.lineOfRow[r] > table.lineOfRow[r - 1], "lines out of order");
        }
        FUZZ_CHECK(table.header.empty() || table.header.size() == table.cols,
                   "%zu names for %llu columns", table.header.size(),
                   static_cast<unsigned long long>(table.cols));
        // A labelColumn of 0 means that no label column was found, and then there must be no
        // labels at all.
        FUZZ_CHECK(table.labelColumn == 0 ? table.labels.empty()
                                          : table.labels.size() == table.rows,
                   "%zu labels for %llu rows", table.labels.size(),
                   static_cast<unsigned long long>(table.rows));
        FUZZ_CHECK(!options.labelRequired || table.labelColumn != 0, "a required label missing");
        for (const std::string& name : table.header) {
            FUZZ_CHECK(name.size() <= quenzel::cli::kMaxFieldBytes, "a name of %zu bytes",
                       name.size());
            // The name itself may hold malformed bytes; only its JSON form has to be well-formed.
            expectWellFormed(quenzel::cli::jsonString(name), "a name in JSON");
            expectTerminalSafe(name);
        }
        for (const std::string& label : table.labels) {
            expectWellFormed(quenzel::cli::jsonString(label), "a label in JSON");
            expectTerminalSafe(label);
        }
    } catch (const CommandError& error) {
        const std::string message = error.what();
        // rfind with position 0 tests for a prefix only. The failure report escapes the message,
        // since it may carry raw bytes from the input.
        FUZZ_CHECK(message.rfind(path, 0) == 0, "a message that does not name the file: %s",
                   quenzel::cli::forTerminal(message).c_str());
        expectTerminalSafe(message);
    } catch (const std::exception& error) {
        FUZZ_CHECK(false, "a foreign exception left the reader: %s", error.what());
    }
    return 0;
}
