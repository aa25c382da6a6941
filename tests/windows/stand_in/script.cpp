#include "script.hpp"

#include <fstream>
#include <sstream>

namespace stand_in {

long failure_code(const std::string& text) { return static_cast<long>(std::stoul(text, nullptr, 0)); }

namespace {

// How many words come before the message (or title) of a step that carries one; 0 for
// other steps.
std::size_t message_words(const std::string& what)
{
    if (what == "web-message" || what == "wait-for-title") return 1;
    if (what == "web-message-from" || what == "write-file") return 2;
    return 0;
}

}  // namespace

Script read_script(const std::filesystem::path& file)
{
    Script script;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> step;
        for (std::string word; words >> word;) step.push_back(word);
        if (step.empty() || step[0].starts_with('#')) continue;
        // A message is the rest of the line exactly as written, spaces and all.
        if (const std::size_t words_before = message_words(step[0]); words_before && step.size() > words_before) {
            std::size_t at = 0;
            for (std::size_t word = 0; word < words_before; ++word) {
                at = line.find_first_not_of(" \t", at);
                at = line.find_first_of(" \t", at);
            }
            step.resize(words_before);
            step.push_back(line.substr(line.find_first_not_of(" \t", at)));
        }
        // Failures named before the first step hold from the start; later ones from
        // when the script reaches them.
        if (step[0] == "fail" && step.size() == 3 && script.steps.empty()) {
            script.failures[step[1]].push_back(failure_code(step[2]));
        } else {
            script.steps.push_back(std::move(step));
        }
    }
    return script;
}

}  // namespace stand_in
