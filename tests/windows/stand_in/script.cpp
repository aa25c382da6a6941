#include "script.hpp"

#include <fstream>
#include <sstream>

namespace stand_in {

long failure_code(const std::string& text) { return static_cast<long>(std::stoul(text, nullptr, 0)); }

Script read_script(const std::filesystem::path& file)
{
    Script script;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> step;
        for (std::string word; words >> word;) step.push_back(word);
        if (step.empty() || step[0].starts_with('#')) continue;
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
