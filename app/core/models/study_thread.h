#pragma once

#include "bible_ref.h"
#include "ordered_map.h"
#include "relevance.h"
#include "timestamp.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace lumora {

// One step of a thread; never changed once made.
struct ThreadNode
{
    int id = 0;
    std::optional<int> parent;
    RefTarget ref;
    std::optional<int> highlightChunk;
    Timestamp createdAt = Timestamp::now();

    bool operator==(const ThreadNode &other) const = default;
};

// The note of one step; an empty text counts as no note.
struct StepNote
{
    QString text;
    Timestamp at = Timestamp::now();

    bool operator==(const StepNote &other) const = default;
};

// A trail of reading: a tree of steps through references, rooted at the first one, with a
// current step and notes. Emits `changed` on every change a store must save or a screen
// must redraw.
class StudyThread : public QObject
{
    Q_OBJECT
public:
    // A stored or received record that cannot be a thread.
    class FormatError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // A new unsaved thread with one step.
    static std::shared_ptr<StudyThread> start(QString query, RefTarget target,
                                              std::optional<int> highlightChunk = std::nullopt);
    // Throws FormatError: "fir fără pași" when there are no steps, otherwise a type error.
    static std::shared_ptr<StudyThread> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    static QString newUid();

    const QString &uid() const { return m_uid; }
    const QString &query() const { return m_query; }
    Timestamp created() const { return m_created; }
    Timestamp updated() const { return m_updated; }
    bool saved() const { return m_saved; }
    void setSaved(bool saved) { m_saved = saved; }

    // The name the user gave, possibly empty; `title` is what is shown.
    const QString &storedTitle() const { return m_title; }
    QString title() const;
    void setTitle(const QString &title);

    const ThreadNode &rootNode() const;
    const RefTarget &root() const { return rootNode().ref; }
    const ThreadNode &current() const;
    int currentId() const { return m_currentId; }
    int nextId() const { return m_nextId; }
    bool canGoUp() const { return current().parent.has_value(); }
    const ThreadNode *node(int id) const;
    QList<ThreadNode> childrenOf(int id) const;
    QList<ThreadNode> pathTo(int id) const;
    const QList<ThreadNode> &allNodes() const { return m_nodes; }
    QList<RefTarget> allTargets() const;

    std::optional<StepNote> noteOf(int id) const;
    int noteCount() const;
    QList<std::pair<ThreadNode, StepNote>> notedSteps() const;
    // Every note entry, empty ones included, in insertion order.
    const OrderedMap<StepNote, int> &notes() const { return m_notes; }

    Relevance relevanceOf(const RefTarget &ref) const;
    bool isMutual(const RefTarget &ref) const;
    bool isVisited(const RefTarget &ref) const;
    // The first other step at the same verse.
    std::optional<ThreadNode> visitedBefore(const RefTarget &ref, int id) const;

    // Follows `ref` from the current step: an equal child is reused, otherwise a step is
    // added. Returns the step now current.
    ThreadNode goTo(const RefTarget &ref);
    void jumpTo(int id);
    void goUp();
    void setNote(int id, const QString &text);
    void setRelevance(const std::optional<RelevanceResult> &result);
    // Adds the other copy's missing steps and newer notes; never removes anything.
    bool mergeFrom(const StudyThread &other);

signals:
    void changed();

private:
    StudyThread() = default;
    void touch();
    int addNode(std::optional<int> parent, RefTarget ref, std::optional<int> highlightChunk,
                Timestamp createdAt);
    static QString verseKey(const RefTarget &ref);

    QString m_uid;
    QString m_query;
    QString m_title;
    Timestamp m_created;
    Timestamp m_updated;
    bool m_saved = false;
    QList<ThreadNode> m_nodes;
    QHash<int, qsizetype> m_nodeIndex;
    OrderedMap<StepNote, int> m_notes;
    QHash<QString, Relevance> m_relevance;
    QSet<QString> m_mutual;
    int m_nextId = 1;
    int m_currentId = 1;
};

} // namespace lumora
