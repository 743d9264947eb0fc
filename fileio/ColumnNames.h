// Columns by name: which column of a header line holds which component of a
// quantity (X, Y, Z in any order), which numbered or named sensor channel,
// and how the channels of a counts file match a responsivity's. The readers
// decide what a header is; these functions only read names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenzel::cli {

/// A quantity's components in their order, each with its spellings
/// ({{"X"}, {"Y"}, {"Z"}}; {{"L", "L*"}, …}). A name matches a spelling in
/// any letter case, except where letter case is what tells two of the
/// quantity's spellings apart (y and Y of x, y, Y): there only exactly.
using ComponentNames = std::vector<std::vector<std::string>>;

/// How a header's names map onto the columns they head. On success
/// `columnOf` holds, for each component (or channel) in its order, the
/// header column (0-based) that holds it. Otherwise `columnOf` is empty and
/// `fault` says why, with `column` the header column at fault and `other`
/// the earlier column of a repeated name.
struct HeaderMapping {
    enum Fault { kNone, kUnknown, kRepeated, kMissing };
    std::vector<uint64_t> columnOf;
    Fault fault = kNone;
    uint64_t column = 0;
    uint64_t other = 0;
    /// With kMissing: the first component no column names (its first
    /// spelling).
    std::string missing;

    bool ok() const { return fault == kNone; }
};

/// Maps `header` onto `components`: every name must be a spelling of one
/// component, each component named once. A header of fewer names than
/// components is kMissing when every name it has is known.
HeaderMapping mapComponents(const std::vector<std::string>& header,
                            const ComponentNames& components);

/// The number of a channel named by number ("ch3", "c3", "Channel 3",
/// "channel_3", any case) in `number`; false for any other name.
bool channelNumber(const std::string& name, uint64_t& number);

/// The channels a header names: when every name is numbered (channelNumber)
/// they are taken in the order of their numbers (ch5, ch4, … ch1 reads as
/// ch1 … ch5), each number once (kRepeated names the column of a number
/// given twice); otherwise they keep the header's order and each name
/// (regardless of letter case) is given once. `numbered` says which.
HeaderMapping mapChannels(const std::vector<std::string>& header, bool& numbered);

/// How the channels of counts are taken for a responsivity's channels.
struct ChannelMatch {
    /// rowOf[k]: the counts channel (0-based, in the counts' order) of the
    /// responsivity's channel k; empty when the channels are taken in order.
    std::vector<uint64_t> rowOf;
    /// True when both name their channels and the names do not match (other
    /// names, other counts or a name repeated in the responsivity).
    bool mismatch = false;
};

/// Matches the channel names of counts (`counts`, numbered as mapChannels
/// says) against those of a responsivity (`responsivity`). Either side
/// without names (empty), or numbered counts against a responsivity whose
/// names are not numbers, are taken in order. Numbered counts against
/// numbered channels match by number; named counts against named channels
/// by name, regardless of letter case. Any other pair is a mismatch.
ChannelMatch matchChannels(const std::vector<std::string>& counts, bool countsNumbered,
                           const std::vector<std::string>& responsivity);

} // namespace quenzel::cli
