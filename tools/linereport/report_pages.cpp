/*
 * Turns report requests into pages on worker threads, so the asking thread never waits for the
 * database. Ask answers from the kept pages, joins a job already under way or queues a new one; a
 * maker thread takes it, runs its work on its own connection, keeps the result and gives it to
 * those waiting. A watcher thread cancels jobs that overrun. One mutex guards the queue, the kept
 * pages and each maker's job state, while a second one per maker guards only its connection
 * pointer, so a cancel can reach a running query.
 */
#include "report_pages.h"

#include <sys/stat.h>

#include "database.h"
#include "report.h"

namespace linereport {

ReportPages::ReportPages(Source source, ReportLimits limits, Page page, Refusal refusal)
    : source_(std::move(source)),
      limits_(limits),
      page_(std::move(page)),
      refusal_(std::move(refusal)) {
    // A limit of 0 still gives one maker, or queued jobs would never be taken.
    for (unsigned i = 0; i < std::max(1u, limits_.makers); ++i) {
        makers_.push_back(std::make_unique<Maker>());
        Maker* maker = makers_.back().get();
        maker->thread = std::thread([this, maker] { Make(maker); });
    }
    // Started last: Watch walks makers_ without expecting it to grow.
    watcher_ = std::thread([this] { Watch(); });
}

ReportPages::~ReportPages() {
    Stop();
    for (auto& maker : makers_)
        if (maker->thread.joinable()) maker->thread.join();
    if (watcher_.joinable()) watcher_.join();
}

Answer ReportPages::Ask(PageWork work, const HttpRequest& request) {
    std::string problem = source_.problem();
    if (!problem.empty()) return refusal_(503, problem);
    // Read before the work starts: records loaded meanwhile raise the number, so the page is filed
    // under the older one and the next request makes it anew.
    unsigned long generation = source_.generation();
    std::string key = work.key;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return refusal_(503, "The server is ending.");
    auto kept = kept_.find(key);
    if (kept != kept_.end() && kept->second.generation == generation) {
        kept->second.used = ++uses_;
        return kept->second.answer;
    }
    // The same page asked while it is made waits for it.
    std::string pendingKey = key + "\n" + std::to_string(generation);
    auto pending = pending_.find(pendingKey);
    if (pending != pending_.end()) {
        pending->second->waiting.push_back(request.later());
        return nullptr;
    }
    // Counts only jobs not yet taken: by default 2 being made and 32 queued, then a new page is
    // refused. Joining a pending page is not limited.
    if (queue_.size() >= limits_.queued)
        return refusal_(503, "Too many reports are being made; try again in a moment.");
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->key = key;
    job->generation = generation;
    job->waiting.push_back(request.later());
    pending_[pendingKey] = job;
    queue_.push_back(job);
    waiting_ = unsigned(queue_.size());
    wake_.notify_one();
    return nullptr;
}

void ReportPages::Make(Maker* maker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        waiting_ = unsigned(queue_.size());
        ++making_;
        maker->job = job;
        maker->started = std::chrono::steady_clock::now();
        // Job, start and lateness change under one lock, so the watcher never measures a new job
        // by the last one's start.
        maker->late = false;
        lock.unlock();
        // Unlocked, as Made takes mutex_ itself and others must go on asking.
        Answer answer = Made(maker, *job);
        lock.lock();
        pending_.erase(job->key + "\n" + std::to_string(job->generation));
        maker->job.reset();
        --making_;
        std::vector<std::shared_ptr<Later>> waiting;
        waiting.swap(job->waiting);  // none join it from here on
        lock.unlock();
        for (const auto& later : waiting) later->Give(answer);
        lock.lock();
    }
}

