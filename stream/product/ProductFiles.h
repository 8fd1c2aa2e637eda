#pragma once

// The desktop products of the player's maker, installed for the user beside the player's
// own data, under
//   <data>/Kestravoni/Vexil Player/<maker's web host>/bin/<name>/<name>.exe
// A product that runs holds the lock file "KestravoniMutexGamma<name>" of the user's
// runtime folder locked. Product names are 1 to 31 ASCII letters or digits and are taken
// in lower case, so that a name names one program whatever its case.

#include <string>
#include <string_view>

namespace vx {

namespace Product {

constexpr const char* kMakerWebHost = "www.kestravo.example";
constexpr const char* kMakerWebDomain = "kestravo.example";
constexpr const char* kLockPrefix = "KestravoniMutexGamma";

std::string lowerCase(std::string_view name);
bool isValidProductName(std::string_view name);
// The lower-case name's executable path; empty when the data folder is unknown.
std::string executablePath(const std::string& name);
// The members that need no download.
bool isRunning(const std::string& name);
bool isInstalled(const std::string& name);
bool launch(const std::string& name);
// Empty when the file or its version is missing.
std::string installedVersion(const std::string& name);

}  // namespace Product

}  // namespace vx
