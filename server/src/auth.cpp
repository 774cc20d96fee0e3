// auth.php: accounts of two providers, opaque tokens stored as hashes, refresh rotation.
#include "auth.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <cctype>
#include <memory>

namespace lumora::server {

namespace {

// Lifetimes are kept in seconds because expires_in is sent to the client in seconds; the stored
// expiry is in microseconds, hence the factor kSecond.
constexpr int64_t kAccessSeconds = 3600;
constexpr int64_t kRefreshSeconds = 60LL * 24 * 3600;
constexpr int64_t kSecond = 1000000;

// 32 random bytes become 43 URL-friendly characters without padding; the size macro also counts
// the terminating zero. Token family names are made the same way.
std::string randomToken()
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

// An unkeyed hash without salt, so the same token always gives the same 64 hex digits and its row
// can be found by equality. A fast hash suffices here because tokens are long random values,
// unlike passwords.
std::string tokenHash(const std::string& token)
{
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, h, sizeof h);
    return hex;
}

// Checks the shape only: one @ with something on both sides, no space, at most 254 bytes. "a@b"
// passes.
bool validEmail(const std::string& e)
{
    auto at = e.find('@');
    return e.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < e.size() &&
           e.find(' ') == std::string::npos && e.find('@', at + 1) == std::string::npos;
}

std::string stringField(const json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw ApiError(400, "bad_request", std::string("missing field ") + key);
    return it->get<std::string>();
}

// The methods list the ways this account can sign in: a local password, a linked velmar account,
// or both. It runs inside issueTokens, so an account missing there stops the tokens from being
// issued.
json userJson(Connection& db, int64_t id)
{
    Stmt q(db, "SELECT u.id, u.email, u.display_name, u.role, u.pw_hash IS NOT NULL, "
               "EXISTS(SELECT 1 FROM velmar_accounts v WHERE v.user_id = u.id) "
               "FROM users u WHERE u.id = ?");
    q.bind(1, id);
    if (!q.step())
        throw ApiError(401, "invalid_refresh", "the account no longer exists");
    json methods = json::array();
    if (q.integer(4))
        methods.push_back("lumora");
    if (q.integer(5))
        methods.push_back("velmar");
    return {{"id", q.i64(0)}, {"email", q.text(1)}, {"display_name", q.text(2)},
            {"methods", methods}, {"role", q.text(3)}};
}

// A new access and refresh token for one sign-in family, written inside the caller's transaction.
json issueTokens(Connection& db, int64_t userId, const std::string& family)
{
    // The tokens themselves appear only in the returned JSON; the table gets their hashes, so they
    // cannot be read back later.
    const std::string access = randomToken(), refresh = randomToken();
    const int64_t now = nowMicros();
    // A family not seen before is a sign-in (a refresh keeps its family).
    Stmt known(db, "SELECT 1 FROM tokens WHERE family = ? LIMIT 1");
    known.bind(1, family);
    // This test must come before the inserts below, which would make each family known.
    if (!known.step()) {
        Stmt seen(db, "INSERT OR REPLACE INTO sign_ins(user_id, at) VALUES(?,?)");
        seen.bind(1, userId).bind(2, now);
        seen.run();
    }
    // The access and refresh rows share the family, so revoking by family ends both at once.
    Stmt ins(db, "INSERT INTO tokens(hash, user_id, kind, family, expires) VALUES(?,?,?,?,?)");
    ins.bind(1, tokenHash(access)).bind(2, userId).bind(3, "access").bind(4, family)
        .bind(5, now + kAccessSeconds * kSecond);
    ins.run();
    ins.reset();
    ins.bind(1, tokenHash(refresh)).bind(2, userId).bind(3, "refresh").bind(4, family)
        .bind(5, now + kRefreshSeconds * kSecond);
    ins.run();
    return okJson({{"token", access}, {"refresh_token", refresh}, {"expires_in", kAccessSeconds},
                   {"user", userJson(db, userId)}});
}

// Attempt counts of sign-ins and registrations, for the life of the service.
struct Limits {
    // Uses the clock from the options when one is set, so the throttle's time can be supplied from
    // outside; otherwise it is nowMicros.
    explicit Limits(const ServiceOptions& o)
        : throttle(o.clock ? o.clock : std::function<int64_t()>(nowMicros)), limits(o.authLimits)
    {
    }
    Throttle throttle;
    AuthLimits limits;
};

// A client by its address; an IPv6 client by its /64, which one subscriber usually holds whole.
std::string addressKey(const std::string& address)
{
    unsigned char raw[16];
    // IPv4 addresses and text that does not parse are returned unchanged. IPv4-mapped addresses
    // must be too: their first 64 bits are all zero, so shortening them would put every such
    // client under one key. The order matters, as raw is filled by inet_pton before the last test
    // reads it.
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), raw) != 1 ||
        IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(raw)))
        return address;
    // Clearing the lower eight bytes gives all addresses of one /64 the same text and so the same
    // count.
    std::fill(raw + 8, raw + 16, 0);
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, raw, text, sizeof text) ? std::string(text) + "/64" : address;
}

