#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarvish::testing {

// A certificate authority made for one test run and a server certificate it signed, as PEM files in
// `folder`. The server certificate names 127.0.0.1, localhost and `hostNames`.
struct TestCertificates {
    std::filesystem::path authority;
    std::filesystem::path certificate;
    std::filesystem::path privateKey;

    static TestCertificates make(const std::filesystem::path& folder, const std::vector<std::string>& hostNames);
};

} // namespace tarvish::testing
