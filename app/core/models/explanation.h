#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>

namespace lumora {

// A marked span of a chunk: offsets into the chunk's segment texts joined together, the end
// not included. Level 1 is strong, any other level weak.
struct ExplanationMark
{
    int start = 0;
    int end = 0;
    int level = 0;

    bool operator==(const ExplanationMark &other) const = default;
};

// A key word of a chunk, in the same offsets.
struct KeyWord
{
    int start = 0;
    int end = 0;

    bool operator==(const KeyWord &other) const = default;
};

// The marks of one commentary chunk for one question.
struct ChunkMarks
{
    QList<ExplanationMark> marks;
    QList<KeyWord> words;

    bool isEmpty() const { return marks.isEmpty() && words.isEmpty(); }
    // Entries that are not lists of enough numbers are skipped; numbers are truncated.
    static ChunkMarks fromJson(const QJsonObject &object);
    bool operator==(const ChunkMarks &other) const = default;
};

// The explanation of a verse's commentary for a question: marks per chunk index.
class Explanation
{
public:
    Explanation() = default;
    explicit Explanation(QHash<int, ChunkMarks> chunks);

    // From the answer of explain.php: "chunks", each with "index", "marks" and "words".
    static Explanation fromJson(const QJsonObject &object);

    // That chunk's marks, or empty marks.
    ChunkMarks of(int index) const { return m_chunks.value(index); }
    const QHash<int, ChunkMarks> &chunks() const { return m_chunks; }

private:
    QHash<int, ChunkMarks> m_chunks;
};

} // namespace lumora