// The page, or the refusal that says why there is none.
Answer ReportPages::Made(Maker* maker, const Job& job) {
    // Taken before opening: if the file is replaced in between, the stored identity no longer
    // matches and the next page opens it again.
    std::string identity = DatabaseFileIdentity(source_.address);
    std::unique_ptr<Database> fresh, stale;
    try {
        unsigned long reopens;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reopens = reopens_;
        }
        // A file deleted or replaced under it, or a reopening asked for, is
        // opened anew: a connection to the old one reads what is no more.
        if (!maker->db || maker->identity != identity || maker->opened != reopens) {
            fresh = OpenReader(source_.address);
            maker->identity = identity;
            maker->opened = reopens;
        }
        if (fresh) {
            std::lock_guard<std::mutex> lock(maker->dbMutex);
            stale = std::move(maker->db);
            maker->db = std::move(fresh);
        }
        // Closed outside dbMutex, so a slow close does not hold up a cancel.
        stale.reset();
        MadePage page = job.work.make(maker->db.get());
        std::size_t bytes = page.body.size();
        Answer answer = page_(std::move(page));
        // Whatever the work returned is kept, a 404 too; the refusals below are not, so asking
        // again tries again.
        Keep(job, answer, bytes);
        return answer;
    } catch (const DatabaseError& e) {
        {
            std::lock_guard<std::mutex> lock(maker->dbMutex);
            stale = std::move(maker->db);  // a cancelled connection is of no further use
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Asked first, as Stop cancels running statements too and that is no lateness.
        if (stopping_) return refusal_(503, "The server is ending.");
        if (maker->late)
            return refusal_(503, "The report took longer than " + Seconds(long(limits_.longest.count() / 100)) +
                                     " s and was stopped; a shorter range is quicker.");
        return refusal_(503, std::string("The database does not answer: ") + e.what());
    }
}

void ReportPages::Keep(const Job& job, const Answer& answer, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > limits_.keptBytes) return;
    auto old = kept_.find(job.key);
    if (old != kept_.end()) {
        if (old->second.generation > job.generation) return;  // a newer one came first
        keptBytes_ -= old->second.bytes;
        kept_.erase(old);
    }
    // With a limit of 16 MB, 15 MB kept and 3 MB to add, the least recently used go until 13 MB or
    // less remain. The size check above lets this end, at the latest with nothing kept.
    while (keptBytes_ + bytes > limits_.keptBytes && !kept_.empty()) {
        auto oldest = kept_.begin();
        for (auto i = kept_.begin(); i != kept_.end(); ++i)
            if (i->second.used < oldest->second.used) oldest = i;
        keptBytes_ -= oldest->second.bytes;
        kept_.erase(oldest);
    }
    kept_[job.key] = Kept{job.generation, answer, bytes, ++uses_};
    keptBytes_ += bytes;
}

// Cancels a page that takes too long; asks again until it has ended, as a
// server's cancel can come before the statement it was meant for.
void ReportPages::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        tick_.wait_for(lock, std::chrono::milliseconds(100));
        auto now = std::chrono::steady_clock::now();
        std::vector<Maker*> late;
        for (auto& maker : makers_) {
            // Stays set until the maker takes another job, so each tick cancels again.
            if (maker->job && now - maker->started > limits_.longest) maker->late = true;
            if (maker->job && maker->late) late.push_back(maker.get());
        }
        // A server's cancel is a connection of its own: nobody waits for it.
        lock.unlock();
        for (Maker* maker : late) Cancel(maker);
        lock.lock();
    }
}

void ReportPages::Cancel(Maker* maker) {
    // Keeps the maker from replacing or closing the connection during the cancel.
    std::lock_guard<std::mutex> lock(maker->dbMutex);
    if (maker->db) maker->db->Cancel();
}

ReportsBusy ReportPages::Busy() const {
    return {making_, waiting_};
}

// Only raises a count and drops the kept pages; each maker compares the count before its next page
// and reconnects itself.
void ReportPages::Reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reopens_;
    kept_.clear();
    keptBytes_ = 0;
}

void ReportPages::Stop() {
    std::vector<std::shared_ptr<Later>> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // Only queued jobs are refused here; those being made are answered by their makers.
        for (auto& job : queue_)
            for (auto& later : job->waiting) waiting.push_back(later);
        queue_.clear();
        waiting_ = 0;
        pending_.clear();
        wake_.notify_all();
        tick_.notify_all();
    }
    for (auto& maker : makers_) Cancel(maker.get());
    for (const auto& later : waiting) later->Give(refusal_(503, "The server is ending."));
}

}  // namespace linereport
