#include "core/draft_writer.hpp"

namespace tessivo {

DraftWriter::DraftWriter(DraftStore store, Report report)
    : store_(std::move(store)), report_(std::move(report)), thread_([this](std::stop_token stop) { run(stop); })
{
}

DraftWriter::~DraftWriter()
{
    flush();
    thread_.request_stop();
}

void DraftWriter::keep(std::string text, std::optional<std::filesystem::path> document)
{
    {
        const std::scoped_lock lock(mutex_);
        wanted_.emplace(Draft{std::move(text), std::move(document)});
    }
    changed_.notify_all();
}

void DraftWriter::discard()
{
    {
        const std::scoped_lock lock(mutex_);
        wanted_.emplace(std::nullopt);
    }
    changed_.notify_all();
}

void DraftWriter::flush()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !wanted_ && !writing_; });
}

std::optional<std::string> DraftWriter::failure()
{
    const std::scoped_lock lock(mutex_);
    return failure_;
}

void DraftWriter::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!changed_.wait(lock, stop, [this] { return wanted_.has_value(); })) return;
        std::optional<Draft> draft = std::move(*wanted_);
        wanted_.reset();
        writing_ = true;
        lock.unlock();

        const Result<void> done = draft ? store_.keep(draft->text, draft->document) : store_.discard();
        draft.reset();

        lock.lock();
        writing_ = false;
        const bool was_failing = failure_.has_value();
        if (done) {
            failure_.reset();
            if (was_failing) report_(false, store_.file().string());
        } else {
            failure_ = done.error().message;
            if (!was_failing) report_(true, *failure_);
        }
        changed_.notify_all();
    }
}

}  // namespace tessivo
