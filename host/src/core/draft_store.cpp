#include "core/draft_store.hpp"

#include "core/text_decoding.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>

namespace tessivo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view draft_extension = ".md";
constexpr std::string_view lock_extension = ".lock";
constexpr std::string_view temporary_suffix = ".new";
constexpr std::string_view document_extension = ".file";
constexpr std::uintmax_t document_path_limit = 64u << 10;

fs::path draft_beside(const fs::path& lock_file)
{
    fs::path draft = lock_file;
    return draft.replace_extension(draft_extension);
}

fs::path lock_beside(const fs::path& file)
{
    fs::path lock = file;
    return lock.replace_extension(lock_extension);
}

fs::path document_beside(const fs::path& file)
{
    fs::path document = file;
    return document.replace_extension(document_extension);
}

// The file whose text the draft beside `lock_file` is, as its "<id>.file" names it; nothing
// where there is none or it is no file of the user's own.
std::optional<fs::path> remembered_document(const fs::path& lock_file)
{
    const fs::path remembered = document_beside(lock_file);
    std::error_code error;
    if (fs::symlink_status(remembered, error).type() != fs::file_type::regular) return std::nullopt;
    auto bytes = read_own_regular_file(remembered, document_path_limit);
    if (!bytes || bytes.value().empty()) return std::nullopt;
    const std::string& text = bytes.value();
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Temporary files start with a dot; only plain names are drafts and locks.
bool plain_name(const fs::path& file) { return !file.filename().string().starts_with("."); }

// The file a temporary one was to become: ".<name>.<pid>-<random>.new" was to be "<name>".
std::optional<std::string> temporary_for(const fs::path& file)
{
    const std::string name = file.filename().string();
    if (!name.starts_with(".") || !name.ends_with(temporary_suffix)) return std::nullopt;
    const std::string inner = name.substr(1, name.size() - 1 - temporary_suffix.size());
    const std::size_t writer = inner.rfind('.');
    if (writer == std::string::npos || writer == 0) return std::nullopt;
    return inner.substr(0, writer);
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
        const fs::path lock_file = lock_beside(file);
        std::optional<OwnerLock> lock = OwnerLock::try_take(lock_file);
        if (!lock && !fs::exists(fs::symlink_status(lock_file, error))) {
            if (auto created = OwnerLock::create(lock_file)) lock.emplace(std::move(created).value());
        }
        if (!lock) continue;
        std::error_code time_error;
        auto written = fs::last_write_time(file, time_error);
        if (time_error) {
            // Gone meanwhile: another instance took and finished it.
            if (!fs::exists(fs::symlink_status(file, time_error))) continue;
            written = fs::file_time_type::min();  // a dangling link: passed over, last
        }
        orphans.push_back({std::move(*lock), written});
    }
    return orphans;
}

// Removes the temporary files of writes that never finished: a writer's temporary file is
// its own only while the writer runs, which its lock tells. `own` are the locks held here,
// whose earlier owners are gone.
void remove_unfinished_writes(const fs::path& folder, const std::vector<fs::path>& own)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path& file = entry.path();
        const auto target = temporary_for(file);
        if (!target) continue;
        std::error_code ignored;
        if (fs::path(*target).extension() == lock_extension) {
            // A lock being made is locked from the start by its maker.
            if (auto lock = OwnerLock::try_take(file)) fs::remove(file, ignored);
            continue;
        }
        const fs::path owner = lock_beside(folder / *target);
        const bool ours = std::ranges::find(own, owner) != own.end();
        if (ours || !fs::exists(fs::symlink_status(owner, ignored))) {
            fs::remove(file, ignored);
        } else if (auto lock = OwnerLock::try_take(owner)) {
            fs::remove(file, ignored);
        }
    }
}

// Lock files of instances that ended with nothing unsaved are of no use to anyone.
void remove_unused_locks(const fs::path& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path& file = entry.path();
        std::error_code ignored;
        if (!plain_name(file) || file.extension() != lock_extension) continue;
        if (fs::exists(fs::symlink_status(draft_beside(file), ignored))) continue;
        // Removed only while locked here: a running instance holds its own.
        if (auto lock = OwnerLock::try_take(file)) fs::remove(file, ignored);
    }
}

