#pragma once

#include "TarvishCore/Storage/VocabularyMemory.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tarvish {

class Rewriter;

// Learns the user's vocabulary from use: asks the language model in one request which proper nouns and
// terms each of a batch of delivered dictations holds, filters the answer and reports every surviving
// term to the vocabulary memory as a dated sighting, which alone decides what becomes learned.
namespace TermHarvester {

// Why a batch gave nothing.
class Failure : public std::exception {
public:
    enum class Kind {
        unreachable, // the request failed: the caller keeps the dictations for later
        unreadable,  // no usable JSON object came back: the caller drops the batch
    };
    explicit Failure(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

private:
    Kind kind_;
};

// The system prompt of the extraction request.
extern const std::string_view system;
// Common words that are never terms, lower-cased.
const std::set<std::string>& common();

// Reports the batch's terms (that the dictionary lacks) as sightings; returns the terms that became
// learned, in the order learned and as the service wrote them. Throws Failure, having recorded nothing.
// Blocks while the request runs.
std::vector<std::string> harvest(const std::vector<VocabularyMemory::Batched>& items, VocabularyMemory& memory,
                                 const std::vector<std::string>& dictionary, Rewriter& rewriter,
                                 const Calendar& calendar = Calendar::current());

// Each text's cleaned terms, in the order of the texts; one request for all. Throws Failure.
std::vector<std::vector<std::string>> terms(const std::vector<std::string>& texts, Rewriter& rewriter);

// The request's user text: the texts numbered from 1, each between its number's tags, neutralised.
std::string request(const std::vector<std::string>& texts);

// The JSON object from the first "{" through the last "}" of a reply, or nothing.
std::optional<nlohmann::json> parseObject(std::string_view reply);
// The candidate terms that `text` really holds and that are worth learning, trimmed, in the order given.
std::vector<std::string> clean(const std::vector<std::string>& candidates, std::string_view text);
// Ordinary lower-case English: all ASCII, without capitals or digits.
bool isPlainEnglish(std::string_view term);
// Whether the term also occurs in the context, as a whole word for ASCII terms.
bool corroborated(std::string_view term, std::string_view context);
// The term's first occurrence with up to `radius` characters on each side, "…" marking a cut.
std::string snippet(std::string_view term, std::string_view text, std::size_t radius);

} // namespace TermHarvester

} // namespace tarvish
