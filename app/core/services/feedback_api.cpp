/*
 * Sends named reader reactions to feedback.php and asks it whether this device marked a verse for
 * a question. Both directions build one key from the question and the anchor verse; it indexes the
 * marks known in this run and, with the signal name added, the signals already sent. setMarked
 * records the mark and then goes through send, while isMarked looks at the recorded marks before
 * it uses the network. A platform reset swaps the client and empties both tables.
 */
#include "feedback_api.h"

#include "device_id.h"
#include "platform/platform.h"
#include "platform/response_rules.h"

namespace lumora {

namespace {

std::shared_ptr<HttpClient> newClient()
{
    // Requests in flight keep their pool; the last owner may be a reply's own finish.
    return {new HttpClient, [](HttpClient *c) { c->deleteLater(); }};
}

} // namespace

QString feedbackSignalName(FeedbackSignal signal)
{
    switch (signal) {
    case FeedbackSignal::context:
        return QStringLiteral("context");
    case FeedbackSignal::mark:
        return QStringLiteral("mark");
    case FeedbackSignal::thread:
        return QStringLiteral("thread");
    case FeedbackSignal::unmark:
        return QStringLiteral("unmark");
    }
    return {};
}

FeedbackApi &FeedbackApi::instance()
{
    static FeedbackApi api;
    static const bool hooked = [] {
        Platform::addResetHook([] { api.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return api;
}

FeedbackApi::FeedbackApi()
    : m_http(newClient())
{}

void FeedbackApi::reset()
{
    m_http = newClient();
    _marks.clear();
    _sent.clear();
}

// Case and outer spaces do not split entries: " Love " and "love" on a verse with apiRef R both
// give "love|R". Spaces inside the question still count.
QString FeedbackApi::_k(const QString &query, const RefTarget &target)
{
    return query.trimmed().toLower() + QLatin1Char('|') + target.anchorVerse().apiRef();
}

// An empty optional means the mark is not known yet, which differs from a known false.
std::optional<bool> FeedbackApi::cachedMark(const QString &query, const RefTarget &target) const
{
    const auto it = _marks.constFind(_k(query, target));
    if (it == _marks.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> FeedbackApi::isMarked(QString query, RefTarget target)
{
    const QString key = _k(query, target);
    if (const auto it = _marks.constFind(key); it != _marks.constEnd())
        co_return *it;
    // This copy keeps the client alive across the waits below and shows afterwards whether a reset
    // has replaced m_http.
    const std::shared_ptr<HttpClient> http = m_http;
    try {
        const QString device = co_await DeviceId::get();
        const QUrl url = HttpClient::apiUrl(QStringLiteral("feedback.php"),
                                            {{QStringLiteral("q"), query},
                                             {QStringLiteral("ref"), target.anchorVerse().apiRef()},
                                             {QStringLiteral("device"), device}});
        auto awaited = http->get(url, {}, kAskTimeout);
        const HttpResponse response = co_await std::move(awaited);
        const auto object = ResponseRules::jsonObject(response.body);
        if (!object)
            co_return false;
        const QJsonValue marked = object->value(QLatin1String("marked"));
        // A missing or non-boolean "marked" counts as false and is remembered, unlike a body that
        // is no JSON object, which returned above without an entry.
        const bool isMarked = marked.isBool() && marked.toBool();
        // A reset while asking belongs to another run; its answer is not kept.
        if (http == m_http)
            _marks.insert(key, isMarked);
        co_return isMarked;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> FeedbackApi::setMarked(QString query, RefTarget target, bool marked,
                                     std::optional<RefTarget> from)
{
    // The entry stays even when the signal is lost, because send swallows the failure; isMarked
    // then answers from it.
    _marks.insert(_k(query, target), marked);
    co_await send(std::move(query), std::move(target),
                  marked ? FeedbackSignal::mark : FeedbackSignal::unmark, std::move(from));
}

QCoro::Task<> FeedbackApi::send(QString query, RefTarget target, FeedbackSignal signal,
                                std::optional<RefTarget> from)
{
    if (query.trimmed().isEmpty() || !target.vs())
        co_return;
    // Mark and unmark skip this check, since a reader may switch a mark back and forth and each
    // change has to go out.
    if (signal == FeedbackSignal::context || signal == FeedbackSignal::thread) {
        const QString key = _k(query, target) + QLatin1Char('|') + feedbackSignalName(signal);
        if (_sent.contains(key))
            co_return;
        // Recorded before the first wait, so a second call made meanwhile is already turned away.
        // A failed request does not remove the key.
        _sent.insert(key);
    }
    const std::shared_ptr<HttpClient> http = m_http;
    try {
        const QString device = co_await DeviceId::get();
        QueryItems fields{{QStringLiteral("q"), query},
                          {QStringLiteral("ref"), target.anchorVerse().apiRef()},
                          {QStringLiteral("signal"), feedbackSignalName(signal)},
                          {QStringLiteral("device"), device}};
        if (from)
            fields.append({QStringLiteral("from"), from->anchorVerse().apiRef()});
        co_await ResponseRules::quiet(
            http->postForm(HttpClient::apiUrl(QStringLiteral("feedback.php")), std::move(fields),
                           kSendTimeout));
    } catch (...) {
        // A lost signal is not worth a message or a retry.
    }
}

} // namespace lumora
