/*
 * Locates the installed program of a product and answers questions about it from its name.
 * executablePath does the checking for most of this: it returns an empty string for an invalid
 * name or without a root folder, which its callers take as not installed, not launched or no
 * version. isRunning needs no path and goes by a lock named after the product.
 */
#include "stream/product/ProductFiles.h"

#include "net/PeVersion.h"
#include "platform/DesktopLaunch.h"
#include "platform/ExecutableImage.h"
#include "platform/Files.h"
#include "platform/SharedBlockFile.h"
#include "stream/sharedobject/SharedObjectPaths.h"

#include <memory>
#include <optional>

namespace vx {

namespace Product {

std::string lowerCase(std::string_view name)
{
    std::string out(name);
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char step.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}


bool isValidProductName(std::string_view name)
{
    if (name.empty() || name.size() > 31)
        return false;
    // Letters and digits alone leave no way to write a separator or a dot into the path built from
    // the name.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string executablePath(const std::string& name)
{
    const std::string root = SharedObjectPaths::legacyRoot();
    if (root.empty() || !isValidProductName(name))
        return {};
    const std::string lower = lowerCase(name);
    // "Foo" and "foo" both give bin/foo/foo.exe, and isRunning lowers the name the same way for
    // its lock.
    return root + "/" + kMakerWebHost + "/bin/" + lower + "/" + lower + ".exe";
}

bool isRunning(const std::string& name)
{
    return isValidProductName(name) && platform::SharedBlockFile::isLockHeld(kLockPrefix + lowerCase(name));
}

bool isInstalled(const std::string& name)
{
    const std::string path = executablePath(name);
    return !path.empty() && platform::pathExists(path.c_str());
}

bool launch(const std::string& name)
{
    const std::string path = executablePath(name);
    const size_t slash = path.rfind('/');
    // An empty path has no slash, so nothing is started for it.
    return slash != std::string::npos && startProgramInFolder(path.substr(0, slash), path.substr(slash + 1));
}

std::string installedVersion(const std::string& name)
{
    const std::string path = executablePath(name);
    std::unique_ptr<ExecutableImage> image = path.empty() ? nullptr : ExecutableImage::open(path);
    if (!image)
        return {};
    const ExecutableImage& file = *image;
    const std::optional<std::string> version = peFileVersion(
        file.size(), [&file](uint64_t offset, void* buffer, size_t count) { return file.readAt(offset, buffer, count); });
    return version.value_or(std::string());
}

}  // namespace Product

}  // namespace vx
