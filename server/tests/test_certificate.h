#pragma once

#include <filesystem>
#include <string>

namespace lumora::server::testing {

struct TestCertificate {
    std::string certFile;  // PEM; also the file a client trusts
    std::string keyFile;   // PEM, unencrypted
};

// A fresh P-256 key and a self-signed certificate for 127.0.0.1 and localhost, valid for a
// day, written into `dir`. Made at run time so no key ever sits in the repository.
TestCertificate makeTestCertificate(const std::filesystem::path& dir);

}  // namespace lumora::server::testing
