#pragma once

#include "service.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumora::server {

constexpr int64_t kDocQuotaBytes = 50LL * 1024 * 1024;
constexpr size_t kDocMaxBytes = 10 * 1024 * 1024;
// No part of a DOCX may unpack to more than this, whatever its zip header says.
constexpr size_t kDocxPartLimit = 32 * 1024 * 1024;
constexpr int kMaxTitle = 200;

struct ExtractedPage {
    int page = 0;
    std::optional<std::string> heading;
    std::string text;
};

struct Extracted {
    std::string kind;    // pdf | docx
    std::string status;  // ok | no_text
    std::vector<ExtractedPage> pages;
};

// The pages of an uploaded file, judged by its content; refuses (ApiError) what is not a
// readable PDF or DOCX.
Extracted importDocument(const std::string& data);

// Where uploaded files are kept, under names the service makes.
std::filesystem::path docsFolder(const Service& s);

}  // namespace lumora::server
