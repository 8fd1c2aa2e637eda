#pragma once
// The least of the security machinery the core needs until the sandbox exists: one
// context per loaded movie, naming the domain record whose `_global` object the movie's
// scripts share.

#include <cstdint>
#include <string>

namespace vx {

class ScriptObject;

struct SecurityDomain {
    std::string name;                 // the effective domain ("localhost" for local files)
    ScriptObject* global = nullptr;   // `_global` of the domain, made on first use
};

struct SecurityContext {
    std::string url;
    SecurityDomain* domain = nullptr;
    int32_t version = 0;              // the movie's version
    uint32_t passiveContent = 0;      // the passive-content word queue entries carry

    SecurityDomain* pickDomain(int32_t) const { return domain; }
};

} // namespace vx
