#include "b_heap.h"

#include <cstdlib>
#include <string>

#include "errors.h"
#include "token_reader.h"

int cmp_max(int* array, int n1, int n2, h_obj_t* obj_v) {
    float a = obj_v[array[n1]].gain, b = obj_v[array[n2]].gain;
    if (b > a) return -1;
    if (a > b) return 1;
    return 0;  // equal, or a NaN
}

int cmp_min(int* array, int n1, int n2, h_obj_t* obj_v) {
    float a = obj_v[array[n1]].gain, b = obj_v[array[n2]].gain;
    if (a < b) return 1;
    if (a > b) return -1;
    return 0;
}

static inline void swap_positions(int* array, int p, int q, h_obj_t* obj_v) {
    int t = array[p];
    array[p] = array[q];
    array[q] = t;
    obj_v[array[p]].loc = p;
    obj_v[array[q]].loc = q;
}

void b_t_heapify(int* array, int cur, h_obj_t* obj_v) {
    while (cur > 1) {
        int p = cur / 2;
        if (cmp_max(array, cur, p, obj_v) <= 0) return;  // equal gains stay below
        swap_positions(array, cur, p, obj_v);
        cur = p;
    }
}

void t_b_heapify(int* array, int cur, int rear, h_obj_t* obj_v) {
    for (;;) {
        int l = 2 * cur, r = 2 * cur + 1;
        if (l > rear) return;
        int q = l;
        if (r <= rear && cmp_max(array, r, l, obj_v) > 0) q = r;  // left wins ties
        if (cmp_max(array, cur, q, obj_v) >= 0) return;
        swap_positions(array, cur, q, obj_v);
        cur = q;
    }
}

int insert_b_heap(b_heap_t* b_h, int n) {
    if (b_h->rear + 1 > b_h->size) {
        std::fputs("Heap overflows.\n", stderr);
        return 0;
    }
    ++b_h->rear;
    b_h->h_arr[b_h->rear] = n;
    b_h->obj_arr[n].loc = b_h->rear;
    b_t_heapify(b_h->h_arr, b_h->rear, b_h->obj_arr);
    return 1;
}

int get_top(b_heap_t* b_h) {
    if (b_h->rear == 0) fatal("Empty queue.\n");
    int t = b_h->h_arr[1];
    if (b_h->rear == 1) {
        b_h->rear = 0;
    } else {
        b_h->h_arr[1] = b_h->h_arr[b_h->rear];
        b_h->obj_arr[b_h->h_arr[1]].loc = 1;
        --b_h->rear;
        t_b_heapify(b_h->h_arr, 1, b_h->rear, b_h->obj_arr);
    }
    return t;
}

void update_key(b_heap_t* b_h, int k) {
    int q = b_h->obj_arr[k].loc, p = q / 2;
    if (p > 0 && cmp_max(b_h->h_arr, q, p, b_h->obj_arr) > 0)
        b_t_heapify(b_h->h_arr, q, b_h->obj_arr);
    else
        t_b_heapify(b_h->h_arr, q, b_h->rear, b_h->obj_arr);
}

void print_b_heap(std::FILE* o_fp, b_heap_t* b_h) {
    for (int i = 1; i <= b_h->rear; ++i) {
        std::fprintf(o_fp, "%f  ", (double)b_h->obj_arr[b_h->h_arr[i]].gain);
        if ((i & (i + 1)) == 0) std::fputs("\n", o_fp);  // i = 2^k - 1 ends a level
    }
}

void test_b_heap() {
    token_reader ctl;
    if (!tr_open(ctl, "b_config.txt")) fatal("The b_config.txt file cannot be opened.\n");
    int l_max = 0;
    std::string in_path, out_path;
    tok_status st = tr_int(ctl, l_max);
    if (st != TOK_OK) fatal("b_config.txt: value count: %s.\n", tok_problem(ctl, st, "integer").c_str());
    if (tr_word(ctl, in_path) != TOK_OK || tr_word(ctl, out_path) != TOK_OK)
        fatal("b_config.txt: missing input or output path.\n");
    if (l_max < 5) fatal("b_config.txt: value count %d; the demonstration needs at least 5.\n", l_max);
    token_reader in;
    std::FILE* out = nullptr;
    if (!tr_open(in, in_path) || !(out = std::fopen(out_path.c_str(), "w")))
        fatal("The input/output file cannot be opened.\n");

    b_heap_t h;
    h.size = l_max + 1;
    h.rear = 0;
    h.h_arr = (int*)std::calloc((size_t)l_max + 1, sizeof(int));
    h.obj_arr = (h_obj_t*)std::calloc((size_t)l_max + 1, sizeof(h_obj_t));
    for (int i = 1; i <= l_max; ++i) {
        st = tr_float(in, h.obj_arr[i].gain);
        if (st != TOK_OK) fatal("%s: value %d: %s.\n", in_path.c_str(), i, tok_problem(in, st, "number").c_str());
    }
    for (int i = 1; i <= l_max; ++i) insert_b_heap(&h, i);
    std::fputs("After creating the heap.\n", out);
    print_b_heap(out, &h);
    int top = get_top(&h);
    std::fputs("\n\n\nAfter getting the top node.\n", out);
    std::fprintf(out, "The top: %f\n", (double)h.obj_arr[top].gain);
    print_b_heap(out, &h);
    h.obj_arr[5].gain = 0;
    update_key(&h, 5);
    std::fputs("\n\n\nAfter updating the key.\n", out);
    print_b_heap(out, &h);
    std::fclose(out);
    std::free(h.h_arr);
    std::free(h.obj_arr);
}

b_heap_t* b_heap_new_for_nodes(int n) {
    b_heap_t* h = new b_heap_t;
    h->size = n + 2;
    h->rear = 0;
    h->h_arr = new int[(size_t)n + 2]();
    h->obj_arr = new h_obj_t[(size_t)n + 2]();
    return h;
}

void b_heap_free(b_heap_t* b_h) {
    delete[] b_h->h_arr;
    delete[] b_h->obj_arr;
    delete b_h;
}
