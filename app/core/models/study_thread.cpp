/*
 * Keeps a course of reading as a tree of steps that name their parent by id, with a current step,
 * notes by step id and a relevance table. m_nodes holds the steps and m_nodeIndex maps an id to
 * its place there, so the two must change together. start and fromJson both leave at least one
 * step, which rootNode and current require. goTo, setTitle and setNote call touch, which renews
 * the time and signals the change, while jumpTo and setRelevance only signal. mergeFrom joins
 * another copy by matching steps on parent and reference.
 */
#include "study_thread.h"

#include "platform/secure_random.h"
#include "record_json.h"

#include <QJsonArray>

#include <algorithm>

namespace lumora {

namespace {

const QString kNoSteps = QStringLiteral("fir fără pași");

[[noreturn]] void typeError(const char *what)
{
    throw StudyThread::FormatError(std::string("fir: tip greșit pentru ") + what);
}

// A missing or null value is no number and is refused before the optional is unwrapped.
int requiredInteger(const QJsonValue &value, const char *what)
{
    if (!value.isDouble())
        typeError(what);
    try {
        return *RecordJson::optionalInteger(value);
    } catch (const RecordJson::Unreadable &) {
        typeError(what);
    }
}

std::optional<int> optionalInteger(const QJsonValue &value, const char *what)
{
    try {
        return RecordJson::optionalInteger(value);
    } catch (const RecordJson::Unreadable &) {
        typeError(what);
    }
}

} // namespace

std::shared_ptr<StudyThread> StudyThread::start(QString query, RefTarget target,
                                                std::optional<int> highlightChunk)
{
    std::shared_ptr<StudyThread> thread(new StudyThread);
    thread->m_uid = newUid();
    thread->m_query = std::move(query);
    thread->m_created = Timestamp::now();
    thread->m_updated = thread->m_created;
    thread->addNode(std::nullopt, std::move(target), highlightChunk, thread->m_created);
    thread->m_currentId = 1;
    return thread;
}

QString StudyThread::newUid()
{
    return SecureRandom::text(20);
}

std::shared_ptr<StudyThread> StudyThread::fromJson(const QJsonObject &o)
{
    std::shared_ptr<StudyThread> thread(new StudyThread);
    const Timestamp now = Timestamp::now();
    thread->m_uid = RecordJson::text(o.value(QLatin1String("uid")));
    thread->m_query = RecordJson::text(o.value(QLatin1String("query")));
    thread->m_title = RecordJson::text(o.value(QLatin1String("title")));
    thread->m_created = RecordJson::time(o.value(QLatin1String("created")), now);
    thread->m_updated = RecordJson::time(o.value(QLatin1String("updated")), now);

    const QJsonValue nodes = o.value(QLatin1String("nodes"));
    if (!RecordJson::isAbsent(nodes) && !nodes.isArray())
        typeError("nodes");
    const QJsonArray list = nodes.toArray();
    // An absent list and an empty one are refused alike, because rootNode falls back on the first
    // step and needs one to exist.
    if (list.isEmpty())
        throw FormatError(kNoSteps.toStdString());
    int largest = 0;
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            typeError("nodes");
        const QJsonObject step = value.toObject();
        ThreadNode node;
        node.id = requiredInteger(step.value(QLatin1String("id")), "id");
        node.parent = optionalInteger(step.value(QLatin1String("parent")), "parent");
        const QJsonValue ref = step.value(QLatin1String("ref"));
        if (!ref.isObject())
            typeError("ref");
        const std::optional<RefTarget> target = RefTarget::fromJson(ref.toObject());
        if (!target)
            typeError("ref");
        node.ref = *target;
        node.highlightChunk = optionalInteger(step.value(QLatin1String("hi")), "hi");
        node.createdAt = RecordJson::time(step.value(QLatin1String("at")), now);
        largest = std::max(largest, node.id);
        // A repeated id overwrites the earlier step in its old place: ids 1, 2, 1 leave two steps,
        // the first with the third entry's contents.
        if (const auto it = thread->m_nodeIndex.constFind(node.id);
            it != thread->m_nodeIndex.cend()) {
            thread->m_nodes[*it] = node;
        } else {
            thread->m_nodeIndex.insert(node.id, thread->m_nodes.size());
            thread->m_nodes.append(node);
        }
    }
    // New ids start above the largest one read, so steps 1 and 5 are followed by 6.
    thread->m_nextId = largest + 1;

    const QJsonValue current = o.value(QLatin1String("current"));
    const std::optional<int> currentId = optionalInteger(current, "current");
    // A current id that names no step falls back on the root; the steps must already be read for
    // this lookup to work.
    thread->m_currentId = currentId && thread->node(*currentId) ? *currentId
                                                                : thread->rootNode().id;

