#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace lumora {

// The client of know.php: the knowledge documents (the chronology and the themes) with their
// drafts, versions and history. Every operation fails with KnowError.
class KnowApi
{
public:
    static constexpr std::chrono::milliseconds kGetTimeout{60000};
    static constexpr std::chrono::milliseconds kPostTimeout{90000};

    static KnowApi &instance();

    // The reads take the screen that shows them: it going away gives them up (RequestCancelled).
    QCoro::Task<QJsonArray> list(RequestContext context = {});
    // "doc", "base", "is_draft", "published".
    QCoro::Task<QJsonObject> get(QString kind, QString slug, RequestContext context = {});
    // "doc" (with the service's "ok" marks), "base" and, for a theme, "slug". A theme without
    // a slug is created.
    QCoro::Task<QJsonObject> save(QString kind, std::optional<QString> slug, QJsonObject doc,
                                  std::optional<QString> base, bool force = false);
    QCoro::Task<QJsonObject> publish(QString kind, QString slug);
    QCoro::Task<> discard(QString kind, QString slug);
    QCoro::Task<> remove(QString slug);
    QCoro::Task<QJsonArray> history(QString kind, QString slug, RequestContext context = {});
    QCoro::Task<> restore(qint64 id);
    QCoro::Task<QJsonObject> test(QString kind, QJsonObject doc, QString question);

    KnowApi(const KnowApi &) = delete;
    KnowApi &operator=(const KnowApi &) = delete;

private:
    KnowApi();
    void reset();
    QCoro::Task<Headers> headers();
    QCoro::Task<QJsonObject> getAction(QueryItems query, RequestContext context);
    QCoro::Task<QJsonObject> postAction(QString action, QJsonObject body);

    std::shared_ptr<HttpClient> m_http;
};

} // namespace lumora
