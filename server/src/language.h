#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora::server {

// Snowball stems of folded words (lower case, no diacritics). Safe to call from any thread.
std::string englishStem(std::string_view folded);
// The -ing form of a word that ends in a consonant and e (love → loving, come → coming),
// which begins neither with the word nor with its stem; empty for other words.
std::string ingForm(std::string_view folded);
std::string romanianStem(std::string_view folded);
// Whether a folded text word is a form of a question word: the word itself, one with its stem,
// or the word or its stem with an English ending ("forgiven", "forgiveness", "drunkard").
// A longer word that merely begins with it is not: "hell" is not in "hellenists", nor "real"
// in "realm".
bool isFormOf(std::string_view text, std::string_view word);
bool isFormOf(std::string_view text, std::string_view word, std::string_view stem);

bool isEnglishStopWord(std::string_view folded);
bool isRomanianStopWord(std::string_view folded);

// The English index terms of a text: folded words, English stop words dropped, stemmed.
std::vector<std::string> indexTerms(std::string_view text);

// The team's Romanian→English study vocabulary (server/data/ro_en.txt), keyed by the
// Romanian stem, so inflected forms find the entry of their lemma.
class Lexicon {
public:
    static const Lexicon& instance();
    explicit Lexicon(std::string_view data);

    // English words for a folded Romanian word; empty when the lexicon does not know it.
    const std::vector<std::string>* lookup(std::string_view folded) const;
    // The English words listed after an English word where it leads a line: the words the
    // Bible uses for what it names ("church": "assembly", "congregation").
    std::vector<std::string> alsoSaid(std::string_view english) const;
    size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, std::vector<std::string>> entries_;
    std::unordered_map<std::string, std::vector<std::string>> after_;  // by the leading word
};

// A question as the search understands it: one group of English alternatives per word that
// carries meaning, in the question's order.
struct Question {
    bool romanian = false;
    std::vector<std::vector<std::string>> groups;  // folded English words
    std::vector<std::string> unknown;              // Romanian words the lexicon did not know

    std::vector<std::string> allWords() const;     // every alternative once
    bool empty() const { return groups.empty(); }
};

// Finds the words of a question's groups in English text: the word itself, a longer word it
// begins (love → loved), or a word of the same Snowball stem (forgiveness → forgive).
class TermMatcher {
public:
    // Beginnings: a word matches the text words it begins (4 letters or more), as the plain
    // word match of the evaluation's baseline always did; otherwise its forms (isFormOf) and
    // what its -ing form begins.
    enum class Reading { Forms, Beginnings };
    explicit TermMatcher(const std::vector<std::vector<std::string>>& groups,
                         Reading reading = Reading::Forms);
    // The group a folded text word belongs to, -1 for none.
    int groupOf(std::string_view folded) const;
    // The group of every word of a sorted vocabulary, by its number.
    std::vector<int> groupsOf(const std::vector<std::string>& sorted) const;
    size_t groups() const { return groupCount_; }
    // How much each group counts in share(); alike unless set.
    void setWeights(std::vector<double> w) { weights_ = std::move(w); }
    // The weighted share of the groups found, 0..1.
    double share(const std::vector<bool>& found) const;

private:
    int match(std::string_view folded) const;
    std::vector<double> weights_;
    Reading reading_;

    struct Alt {
        std::string word, stem, ing;
        int group;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<Alt> alts_;
    size_t groupCount_ = 0;
    // A search asks about the same few thousand words again and again (one matcher serves
    // one request, on one thread).
    mutable std::unordered_map<std::string, int, Hash, std::equal_to<>> seen_;
};

// knownEnglish tells whether a folded word occurs in the English corpus; without it every
// word is taken as known.
Question analyzeQuestion(std::string_view q,
                         const std::function<bool(std::string_view)>& knownEnglish = {});

}  // namespace lumora::server
