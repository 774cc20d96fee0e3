#pragma once

#include "models/user_doc.h"
#include "platform/http_client.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace lumora {

// The client of docs.php: the user's documents, storage use, and each document's pages,
// contents and search. Pages read once stay cached for the run.
class DocsApi : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDefaultQuota = 52428800;
    static constexpr std::chrono::milliseconds kListTimeout{30000};
    static constexpr std::chrono::milliseconds kUploadTimeout{180000};
    static constexpr std::chrono::milliseconds kReportTimeout{15000};
    static constexpr int kBlock = 10;

    using Progress = std::function<void(qint64 sent, qint64 total)>;

    static DocsApi &instance();

    const QList<UserDoc> &docs() const { return m_docs; }
    qint64 used() const { return m_used; }
    qint64 quota() const { return m_quota; }
    bool loaded() const { return m_loaded; }

    QCoro::Task<> refresh();
    // `progress` follows the bytes sent.
    QCoro::Task<UserDoc> upload(QString filename, QByteArray bytes, Progress progress = {});
    // Never fails.
    QCoro::Task<> report(QString filename, qint64 bytes, QString reason);
    QCoro::Task<> remove(UserDoc doc);
    QCoro::Task<> rename(UserDoc doc, QString title);
    // The reads take the screen that shows them: it going away gives them up (RequestCancelled).
    QCoro::Task<std::pair<UserDoc, QList<DocPage>>> toc(QString uid, RequestContext context = {});
    QCoro::Task<std::optional<DocPage>> page(QString uid, int n, RequestContext context = {});
    QCoro::Task<QList<DocHit>> search(QString uid, QString query, RequestContext context = {});

    // The page as cached, without asking.
    std::optional<DocPage> cachedPage(const QString &uid, int n) const;

    // The first page of the ten-page block that holds page n.
    static int blockStart(int n) { return ((n - 1) / kBlock) * kBlock + 1; }

signals:
    void changed();

private:
    DocsApi();
    void reset();
    QCoro::Task<Headers> headers(bool json);

    std::shared_ptr<HttpClient> m_http;
    QList<UserDoc> m_docs;
    qint64 m_used = 0;
    qint64 m_quota = kDefaultQuota;
    bool m_loaded = false;
    QHash<QString, QMap<int, DocPage>> _pages;
};

} // namespace lumora
