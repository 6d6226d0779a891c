#include <gtest/gtest.h>

#include <cmath>

#include "algorithms/b_heap.h"
#include "test_util.h"

namespace {

struct heap_fixture {
    b_heap_t* h;
    explicit heap_fixture(std::initializer_list<float> gains) {
        h = b_heap_new_for_nodes((int)gains.size());
        int e = 1;
        for (float g : gains) h->obj_arr[e++].gain = g;
    }
    ~heap_fixture() { b_heap_free(h); }
    void insert_all() {
        for (int e = 1; e <= h->size - 2; ++e) insert_b_heap(h, e);
    }
    void check_locs() {
        for (int p = 1; p <= h->rear; ++p) ASSERT_EQ(h->obj_arr[h->h_arr[p]].loc, p);
    }
};

std::string listing(b_heap_t* h) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    print_b_heap(f, h);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

}  // namespace

TEST(Heap, EqualGainDoesNotRiseAboveItsParent) {
    heap_fixture f({2.0f, 5.0f, 5.0f});
    f.insert_all();
    EXPECT_EQ(f.h->h_arr[1], 2);
    EXPECT_EQ(f.h->h_arr[2], 1);
    EXPECT_EQ(f.h->h_arr[3], 3);
    EXPECT_EQ(get_top(f.h), 2);
    f.check_locs();
    EXPECT_EQ(get_top(f.h), 3);
    EXPECT_EQ(f.h->obj_arr[2].loc, 1);  // a taken element's record is untouched
}

TEST(Heap, LeftChildWinsTiesWhenSiftingDown) {
    // After taking 9, element 4 (gain 1) goes to the top above two children of 7.
    heap_fixture f({9.0f, 7.0f, 7.0f, 1.0f});
    f.insert_all();
    EXPECT_EQ(get_top(f.h), 1);
    EXPECT_EQ(f.h->h_arr[1], 2);
    EXPECT_EQ(f.h->h_arr[2], 4);
    f.check_locs();
}

TEST(Heap, NanNeverMoves) {
    heap_fixture f({1.0f, NAN, 3.0f});
    f.insert_all();
    EXPECT_EQ(f.h->h_arr[1], 3);  // 3 rose above 1; the NaN stayed where it was inserted
    EXPECT_EQ(f.h->h_arr[2], 2);
    EXPECT_EQ(get_top(f.h), 3);
    EXPECT_EQ(f.h->h_arr[1], 1);  // 1 does not descend below the NaN
    EXPECT_EQ(f.h->h_arr[2], 2);
    EXPECT_EQ(cmp_max(f.h->h_arr, 1, 2, f.h->obj_arr), 0);
    EXPECT_EQ(cmp_min(f.h->h_arr, 1, 2, f.h->obj_arr), 0);
}

TEST(Heap, OverflowIsRefusedAndTheHeapStillWorks) {
    heap_fixture f({4.0f, 6.0f, 1.0f});
    f.h->size = 2;
    insert_b_heap(f.h, 1);
    insert_b_heap(f.h, 2);
    // The refusal is the result 0; the heap itself prints nothing.
    std::string err = capture_stderr([&] { EXPECT_EQ(insert_b_heap(f.h, 3), 0); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(f.h->rear, 2);
    EXPECT_EQ(get_top(f.h), 2);
    EXPECT_EQ(get_top(f.h), 1);
    EXPECT_EQ(f.h->rear, 0);
}

TEST(Heap, UpdateKeyMovesBothWays) {
    heap_fixture f({5.0f, 4.0f, 3.0f, 2.0f, 1.0f});
    f.insert_all();
    f.h->obj_arr[5].gain = 10.0f;
    update_key(f.h, 5);
    EXPECT_EQ(f.h->h_arr[1], 5);
    f.h->obj_arr[5].gain = 0.0f;
    update_key(f.h, 5);
    EXPECT_EQ(f.h->h_arr[1], 1);
    f.check_locs();
}

TEST(Heap, ListingEndsCompleteLevelsWithNewlines) {
    heap_fixture f({9, 7, 8, 1, 2});
    f.insert_all();
    EXPECT_EQ(listing(f.h), "9.000000  \n7.000000  8.000000  \n1.000000  2.000000  ");
    heap_fixture seven({7, 6, 5, 4, 3, 2, 1});
    seven.insert_all();
    EXPECT_EQ(listing(seven.h).back(), '\n');
    heap_fixture ten({10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    ten.insert_all();
    std::string s = listing(ten.h);
    EXPECT_EQ(s.substr(s.rfind('\n') + 1), "3.000000  2.000000  1.000000  ");
    heap_fixture none({});
    EXPECT_EQ(listing(none.h), "");
}

TEST(Heap, Demonstration) {
    scratch_dir d;
    write_file(d.path / "b_config.txt", "6 in.txt out.txt\n");
    write_file(d.path / "in.txt", "3 9 4 1 8 2\n");
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(d.path);
    test_b_heap();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(read_file(d.path / "out.txt"),
              "After creating the heap.\n"
              "9.000000  \n8.000000  4.000000  \n1.000000  3.000000  2.000000  "
              "\n\n\nAfter getting the top node.\n"
              "The top: 9.000000\n"
              "8.000000  \n3.000000  4.000000  \n1.000000  2.000000  "
              "\n\n\nAfter updating the key.\n"
              "4.000000  \n3.000000  0.000000  \n1.000000  2.000000  ");
}
