// The demo update handler library ("uh.dll" of the verifying demo patch).
//
// It answers each event as it is told, so that the demo and the tests can
// make any event say yes, no or fail:
//   NUV_DEMO_UH_ANSWERS  answers, e.g. "0=true; 2=true,false; 5=raise:busy"
//   NUV_DEMO_UH_FILE     a file holding the same text (";" or line breaks
//                        between events), read anew at every event; used
//                        when NUV_DEMO_UH_ANSWERS is not set
// An event's answers are used in turn, one per call, the last one repeating;
// an event not named answers true. An answer is true/yes/1, false/no/0, or
// raise[:message] (the call throws std::runtime_error with the message).
//
//   NUV_DEMO_UH_LOG      when set, a file to which every call is appended:
//                        "connect <user>@<database>" and
//                        "event <e> <flag> <index> -> <answer>" (a raised
//                        message is left out).
// The connect string's password is kept in memory only and never written.
//
// Plain C++ without the program's libraries: the library travels alone.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string g_user;
std::string g_database;
std::map<int, int> g_calls; // event -> calls so far

std::string Trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string AnswerText()
{
    if (const char *answers = std::getenv("NUV_DEMO_UH_ANSWERS"))
        return answers;
    if (const char *file = std::getenv("NUV_DEMO_UH_FILE")) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return {};
}

// The answers configured for one event, in order.
std::vector<std::string> AnswersOf(int event)
{
    std::string text = AnswerText();
    for (char &c : text)
        if (c == '\n')
            c = ';';
    std::stringstream entries(text);
    std::string entry;
    std::vector<std::string> result;
    while (std::getline(entries, entry, ';')) {
        const auto eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(entry.substr(0, eq));
        if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos || std::stoi(key) != event)
            continue;
        result.clear();
        std::stringstream values(entry.substr(eq + 1));
        std::string value;
        while (std::getline(values, value, ','))
            result.push_back(Trim(value));
    }
    return result;
}

void Log(const std::string &line)
{
    if (const char *file = std::getenv("NUV_DEMO_UH_LOG")) {
        std::ofstream out(file, std::ios::app);
        out << line << '\n';
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void SetConnectionStr(const char *connectString)
{
    const std::string text = connectString ? connectString : "";
    const auto slash = text.find('/');
    const auto at = text.rfind('@');
    g_user = text.substr(0, slash);
    g_database = at == std::string::npos || (slash != std::string::npos && at < slash) ? std::string()
                                                                                        : text.substr(at + 1);
    g_calls.clear();
    Log("connect " + g_user + "@" + g_database);
}

__attribute__((visibility("default"))) bool HandleEvent(unsigned char event, unsigned char flag, int32_t index)
{
    const int call = g_calls[event]++;
    const std::vector<std::string> answers = AnswersOf(event);
    std::string answer = answers.empty() ? std::string("true") : answers[std::min<size_t>(call, answers.size() - 1)];
    // A raised message is not logged: it may quote what the library was given.
    const bool raise = answer.rfind("raise", 0) == 0;
    Log("event " + std::to_string(event) + " " + std::to_string(flag) + " " + std::to_string(index) + " -> " +
        (raise ? std::string("raise") : answer));
    if (raise) {
        const auto colon = answer.find(':');
        throw std::runtime_error(colon == std::string::npos ? std::string("demo update handler refused")
                                                            : answer.substr(colon + 1));
    }
    return !(answer == "false" || answer == "no" || answer == "0");
}
}
