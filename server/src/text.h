#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::server {

// One word of a text: its folded form and where it sits, in code points.
struct Token {
    std::string folded;
    int start = 0;
    int end = 0;
};

// Lower case without diacritics (Romanian ă â î ș ț in both forms, Latin-1 accents), so that
// search agrees with the FTS5 tokenizer "unicode61 remove_diacritics 2".
std::string foldText(std::string_view text);
std::vector<Token> tokenize(std::string_view text);
std::vector<std::string> words(std::string_view text);  // folded words only
// The folded words of a text one by one, without keeping them: for scans of long texts.
void forEachWord(std::string_view text, const std::function<void(std::string_view)>& f);
int codePointLength(std::string_view text);

bool isStopWord(std::string_view folded);
// The words of a question that carry meaning: folded, stop words dropped, each once.
std::vector<std::string> contentWords(std::string_view question);

// A query word matches a text word when equal, or as a prefix once the query word is long
// enough to be a stem ("love" finds "loved", "loves").
bool stemMatches(std::string_view queryWord, std::string_view textWord);

// Quote a word for an FTS5 MATCH expression.
std::string ftsQuote(std::string_view word);

std::string removeTags(std::string_view text);
std::string trimmed(std::string_view text);
// A question as marks and feedback are keyed: trimmed, in lower case.
std::string questionKey(std::string_view question);
std::vector<std::string> split(std::string_view text, char sep);

// Microseconds since the epoch, UTC.
int64_t nowMicros();
std::optional<int64_t> parseIsoTime(std::string_view text);
std::string formatIsoTime(int64_t micros);

}  // namespace lumora::server
