/*
 * Reduces English text to index stems and turns an English or Romanian question into groups of
 * English alternatives to be matched against text. analyzeQuestion guesses the language from
 * letters, stop words and vocabulary, then maps words through the Lexicon, which is parsed from
 * embedded data on first use. Groups given to TermMatcher are numbered by their position, and -1
 * stands for no match. Words are expected folded throughout, because stop lists and lexicon keys
 * are compared byte for byte. The shared Lexicon is handed out const, while stemmers are kept per
 * thread.
 */
#include "language.h"

#include "text.h"

#include <libstemmer.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace lumora::server {

// The data must end in a NUL byte, because instance() measures it as a C string. Without extern, a
// const array at namespace scope would be local to this unit.
extern const char kLexiconData[];  // server/data/ro_en.txt, embedded at build time

namespace {

// A Snowball stemmer keeps state between calls, so each thread has its own.
class Stemmer {
public:
    // sb_stemmer_new returns null for a language or encoding it does not support; stem() then
    // hands words back unchanged.
    explicit Stemmer(const char* language) : s_(sb_stemmer_new(language, "UTF_8")) {}
    ~Stemmer() { sb_stemmer_delete(s_); }
    // The object owns the raw handle, so a copy would delete it twice.
    Stemmer(const Stemmer&) = delete;
    Stemmer& operator=(const Stemmer&) = delete;

    std::string stem(std::string_view w)
    {
        if (!s_ || w.empty())
            return std::string(w);
        // The result lives in a buffer owned by the stemmer and is overwritten by the next call,
        // so it is copied out below. Its length is valid only after this call.
        const sb_symbol* out =
            sb_stemmer_stem(s_, reinterpret_cast<const sb_symbol*>(w.data()), static_cast<int>(w.size()));
        if (!out)
            return std::string(w);
        return std::string(reinterpret_cast<const char*>(out),
                           static_cast<size_t>(sb_stemmer_length(s_)));
    }

private:
    sb_stemmer* s_;
};

}  // namespace

std::string englishStem(std::string_view folded)
{
    // Built on a thread's first call and reused for the rest of that thread's life.
    thread_local Stemmer s("english");
    return s.stem(folded);
}

std::string romanianStem(std::string_view folded)
{
    thread_local Stemmer s("romanian");
    return s.stem(folded);
}

// Compares whole, unstemmed words, so test before stemming: "because" is listed, but its stem
// "becaus" is not.
bool isEnglishStopWord(std::string_view w)
{
    // The views point at string literals, which outlive the set. Single letters and pieces such as
    // "ll" and "ve" are what contractions leave behind when split at the apostrophe.
    static const std::unordered_set<std::string_view> stop = {
        "a", "about", "above", "after", "again", "against", "all", "also", "am", "an", "and",
        "any", "are", "as", "at", "be", "because", "been", "before", "being", "below",
        "between", "both", "but", "by", "can", "could", "did", "do", "does", "doing", "down",
        "during", "each", "even", "ever", "every", "few", "for", "from", "further", "had",
        "has", "have", "having", "he", "her", "here", "hers", "herself", "him", "himself",
        "his", "how", "i", "if", "in", "into", "is", "it", "its", "itself", "just", "let",
        "may", "me", "might", "more", "most", "much", "must", "my", "myself", "no", "nor",
        "not", "now", "of", "off", "on", "once", "one", "only", "or", "other", "our", "ours",
        "ourselves", "out", "over", "own", "same", "shall", "she", "should", "so", "some",
        "such", "than", "that", "the", "thee", "their", "theirs", "them", "themselves",
        "then", "there", "these", "they", "thine", "this", "those", "thou", "through", "thus",
        "thy", "to", "too", "under", "unto", "until", "up", "upon", "us", "very", "was", "we",
        "were", "what", "when", "where", "whether", "which", "while", "who", "whom", "whose",
        "why", "will", "with", "within", "would", "ye", "yet", "you", "your", "yours",
        "yourself", "yourselves", "hath", "doth", "art", "shalt", "wilt", "thereof", "therefore",
        "wherefore", "o", "oh", "s", "t", "ll", "ve", "re", "d", "m",
        // The frame of a question rather than its subject.
        "bible", "biblical", "scripture", "scriptures", "say", "says", "tell", "tells",
        "verse", "verses", "passage", "passages", "teach", "teaches", "mean", "means",
    };
    return stop.contains(w);
}

