/*
 * Runs a Python script as a child process joined by two pipes and reads the line it announces
 * itself with. start() keeps the child's pid and the write end of its input, which the destructor
 * uses to end and reap it. The free functions take a port from that line and fetch a URL's body.
 */
#include "tests/support/ServerScript.h"

#include "platform/HttpTransfer.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::test {

ServerScript::~ServerScript()
{
    if (m_input >= 0) close(m_input);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string ServerScript::start(const std::string& script, const std::vector<std::string>& arguments)
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return "";
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return "";
    }
    std::vector<std::string> words{"python3", script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers go into the strings of words, which must stay unchanged until execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        // If the child kept this write end, its own standard input would never reach end of file.
        close(toChild[1]);
        close(fromChild[0]);
        execv("/usr/bin/python3", argv.data());
        _exit(127);
    }
    close(toChild[0]);
    // With our copy closed, the read loop ends even when the child exits without printing a
    // newline.
    close(fromChild[1]);
    m_pid = pid;
    m_input = toChild[1];
    std::string line;
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
    close(fromChild[0]);
    return line;
}

int jsonPort(const std::string& json, const std::string& name)
{
    // Exactly one space must follow the colon: "http": 8080 gives 8080, while "http":8080 gives 0.
    const std::string key = "\"" + name + "\": ";
    const size_t at = json.find(key);
    if (at == std::string::npos) return 0;
    int port = 0;
    for (size_t i = at + key.size(); i < json.size() && json[i] >= '0' && json[i] <= '9'; ++i)
        port = port * 10 + (json[i] - '0');
    return port;
}

namespace {
class TextCollector : public HttpTransferSink {
public:
    bool cancelled() override { return false; }
    bool allowRedirect(const std::string&) override { return false; }
    void status(int32_t) override {}
    void opened(int64_t, const std::string&) override {}
    bool data(const uint8_t* b, size_t n) override
    {
        text.append(reinterpret_cast<const char*>(b), n);
        return true;
    }
    std::string text;
};
}  // namespace

std::string fetchText(const std::string& url)
{
    HttpTransferSpec spec;
    spec.url = url;
    TextCollector collector;
    runHttpTransfer(spec, collector);
    return collector.text;
}

}  // namespace vx::test
