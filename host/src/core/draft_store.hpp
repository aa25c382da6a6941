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
//
// Only what this program could have written is read back: a regular file of the user's
// own, not a link, a folder, a pipe or a device, of at most `draft_size_limit` bytes, in a
// folder nobody else can write to. Anything else in the folder is left alone and never
// stops the drafts. A draft whose bytes are not UTF-8 is restored as well as it can be,
// and its bytes are kept aside, never destroyed.

#include "core/private_files.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

inline constexpr std::uintmax_t draft_size_limit = 256u << 20;

struct RestoredDraft {
    std::string text;  // valid UTF-8: bytes that were not became U+FFFD
    // Where the draft's own bytes went when they were not UTF-8.
    std::optional<std::filesystem::path> undecodable_kept_at;
    // The file whose unsaved text the draft is, when it was one's.
    std::optional<std::filesystem::path> document;
};

class DraftStore {
public:
    // Opens the drafts folder (made, the user's alone, when missing) and takes ownership of
    // the newest usable draft that no running instance owns; failing that, of a new, empty
    // place. Temporary files of writes that never finished are removed.
    // `take_over` false: no draft is taken over, only a new place is made. With `document`,
    // only a draft of that file's text is taken over.
    static Result<DraftStore> open(const std::filesystem::path& folder, bool take_over = true,
                                   const std::optional<std::filesystem::path>& document = std::nullopt);

    DraftStore(DraftStore&&) noexcept = default;
    DraftStore& operator=(DraftStore&&) noexcept = default;
    // Lets go of the draft. A draft on disk stays there for the next start; the lock file
    // of a place without one is removed.
    ~DraftStore();

    // The draft taken over at opening, if there was one.
    const std::optional<RestoredDraft>& restored() const { return restored_; }
    // What opening passed over, and why: entries that are no usable draft.
    const std::vector<std::string>& passed_over() const { return passed_over_; }
    // Where this instance's draft is (or would be) written.
    std::filesystem::path file() const;

    // Replaces the draft with `text`, whole or not at all; beside it ("<id>.file") the path
    // of the file whose text it is, when it is one's.
    Result<void> keep(std::string_view text, const std::optional<std::filesystem::path>& document = std::nullopt);
    // Removes the draft, and what unfinished writes of it left: the text it held is saved,
    // or was given up on.
    Result<void> discard();

private:
    DraftStore(OwnerLock lock, std::optional<RestoredDraft> restored, std::vector<std::string> passed_over)
        : lock_(std::move(lock)), restored_(std::move(restored)), passed_over_(std::move(passed_over))
    {
        if (restored_) document_written_ = restored_->document;
    }

    OwnerLock lock_;  // "<id>.lock"; empty once moved from
    std::optional<RestoredDraft> restored_;
    std::optional<std::filesystem::path> document_written_;  // what "<id>.file" holds
    std::vector<std::string> passed_over_;
};

// The drafts folder inside the web view's profile folder.
std::filesystem::path drafts_folder(const std::filesystem::path& profile_folder);

}  // namespace tessivo
