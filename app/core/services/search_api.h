#pragma once

#include "models/search_result.h"
#include "models/search_scope.h"
#include "models/word_result.h"
#include "platform/http_client.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>

namespace lumora {

// The client of search.php and words.php. The search screen owns one for its lifetime; it is
// not shared. Failures are SearchException "timeout", "offline", "busy" or "server"; an answer
// that cannot be decoded throws SearchDecodeError.
class SearchApi
{
public:
    static constexpr std::chrono::milliseconds kSearchTimeout{45000};
    static constexpr std::chrono::milliseconds kWordsTimeout{30000};

    struct SearchOptions
    {
        int limit = 8;
        bool noLog = false;
    };

    struct WordOptions
    {
        WordMode mode = WordMode::exact;
        int page = 0;
        int size = 50; // 0 asks for the totals alone
    };

    // Every request of this client belongs to `context` (the screen that owns it): it going
    // away gives them up (RequestCancelled).
    explicit SearchApi(QObject *context = nullptr);
    ~SearchApi();
    SearchApi(const SearchApi &) = delete;
    SearchApi &operator=(const SearchApi &) = delete;

    // `q` is sent as given.
    QCoro::Task<SearchResponse> search(QString q, SearchScope scope, SearchOptions options);
    QCoro::Task<SearchResponse> search(QString q, SearchScope scope)
    {
        return search(std::move(q), std::move(scope), SearchOptions{});
    }
    QCoro::Task<WordResponse> words(QString q, SearchScope scope, WordOptions options);
    QCoro::Task<WordResponse> words(QString q, SearchScope scope)
    {
        return words(std::move(q), std::move(scope), WordOptions{});
    }

private:
    // Requests in flight share it, so that they finish safely when the owner goes away first.
    std::shared_ptr<HttpClient> m_http;
    RequestContext m_context;
};

} // namespace lumora
