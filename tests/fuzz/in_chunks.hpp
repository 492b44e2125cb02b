// Feeds a text to a streaming joiner in chunks of the given sizes, taken in
// turn, and returns all that it wrote; the chunked result must equal the
// whole text's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace prelivo::fuzz {

// cuts holds at least one size that is not zero.
template <class Joiner>
typename Joiner::String joinInChunks(Joiner joiner, typename Joiner::View text, const std::vector<std::size_t>& cuts) {
    typename Joiner::String out;
    std::size_t pos = 0;
    for (std::size_t k = 0; pos < text.size(); ++k) {
        const std::size_t n = std::min(cuts[k % cuts.size()], text.size() - pos);
        joiner.feed(text.substr(pos, n), out);
        pos += n;
    }
    joiner.finish(out);
    return out;
}

}  // namespace prelivo::fuzz
