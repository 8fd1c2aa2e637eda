#pragma once

// The loopback servers that tests start: a Python script of our own, run with python3,
// announces its ports in its first line of output (a flat JSON object) and serves until
// its standard input closes or it is stopped when the ServerScript object goes.

#include <string>
#include <vector>

namespace vx::test {

class ServerScript {
public:
    ServerScript() = default;
    ~ServerScript();
    ServerScript(const ServerScript&) = delete;
    ServerScript& operator=(const ServerScript&) = delete;

    // Starts the script with its arguments; returns its first line ("" when it did not start).
    std::string start(const std::string& script, const std::vector<std::string>& arguments);

private:
    int m_pid = -1;
    int m_input = -1;
};

// The number a flat JSON object gives for "name" ("name": 12345); 0 when absent.
int jsonPort(const std::string& json, const std::string& name);

// The body of an HTTP GET (the test servers' control and log paths); "" on failure.
std::string fetchText(const std::string& url);

}  // namespace vx::test
