/*
 * Turns header names into column indices by giving every column a key and then comparing the keys.
 * mapComponents uses a component index as the key, while mapChannels uses the channel number or
 * the lower-case name. Both refuse duplicate keys before they build columnOf, because the
 * sort-and-look-up step is right only for distinct keys. matchChannels runs mapChannels on the
 * responsivity's names and expects the caller to pass the `numbered` result for the counts' names.
 * Faults are returned as values, not thrown, so callers must look at them before using the
 * columns.
 */
#include "fileio/ColumnNames.h"

#include "fileio/CSVReader.h"

#include <algorithm>
#include <cctype>

namespace quenzel::cli {

namespace {

// True when some other component has a spelling equal to `spelling` but for
// letter case, so that only the exact spelling tells them apart.
bool caseMatters(const ComponentNames& components, size_t component, const std::string& spelling) {
    // Spellings within one component may differ in case alone without forcing exact matching; the
    // clash must come from another component.
    for (size_t k = 0; k < components.size(); ++k) {
        for (const std::string& other : components[k]) {
            if (k != component && lowerCase(other) == lowerCase(spelling)) {
                return true;
            }
        }
    }
    return false;
}

// The component `name` spells, or components.size() for none.
size_t componentOf(const std::string& name, const ComponentNames& components) {
    for (size_t k = 0; k < components.size(); ++k) {
        for (const std::string& spelling : components[k]) {
            // With components x, y, Y the name "Y" passes over "y", whose case matters, and
            // matches the third component exactly, while "X" still matches x.
            if (name == spelling ||
                (!caseMatters(components, k, spelling) && lowerCase(name) == lowerCase(spelling))) {
                return k;
            }
        }
    }
    return components.size();
}

// Records in `mapping` the first key of `key` (one per header column) that
// an earlier column has already given; false when there is none.
template <typename Key> bool repeated(const std::vector<Key>& key, HeaderMapping& mapping) {
    // The leftmost column that repeats an earlier one is reported; without a repeat `mapping`
    // stays untouched.
    for (uint64_t c = 0; c < key.size(); ++c) {
        for (uint64_t earlier = 0; earlier < c; ++earlier) {
            if (key[earlier] == key[c]) {
                mapping.fault = HeaderMapping::kRepeated;
                mapping.column = c;
                mapping.other = earlier;
                return true;
            }
        }
    }
    return false;
}

// The column of each key of `key` in ascending order of the keys.
template <typename Key> std::vector<uint64_t> columnsByKey(const std::vector<Key>& key) {
    // Keys 5, 4, 3 sort to 3, 4, 5 and give columns 2, 1, 0. The keys must be distinct, since find
    // would return the first column for both of two equal ones.
    std::vector<Key> sorted = key;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint64_t> columns;
    for (const Key& k : sorted) {
        columns.push_back(
            static_cast<uint64_t>(std::find(key.begin(), key.end(), k) - key.begin()));
    }
    return columns;
}

} // namespace

HeaderMapping mapComponents(const std::vector<std::string>& header,
                            const ComponentNames& components) {
    HeaderMapping mapping;
    std::vector<size_t> key;
    for (uint64_t c = 0; c < header.size(); ++c) {
        key.push_back(componentOf(header[c], components));
        if (key.back() == components.size()) {
            mapping.fault = HeaderMapping::kUnknown;
            mapping.column = c;
            return mapping;
        }
    }
    // Unknown names are already ruled out, so a repeat is reported ahead of a missing component:
    // X, X, Y gives kRepeated, not kMissing for Z.
    if (repeated(key, mapping)) {
        return mapping;
    }
    for (size_t k = 0; k < components.size(); ++k) {
        if (std::find(key.begin(), key.end(), k) == key.end()) {
            mapping.fault = HeaderMapping::kMissing;
            mapping.missing = components[k].front();
            return mapping;
        }
    }
    // The keys are now each component index exactly once, so ascending key order is component
    // order: Z, X, Y has keys 2, 0, 1 and yields columns 1, 2, 0.
    mapping.columnOf = columnsByKey(key);
    return mapping;
}

bool channelNumber(const std::string& name, uint64_t& number) {
    const std::string text = lowerCase(name);
    // The longest prefix comes first because the first one that fits decides: "channel3" tried
    // against "c" would leave "hannel3" and be refused.
    for (const std::string prefix : {"channel", "ch", "c"}) {
        if (text.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string rest = text.substr(prefix.size());
        if (!rest.empty() && (rest[0] == ' ' || rest[0] == '_')) {
            rest.erase(0, 1);
        }
        // At most nine digits remain, so stoull can neither throw nor overflow. Leading zeros
        // vanish, which makes "ch03" and "ch3" the same channel.
        if (rest.empty() || rest.size() > 9 ||
            !std::all_of(rest.begin(), rest.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return false;
        }
        number = std::stoull(rest);
        return true;
    }
    return false;
}

HeaderMapping mapChannels(const std::vector<std::string>& header, bool& numbered) {
    std::vector<uint64_t> numbers(header.size());
    // One name without a number makes the whole header named, and the numbers gathered so far are
    // then ignored. An empty header counts as named and maps to no columns without a fault.
    numbered = !header.empty();
    for (size_t c = 0; c < header.size() && numbered; ++c) {
        numbered = channelNumber(header[c], numbers[c]);
    }
    HeaderMapping mapping;
    if (numbered) {
        if (!repeated(numbers, mapping)) {
            mapping.columnOf = columnsByKey(numbers);
        }
        return mapping;
    }
    std::vector<std::string> names;
    for (const std::string& name : header) {
        names.push_back(lowerCase(name));
    }
    if (!repeated(names, mapping)) {
        // Named channels keep the header's order.
        for (uint64_t c = 0; c < header.size(); ++c) {
            mapping.columnOf.push_back(c);
        }
    }
    return mapping;
}

ChannelMatch matchChannels(const std::vector<std::string>& counts, bool countsNumbered,
                           const std::vector<std::string>& responsivity) {
    ChannelMatch match;
    if (counts.empty() || responsivity.empty()) {
        return match;
    }
    bool responsivityNumbered = false;
    const HeaderMapping own = mapChannels(responsivity, responsivityNumbered);
    // This comes before the check of own.ok(), so numbered counts are taken in order even when the
    // responsivity repeats a name.
    if (countsNumbered && !responsivityNumbered) {
        return match;
    }
    if (!own.ok() || countsNumbered != responsivityNumbered ||
        counts.size() != responsivity.size()) {
        match.mismatch = true;
        return match;
    }
    // Numbers are compared as plain digits, so "Channel 3" and "c03" both become "3".
    const auto key = [&](const std::string& name) {
        uint64_t number = 0;
        return countsNumbered && channelNumber(name, number) ? std::to_string(number)
                                                             : lowerCase(name);
    };
    // The responsivity's keys are distinct and both sides have equal length, so when every key is
    // found, rowOf uses each counts channel exactly once.
    for (const std::string& name : responsivity) {
        const auto found = std::find_if(counts.begin(), counts.end(),
                                        [&](const std::string& c) { return key(c) == key(name); });
        if (found == counts.end()) {
            // Drops the matches made so far, so a mismatch does not carry a partial rowOf.
            match.rowOf.clear();
            match.mismatch = true;
            return match;
        }
        match.rowOf.push_back(static_cast<uint64_t>(found - counts.begin()));
    }
    return match;
}

} // namespace quenzel::cli