    const QJsonValue notes = o.value(QLatin1String("notes"));
    if (notes.isObject()) {
        // A JSON object comes back with its keys sorted as texts ("10" before "2"), so the
        // notes are taken in the order of their step ids, the order of reading.
        const QJsonObject map = notes.toObject();
        QList<std::pair<int, QJsonObject>> read;
        for (auto it = map.begin(); it != map.end(); ++it) {
            bool ok = false;
            const int id = it.key().toInt(&ok, 10);
            // Keys that are not whole numbers and values that are not objects are dropped without
            // failing the whole record.
            if (ok && it.value().isObject())
                read.append({id, it.value().toObject()});
        }
        std::stable_sort(read.begin(), read.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[id, note] : read)
            thread->m_notes.insert(id, StepNote{RecordJson::text(note.value(QLatin1String("t"))),
                                                RecordJson::time(note.value(QLatin1String("at")),
                                                                 now)});
    }
    thread->m_saved = true;
    return thread;
}

// Writes the parent as null for a step without one and leaves out "hi" when there is no highlight.
// The relevance table is not part of the record, so it has to be set again after loading.
QJsonObject StudyThread::toJson() const
{
    QJsonArray nodes;
    for (const ThreadNode &node : m_nodes) {
        QJsonObject step{{QStringLiteral("id"), node.id},
                         {QStringLiteral("parent"),
                          node.parent ? QJsonValue(*node.parent) : QJsonValue(QJsonValue::Null)},
                         {QStringLiteral("ref"), node.ref.toJson()},
                         {QStringLiteral("at"), node.createdAt.toIso()}};
        if (node.highlightChunk)
            step.insert(QStringLiteral("hi"), *node.highlightChunk);
        nodes.append(step);
    }
    QJsonObject notes;
    for (const auto &[id, note] : m_notes)
        notes.insert(QString::number(id), QJsonObject{{QStringLiteral("t"), note.text},
                                                      {QStringLiteral("at"), note.at.toIso()}});
    return {{QStringLiteral("v"), 1},
            {QStringLiteral("uid"), m_uid},
            {QStringLiteral("query"), m_query},
            {QStringLiteral("title"), m_title},
            {QStringLiteral("created"), m_created.toIso()},
            {QStringLiteral("updated"), m_updated.toIso()},
            {QStringLiteral("current"), m_currentId},
            {QStringLiteral("nodes"), nodes},
            {QStringLiteral("notes"), notes}};
}

QString StudyThread::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    if (!m_query.isEmpty())
        return m_query;
    return root().label();
}

// A blank title clears the stored one, and title() then falls back on the query or the root's
// label.
void StudyThread::setTitle(const QString &title)
{
    m_title = title.trimmed();
    touch();
}

const ThreadNode &StudyThread::rootNode() const
{
    const auto it = std::find_if(m_nodes.begin(), m_nodes.end(),
                                 [](const ThreadNode &n) { return !n.parent; });
    // Every parent link may point backwards in a damaged record; the first step then leads.
    return it != m_nodes.end() ? *it : m_nodes.front();
}

const ThreadNode &StudyThread::current() const
{
    const ThreadNode *found = node(m_currentId);
    return found ? *found : rootNode();
}

// The pointer leads into m_nodes and holds only until the next step is added, since the list may
// then move.
const ThreadNode *StudyThread::node(int id) const
{
    const auto it = m_nodeIndex.constFind(id);
    return it == m_nodeIndex.cend() ? nullptr : &m_nodes[*it];
}

QList<ThreadNode> StudyThread::childrenOf(int id) const
{
    QList<ThreadNode> out;
    for (const ThreadNode &n : m_nodes)
        if (n.parent == id)
            out.append(n);
    return out;
}

// Climbs the parent links and puts each step in front, so the list runs from the root down: with 1
// above 3 above 4, pathTo(4) gives 1, 3, 4. An unknown id gives an empty list.
QList<ThreadNode> StudyThread::pathTo(int id) const
{
    QList<ThreadNode> out;
    const ThreadNode *at = node(id);
    // Bounded by the number of steps so that a damaged parent chain cannot loop.
    for (qsizetype guard = 0; at && guard <= m_nodes.size(); ++guard) {
        out.prepend(*at);
        at = at->parent ? node(*at->parent) : nullptr;
    }
    return out;
}

QList<RefTarget> StudyThread::allTargets() const
{
    QList<RefTarget> out;
    out.reserve(m_nodes.size());
    for (const ThreadNode &n : m_nodes)
        out.append(n.ref);
    return out;
}

std::optional<StepNote> StudyThread::noteOf(int id) const
{
    const StepNote *note = m_notes.find(id);
    if (!note || note->text.isEmpty())
        return std::nullopt;
    return *note;
}

int StudyThread::noteCount() const
{
    return static_cast<int>(std::count_if(m_notes.begin(), m_notes.end(), [](const auto &pair) {
        return !pair.second.text.isEmpty();
    }));
}

QList<std::pair<ThreadNode, StepNote>> StudyThread::notedSteps() const
{
    QList<std::pair<ThreadNode, StepNote>> out;
    // fromJson does not match note ids against the steps, so a note without a step can occur and
    // is passed over.
    for (const auto &[id, note] : m_notes) {
        const ThreadNode *step = node(id);
        if (step && !note.text.isEmpty())
            out.append({*step, note});
    }
    return out;
}

