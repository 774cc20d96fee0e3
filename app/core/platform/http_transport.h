#pragma once

#include "http_client.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace lumora {

// One request as the transport sends it; HttpClient fills it for each send form.
struct HttpRequest
{
    enum class Method { Get, Post };
    Method method = Method::Get;
    QUrl url;
    Headers headers;
    QByteArray body;
    // When not empty, the body is sent as multipart/form-data made of these parts.
    QList<MultipartPart> parts;
    // Asks for the bytes from here on ("Range: bytes=from-") when above 0.
    qint64 rangeFrom = 0;
    // Takes each arrived piece of a successful answer instead of the body; false stops it.
    std::function<bool(const QByteArray &)> onData;
    // Told the status and the announced length (-1 when none) once the answer begins, before
    // any piece reaches `onData`.
    std::function<void(int status, qint64 contentLength)> onHead;
    std::chrono::milliseconds timeout{0};
    // Told how much of the body has gone out, as it goes.
    std::function<void(qint64 sent, qint64 total)> onUploadProgress;
    // When above 0, `timeout` only waits for the answer to begin; after that the request fails
    // when no data arrives for this long.
    std::chrono::milliseconds idleTimeout{0};
    // When set, the request is aborted with RequestCancelled once this object is destroyed
    // (already destroyed: not sent at all).
    RequestContext context;
};

// Sends requests over the network. The implementation lives in the network module, a library
// of its own that is loaded with the first request: the toolkit's network stack and what it
// needs (Kerberos, proxy discovery) then cost nothing before the window is up.
class HttpTransport
{
public:
    // Aborts what is still pending: each fails with RequestCancelled, so that no waiting
    // coroutine is left suspended for ever.
    virtual ~HttpTransport() = default;
    // Throws HttpFailure when no HTTP answer came.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;

    // A transport of the network module, which is looked for next to the program and, for the
    // tests and benchmarks of a build tree, one folder up. Throws HttpFailure when the module
    // cannot be loaded.
    static std::unique_ptr<HttpTransport> create();
};

} // namespace lumora

// The one function the network module exports.
extern "C" {
using LumoraCreateHttpTransport = lumora::HttpTransport *(*)();
}
