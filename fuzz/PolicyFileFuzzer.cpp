// Policy files come from any server a movie names: the policy reader, the port lists and
// the domain checks must take any bytes without reading outside them or looping.
#include "net/PolicyFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    // As an HTTP policy and as a socket policy of a port above and below 1024.
    for (int32_t port : {0, 843, 2000}) {
        vx::PolicyFile file;
        file.isSocket = port != 0;
        file.port = port;
        file.folder = "http://b.test/";
        file.parse(text, size);
        for (const vx::PolicyEntry& entry : file.entries) {
            file.matches(entry.domain, true, port ? port : -1);
            file.matches("a.test", false, port ? 1500 : -1);
        }
    }
    std::string input(text, size);
    vx::PolicyFile socket;
    socket.isSocket = true;
    socket.port = 1024;
    socket.parsePorts(input);
    std::string host;
    int32_t port = 0;
    vx::parseXmlSocketUrl(input, host, port);
    vx::PolicyFile::folderOf(input);
    vx::PolicyFile::defaultUrl(input, true);
    vx::schemeOf(input);
    std::string nulFree = input;
    for (char& c : nulFree)
        if (c == 0) c = ' ';
    socket.covers(nulFree);
    return 0;
}