// The draft `file` as text; its bytes, when they are not UTF-8, moved aside under a name
// that no later start takes for a draft.
Result<RestoredDraft> restore(const fs::path& file)
{
    auto bytes = read_own_regular_file(file, draft_size_limit);
    if (!bytes) return bytes.error();
    RestoredDraft draft{to_valid_utf8(bytes.value()), std::nullopt, remembered_document(lock_beside(file))};
    if (draft.text == bytes.value()) return draft;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    fs::path aside = file;
    aside.replace_filename(file.stem().string() + "-" + std::to_string(seconds) + ".undecodable");
    std::error_code error;
    fs::rename(file, aside, error);
    // Restored only once its bytes are safe: the first change would write over them.
    if (error) return Error{"cannot move " + file.string() + " aside: " + error.message()};
    draft.undecodable_kept_at = aside;
    return draft;
}

}  // namespace

fs::path drafts_folder(const fs::path& profile_folder) { return profile_folder / "drafts"; }

Result<DraftStore> DraftStore::open(const fs::path& folder, bool take_over, const std::optional<fs::path>& document)
{
    if (auto made = create_private_folder(folder); !made) return made.error();
    if (auto trusted = check_private_folder(folder); !trusted) return trusted.error();

    std::vector<Orphan> orphans = take_over ? take_orphans(folder) : std::vector<Orphan>{};
    std::ranges::sort(orphans, std::ranges::greater{}, &Orphan::written);
    std::vector<fs::path> own;
    for (const Orphan& orphan : orphans) own.push_back(orphan.lock.file());
    remove_unfinished_writes(folder, own);

    // The newest draft that can be restored is; the others stay for later starts.
    std::vector<std::string> passed_over;
    for (Orphan& orphan : orphans) {
        if (document && remembered_document(orphan.lock.file()) != document) continue;
        auto draft = restore(draft_beside(orphan.lock.file()));
        if (draft) return DraftStore(std::move(orphan.lock), std::move(draft).value(), std::move(passed_over));
        passed_over.push_back(draft.error().message);
    }
    orphans.clear();
    remove_unused_locks(folder);

    auto lock = OwnerLock::create(folder / (new_id() + std::string(lock_extension)));
    if (!lock) return lock.error();
    return DraftStore(std::move(lock).value(), std::nullopt, std::move(passed_over));
}

DraftStore::~DraftStore()
{
    if (lock_.file().empty()) return;
    std::error_code error;
    // The lock file goes only while this instance still holds it, and only with no draft
    // beside it: a draft stays for the next start.
    if (fs::symlink_status(file(), error).type() == fs::file_type::not_found) fs::remove(lock_.file(), error);
}

fs::path DraftStore::file() const { return draft_beside(lock_.file()); }

Result<void> DraftStore::keep(std::string_view text, const std::optional<fs::path>& document)
{
    // The file's name first: a draft is never taken for another file's text.
    if (document != document_written_) {
        const fs::path remembered = document_beside(lock_.file());
        if (document) {
            const std::u8string path = document->u8string();
            if (auto written = replace_file_atomically(remembered, std::string(path.begin(), path.end())); !written) {
                return written;
            }
        } else {
            std::error_code error;
            fs::remove(remembered, error);
            if (error) return Error{"cannot remove " + remembered.string() + ": " + error.message()};
        }
        document_written_ = document;
    }
    return replace_file_atomically(file(), text);
}

Result<void> DraftStore::discard()
{
    std::error_code error;
    fs::remove(document_beside(lock_.file()), error);
    document_written_.reset();
    fs::remove(file(), error);
    if (error) return Error{"cannot remove " + file().string() + ": " + error.message()};
    remove_unfinished_writes(file().parent_path(), {lock_.file()});
    return {};
}

}  // namespace tessivo
