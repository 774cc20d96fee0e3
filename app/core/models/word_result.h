#pragma once

#include "search_result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace lumora {

// How a word search matches: the word itself, its forms, or the words around it.
enum class WordMode { exact, extended, context };

// "exact", "extended", "context": the wire value.
QString wordModeName(WordMode mode);
// "words_mode_" and the name; "_help" after it names the mode's explanation.
QString labelKey(WordMode mode);

// One verse that contains the word, with the spans that match.
struct WordHit
{
    QString ref;
    QString book;
    int chapter = 0;
    int verse = 0;
    QString text;
    QList<std::pair<int, int>> highlights; // start, end in `text`
    bool hasCommentary = false;

    // Throws SearchDecodeError without a numeric chapter or verse, or on an "hl" element that
    // is not a list starting with two numbers.
    static WordHit fromJson(const QJsonObject &object);
};

// How often the word occurs in one book.
struct WordBookCount
{
    QString code;
    QString name;
    int verses = 0;
    int occ = 0;

    static WordBookCount fromJson(const QJsonObject &object);
};

// The answer of words.php: totals, counts per book and one page of hits.
struct WordResponse
{
    QString query;
    int totalVerses = 0;
    int totalOcc = 0;
    QList<WordBookCount> books;
    QList<WordHit> results;
    int page = 0;
    bool hasMore = false;
    int ms = 0;

    static WordResponse fromJson(const QJsonObject &object);
    // This page's totals followed by the hits of `next`, at `next`'s page.
    WordResponse append(const WordResponse &next) const;
};

} // namespace lumora
