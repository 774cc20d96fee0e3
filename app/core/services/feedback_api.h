#pragma once

#include "models/bible_ref.h"
#include "platform/http_client.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace lumora {

// A reader's reaction to a verse for a question, sent by name.
enum class FeedbackSignal { context, mark, thread, unmark };

QString feedbackSignalName(FeedbackSignal signal);

// Tells the service how readers react to hits, and whether this device marked a verse as an
// answer to a question. Silent on every failure.
class FeedbackApi
{
public:
    static constexpr std::chrono::milliseconds kAskTimeout{15000};
    static constexpr std::chrono::milliseconds kSendTimeout{20000};

    static FeedbackApi &instance();

    // The question trimmed and in lower case, "|", and the anchor verse's apiRef.
    static QString _k(const QString &query, const RefTarget &target);

    // Known marks of this run first; otherwise asks the service. False on any failure, which
    // is not remembered.
    QCoro::Task<bool> isMarked(QString query, RefTarget target);
    // The mark as known in this run, without asking.
    std::optional<bool> cachedMark(const QString &query, const RefTarget &target) const;
    // Remembers the mark at once, then sends mark or unmark.
    QCoro::Task<> setMarked(QString query, RefTarget target, bool marked,
                            std::optional<RefTarget> from = std::nullopt);
    // Context and thread go out once per question, verse and run; never fails.
    QCoro::Task<> send(QString query, RefTarget target, FeedbackSignal signal,
                       std::optional<RefTarget> from = std::nullopt);

    FeedbackApi(const FeedbackApi &) = delete;
    FeedbackApi &operator=(const FeedbackApi &) = delete;

private:
    FeedbackApi();
    void reset();

    std::shared_ptr<HttpClient> m_http;
    QHash<QString, bool> _marks;
    QSet<QString> _sent;
};

} // namespace lumora
