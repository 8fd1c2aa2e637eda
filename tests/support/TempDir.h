#pragma once

#include <string>

namespace vx::test {

// A fresh folder under the test run's private temporary root, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The private root that the test main made (HOME and the XDG folders live below it).
const std::string& testRoot();

}  // namespace vx::test
