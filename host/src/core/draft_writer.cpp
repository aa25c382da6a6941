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

void DraftWriter::keep(std::string text)
{
    {
        const std::scoped_lock lock(mutex_);
        wanted_.emplace(std::move(text));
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

void DraftWriter::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!changed_.wait(lock, stop, [this] { return wanted_.has_value(); })) return;
        std::optional<std::string> text = std::move(*wanted_);
        wanted_.reset();
        writing_ = true;
        lock.unlock();

        const Result<void> done = text ? store_.keep(*text) : store_.discard();
        text.reset();

        lock.lock();
        writing_ = false;
        if (!done && !failing_) {
            failing_ = true;
            report_("cannot keep a copy of the unsaved text: " + done.error().message);
        } else if (done && failing_) {
            failing_ = false;
            report_("the copy of the unsaved text is kept again in " + store_.file().string());
        }
        changed_.notify_all();
    }
}

}  // namespace tessivo
