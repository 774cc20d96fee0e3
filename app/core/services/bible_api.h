#pragma once

#include "models/bible_ref.h"
#include "models/book_catalog.h"
#include "models/commentary.h"
#include "models/explanation.h"
#include "models/related_verse.h"
#include "models/relevance.h"
#include "models/verse_preview.h"
#include "platform/http_client.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace lumora {

// The one client of the Bible endpoints. Every answer is remembered for the rest of the run,
// so screens may ask again freely. Failures are SearchException "timeout", "offline" or
// "server"; an answer that lacks a required field counts as "server".
class BibleApi
{
public:
    static constexpr std::chrono::milliseconds kTimeout{30000};
    static constexpr int kExplainTries = 3;

    static BibleApi &instance();

    // Callers at the same time share one request. An answer without verse counts is given to
    // those who asked but not kept, so a later call can still get a usable one.
    QCoro::Task<BookCatalog> catalog();
    // A verse, a verse range or a whole chapter.
    // The reads below take the screen that shows them: it going away gives them up
    // (RequestCancelled). The shared ones (catalogue, explanations) belong to nobody.
    QCoro::Task<VersePreview> verse(RefTarget target, RequestContext context = {});
    // The verse `step` verses away, across chapters and books; none for a whole chapter, at
    // either end of the Bible or on any failure.
    QCoro::Task<std::optional<RefTarget>> neighbor(RefTarget target, int step,
                                                   RequestContext context = {});
    QCoro::Task<CommentaryData> commentary(RefTarget target, RequestContext context = {});
    QCoro::Task<QList<RefTarget>> citedBy(RefTarget target, RequestContext context = {});
    QCoro::Task<QList<RelatedVerse>> related(RefTarget target, RequestContext context = {});
    // Callers asking the same at the same time share one request; a failed one is forgotten
    // so that the next call asks again. None for an empty question or on failure.
    QCoro::Task<std::optional<Explanation>> explain(QString question, RefTarget target,
                                                    std::optional<int> chunk = std::nullopt);
    // None for an empty question or no targets, when the service is busy or on failure.
    QCoro::Task<std::optional<RelevanceResult>> relevance(QString question, RefTarget root,
                                                          QList<RefTarget> targets,
                                                          RequestContext context = {});

    BibleApi(const BibleApi &) = delete;
    BibleApi &operator=(const BibleApi &) = delete;

private:
    // An explanation request in flight or finished; `done` notifies those who wait.
    struct PendingExplanation
    {
        Observable<bool> done{false};
        std::optional<Explanation> result;
    };

    // The catalogue request in flight: its answer or its failure.
    struct PendingCatalog
    {
        Observable<bool> done{false};
        std::optional<BookCatalog> result;
        std::exception_ptr failure;
    };

    BibleApi();
    void reset();
    QCoro::Task<> runCatalog(std::shared_ptr<PendingCatalog> pending);
    QCoro::Task<QJsonObject> ask(QString file, QueryItems query, RequestContext context = {});
    QCoro::Task<> runExplanation(QString key, std::shared_ptr<PendingExplanation> pending,
                                 QueryItems query);

    std::unique_ptr<HttpClient> m_http;
    std::optional<BookCatalog> m_catalog;
    std::shared_ptr<PendingCatalog> m_catalogRequest;
    QHash<QString, VersePreview> m_verses;
    QHash<QString, CommentaryData> m_commentaries;
    QHash<QString, RefTarget> m_neighbors;
    QHash<QString, QList<RefTarget>> m_citedBy;
    QHash<QString, QList<RelatedVerse>> m_related;
    QHash<QString, std::shared_ptr<PendingExplanation>> m_explanations;
};

} // namespace lumora