// Relevance, mutual and visited lookups compare anchor verses only, so two passages with the same
// anchor verse count as one place; goTo compares whole references.
QString StudyThread::verseKey(const RefTarget &ref)
{
    return ref.anchorVerse().apiRef();
}

Relevance StudyThread::relevanceOf(const RefTarget &ref) const
{
    return m_relevance.value(verseKey(ref), Relevance::necunoscut);
}

bool StudyThread::isMutual(const RefTarget &ref) const
{
    return m_mutual.contains(verseKey(ref));
}

bool StudyThread::isVisited(const RefTarget &ref) const
{
    const QString key = verseKey(ref);
    return std::any_of(m_nodes.begin(), m_nodes.end(),
                       [&](const ThreadNode &n) { return verseKey(n.ref) == key; });
}

std::optional<ThreadNode> StudyThread::visitedBefore(const RefTarget &ref, int id) const
{
    const QString key = verseKey(ref);
    for (const ThreadNode &n : m_nodes)
        if (n.id != id && verseKey(n.ref) == key)
            return n;
    return std::nullopt;
}

int StudyThread::addNode(std::optional<int> parent, RefTarget ref,
                         std::optional<int> highlightChunk, Timestamp createdAt)
{
    const int id = m_nextId++;
    // The size before the append is the new step's position, so the index is written first.
    m_nodeIndex.insert(id, m_nodes.size());
    m_nodes.append(ThreadNode{id, parent, std::move(ref), highlightChunk, createdAt});
    return id;
}

ThreadNode StudyThread::goTo(const RefTarget &ref)
{
    // Going again to a reference already opened from the current step reuses that child; the same
    // reference elsewhere in the tree does not count, and a new step is added here.
    const auto child = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const ThreadNode &n) {
        return n.parent == m_currentId && n.ref == ref;
    });
    m_currentId = child != m_nodes.end()
                      ? child->id
                      : addNode(m_currentId, ref, std::nullopt, Timestamp::now());
    touch();
    return current();
}

void StudyThread::jumpTo(int id)
{
    if (id == m_currentId || !node(id))
        return;
    m_currentId = id;
    // Moving about leaves m_updated alone, since mergeFrom uses that time to choose between
    // titles.
    emit changed();
}

void StudyThread::goUp()
{
    if (const std::optional<int> parent = current().parent)
        jumpTo(*parent);
}

// Clearing a note stores an empty text with the present time, which noteOf treats as no note. The
// time lets mergeFrom prefer the clearing to an older text in another copy.
void StudyThread::setNote(int id, const QString &text)
{
    m_notes.insert(id, StepNote{text.trimmed(), Timestamp::now()});
    touch();
}

void StudyThread::setRelevance(const std::optional<RelevanceResult> &result)
{
    if (!result || result->levels.isEmpty())
        return;
    m_relevance = result->levels;
    m_mutual = result->mutual;
    emit changed();
}

// Brings in the other copy's steps, notes and title. Say step 1 has child 2 for B here, and child
// 2 for C and child 3 for B there: 1 maps to 1, C is added here as 3, and their 3 maps to our 2,
// so their note on 3 is weighed against our note on 2.
bool StudyThread::mergeFrom(const StudyThread &other)
{
    QList<ThreadNode> steps = other.m_nodes;
    // Parents have to be mapped before their children; addNode gives a child a larger id than its
    // parent, so id order does this.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ThreadNode &a, const ThreadNode &b) { return a.id < b.id; });
    QHash<int, int> mapped;
    bool changedAny = false;
    for (const ThreadNode &step : steps) {
        std::optional<int> parent;
        if (step.parent) {
            const auto it = mapped.constFind(*step.parent);
            // Without a mapped parent the step has no place here, and its descendants are passed
            // over in the same way.
            if (it == mapped.cend())
                continue;
            parent = *it;
        }
        const auto local = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const ThreadNode &n) {
            return n.parent == parent && n.ref == step.ref;
        });
        if (local != m_nodes.end()) {
            mapped.insert(step.id, local->id);
        } else {
            mapped.insert(step.id, addNode(parent, step.ref, step.highlightChunk, step.createdAt));
            changedAny = true;
        }
    }
    for (const auto &[id, incoming] : other.m_notes) {
        const auto it = mapped.constFind(id);
        if (it == mapped.cend())
            continue;
        const StepNote *mine = m_notes.find(*it);
        // On equal times the local note stays.
        if (mine && mine->at >= incoming.at)
            continue;
        // A newer note with the same text only brings its time, which is not reported as a change.
        if (!mine || mine->text != incoming.text)
            changedAny = true;
        m_notes.insert(*it, incoming);
    }
    // This test needs m_updated as it was before the merge, so the time is raised only after the
    // title is settled.
    if (other.m_updated > m_updated && other.m_title != m_title) {
        m_title = other.m_title;
        changedAny = true;
    }
    if (changedAny) {
        // Takes the later of the two times and not the present one, so touch() is not used here.
        if (other.m_updated > m_updated)
            m_updated = other.m_updated;
        emit changed();
    }
    return changedAny;
}

void StudyThread::touch()
{
    m_updated = Timestamp::now();
    emit changed();
}

} // namespace lumora
