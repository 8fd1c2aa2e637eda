/*
 * Makes a uniquely named folder and deletes its tree on destruction.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vx::test {

TempDir::TempDir()
{
    std::string pattern = testRoot() + "/tmpXXXXXX";
    // mkdtemp fills in the X's in place, so pattern becomes the path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace vx::test
