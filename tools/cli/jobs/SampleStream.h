// Jobs that compute each sample on its own, run as a stream: the inputs are
// read, parsed, computed and written in blocks of lines on the worker
// threads, so that memory is bounded by the threads and the block size,
// not by the input, and the output starts while the input still arrives.
// The output is the same bytes as the whole-file run's (the library gives
// every sample the same bits however a set is split). Inputs that do not
// hold one sample per line (samples as columns) are read whole, as before.
// On more than one thread a regular file is mapped and its blocks refer to
// its bytes in place; pipes and the like are read into the blocks' buffers.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/options/Options.h"
#include "fileio/Inputs.h"
#include "fileio/MatrixIO.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// One streamed input of a job.
struct StreamInput {
    StreamInput(std::string inputPath, Quantity inputQuantity)
        : path(std::move(inputPath)), quantity(std::move(inputQuantity)) {}

    std::string path;
    /// What it holds; `quantity.input` selects its --rows/--columns.
    Quantity quantity;
    /// Checks the samples of each block (throws CommandError); empty: none.
    std::function<void(const Samples& block)> check;
};

/// A job over the samples of its inputs, computed block by block.
struct StreamJob {
    std::string name;
    /// Read in lockstep, one sample per line each; the first (the primary)
    /// decides the header line and names the samples in messages.
    std::vector<StreamInput> inputs;
    /// Inputs of one sample for all (a lux for every sample): each block
    /// gets them repeated to its size, after the streamed ones.
    std::vector<MatrixRef> constants;
    /// Called once the primary input streams, with the samples of its first
    /// lines (the header's channel names among them), before any block.
    std::function<void(const Samples& first)> prepare;
    /// The result's quantities (its rows), for the header line.
    std::vector<std::string> names;
    uint64_t resultRows = 0;
    /// The computation of one block's inputs (quantities × samples each);
    /// may throw CommandError.
    ColumnBlockCompute compute;
    /// A block without a result is computed again sample by sample; a
    /// sample without one gets NaN (and is counted as writeChecked's
    /// `failed`).
    bool isolate = false;
    /// The standard-error text of a block, written when the block is: given
    /// the library's diagnostic lines while it was computed, its samples
    /// without a result (indices in the block) and its primary input's
    /// samples. Empty: the diagnostic lines as they are.
    std::function<std::string(const std::vector<std::string>& diagnostics,
                              const std::vector<uint64_t>& failed, const Samples& primary)>
        report;
    /// The result's rows from the inputs and the computed ones (after the
    /// isolation and the report; names.size() rows); empty: the computed.
    std::function<MatrixRef(const std::vector<MatrixRef>& inputs, const MatrixRef& computed)>
        derive;
    /// More of a block for `collect` only, not written: computed on the
    /// worker after `derive`, from the inputs and the primary input's
    /// samples; may throw CommandError. Empty: none.
    std::function<std::any(const std::vector<MatrixRef>& inputs, const Samples& primary)> aside;
    /// Given each block's result, primary input's samples and `aside` (empty
    /// without one) as it is written, in sample order (a summary of the
    /// run); may throw.
    std::function<void(const Matrix& result, const Samples& primary, const std::any& aside)>
        collect;
    /// The results are checked as writeChecked checks them (a sample without
    /// a result, NaN from numbers: exit 1); false: the job judges them.
    bool checked = true;
    /// As writeChecked's `failure`.
    std::string failure;
    /// As writeChecked's `hint`, for the first sample that gave NaN or
    /// infinity from numbers (`sample` of the block's primary samples);
    /// empty: none.
    std::function<std::string(const Samples& primary, uint64_t sample)> hint;
    /// The message when the inputs hold different numbers of samples,
    /// given each input's count.
    std::function<std::string(const std::vector<uint64_t>& counts)> misfit;
    /// A JSON output streams only with this: the document's members after
    /// "values" (jsonMember each), handed to `write` once every block is
    /// written. Empty: a JSON output is left to the whole-file path.
    std::function<void(const std::function<void(const std::string&)>& write)> jsonMembers;
    /// The JSON document has the "summary" of each result row.
    bool jsonSummary = false;
};

/// The most samples of a block: the whole number in the environment's
/// QUENZEL_STREAM_BLOCK_SAMPLES, else no limit (the bytes decide); 0 turns
/// streaming off (every input read whole). A knob of the tests, which show
/// with it and streamBlockBytes that any cut gives the same bytes as the
/// whole-file path; not for users.
uint64_t streamBlockSamples();

/// About the bytes of text a block holds (a line at least): the whole
/// number in the environment's QUENZEL_STREAM_BLOCK_BYTES (1 to the longest
/// line), else 256 KiB. A knob of the tests, as streamBlockSamples.
size_t streamBlockBytes();

/// Runs `job` in blocks on common.threadCount() threads when the output is
/// CSV (or JSON, with job.jsonMembers: the document's parts kept in
/// temporary files, SpillFile, while the blocks are written, and put
/// together at the end, with the summary's figures from one result row at a
/// time, 8 bytes a sample), streaming is not turned off (streamBlockSamples) and every input
/// settles as samples as rows (settlesAsRows) and no two read standard
/// input, writing CSV to `output` as the blocks complete (a file by -o
/// appears only once complete). Returns false, having read no input for
/// good (what it read goes back by provideText), when they do not: the
/// caller then runs its whole-file path. Throws CommandError as the
/// whole-file path does (the readers' messages, then writeChecked's), and
/// job.misfit's message; on standard output the blocks before an error
/// are written.
bool runStreamed(const StreamJob& job, const CommonOptions& common, const OutputOptions& output);

} // namespace quenzel::cli
