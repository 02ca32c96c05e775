// The pages' parts of records go through one writer thread that puts all the parts waiting at a
// time into one transaction: a commit, synced to disk, then acknowledges them all, so that
// the disk's sync is paid once a batch and not once an answer. A second thread checkpoints
// SQLite's log beside it.
#include <algorithm>
#include <chrono>

#include "metrics.h"
#include "store_parts.h"

namespace {

const size_t max_batch = 512;

// After a failed write (a full disk) the log is cut back after every batch for this long, so
// that while the disk is tight what is freed holds the data and not the log's old frames.
const auto tight_for = std::chrono::seconds(60);

void write_batch(store &s, std::vector<pending *> &batch)
{
    // The statements of part i are st[begin[i]] to st[begin[i + 1] - 1].
    std::vector<statement> st;
    std::vector<size_t> begin;
    for (pending *p : batch) {
        begin.push_back(st.size());
        for (statement &one : storing(p->p))
            st.push_back(std::move(one));
    }
    begin.push_back(st.size());
    std::vector<result> r;
    std::string error;
    bool ok;
    {
        std::lock_guard<std::mutex> turn(s.writing);
        auto began = std::chrono::steady_clock::now();
        ok = s.writer->run(txn::write, st, r, error);
        auto now = std::chrono::steady_clock::now();
        metrics_commit(std::chrono::duration<double>(now - began).count(), batch.size(), ok);
        if (!ok)
            s.tight_until = now + tight_for;
        if (now < s.tight_until)
            s.writer->shrink_log();
    }
    note(s, ok, error);
    std::vector<verdict> v(batch.size(), ok ? verdict::stored : verdict::unavailable);

    // Parts of which a statement changed nothing are looked at after the commit: what
    // stands in their way (a sitting, its item set, an answer, an end) is never taken back,
    // so it is still there.
    std::vector<size_t> which, first;
    std::vector<bool> changed(batch.size(), false);
    std::vector<statement> look;
    for (size_t i = 0; ok && i < batch.size(); i++) {
        bool all = true;
        for (size_t k = begin[i]; k < begin[i + 1]; k++) {
            changed[i] = changed[i] || r[k].changed > 0;
            all = all && (r[k].changed > 0 || st[k].idle_ok);
        }
        if (!all) {
            which.push_back(i);
            first.push_back(look.size());
            for (statement &l : looking(batch[i]->p))
                look.push_back(std::move(l));
        }
    }
    if (!which.empty()) {
        std::vector<result> found;
        bool seen = s.writer->run(txn::read, look, found, error);
        note(s, seen, error);
        for (size_t k = 0; k < which.size(); k++)
            v[which[k]] = seen ? judged(batch[which[k]]->p, &found[first[k]], changed[which[k]])
                               : verdict::unavailable;
    }
    for (size_t i = 0; i < batch.size(); i++) {
        batch[i]->p.deadline = ok ? deadline_of(r[begin[i + 1] - 1]) : 0;
        if (v[i] == verdict::stored && opens(batch[i]->p, &r[begin[i]]))
            v[i] = verdict::opened;
        batch[i]->done(batch[i]->p, v[i]);
        delete batch[i];
    }
}

void write_loop(store &s)
{
    std::unique_lock<std::mutex> hold(s.queue_lock);
    for (;;) {
        s.queue_wait.wait(hold, [&] { return !s.queue.empty() || s.stopping; });
        if (s.queue.empty())
            return;
        std::vector<pending *> batch;
        size_t n = std::min(s.queue.size(), max_batch);
        batch.assign(s.queue.begin(), s.queue.begin() + long(n));
        s.queue.erase(s.queue.begin(), s.queue.begin() + long(n));
        hold.unlock();
        write_batch(s, batch);
        hold.lock();
    }
}

// Each checkpoint copies what a quarter of a second has written, so that the sync of the file
// that ends it is short, and the disk is not taken from the commits for long.
const auto checkpoint_every = std::chrono::milliseconds(250);

void tidy_loop(store &s, std::unique_ptr<database> c)
{
    std::unique_lock<std::mutex> hold(s.queue_lock);
    while (!s.tidy_wait.wait_for(hold, checkpoint_every, [&] { return s.stopping; })) {
        hold.unlock();
        // A long log is copied twice more before it starts again, each time only what came
        // in during the copy before, so that what is left to copy with the writer held back
        // is short.
        if (c->checkpoint() && c->checkpoint() && c->checkpoint()) {
            std::lock_guard<std::mutex> turn(s.writing);
            c->restart_log();
        }
        hold.lock();
    }
}

}

bool start_writer(store &s, std::string &error)
{
    std::unique_ptr<database> tidier = connect(s.where, error);
    if (!tidier)
        return false;
    s.thread = std::thread(write_loop, std::ref(s));
    s.tidying = std::thread(tidy_loop, std::ref(s), std::move(tidier));
    return true;
}

void stop_writer(store &s)
{
    if (!s.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(s.queue_lock);
        s.stopping = true;
    }
    s.queue_wait.notify_one();
    s.tidy_wait.notify_one();
    s.thread.join();
    s.tidying.join();
}

void store_part(store &s, part what, std::function<void(const part &, verdict)> done)
{
    auto *p = new pending{std::move(what), std::move(done)};
    {
        std::lock_guard<std::mutex> hold(s.queue_lock);
        s.queue.push_back(p);
    }
    s.queue_wait.notify_one();
}
