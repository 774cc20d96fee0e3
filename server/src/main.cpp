// lumora-server: the reference study service.
#include "auth.h"
#include "backup.h"
#include "know.h"
#include "server.h"

#include <sodium.h>

#include <csignal>
#include <fstream>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace lumora::server;

namespace {

// Returning 2 lets callers write "return usage();" and sets a malformed command line apart from
// status 1, which stands for a command that was understood but failed.
int usage()
{
    std::cerr << "usage: lumora-server --db FILE [--port N] [--bind ADDR] [--updates DIR]\n"
                 "                     [--tls-cert FILE --tls-key FILE] [--insecure-bind]\n"
                 "                     [--login-limit N] [--login-address-limit N] "
                 "[--login-window SECONDS]\n"
                 "                     [--register-limit N] [--register-window SECONDS]\n"
                 "       lumora-server --db FILE user add [--provider lumora|velmar] "
                 "[--name NAME] EMAIL [PASSWORD]\n"
                 "       lumora-server --db FILE user role EMAIL user|editor|admin\n"
                 "       lumora-server --db FILE backup FILE\n"
                 "       lumora-server --db FILE know import FILE\n"
                 "A missing PASSWORD is read from the first line of standard input.\n"
                 "Without --tls-cert the service speaks plain http and binds only to loopback\n"
                 "unless --insecure-bind is given. Sign-ins failed per account (login-limit,\n"
                 "default 5) or per address (default 20) within the window (default 900 s), and\n"
                 "registrations per address (default 10 an hour), are then answered 429 with a\n"
                 "delay that doubles; a limit of 0 switches it off.\n";
    return 2;
}

// The signal handlers in main must convert to plain function pointers, so they cannot capture
// anything and reach the server through this global. It stays null for the one-shot commands,
// which install no handlers.
Server* running = nullptr;

// A whole number of at least 0, or -1 for anything else (a typo must not switch a limit off).
long long count(const std::string& text)
{
    // Nine digits at most keep the value below 1,000,000,000, so stoll cannot overflow and the
    // casts to int in main lose nothing. "", "-5" and "5x" all give -1, while "0" gives 0, a valid
    // limit.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return -1;
    return std::stoll(text);
}

int userCommand(ServiceOptions opts, std::vector<std::string> args)
{
    // args[0] is the word "user" itself, so the action in args[1] exists only from two words on.
    // Checking first also means a bare "user" builds no Server.
    if (args.size() < 2)
        return usage();
    Server srv(std::move(opts));
    std::string message;
    if (args[1] == "add") {
        std::string provider = "lumora", name;
        std::vector<std::string> rest;
        // Options may stand before, between or after the positional words. The test of i + 1 keeps
        // ++i inside the list.
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--provider" && i + 1 < args.size())
                provider = args[++i];
            else if (args[i] == "--name" && i + 1 < args.size())
                name = args[++i];
            else
                rest.push_back(args[i]);
        }
        if (rest.empty() || rest.size() > 2 || (provider != "lumora" && provider != "velmar"))
            return usage();
        std::string password;
        // With only the e-mail given, the password comes from standard input, which keeps it out
        // of the process's argument list. At end of input it stays empty and the length test below
        // turns it away.
        if (rest.size() == 2)
            password = rest[1];
        else
            std::getline(std::cin, password);
        if (password.size() < 8) {
            std::cerr << "the password needs at least 8 characters\n";
            return 1;
        }
        if (!addUser(srv.service(), provider, rest[0], password, name, message)) {
            std::cerr << message << "\n";
            return 1;
        }
        std::cerr << "account " << rest[0] << " (" << provider << ") saved\n";
        return 0;
    }
    if (args[1] == "role" && args.size() == 4) {
        if (!setRole(srv.service(), args[2], args[3], message)) {
            std::cerr << message << "\n";
            return 1;
        }
        std::cerr << args[2] << " is now " << args[3] << "\n";
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv)
{
    ServiceOptions opts;
    std::string bind = "127.0.0.1";
    int port = 8787;
    // Once a command word is seen, every later argument lands here unread, so service options must
    // come before it. In "--db F user add --name N E" the --name reaches userCommand, while a
    // --port after "user" would never set the port.
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the value after an option and moves i past it. A missing value becomes "", which
        // count() turns into -1, so the check after the loop refuses it for the limits and
        // windows.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (!command.empty())
            command.push_back(a);
        else if (a == "--db")
            opts.dbPath = next();
        else if (a == "--port")
            port = std::atoi(next().c_str());
        else if (a == "--bind")
            bind = next();
        else if (a == "--updates")
            opts.updatesDir = next();
        else if (a == "--tls-cert")
            opts.tlsCert = next();
        else if (a == "--tls-key")
            opts.tlsKey = next();
        else if (a == "--insecure-bind")
            opts.insecureBind = true;
        else if (a == "--login-limit")
            opts.authLimits.loginPerAccount.attempts = static_cast<int>(count(next()));
        else if (a == "--login-address-limit")
            opts.authLimits.loginPerAddress.attempts = static_cast<int>(count(next()));
        else if (a == "--login-window")
            opts.authLimits.loginPerAccount.windowSeconds =
                opts.authLimits.loginPerAddress.windowSeconds = count(next());
        else if (a == "--register-limit")
            opts.authLimits.registerPerAddress.attempts = static_cast<int>(count(next()));
        else if (a == "--register-window")
            opts.authLimits.registerPerAddress.windowSeconds = count(next());
        else if (a == "user" || a == "backup" || a == "know")
            command.push_back(a);
        else
            return usage();
    }
    const auto& l = opts.authLimits;
    // A limit may be 0, which switches it off, but a window must be at least one second.
    // --login-window writes one value to both login limits, so testing the account's window covers
    // what was given for the address too.
    if (opts.dbPath.empty() || port < 0 || port > 65535 || l.loginPerAccount.attempts < 0 ||
        l.loginPerAddress.attempts < 0 || l.registerPerAddress.attempts < 0 ||
        l.loginPerAccount.windowSeconds <= 0 || l.registerPerAddress.windowSeconds <= 0)
        return usage();
    // Failures inside are reported by exceptions as well as by results. The handler at the end
    // turns each std::exception into one line on standard error and status 1.
    try {
        if (!command.empty() && command[0] == "backup") {
            if (command.size() != 2)
                return usage();
            // The copy is made from the path alone; no Server is built for it.
            backupDatabase(opts.dbPath, command[1]);
            std::fprintf(stderr, "backup written to %s\n", command[1].c_str());
            return 0;
        }
        if (!command.empty() && command[0] == "know") {
            if (command.size() != 3 || command[1] != "import")
                return usage();
            // Opened before the Server is built, so an unreadable file ends the command before the
            // database is touched.
            std::ifstream in(command[2]);
            if (!in) {
                std::fprintf(stderr, "lumora-server: cannot read %s\n", command[2].c_str());
                return 1;
            }
            Server srv(opts);
            // The file is parsed while the arguments are evaluated. Malformed JSON therefore
            // throws before importKnowledge begins to run.
            const auto n = importKnowledge(srv.service(), nlohmann::json::parse(in), "import");
            std::fprintf(stderr, "knowledge imported: %d periods, %d themes\n", n.periods, n.themes);
            return 0;
        }
        if (!command.empty())
            return userCommand(opts, command);
        Server srv(opts);
        // Set before the handlers are installed, so the first signal they receive already finds
        // the server.
        running = &srv;
        std::signal(SIGINT, [](int) { if (running) running->stop(); });
        std::signal(SIGTERM, [](int) { if (running) running->stop(); });
        // Comes before run, so an address that is refused is never listened on. No result is
        // looked at here: a refusal has to arrive as an exception.
        srv.checkBind(bind);
        std::fprintf(stderr, "lumora-server on %s://%s:%d\n", srv.https() ? "https" : "http",
                     bind.c_str(), port);
        if (!srv.run(bind, port)) {
            std::fprintf(stderr, "lumora-server: cannot listen on %s:%d\n", bind.c_str(), port);
            return 1;
        }
        // Cleared while srv still exists, so a signal that arrives during its destruction finds
        // null and does nothing.
        running = nullptr;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumora-server: %s\n", e.what());
        return 1;
    }
}