std::string lowerAscii(std::string text)
{
    // The cast to unsigned char is required: passing a negative char to tolower is undefined.
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Counts the attempt, or answers 429 with the client's "busy" code and how long to wait.
void admit(Limits& l, const std::vector<std::pair<std::string, AttemptLimit>>& keys)
{
    // An empty result means the attempt was admitted; otherwise it holds the seconds to wait,
    // given both in the message and as retryAfter.
    auto wait = l.throttle.admit(keys);
    if (!wait)
        return;
    ApiError busy(429, "busy", "too many attempts; try again in " + std::to_string(*wait) + " s");
    busy.retryAfter = *wait;
    throw busy;
}

json login(Service& s, Limits& l, const std::string& address, const json& body)
{
    const std::string email = trimmed(stringField(body, "email"));
    const std::string password = stringField(body, "password");
    const std::string provider = body.value("provider", std::string("lumora"));
    if (provider != "lumora" && provider != "velmar")
        throw ApiError(400, "bad_provider", "provider is lumora or velmar");
    // Every attempt counts until it succeeds: parallel guesses cannot slip past the check.
    const std::string accountKey = "login:" + provider + ":" + lowerAscii(email);
    // The account key slows guessing at one account from many addresses, the address key guessing
    // at many accounts from one. The e-mail is lowercased in the account key so that changing its
    // case does not start a new count.
    const std::string fromKey = "login-from:" + addressKey(address);
    admit(l, {{accountKey, l.limits.loginPerAccount}, {fromKey, l.limits.loginPerAddress}});
    // Success clears the account's count but takes back only this one attempt from the address, so
    // signing in to one account does not wipe failures against others.
    auto signedIn = [&] {
        l.throttle.clear(accountKey);
        l.throttle.forgetLast(fromKey);
    };
    // An unknown e-mail and a wrong password get the same answer, so it does not tell which one
    // was wrong.
    const ApiError refused(401, "invalid_credentials", "wrong e-mail or password");
    json out;
    if (provider == "lumora") {
        // An account created through a velmar sign-in has no local password and is not found here.
        Stmt q(s.db.conn(), "SELECT id, pw_hash FROM users WHERE email = ? AND pw_hash IS NOT NULL");
        q.bind(1, email);
        if (!q.step() || !verifyPassword(q.text(1), password))
            throw refused;
        const int64_t id = q.i64(0);
        s.db.write([&](Connection& w) { out = issueTokens(w, id, randomToken()); });
        // Called after the tokens are written, so an attempt that fails in the write stays
        // counted.
        signedIn();
        return out;
    }
    Stmt q(s.db.conn(), "SELECT pw_hash, display_name FROM velmar_accounts WHERE email = ?");
    q.bind(1, email);
    if (!q.step() || !verifyPassword(q.text(0), password))
        throw refused;
    const std::string name = q.text(1);
    s.db.write([&](Connection& w) {
        // The maker's account is linked to the local account of the same address.
        Stmt find(w, "SELECT id FROM users WHERE email = ?");
        find.bind(1, email);
        int64_t id = 0;
        // Looking up, creating and linking the account share one write with the tokens, so they
        // are not left half done between separate writes. An account created here gets no pw_hash.
        if (find.step()) {
            id = find.i64(0);
        } else {
            Stmt ins(w, "INSERT INTO users(email, display_name, created) VALUES(?,?,?)");
            ins.bind(1, email).bind(2, name).bind(3, nowMicros());
            ins.run();
            id = w.lastInsertId();
        }
        // Must precede issueTokens: userJson finds "velmar" among the methods through this
        // user_id.
        Stmt link(w, "UPDATE velmar_accounts SET user_id = ? WHERE email = ?");
        link.bind(1, id).bind(2, email);
        link.run();
        out = issueTokens(w, id, randomToken());
    });
    signedIn();
    return out;
}

json registerUser(Service& s, Limits& l, const std::string& address, const json& body)
{
    const std::string email = trimmed(stringField(body, "email"));
    const std::string password = stringField(body, "password");
    const std::string name = body.contains("name") ? trimmed(stringField(body, "name")) : "";
    if (!validEmail(email))
        throw ApiError(400, "invalid_email", "not an e-mail address");
    // Lengths are in bytes, so accented letters count more than once.
    if (password.size() < 8 || password.size() > 1024)
        throw ApiError(400, "weak_password", "the password needs at least 8 characters");
    if (name.size() > 100)
        throw ApiError(400, "bad_request", "the name is too long");
    // Counted from here, where the work (a password hash) and the answer "this e-mail is
    // taken" begin.
    admit(l, {{"register-from:" + addressKey(address), l.limits.registerPerAddress}});
    // Password hashing is slow by design, so it is done before the write begins and does not hold
    // it up.
    const std::string hash = hashPassword(password);
    json out;
    s.db.write([&](Connection& w) {
        Stmt find(w, "SELECT pw_hash IS NOT NULL FROM users WHERE email = ?");
        find.bind(1, email);
        // Any row with this e-mail refuses the registration, including one without a password that
        // a velmar sign-in created.
        if (find.step())
            throw ApiError(409, "email_taken", "an account with this e-mail exists");
        Stmt ins(w, "INSERT INTO users(email, pw_hash, display_name, created) VALUES(?,?,?,?)");
        ins.bind(1, email).bind(2, hash).bind(3, name).bind(4, nowMicros());
        ins.run();
        out = issueTokens(w, w.lastInsertId(), randomToken());
    });
    return out;
}

json refresh(Service& s, const json& body)
{
    const std::string token = stringField(body, "refresh_token");
    json out;
    // Carries the refusal out of the write: the callback returns normally so the revocation is
    // kept, and the 401 is thrown afterwards.
    bool reused = false;
    s.db.write([&](Connection& w) {
        Stmt q(w, "SELECT user_id, family, expires, revoked FROM tokens "
                  "WHERE hash = ? AND kind = 'refresh'");
        q.bind(1, tokenHash(token));
        if (!q.step())
            throw ApiError(401, "invalid_refresh", "sign in again");
        const int64_t user = q.i64(0);
        const std::string family = q.text(1);
        // Tested before the expiry, so even an expired token that was already rotated ends its
        // family. If R1 was exchanged for R2 and R1 comes back, R2 and the family's access tokens
        // are revoked too.
        if (q.integer(3)) {
            // A rotated token came back: someone holds a copy, so end the whole sign-in.
            Stmt rev(w, "UPDATE tokens SET revoked = 1 WHERE family = ?");
            rev.bind(1, family);
            rev.run();
            reused = true;
            return;
        }
        if (q.i64(2) <= nowMicros())
            throw ApiError(401, "invalid_refresh", "sign in again");
        // Retiring the old token and issuing its successor happen in one write. Only the refresh
        // token is retired; access tokens issued earlier run until they expire.
        Stmt rev(w, "UPDATE tokens SET revoked = 1 WHERE hash = ?");
        rev.bind(1, tokenHash(token));
        rev.run();
        // Keeping the family lets later reuse be traced to this sign-in, and keeps issueTokens
        // from recording a new one.
        out = issueTokens(w, user, family);
    });
    if (reused)
        throw ApiError(401, "invalid_refresh", "sign in again");
    return out;
}

json logout(Service& s, const json& body)
{
    const std::string token = stringField(body, "refresh_token");
    s.db.write([&](Connection& w) {
        // Ends the whole family, access tokens included. An unknown token makes the subquery NULL,
        // which equals nothing, so no row changes and the answer is still ok.
        Stmt rev(w, "UPDATE tokens SET revoked = 1 WHERE family = "
                    "(SELECT family FROM tokens WHERE hash = ? AND kind = 'refresh')");
        rev.bind(1, tokenHash(token));
        rev.run();
    });
    return okJson();
}

}  // namespace