// The entries are spelled without diacritics, so an accented word must be folded before it can be
// found here.
bool isRomanianStopWord(std::string_view w)
{
    static const std::unordered_set<std::string_view> stop = {
        "a", "acea", "aceasta", "aceea", "acei", "aceia", "acel", "acela", "acele", "acelea",
        "acest", "acesta", "aceste", "acestea", "acestei", "acestui", "acolo", "acum", "adica",
        "ai", "aia", "aici", "al", "ala", "ale", "alt", "alta", "alte", "altceva", "am", "ar",
        "are", "as", "asa", "asta", "astea", "atat", "atata", "atatea", "atatia", "atunci",
        "au", "avea", "aveti", "avem", "ba", "ca", "cam", "cand", "care", "carei", "caror",
        "carui", "cat", "cata", "cate", "cati", "catre", "ce", "cea", "cei", "cel", "cele",
        "celor", "celui", "ceva", "chiar", "cine", "cineva", "cu", "cui", "cum", "da", "daca",
        "dar", "de", "deci", "deja", "desi", "despre", "din", "dintr", "dintre", "doar", "e",
        "ea", "ei", "el", "ele", "eram", "este", "esti", "eu", "fara", "fata", "fi", "fie",
        "fiecare", "fost", "fosta", "iar", "ii", "il", "im", "imi", "in", "inainte", "inca",
        "incat", "intr", "intre", "isi", "iti", "la", "le", "li", "lor", "lui", "m", "ma",
        "mai", "mea", "mei", "meu", "mele", "mi", "mult", "multe", "multi", "ne", "nici",
        "noi", "nostru", "noastra", "noastre", "nostri", "nu", "o", "oare", "ori", "pe",
        "pentru", "poate", "prin", "s", "sa", "sai", "sale", "sau", "se", "si", "sub", "sunt",
        "suntem", "sunteti", "ta", "tai", "tale", "tau", "te", "ti", "toata", "toate", "tot",
        "toti", "totusi", "tu", "un", "una", "unde", "unei", "unele", "uneori", "unii", "unor",
        "unui", "unul", "va", "voi", "vostru", "voastra", "vreo", "vreun", "l", "n", "c",
        "t", "iti", "asupra", "fiind", "avand", "nimic", "nimeni",
        // The frame of a question rather than its subject.
        "biblia", "bibliei", "biblie", "biblic", "biblica", "scriptura", "scripturii",
        "scripturile", "spune", "spun", "zice", "zic", "invata", "invatatura", "verset",
        "versete", "versetul", "versetele", "pasaj", "pasaje", "inseamna", "vorbeste",
        "spus", "gasesc", "gasim", "gaseste", "arata", "explica", "ne", "putem", "pot",
        "trebuie", "vreau", "doresc", "te", "rog", "rog",
    };
    return stop.contains(w);
}

// Keeps text order and repeats, so a caller can count occurrences. "In 40 days" gives just "day":
// "in" is a stop word and "40" starts with a digit.
std::vector<std::string> indexTerms(std::string_view text)
{
    std::vector<std::string> out;
    for (const auto& t : tokenize(text)) {
        if (t.folded.size() < 2 || isEnglishStopWord(t.folded))
            continue;
        if (t.folded[0] >= '0' && t.folded[0] <= '9')
            continue;
        out.push_back(englishStem(t.folded));
    }
    return out;
}

