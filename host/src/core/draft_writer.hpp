#pragma once

// Writes the draft on a thread of its own, so that flushing a long text to the disk never
// holds up the window or the typing in it. Requests do not queue: the latest one is what
// gets written, and a request made while a write runs waits only for that write.

#include "core/draft_store.hpp"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace tessivo {

class DraftWriter {
public:
    // `report` is told, from the writer's thread, each time writing starts failing and
    // why (once, not at every attempt: failing, the reason), and when it works again (not
    // failing, where the draft is).
    using Report = std::function<void(bool failing, const std::string& detail)>;
    DraftWriter(DraftStore store, Report report);
    DraftWriter(const DraftWriter&) = delete;
    DraftWriter& operator=(const DraftWriter&) = delete;
    // Carries out the last request, then stops.
    ~DraftWriter();

    // The draft is to hold `text` from now on, the unsaved text of `document` when given.
    void keep(std::string text, std::optional<std::filesystem::path> document = std::nullopt);
    // There is to be no draft.
    void discard();
    // Returns once every request made so far has been carried out.
    void flush();
    // Why the last request failed; nothing when it was carried out.
    std::optional<std::string> failure();

    const DraftStore& store() const { return store_; }

private:
    void run(std::stop_token stop);

    DraftStore store_;  // touched by the writer's thread only, but for store()'s reads
    Report report_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    struct Draft {
        std::string text;
        std::optional<std::filesystem::path> document;
    };
    std::optional<std::optional<Draft>> wanted_;  // the next request: a draft, or none
    bool writing_ = false;
    std::optional<std::string> failure_;
    std::jthread thread_;  // last: started once everything above exists, stopped first
};

}  // namespace tessivo