// The result holds the salt and cost settings along with the hash, so verifyPassword needs nothing
// else, and hashing the same password twice gives different strings.
std::string hashPassword(const std::string& password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.c_str(), password.size(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verifyPassword(const std::string& hash, const std::string& password)
{
    return crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
}

AuthedUser requireUser(Service& s, const Call& c)
{
    auto header = c.header("Authorization");
    const std::string prefix = "Bearer ";
    // The scheme is matched exactly, capital and space included, and "Bearer " with nothing after
    // it is refused.
    if (!header || header->compare(0, prefix.size(), prefix) != 0 || header->size() == prefix.size())
        throw ApiError(401, "not_logged_in", "a bearer token is needed");
    // The kind test keeps a refresh token from being used as an access token. The join reads the
    // role as it is now and finds nothing once the account is gone.
    Stmt q(s.db.conn(), "SELECT t.expires, t.revoked, u.id, u.email, u.role FROM tokens t "
                        "JOIN users u ON u.id = t.user_id WHERE t.hash = ? AND t.kind = 'access'");
    q.bind(1, tokenHash(header->substr(prefix.size())));
    if (!q.step() || q.integer(1))
        throw ApiError(401, "invalid_token", "sign in again");
    // Expiry has its own code, so a client can tell when a refresh is worth trying from when the
    // user must sign in again.
    if (q.i64(0) <= nowMicros())
        throw ApiError(401, "token_expired", "the access token has expired");
    return {q.i64(2), q.text(3), q.text(4)};
}

// Creates an account or, if the e-mail exists, replaces its password and name; role, link and
// issued tokens stay as they are. Any provider other than "velmar" means a local account. The
// message is set only when the address is refused.
bool addUser(Service& s, const std::string& provider, const std::string& email,
             const std::string& password, const std::string& name, std::string& message)
{
    if (!validEmail(email)) {
        message = "not an e-mail address";
        return false;
    }
    const std::string hash = hashPassword(password);
    bool done = false;
    s.db.write([&](Connection& w) {
        if (provider == "velmar") {
            // The new row has no user_id yet; the first velmar sign-in links it to a local
            // account.
            Stmt ins(w, "INSERT INTO velmar_accounts(email, pw_hash, display_name) VALUES(?,?,?) "
                        "ON CONFLICT(email) DO UPDATE SET pw_hash = excluded.pw_hash, "
                        "display_name = excluded.display_name");
            ins.bind(1, email).bind(2, hash).bind(3, name);
            ins.run();
            done = true;
            return;
        }
        Stmt ins(w, "INSERT INTO users(email, pw_hash, display_name, created) VALUES(?,?,?,?) "
                    "ON CONFLICT(email) DO UPDATE SET pw_hash = excluded.pw_hash, "
                    "display_name = excluded.display_name");
        ins.bind(1, email).bind(2, hash).bind(3, name).bind(4, nowMicros());
        ins.run();
        done = true;
    });
    return done;
}

bool setRole(Service& s, const std::string& email, const std::string& role, std::string& message)
{
    if (role != "user" && role != "editor" && role != "admin") {
        message = "the role is user, editor or admin";
        return false;
    }
    bool found = false;
    s.db.write([&](Connection& w) {
        Stmt up(w, "UPDATE users SET role = ? WHERE email = ?");
        up.bind(1, role).bind(2, email);
        up.run();
        found = w.changes() > 0;
    });
    if (!found)
        message = "no account with this e-mail";
    return found;
}

void mountAuth(Router& r, Service& s)
{
    // The handler holds the counts through a shared pointer, so copies of it still share one set
    // and the counts last as long as the handler does.
    auto limits = std::make_shared<Limits>(s.options);
    r.post(std::string(Router::kApiBase) + "auth.php", [&s, limits](Call& c) {
        const std::string action = c.param("action").value_or("");
        const json& body = c.body();
        if (action == "login")
            return login(s, *limits, c.remoteAddress(), body);
        if (action == "register")
            return registerUser(s, *limits, c.remoteAddress(), body);
        if (action == "refresh")
            return refresh(s, body);
        if (action == "logout")
            return logout(s, body);
        throw ApiError(400, "unknown_action", "unknown action");
    });
}

}  // namespace lumora::server
