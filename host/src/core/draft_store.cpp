#include "core/draft_store.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace tessivo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view draft_extension = ".md";
constexpr std::string_view lock_extension = ".lock";

fs::path draft_beside(const fs::path& lock_file)
{
    fs::path draft = lock_file;
    return draft.replace_extension(draft_extension);
}

// Temporary files start with a dot; only plain names are drafts and locks.
bool plain_name(const fs::path& file) { return !file.filename().string().starts_with("."); }

std::optional<std::string> read_whole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

std::string new_id()
{
    std::random_device random;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ostringstream id;
    id << std::hex << std::chrono::duration_cast<std::chrono::milliseconds>(now).count() << '-' << random() << random();
    return id.str();
}

// A draft left behind by an instance that no longer runs, locked by this one now.
struct Orphan {
    OwnerLock lock;
    fs::file_time_type written;
};

// Every draft in `folder` that no running instance owns, each locked now. A draft whose
// lock file has gone (removed by hand) gets a new one.
std::vector<Orphan> take_orphans(const fs::path& folder)
{
    std::vector<Orphan> orphans;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path& file = entry.path();
        if (!plain_name(file) || file.extension() != draft_extension) continue;
        fs::path lock_file = file;
        lock_file.replace_extension(lock_extension);
        std::optional<OwnerLock> lock = OwnerLock::try_take(lock_file);
        if (!lock && !fs::exists(lock_file, error)) {
            if (auto created = OwnerLock::create(lock_file)) lock.emplace(std::move(created).value());
        }
        if (!lock) continue;
        std::error_code time_error;
        const auto written = fs::last_write_time(file, time_error);
        if (time_error) continue;  // gone meanwhile: another instance took and finished it
        orphans.push_back({std::move(*lock), written});
    }
    return orphans;
}

// Lock files of instances that ended with nothing unsaved, and temporary files of writes
// cut short, are of no use to anyone.
void remove_leftovers(const fs::path& folder)
{
    std::error_code error;
    const auto stale_before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path& file = entry.path();
        std::error_code ignored;
        if (!plain_name(file)) {
            if (fs::last_write_time(file, ignored) < stale_before && !ignored) fs::remove(file, ignored);
            continue;
        }
        if (file.extension() != lock_extension || fs::exists(draft_beside(file), ignored)) continue;
        // Removed only while locked here: a running instance holds its own.
        if (auto lock = OwnerLock::try_take(file)) fs::remove(file, ignored);
    }
}

}  // namespace

fs::path drafts_folder(const fs::path& profile_folder) { return profile_folder / "drafts"; }

Result<DraftStore> DraftStore::open(const fs::path& folder)
{
    if (auto made = create_private_folder(folder); !made) return made.error();

    std::vector<Orphan> orphans = take_orphans(folder);
    std::ranges::sort(orphans, std::ranges::greater{}, &Orphan::written);
    // The newest draft that can be read is restored; the others stay for later starts.
    for (Orphan& orphan : orphans) {
        if (auto text = read_whole(draft_beside(orphan.lock.file()))) {
            return DraftStore(std::move(orphan.lock), std::move(text));
        }
    }
    orphans.clear();
    remove_leftovers(folder);

    auto lock = OwnerLock::create(folder / (new_id() + std::string(lock_extension)));
    if (!lock) return lock.error();
    return DraftStore(std::move(lock).value(), std::nullopt);
}

DraftStore::~DraftStore()
{
    if (lock_.file().empty()) return;
    std::error_code error;
    // The lock file goes only while this instance still holds it, and only with no draft
    // beside it: a draft stays for the next start.
    if (!fs::exists(file(), error) && !error) fs::remove(lock_.file(), error);
}

fs::path DraftStore::file() const { return draft_beside(lock_.file()); }

Result<void> DraftStore::keep(std::string_view text) { return replace_file_atomically(file(), text); }

Result<void> DraftStore::discard()
{
    std::error_code error;
    fs::remove(file(), error);
    if (error) return Error{"cannot remove " + file().string() + ": " + error.message()};
    return {};
}

}  // namespace tessivo
