#pragma once

// The draft: the unsaved text of one running editor, kept on disk so that an end that
// cannot ask (a kill, a crash, a logout, a power cut) loses at most the last moment of
// typing.
//
// Each draft lives in the drafts folder as "<id>.md" beside "<id>.lock". The instance that
// owns a draft holds its lock file locked for as long as it runs, and the system lets go of
// it when the process ends, however it ends: a draft whose lock can be taken belongs to no
// running instance and is there to be restored. Two instances running at once therefore
// never write, restore or remove each other's drafts.

#include "core/private_files.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

class DraftStore {
public:
    // Opens the drafts folder (made, the user's alone, when missing) and takes ownership of
    // the newest draft that no running instance owns; failing that, of a new, empty place.
    static Result<DraftStore> open(const std::filesystem::path& folder);

    DraftStore(DraftStore&&) noexcept = default;
    DraftStore& operator=(DraftStore&&) noexcept = default;
    // Lets go of the draft. A draft on disk stays there for the next start; the lock file
    // of a place without one is removed.
    ~DraftStore();

    // The text of the draft taken over at opening, if there was one.
    const std::optional<std::string>& restored() const { return restored_; }
    // Where this instance's draft is (or would be) written.
    std::filesystem::path file() const;

    // Replaces the draft with `text`, whole or not at all.
    Result<void> keep(std::string_view text);
    // Removes the draft: the text it held is saved, or was given up on.
    Result<void> discard();

private:
    explicit DraftStore(OwnerLock lock, std::optional<std::string> restored)
        : lock_(std::move(lock)), restored_(std::move(restored))
    {
    }

    OwnerLock lock_;  // "<id>.lock"; empty once moved from
    std::optional<std::string> restored_;
};

// The drafts folder inside the web view's profile folder.
std::filesystem::path drafts_folder(const std::filesystem::path& profile_folder);

}  // namespace tessivo