// Parses lines of the form "romanian=english english ...". Blank lines, lines starting with '#',
// and lines without '=' are skipped, as are those whose left side is not exactly one word. The
// last line needs no newline.
Lexicon::Lexicon(std::string_view data)
{
    std::unordered_map<std::string, std::vector<std::string>> exact;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = data.size();
        std::string_view line = data.substr(pos, eol - pos);
        pos = eol + 1;
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos)
            continue;
        const auto ro = words(line.substr(0, eq));
        const auto en = words(line.substr(eq + 1));
        // Requiring an English word here makes en[0] valid below and keeps every stored
        // translation list non-empty, which analyzeQuestion relies on when it calls front() on a
        // group.
        if (ro.size() != 1 || en.empty())
            continue;
        auto add = [&](std::vector<std::string>& into) {
            for (const auto& w : en)
                if (std::find(into.begin(), into.end(), w) == into.end())
                    into.push_back(w);
        };
        // Each Romanian word is filed under its own spelling and under its stem. Lemmas that share
        // a stem pool their translations there, without duplicates and in file order.
        add(exact[ro[0]]);
        add(entries_[romanianStem(ro[0])]);
        // Links the first translation to its companions: a line "mila=mercy pity" adds "pity"
        // under "mercy", but nothing under "pity". Lines with the same first translation add to
        // one list.
        auto& after = after_[en[0]];
        for (size_t i = 1; i < en.size(); ++i)
            if (en[i] != en[0] && std::find(after.begin(), after.end(), en[i]) == after.end())
                after.push_back(en[i]);
    }
    // A word listed as it is wins over a lemma that shares its stem.
    for (auto& [w, en] : exact)
        entries_["=" + w] = std::move(en);
}

const Lexicon& Lexicon::instance()
{
    static const Lexicon lexicon{std::string_view(kLexiconData)};
    return lexicon;
}

// Tries the exact spelling, then the stem, then shorter beginnings. Returns null when nothing
// fits; otherwise the pointer belongs to the lexicon and must not outlive it.
const std::vector<std::string>* Lexicon::lookup(std::string_view folded) const
{
    if (folded.size() < 2)
        return nullptr;
    if (auto it = entries_.find("=" + std::string(folded)); it != entries_.end())
        return &it->second;
    if (auto it = entries_.find(romanianStem(folded)); it != entries_.end())
        return &it->second;
    // The stemmer leaves some inflections whole ("iertati", "credintei"): fall back to the
    // longest known stem that begins the word.
    const size_t shortest = std::max<size_t>(4, folded.size() > 5 ? folded.size() - 5 : 4);
    // Drops at most five bytes and keeps at least four, so that a long word does not fall back to
    // a distant short stem. Nine bytes try lengths 8 down to 4, twelve try 11 down to 7.
    for (size_t n = folded.size() - 1; n >= shortest; --n)
        if (auto it = entries_.find(std::string(folded.substr(0, n))); it != entries_.end())
            return &it->second;
    return nullptr;
}

std::vector<std::string> Lexicon::alsoSaid(std::string_view english) const
{
    const auto it = after_.find(std::string(english));
    return it == after_.end() ? std::vector<std::string>{} : it->second;
}

// Gives "making" for "make", and an empty string when the word is under four bytes, does not end
// in 'e', or has a vowel or 'y' before that 'e', as in "agree".
std::string ingForm(std::string_view w)
{
    auto vowel = [](char c) { return std::string_view("aeiouy").find(c) != std::string_view::npos; };
    if (w.size() < 4 || w.back() != 'e' || vowel(w[w.size() - 2]))
        return {};
    return std::string(w.substr(0, w.size() - 1)) + "ing";
}

