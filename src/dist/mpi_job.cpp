// The job of the distributed build: the ranks of MPI_COMM_WORLD.
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <vector>

#include "core/errors.h"
#include "dist/job.h"

namespace quenor {

namespace {

// Process group over MPI_COMM_WORLD. Its operations are collective: a rank that skips a call, or
// makes it in a different order, leaves the others waiting. Rank and size are read once at
// construction, so MPI must be initialised first.
class mpi_group final : public process_group {
public:
    mpi_group() {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
        MPI_Comm_size(MPI_COMM_WORLD, &size_);
        counts_.resize((size_t)size_);
        displs_.resize((size_t)size_);
    }
    int rank() const override { return rank_; }
    int size() const override { return size_; }

    // Rank r's block lies at offsets[r] up to offsets[r + 1], so offsets holds size_ + 1 entries.
    // Each rank has its own block in place before the call and holds all of them after it. The
    // offsets must be the same on every rank, since they choose the branch and the sizes of each
    // transfer.
    void all_gather(char* buffer, const uint64_t* offsets) override {
        if (size_ == 1) return;
        const uint64_t total = offsets[size_] - offsets[0];
        if (total <= (uint64_t)INT_MAX) {
            for (int r = 0; r < size_; ++r) {
                counts_[(size_t)r] = (int)(offsets[r + 1] - offsets[r]);
                // Displacements count from the first block, because the call is given buffer +
                // offsets[0]. Offsets 10, 14, 20 give counts 4, 6 and displacements 0, 4.
                displs_[(size_t)r] = (int)(offsets[r] - offsets[0]);
            }
            MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, buffer + offsets[0], counts_.data(), displs_.data(),
                           MPI_BYTE, MPI_COMM_WORLD);
            return;
        }
        // MPI counts are ints: beyond 2 GiB, each block goes out in pieces.
        constexpr uint64_t PIECE = (uint64_t)1 << 30;
        // Each rank walks the same pieces in the same order, so the broadcasts pair up. A block of
        // 2.5 GiB takes three, the last of 0.5 GiB; an empty block takes none.
        for (int r = 0; r < size_; ++r)
            for (uint64_t at = offsets[r]; at < offsets[r + 1]; at += PIECE)
                MPI_Bcast(buffer + at, (int)std::min<uint64_t>(PIECE, offsets[r + 1] - at), MPI_BYTE, r,
                          MPI_COMM_WORLD);
    }

    std::string agree(const std::string& failure) override {
        // size_ stands for "no failure": it is above every rank, so the minimum is the lowest
        // failing rank. With four ranks where 1 and 3 fail, the values 4, 1, 4, 3 give 1.
        const int mine = failure.empty() ? size_ : rank_;
        int first = size_;
        MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        if (first == size_) return "";
        std::string message = failure;
        unsigned long long length = message.size();
        // The length travels first so that the other ranks can size their buffer for the text.
        MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, first, MPI_COMM_WORLD);
        message.resize((size_t)length);
        MPI_Bcast(message.data(), (int)length, MPI_CHAR, first, MPI_COMM_WORLD);
        return size_ > 1 ? "rank " + std::to_string(first) + " of " + std::to_string(size_) + ": " + message : message;
    }

private:
    int rank_ = 0, size_ = 1;
    std::vector<int> counts_, displs_;
};

// The message a front end prints for the exception in flight.
std::string message_of(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const error& x) {
        return x.what();
    } catch (const std::bad_alloc&) {
        return "Not enough memory for this run.\n";
    } catch (const std::exception& x) {
        return std::string(x.what()) + "\n";
    }
}

}  // namespace

job::job(int& argc, char**& argv) {
    int provided = 0;
    // Only the main thread talks to the other ranks.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    group_ = new mpi_group();
    if (group_->rank() != 0) {
        // Text already buffered goes to the real output before descriptors 1 and 2 are redirected.
        std::fflush(nullptr);
        // Kept so that a muted rank can still report the failure that ends the job.
        saved_stderr_ = dup(2);
        const int none = open("/dev/null", O_WRONLY);
        if (none >= 0) {
            dup2(none, 1);
            dup2(none, 2);
            close(none);
        }
    }
}

job::~job() {
    delete group_;
    MPI_Finalize();
}

bool job::distributed() { return true; }

void job::agreed(const std::function<void()>& step) {
    std::string failure;
    try {
        step();
    } catch (...) {
        // The failure is held back, not rethrown, because this rank must still join agree() below,
        // as the successful ranks do.
        failure = message_of(std::current_exception());
    }
    const std::string first = group_->agree(failure);
    if (!first.empty()) throw agreed_error(first);
}

int job::run(const std::function<int()>& body) {
    try {
        const int status = body();
        if (status == 0 || size() == 1) return status;
        // A rank that ends early with a failure (its own arguments, say)
        // while the others may be waiting for it: the job ends with it.
        std::fflush(nullptr);
        if (rank() != 0) {
            const std::string text = "rank " + std::to_string(rank()) + " of " + std::to_string(size()) +
                                     ": ended with status " + std::to_string(status) +
                                     " before the others (its own messages are muted: run it alone to see them).\n";
            if (write(saved_stderr_ >= 0 ? saved_stderr_ : 2, text.data(), text.size()) < 0) {
                // Nowhere left to say it; the status still tells.
            }
        }
        MPI_Abort(MPI_COMM_WORLD, status);
        std::_Exit(status);
    } catch (const agreed_error& e) {
        std::fputs(e.what(), stderr);  // shown by rank 0 only: the others are muted
        return 1;
    } catch (...) {
        if (size() == 1) {
            std::fputs(message_of(std::current_exception()).c_str(), stderr);
            return 1;
        }
        end_job(std::current_exception());
    }
}

void job::together(const std::function<void()>& step) {
    // Alone, no rank can be left waiting, so exceptions simply pass to the caller.
    if (size() == 1) return step();
    try {
        step();
    } catch (...) {
        end_job(std::current_exception());
    }
}

void job::end_job(const std::exception_ptr& failure) {
    std::string text;
    try {
        text = "rank " + std::to_string(rank()) + " of " + std::to_string(size()) + ": " + message_of(failure);
    } catch (...) {
        text = "rank " + std::to_string(rank()) + ": Not enough memory for this run.\n";
    }
    // _Exit does not flush stdio buffers, so pending output is written here.
    std::fflush(stdout);
    const int fd = saved_stderr_ >= 0 ? saved_stderr_ : 2;
    if (write(fd, text.data(), text.size()) < 0) {
        // Nowhere left to say it; the status still tells.
    }
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::_Exit(1);
}

}  // namespace quenor
