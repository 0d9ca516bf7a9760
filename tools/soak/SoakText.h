#pragma once
// SoakKit::TextPlan: the texts that the soak and the benchmarks send, one per
// sequence number, the same every time for the same plan: "#<n>:" and then
// characters up to a size in UTF-8 bytes. A fixed size with letters from a
// pseudo-random sequence, or
// sizes spread evenly on a logarithmic scale between two bounds with
// Unicode text (Latin, accented, Cyrillic, CJK and emoji, so one to four
// bytes a character) that zlib shrinks only in part. The receiver checks a
// text by making it again. A plain value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace SoakKit
{
    struct TextPlan
    {
        std::size_t fixedSize = 0;   // 0: mixed sizes, Unicode
        std::size_t minSize = 10;
        std::size_t maxSize = 256 * 1024;
        std::uint64_t seed = 1;

        std::string Text(std::uint64_t n) const;
    };

    // The sequence number of a text; empty for a text of no plan.
    std::optional<std::uint64_t> SequenceOf(const std::string& text);
}