namespace {

// What follows a word or its stem in its inflections and common derivations, optionally after
// the e a stem drops ("forgiv" + "eness").
bool isEnding(std::string_view rest)
{
    static const std::unordered_set<std::string_view> endings = {
        "", "s", "es", "d", "ed", "n", "en", "ened", "ens", "enness", "ing", "ings", "er", "ers",
        "est", "eth", "ly", "ily", "ness", "nesses", "less", "lessly", "lessness", "ful", "fully",
        "fulness", "ment", "ments", "ship", "ships", "hood", "dom", "ard", "ards", "ity",
        "ities", "ion", "ions", "ation", "ations", "ance", "ances", "ence", "ences", "ant",
        "ants", "ent", "ents", "ous", "ously", "ousness", "ual", "ually", "al", "ally", "ior",
        "iors", "or", "ors", "y", "ies", "ied", "able", "ably", "ible", "ist", "ists", "ian",
        "ians", "ive", "ively", "eous", "eously", "eousness", "fy", "fied", "fies", "fying"};
    // A lone "e" is not an ending here: "forgive" against the stem "forgiv" is settled by the stem
    // comparison in isFormOf instead.
    return endings.contains(rest) || (rest.size() > 1 && rest[0] == 'e' && endings.contains(rest.substr(1)));
}

// Bases under four bytes are refused, because short words begin too many unrelated ones.
bool withEnding(std::string_view text, std::string_view base)
{
    return base.size() >= 4 && text.size() >= base.size() && text.substr(0, base.size()) == base &&
           isEnding(text.substr(base.size()));
}

}  // namespace

// The stem must be englishStem(word); it is passed in so that a caller testing many texts computes
// it once.
bool isFormOf(std::string_view text, std::string_view word, std::string_view stem)
{
    if (text == word || withEnding(text, word) || withEnding(text, stem))
        return true;
    // Only a word that begins with the stem can share it; stem those few.
    return stem.size() >= 3 && text.size() > stem.size() && text.substr(0, stem.size()) == stem &&
           englishStem(text) == stem;
}

bool isFormOf(std::string_view text, std::string_view word)
{
    return isFormOf(text, word, englishStem(word));
}

TermMatcher::TermMatcher(const std::vector<std::vector<std::string>>& groups, Reading reading)
    : reading_(reading), groupCount_(groups.size())
{
    // Flattens the groups in order, precomputing each word's stem and -ing form. That order
    // decides ties: a text word fitting two groups goes to the earlier one.
    for (size_t g = 0; g < groups.size(); ++g)
        for (const auto& w : groups[g])
            alts_.push_back({w, englishStem(w), ingForm(w), static_cast<int>(g)});
}

// Weighted fraction of the groups found, with 1.0 for a group that has no weight. Weights 3 and 1
// with only the first found give 3/4; no groups, or a zero total, give 0 rather than a division by
// zero.
double TermMatcher::share(const std::vector<bool>& found) const
{
    double all = 0, got = 0;
    for (size_t g = 0; g < found.size(); ++g) {
        const double w = g < weights_.size() ? weights_[g] : 1.0;
        all += w;
        got += found[g] ? w : 0.0;
    }
    return all > 0 ? got / all : 0.0;
}

// Remembers misses as well as hits, so a repeated word is matched once. The call is const but
// still writes to seen_.
int TermMatcher::groupOf(std::string_view t) const
{
    if (auto it = seen_.find(t); it != seen_.end())
        return it->second;
    const int g = match(t);
    seen_.emplace(std::string(t), g);
    return g;
}

// The result runs parallel to the input, with -1 where nothing matched. The input must be in
// ascending byte order, or the binary search misses words.
std::vector<int> TermMatcher::groupsOf(const std::vector<std::string>& sorted) const
{
    // A word can only match an alternative it begins with or whose stem it begins with, and
    // in a sorted vocabulary those words lie together: only these ranges are looked at.
    std::vector<int> out(sorted.size(), -1);
    auto visit = [&](std::string_view prefix) {
        if (prefix.empty())
            return;
        auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix,
                                   [](const std::string& a, std::string_view b) { return a < b; });
        for (; it != sorted.end() && std::string_view(*it).substr(0, prefix.size()) == prefix; ++it) {
            int& g = out[static_cast<size_t>(it - sorted.begin())];
            // Ranges may overlap. match() checks all alternatives itself, so the order of visits
            // cannot change the group, and a word already placed is not matched again.
            if (g == -1)
                g = match(*it);
        }
    };
    for (const auto& a : alts_) {
        visit(a.word);
        // The stem needs its own range because it may not begin the word: "happy" stems to
        // "happi", which is how "happiness" is reached.
        visit(a.stem);
        visit(a.ing);
    }
    return out;
}

