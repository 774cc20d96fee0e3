#pragma once

#include "service.h"

#include <optional>
#include <string>

namespace lumora::server {

struct AuthedUser {
    int64_t id = 0;
    std::string email;
    std::string role;
};

// The user of a bearer request; refuses a missing, forged, expired or revoked token (401).
AuthedUser requireUser(Service& s, const Call& c);

std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);

// Administration from the command line; they return false (with a message) on refusal.
bool addUser(Service& s, const std::string& provider, const std::string& email,
             const std::string& password, const std::string& name, std::string& message);
bool setRole(Service& s, const std::string& email, const std::string& role, std::string& message);

}  // namespace lumora::server
