/*
 * Keeps one clipboard for the process: clipboardHost() hands out the installed host, or a static
 * in-memory one while none is set.
 */
#include "platform/Clipboard.h"

namespace vx::platform {

namespace {

ClipboardHost* g_host = nullptr;

}  // namespace

bool MemoryClipboard::readText(std::string& utf8)
{
    utf8 = m_has ? m_text : std::string();
    return true;
}

bool MemoryClipboard::writeText(const std::string& utf8)
{
    m_text = utf8;
    // Writing an empty text sets this too, so hasText() then answers true.
    m_has = true;
    return true;
}

ClipboardHost& clipboardHost()
{
    static MemoryClipboard memory;
    return g_host ? *g_host : memory;
}

void installClipboardHost(ClipboardHost* host)
{
    g_host = host;
}

}  // namespace vx::platform