int TermMatcher::match(std::string_view t) const
{
    // The -ing form is tested as a bare prefix, so "love" reaches "lovingkindness" through
    // "loving". The empty check matters because an empty prefix would match every word.
    for (const auto& a : alts_)
        if (reading_ == Reading::Beginnings
                ? stemMatches(a.word, t)
                : isFormOf(t, a.word, a.stem) || (!a.ing.empty() && t.substr(0, a.ing.size()) == a.ing))
            return a.group;
    return -1;
}

// Flattens the groups in order, keeping the first appearance of a word that several groups share.
std::vector<std::string> Question::allWords() const
{
    std::vector<std::string> out;
    for (const auto& g : groups)
        for (const auto& w : g)
            if (std::find(out.begin(), out.end(), w) == out.end())
                out.push_back(w);
    return out;
}

namespace {

// Takes the raw question, since folding would remove the letters it looks for.
bool hasRomanianLetters(std::string_view q)
{
    // ă â î ș ş ț ţ in either case, as UTF-8
    static const char* letters[] = {"\xC4\x83", "\xC4\x82", "\xC3\xA2", "\xC3\x82", "\xC3\xAE",
                                    "\xC3\x8E", "\xC8\x99", "\xC8\x98", "\xC5\x9F", "\xC5\x9E",
                                    "\xC8\x9B", "\xC8\x9A", "\xC5\xA3", "\xC5\xA2"};
    return std::any_of(std::begin(letters), std::end(letters),
                       [&](const char* l) { return q.find(l) != std::string_view::npos; });
}

}  // namespace

// Each group holds the English alternatives for one asked word. Without knownEnglish, an English
// question keeps its words as they are, while a Romanian one reports words the lexicon lacks as
// unknown.
Question analyzeQuestion(std::string_view q, const std::function<bool(std::string_view)>& knownEnglish)
{
    const auto& lex = Lexicon::instance();
    const auto ws = words(q);
    auto known = [&](const std::string& w) { return !knownEnglish || knownEnglish(w); };

    // Which language: the small words give it away, then the vocabulary.
    int ro = hasRomanianLetters(q) ? 2 : 0, en = 0;
    for (const auto& w : ws) {
        const bool roStop = isRomanianStopWord(w), enStop = isEnglishStopWord(w);
        if (roStop && !enStop)
            ++ro;
        else if (enStop && !roStop)
            ++en;
        else if (!roStop && !enStop) {
            const bool inLex = lex.lookup(w) != nullptr;
            const bool inEn = knownEnglish && knownEnglish(w);
            if (inLex && !inEn)
                ++ro;
            else if (inEn && !inLex)
                ++en;
        }
    }
    Question out;
    // A tie, including a question with no evidence at all, is read as English.
    out.romanian = ro > en;

    std::unordered_set<std::string> seen;
    for (const auto& w : ws) {
        if (w.size() < 2 || !seen.insert(w).second)
            continue;
        if (out.romanian ? isRomanianStopWord(w) : isEnglishStopWord(w))
            continue;
        const auto* mapped = lex.lookup(w);
        if (out.romanian) {
            if (mapped)
                out.groups.push_back(*mapped);
            else if (knownEnglish && knownEnglish(w))
                out.groups.push_back({w});  // a name or an English word inside the question
            else
                out.unknown.push_back(w);
        } else if (known(w) || !mapped) {
            // Another form of a word already asked weighs with it ("treat ... treated").
            const std::string stem = englishStem(w);
            // Only the first word of each group is compared, so "treat" and "treated" end up as
            // one group of two alternatives instead of counting twice.
            auto same = std::find_if(out.groups.begin(), out.groups.end(), [&](const auto& g) {
                return englishStem(g.front()) == stem;
            });
            if (same != out.groups.end())
                same->push_back(w);
            else
                out.groups.push_back({w});
        } else {
            out.groups.push_back(*mapped);
        }
    }
    return out;
}

}  // namespace lumora::server
