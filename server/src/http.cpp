/*
 * Adapts httplib requests and responses to handlers that take a Call and return JSON. Router
 * registers lambdas; the JSON routes go through run, which checks the body size, builds the Call,
 * sends the handler's result with status 200 and turns exceptions into an error envelope. File
 * routes bypass run: they ask the handler for a FileAnswer and stream that file through a content
 * provider. The lambdas copy their handler, so it lives as long as the route, while a Call merely
 * borrows its request and must not outlive it.
 */
#include "http.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <regex>

namespace lumora::server {

std::optional<std::string> Call::param(const std::string& name) const
{
    if (!req_.has_param(name.c_str()))
        return std::nullopt;
    return req_.get_param_value(name.c_str());
}

std::string Call::required(const std::string& name) const
{
    auto v = param(name);
    // An empty value counts as missing, so a caller that gets a string back has at least one
    // character.
    if (!v || v->empty())
        throw ApiError(400, "bad_request", "missing parameter " + name);
    return *v;
}

int Call::integer(const std::string& name, int fallback, int min, int max) const
{
    auto v = param(name);
    // An absent or empty parameter gives the fallback as it is; the fallback does not pass through
    // the clamp below.
    if (!v || v->empty())
        return fallback;
    // Receives how many characters stoll consumed: for "12abc" it is 2 against a size of 5, so the
    // text is refused instead of read as 12.
    size_t used = 0;
    long long n = 0;
    try {
        n = std::stoll(*v, &used);
    } catch (...) {
        // Text without a number and numbers beyond long long both throw. The value is not empty
        // here, so 0 can't equal its size and the check below refuses it.
        used = 0;
    }
    if (used != v->size())
        throw ApiError(400, "bad_request", "parameter " + name + " is not a number");
    // Out-of-range numbers are pulled to the nearest limit, not refused: with limits 1 and 50, 900
    // becomes 50. The caller must pass min no greater than max.
    return static_cast<int>(std::clamp<long long>(n, min, max));
}

const json& Call::body() const
{
    // Parsed on first use and kept, so the returned reference stays good for as long as the Call.
    // A refused body is not kept, so asking again throws again.
    if (!body_) {
        // With exceptions off, malformed text yields a discarded value, which lets the client get
        // bad_json instead of the general answer run gives for a json::exception.
        json j = json::parse(req_.body, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            throw ApiError(400, "bad_json", "the body must be a JSON object");
        body_ = std::move(j);
    }
    return *body_;
}

std::optional<std::string> Call::header(const std::string& name) const
{
    if (!req_.has_header(name.c_str()))
        return std::nullopt;
    return req_.get_header_value(name.c_str());
}

std::string Call::host() const
{
    return req_.get_header_value("Host");
}

std::string Call::remoteAddress() const
{
    return req_.remote_addr;
}

json okJson(json body)
{
    // Needs an object or null, which becomes an object; a string key on an array or a plain value
    // throws. An "ok" set by the caller is overwritten.
    body["ok"] = true;
    return body;
}

namespace {

void sendJson(httplib::Response& res, int status, const json& j)
{
    res.status = status;
    // The replace handler substitutes invalid UTF-8. The default one would throw, and from
    // sendError that would happen inside a catch block of run and escape it.
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& code,
               const std::string& message)
{
    json j{{"ok", false}, {"error", code}};
    if (!message.empty())
        j["message"] = message;
    sendJson(res, status, j);
}

// The service's messages are written in English and answered in Romanian unless the
// request's Accept-Language asks for English; a text with a variable tail is matched by its
// fixed beginning.
static std::string localizedMessage(const std::string& message, const httplib::Request& req)
{
    if (message.empty())
        return message;
    const std::string wanted = req.get_header_value("Accept-Language");
    // Looks just at the start of the header: "en-GB,ro" gets English, while "ro,en" or no header
    // gets Romanian.
    if (wanted.rfind("en", 0) == 0)
        return message;
    // An entry ending in a space stands for a message with a variable tail; the others must match
    // in full. That is why "unknown book " and "unknown book" can both be listed.
    static const std::pair<const char*, const char*> kRomanian[] = {
        {"wrong e-mail or password", "e-mail sau parolă greșită"},
        {"not an e-mail address", "nu este o adresă de e-mail"},
        {"the password needs at least 8 characters", "parola trebuie să aibă cel puțin 8 caractere"},
        {"the name is too long", "numele este prea lung"},
        {"an account with this e-mail exists", "există deja un cont cu acest e-mail"},
        {"sign in again", "conectează-te din nou"},
        {"the account no longer exists", "contul nu mai există"},
        {"provider is lumora or velmar", "furnizorul este lumora sau velmar"},
        {"a bearer token is needed", "este nevoie de conectare"},
        {"the access token has expired", "conectarea a expirat"},
        {"unknown action", "acțiune necunoscută"},
        {"too many references", "prea multe trimiteri"},
        {"a step needs a verse", "pasul are nevoie de un verset"},
        {"not a reference", "nu este o trimitere"},
        {"unknown book ", "carte necunoscută: "},
        {"unknown book", "carte necunoscută"},
        {"no such chapter", "capitolul nu există"},
        {"no such verse", "versetul nu există"},
        {"device identifier too long", "identificatorul dispozitivului este prea lung"},
        {"a verse is needed", "este nevoie de un verset"},
        {"question too long", "întrebarea este prea lungă"},
        {"unknown signal", "semnal necunoscut"},
        {"event name too long", "numele evenimentului este prea lung"},
        {"detail too long", "detaliul este prea lung"},
        {"no such search", "căutarea nu există"},
        {"missing parameter ", "lipsește parametrul "},
        {"missing field ", "lipsește câmpul "},
        {"the body must be a JSON object", "conținutul trebuie să fie un obiect JSON"},
        {"a field has the wrong type", "un câmp are tipul greșit"},
        {"a record needs a uid", "înregistrarea are nevoie de un uid"},
        {"put must be a list", "put trebuie să fie o listă"},
        {"a record must be an object with a uid", "înregistrarea trebuie să fie un obiect cu uid"},
        {"a record needs its updated time", "înregistrarea are nevoie de ora modificării"},
        {"delete must be an object", "delete trebuie să fie un obiect"},
        {"a deletion needs its time", "ștergerea are nevoie de ora ei"},
        {"too many records in one request", "prea multe înregistrări într-o cerere"},
        {"unknown scope", "domeniu necunoscut"},
        {"too many attempts; try again in ", "prea multe încercări; încearcă din nou peste "},
    };
    for (const auto& [english, romanian] : kRomanian) {
        const std::string prefix(english);
        if (message == prefix)
            return romanian;
        // The tail is carried over untranslated: "missing parameter q" becomes "lipsește
        // parametrul q".
        if (prefix.back() == ' ' && message.rfind(prefix, 0) == 0)
            return romanian + message.substr(prefix.size());
    }
    // A message without an entry goes out in English, so a new one still reaches the client before
    // it is translated.
    return message;
}

// Runs a handler inside the envelope; nothing internal (paths, SQL, traces) leaves here.
void run(const Handler& h, const httplib::Request& req, httplib::Response& res,
         size_t maxBody = kMaxRequestBody)
{
    try {
        // A body of exactly maxBody bytes is accepted. The check runs before the handler, so an
        // oversized body is never parsed as JSON here.
        if (req.body.size() > maxBody)
            throw ApiError(413, "too_large");
        Call call(req);
        sendJson(res, 200, h(call));
    } catch (const ApiError& e) {
        // The catch order matters: ApiError and json::exception both derive from std::exception,
        // so the general clause has to come last.
        if (e.retryAfter > 0)
            res.set_header("Retry-After", std::to_string(e.retryAfter));
        sendError(res, e.status, e.code, localizedMessage(e.message, req));
    } catch (const json::exception&) {
        sendError(res, 400, "bad_request", localizedMessage("a field has the wrong type", req));
    } catch (const std::exception& e) {
        // The cause goes to stderr with method and path; the client sees just the code "server".
        std::fprintf(stderr, "[lumora-server] %s %s failed: %s\n", req.method.c_str(),
                     req.path.c_str(), e.what());
        sendError(res, 500, "server", {});
    }
}

}  // namespace

void Router::get(const std::string& path, Handler h)
{
    srv_.Get(path, [h](const httplib::Request& req, httplib::Response& res) { run(h, req, res); });
}

void Router::post(const std::string& path, Handler h)
{
    srv_.Post(path,
              [h](const httplib::Request& req, httplib::Response& res) { run(h, req, res); });
}

void Router::getPost(const std::string& path, Handler g, Handler p)
{
    get(path, std::move(g));
    post(path, std::move(p));
}

void Router::upload(const std::string& path, UploadHandler h)
{
    // The handler also gets the raw request, for what Call doesn't expose. Capturing by reference
    // is fine because run finishes before this lambda returns.
    srv_.Post(path, [h](const httplib::Request& req, httplib::Response& res) {
        run([&](Call& c) { return h(c, req); }, req, res, kMaxUploadBody);
    });
}

void Router::files(const std::string& prefix, FileHandler h)
{
    // Capture 1 is a single path segment, so a name containing a slash doesn't match. The prefix
    // becomes part of the regular expression, so its special characters act as such.
    srv_.Get(prefix + R"(([^/]+))", [h](const httplib::Request& req, httplib::Response& res) {
        try {
            Call call(req);
            auto f = h(call, req.matches[1]);
            if (!f) {
                sendError(res, 404, "not_found", {});
                return;
            }
            // Copied because the provider runs after this lambda has returned, when f no longer
            // exists.
            std::string path = f->path;
            res.set_header("Accept-Ranges", "bytes");
            if (!f->downloadName.empty())
                res.set_header("Content-Disposition",
                               "attachment; filename=\"" + f->downloadName + "\"");
            // httplib answers Range requests (206, 416) for providers of known length.
            res.set_content_provider(
                f->size, f->contentType,
                [path](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Each call reopens the file and sends at most 64 KB from the offset; httplib
                    // calls again with a later offset until the length is served. A 150 KB file
                    // takes three calls: 64, 64 and 22 KB.
                    std::ifstream in(path, std::ios::binary);
                    if (!in)
                        return false;
                    in.seekg(static_cast<std::streamoff>(offset));
                    std::vector<char> buf(std::min<size_t>(length, 64 * 1024));
                    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                    auto got = static_cast<size_t>(in.gcount());
                    // No bytes at this offset, for instance after the file shrank, ends the
                    // transfer instead of repeating the call without progress.
                    if (got == 0)
                        return false;
                    return sink.write(buf.data(), got);
                });
        } catch (const ApiError& e) {
            sendError(res, e.status, e.code, localizedMessage(e.message, req));
        } catch (const std::exception&) {
            sendError(res, 500, "server", {});
        }
    });
}

}  // namespace lumora::server
